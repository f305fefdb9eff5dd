/*
 * Writes the readable view of a task's answer, line by line, to the given Output. PrintFinished
 * writes the heading and then calls PrintDelivered with its own video line; PrintDelivered picks
 * the layout from the type's Result. Members that are missing or of the wrong kind are skipped or
 * shown by a default, so an incomplete answer still prints what it has.
 */
#include "task/result.hpp"

#include <fmt/format.h>

namespace vidrune::task {
namespace {

// A member that exists and is a JSON string.
const std::string* stringMember(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  // Points into obj, which must outlive the use of the result.
  return it->get_ptr<const std::string*>();
}

// The task number as "%.0f" shows it; integers keep all their digits.
std::string numberText(const nlohmann::json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return "0";
  // A double would lose digits of a large id: 9007199254740993 would come out as 9007199254740992.
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  return fmt::format("{:.0f}", it->get<double>());
}

void printLinkOrError(output::Output& out, const nlohmann::json& obj, const Type& type) {
  const std::string* link = stringMember(obj, type.link);
  if (link && !link->empty()) {
    out.Line(fmt::format("{}: {}", type.label, *link));
    return;
  }
  // Looked at only when the link is missing or empty; with neither of them, nothing is printed.
  const std::string* msg = stringMember(obj, "errorMessage");
  if (msg && !msg->empty()) out.Line("Error: " + *msg);
}

// Indented JSON whose lines after the first start with two more spaces, so that
// "Result:\n  " + this indents the whole block.
std::string indentedResult(const nlohmann::json& result) {
  std::string text;
  try {
    // A result that can't be encoded gives an empty block, and the rest of the view still prints.
    text = output::Encode(result, /*escapeHTML=*/true);
  } catch (const std::exception&) {
    return "";
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // The newlines found here are layout alone, since JSON escapes those inside strings, so the
  // added spaces never alter a value.
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

void printVideos(output::Output& out, const nlohmann::json& obj, const VideoLine& videoLine) {
  if (const std::string* project = stringMember(obj, "projectUrl")) out.Line("Project URL: " + *project);
  auto videos = obj.find("videos");
  if (videos == obj.end() || !videos->is_array() || videos->empty()) return;
  out.Line("Videos:");
  std::size_t i = 0;
  for (const auto& v : *videos) {
    if (std::optional<std::string> line = videoLine(i, v)) out.Line(*line);
    // Counts skipped elements too, so the index is the place in the array: if the second of three
    // has no line, [0] and [2] are shown.
    ++i;
  }
}

}  // namespace

void PrintDelivered(output::Output& out, const nlohmann::json& answer, const Type& type, const VideoLine& videoLine) {
  if (!answer.is_object()) return;
  switch (type.result) {
    case Result::Link: printLinkOrError(out, answer, type); break;
    case Result::Block: {
      auto it = answer.find("result");
      if (it != answer.end() && !it->is_null()) out.Line("Result:\n  " + indentedResult(*it));
      break;
    }
    case Result::Videos: printVideos(out, answer, videoLine); break;
  }
}

void PrintFinished(output::Output& out, const nlohmann::json& answer, const Type* type) {
  // A reference, not a copy: copying a deeply nested reply recurses once per level.
  const nlohmann::json none = nlohmann::json::object();
  // An answer that is not an object is shown as an empty one: task 0 with an empty status. `none`
  // has to stay in scope as long as obj refers to it.
  const nlohmann::json& obj = answer.is_object() ? answer : none;
  const std::string* status = stringMember(obj, "status");
  const std::string number = numberText(obj, type ? type->idMember : "taskId");
  out.Line(fmt::format("\nTask {} finished with status: {}", number, status ? *status : ""));
  if (!type) return;
  PrintDelivered(out, obj, *type, [](std::size_t i, const nlohmann::json& v) -> std::optional<std::string> {
    const std::string* url = stringMember(v, "videoUrl");
    if (!url) return std::nullopt;
    return fmt::format("  [{}] {}", i, *url);
  });
}

}  // namespace vidrune::task
