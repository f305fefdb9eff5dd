#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

void renderDownload(std::string_view payload) {
  auto obj = reply::object(payload);
  if (!obj) {
    output::Line(payload);
    return;
  }
  // Read as a plain map: member names match exactly.
  const auto cached = obj->find("cached");
  const bool isCached = cached != obj->end() && cached->is_boolean() && cached->get<bool>();
  output::Line(isCached ? "Download URL (cached):" : "Download URL:");
  // The signed link carries X-Amz-* parameters: print it byte for byte, never escaped.
  const auto it = obj->find("download");
  const reply::Json* link = it == obj->end() || it->is_null() ? nullptr : &*it;
  if (!link) {
    output::Line("<nil>");
  } else if (link->is_string()) {
    output::Line(link->get_ref<const std::string&>());
  } else {
    output::Line(toString(*link));
  }
}

void runDownload(cli::Command& cmd, const std::vector<std::string>&) {
  const std::string url = cmd.Flags().GetString("url");
  if (url.empty()) throw Error("--url is required");
  const nlohmann::json body = {{"tiktok_douyin_url", url}};
  const client::APIResponse resp = SharedClient().PostJSON(
      "/api/quarvine/download", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  output::PrintData(resp.Data, renderDownload);
}

}  // namespace

void registerDownload(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>(
      "download", "Download a TikTok/Douyin video (returns signed URL)",
      "Download a TikTok or Douyin video. Returns a signed download URL.\n"
      "The URL contains X-Amz-* query params — preserve them intact.\n"
      "\n"
      "Examples:\n"
      "  vidrune download --url \"https://www.tiktok.com/@shop.demo/video/7351234567890123456\"");
  cmd->Flags().String("url", "", "TikTok/Douyin video URL (required)");
  cmd->run = runDownload;
  root.AddCommand(std::move(cmd));
}

}  // namespace vidrune::cmd
