#include "cmd/dry_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "client/client.hpp"
#include "config/config.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd::dryrun {

void addFlag(std::vector<std::string>& line, const std::string& name, const std::string& value) {
  if (value.empty()) return;
  line.push_back("--" + name);
  line.push_back(value);
}

std::string shellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                              "@%+=:,./_-") == std::string::npos) {
    return word;
  }
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

namespace {

std::string fieldText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::vector<std::string> parts;
    for (const auto& item : v) parts.push_back(fieldText(item));
    return "[" + text::Join(parts, ", ") + "]";
  }
  return output::Encode(v);
}

void renderPretty(output::Output& out, const nlohmann::json& doc) {
  out.Line("Dry run: nothing was sent, uploaded or charged.");
  out.Line(
      fmt::format("Endpoint: POST {} ({})", doc["endpoint"].get<std::string>(), doc["contentType"].get<std::string>()));
  out.Line("Fields:");
  for (const auto& field : doc["fields"].items())
    out.Line(fmt::format("  {}: {}", field.key(), fieldText(field.value())));
  if (!doc["files"].empty()) {
    out.Line("Files:");
    for (const auto& f : doc["files"]) {
      out.Line(fmt::format("  {}: {} ({} bytes, {})", f["field"].get<std::string>(), f["path"].get<std::string>(),
                           output::Encode(f["size"]), f["mediaType"].get<std::string>()));
    }
  }
  if (auto q = doc.find("quote"); q != doc.end()) {
    const nlohmann::json& quote = *q;
    if (quote.is_object() && quote.contains("totalCredits")) {
      std::string line = "Quote: " + output::Encode(quote["totalCredits"]) + " credits";
      if (quote.contains("remainingCredits")) {
        line += fmt::format(" (balance {}{})", output::Encode(quote["remainingCredits"]),
                            quote.value("sufficient", true) ? "" : ", INSUFFICIENT");
      }
      out.Line(line);
    } else {
      out.Line("Quote: " + output::Encode(quote));
    }
  }
  out.Line("Submit with:");
  out.Line("  " + doc["command"].get<std::string>());
}

}  // namespace

void print(const Preview& p, Deps& d) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [field, path] : p.files) {
    // The checks of the real upload, so a preview never passes what the submission refuses.
    std::string error;
    const int fd = localfile::OpenToSend(path, localfile::MaxSendBytes(d.ctx), error);
    if (fd < 0) throw Error(fmt::format("open file {}: {}", output::Quote(path), error));
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok) throw Error(fmt::format("copy file {}: read {}: {}", output::Quote(path), path, ErrnoText(EISDIR)));
    files.push_back({{"field", field},
                     {"path", path},
                     {"size", static_cast<int64_t>(st.st_size)},
                     {"mediaType", client::FileMediaType(path)}});
  }
  std::vector<std::string> words;
  for (const auto& w : p.command) words.push_back(shellWord(w));
  nlohmann::json doc = {{"dryRun", true},
                        {"method", "POST"},
                        {"endpoint", p.endpoint},
                        {"contentType", p.multipart ? "multipart/form-data" : "application/json"},
                        {"fields", p.fields},
                        {"files", files}};
  if (p.quote) {
    nlohmann::json quote = output::DecodePayload(*p.quote);
    doc["quote"] = quote;
    std::string credits = "<totalCredits>";
    if (quote.is_object()) {
      if (auto it = quote.find("totalCredits"); it != quote.end() && it->is_number_integer()) {
        credits = output::Encode(*it);
      }
    }
    words.push_back("--expected-credits");
    words.push_back(credits);
  }
  doc["command"] = text::Join(words, " ");
  d.out.PrintData(output::Encode(doc), [&doc](output::Output& out, std::string_view) { renderPretty(out, doc); });
}

bool ceilingRequired(Deps& d) {
  const std::string env = text::AsciiLower(d.ctx.Env("VIDRUNE_REQUIRE_CEILING"));
  if (env == "1" || env == "true") return true;
  try {
    return config::Load(d.ctx).RequireCeiling;
  } catch (const std::exception&) {
    return false;  // an unreadable file is reported by the config command
  }
}

}  // namespace vidrune::cmd::dryrun
