// Decoding of the service's reply envelope. The payload must reach the commands byte for byte
// (numbers keep every digit, members keep their order and spacing), so the body is scanned
// here rather than parsed into a tree and written back.
#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "client/client.hpp"
#include "platform/json_scan.hpp"

namespace vidrune::client {

namespace {

enum class Member { Other, Code, Message, Data };

Member memberOf(std::string_view key) {
  if (jsonscan::NameMatches(key, "code")) return Member::Code;
  if (jsonscan::NameMatches(key, "message")) return Member::Message;
  if (jsonscan::NameMatches(key, "data")) return Member::Data;
  return Member::Other;
}

}  // namespace

std::string PageSummary(std::string_view body) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  const std::string low = lower(body.substr(0, 4096));
  const bool html = low.find("<html") != std::string::npos || low.find("<!doctype html") != std::string::npos;
  if (!html) return "";
  // The title says what the page is ("502 Bad Gateway"); the rest is decoration.
  const size_t open = low.find("<title");
  const size_t start = open == std::string::npos ? open : low.find('>', open);
  const size_t end = start == std::string::npos ? start : low.find("</title", start);
  std::string text = end == std::string::npos ? "" : std::string(body.substr(start + 1, end - start - 1));
  text += fmt::format(" (HTML page, {} bytes)", body.size());
  // One line: line ends and tabs become spaces, runs of spaces one.
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

APIResponse DecodeEnvelope(long status, std::string body) {
  auto invalid = [&] {
    Error e(AnswerKind(status), TextWithBody(fmt::format("invalid response (status {}): ", status), body));
    e.info.httpStatus = status;
    if (std::string page = PageSummary(body); !page.empty()) {
      e.info.summary = fmt::format("invalid response (status {}): {}", status, page);
    }
    return e;
  };
  jsonscan::Scanner sc(body);
  APIResponse env;
  bool wrongType = false;
  std::optional<std::pair<std::size_t, std::size_t>> data;  // offset and length in body
  // Later members overwrite earlier ones; null leaves a value as it was.
  auto member = [&](const std::string& key) {
    const std::size_t start = sc.pos();
    if (!sc.value()) return false;
    const std::string_view raw(body.data() + start, sc.pos() - start);
    switch (memberOf(key)) {
      case Member::Code: wrongType |= raw != "null" && !jsonscan::Scanner(raw).integer(env.Code); break;
      case Member::Message:
        wrongType |= raw != "null" && jsonscan::Scanner(raw).string(&env.Message) == jsonscan::Str::Bad;
        break;
      case Member::Data: data.emplace(start, raw.size()); break;
      case Member::Other: break;
    }
    return true;
  };
  sc.skipSpace();
  if (!sc.literal("null") && !sc.object(member)) throw invalid();
  sc.skipSpace();
  if (!sc.atEnd() || wrongType) throw invalid();
  if (data) {
    body.resize(data->first + data->second);
    body.erase(0, data->first);
    env.Data = std::move(body);
  }
  return env;
}

}  // namespace vidrune::client
