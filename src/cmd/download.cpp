/*
 * Asks the service for a download link to one video and prints it. downloadRun posts the URL and
 * hands the reply bytes to PrintData together with renderDownload, which writes a heading and then
 * the link on a line of its own, so that it can be copied whole.
 */
#include <nlohmann/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

void renderDownload(output::Output& out, std::string_view payload) {
  auto obj = reply::object(payload);
  // A reply that is not an object is printed as it came, so the user still sees what the service
  // said.
  if (!obj) {
    out.Line(payload);
    return;
  }
  // Read as a plain map: member names match exactly.
  const auto cached = obj->find("cached");
  // The type is tested first because get<bool> throws on anything else; "cached": 1 therefore
  // reads as not cached.
  const bool isCached = cached != obj->end() && cached->is_boolean() && cached->get<bool>();
  out.Line(isCached ? "Download URL (cached):" : "Download URL:");
  // The signed link carries X-Amz-* parameters: print it byte for byte, never escaped.
  const auto it = obj->find("download");
  // An absent member and an explicit null both become a null pointer and share the branch below.
  const reply::Json* link = it == obj->end() || it->is_null() ? nullptr : &*it;
  if (!link) {
    out.Line("<nil>");
  } else if (link->is_string()) {
    out.Line(link->get_ref<const std::string&>());
  } else {
    out.Line(toString(*link));
  }
}

}  // namespace

void downloadRun(const DownloadOptions& o, Deps& d) {
  const client::APIResponse resp =
      d.client().PostJSON("/api/quarvine/download", bodies::Plain({{"tiktok_douyin_url", o.url}}));
  d.out.PrintData(resp.Data, renderDownload);
}

void registerDownload(cli::Command& root, Deps& d) {
  cli::Command& self =
      root.AddLazyCommand("download", "Download a TikTok/Douyin video (returns signed URL)", [&d](cli::Command& cmd) {
        auto opts = std::make_shared<DownloadOptions>();
        cmd.longHelp =
            "Download a TikTok or Douyin video. Returns a signed download URL.\n"
            "The URL contains X-Amz-* query params — preserve them intact.\n"
            "\n"
            "Examples:\n"
            "  vidrune download --url \"https://www.tiktok.com/@shop.demo/video/7351234567890123456\"";
        cmd.Flags().String("url", &opts->url, "", "TikTok/Douyin video URL (required)").Required();
        cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { downloadRun(*opts, d); };
      });
  self.tool = {.toolset = "video",
               .note = "Asynchronous. Then query_task (type download) with wait.",
               .order = 7,
               .asTask = true};
}

}  // namespace vidrune::cmd
