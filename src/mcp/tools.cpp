#include "mcp/tools.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "korvane/registry.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::ordered_json;

// What an assistant must know about a command beyond its one-line help. The data commands
// (the groups under the root) are the "research" toolset and spend nothing.
struct Guide {
  const char* name;
  const char* toolset;
  bool spends;
  const char* note;
};
constexpr Guide kGuides[] = {
    {"models", "video", false, "Durations, resolutions and prices of every model."},
    {"quote", "video", false, "The exact cost, for the user to approve before a submission."},
    {"replicate", "video", true,
     "Paid, asynchronous: quote first (with url), have the user approve the total, pass it as expected_credits "
     "(a higher cost is refused). Then query_task (type replicate) with wait."},
    {"product_video", "video", true,
     "Paid, asynchronous: quote first, have the user approve the total, pass it as expected_credits (a higher "
     "cost is refused). Then query_task (type product) with wait."},
    {"image", "video", true, "Paid, asynchronous. Then query_task (type image) with wait."},
    {"breakdown", "video", true, "Paid, asynchronous. Then query_task (type breakdown) with wait."},
    {"download", "video", false, "Asynchronous. Then query_task (type download) with wait."},
    {"query_task", "tasks", false,
     "wait (seconds) checks every interval until the task ends, with progress notifications when the request "
     "has a progressToken."},
    {"list_tasks", "tasks", false, ""},
    {"list_images", "tasks", false, ""},
};

std::string propertyName(const std::string& flagName) {
  std::string out = flagName;
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// Over MCP the credit ceiling of a paid submission is never optional: it is how the user's
// approval travels.
bool requiredHere(const cli::Flag& f) { return f.AlwaysRequired() || f.name == "expected-credits"; }

// The values a schema offers: those the command takes, or suggests.
const std::vector<std::string>& listed(const cli::Flag& f) { return f.choices.empty() ? f.suggested : f.choices; }

// The flags a tool takes: the command's own that its help or the assistants' manual shows.
std::vector<const cli::Flag*> toolFlags(cli::Command& cmd) {
  std::vector<const cli::Flag*> out;
  for (const auto& f : cmd.Flags().All()) {
    if ((!f->hidden || f->assistant) && f->name != "help") out.push_back(f.get());
  }
  return out;
}

// The flag's usage as a schema's description. Every schema is read into the assistant's
// context, so it is the first sentence only, without what the schema says itself (required,
// the allowed values).
std::string describe(const cli::Flag& f) {
  std::string text = f.usage;
  auto erase = [&text](const std::string& part) {
    if (auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  };
  if (f.AlwaysRequired()) erase(" (required)");
  if (!listed(f).empty()) erase(" [" + text::Join(listed(f), "|") + "]");
  for (size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 1)) {
    const bool abbreviation = at >= 3 && (text.compare(at - 3, 3, "e.g") == 0 || text.compare(at - 3, 3, "i.e") == 0);
    if (!abbreviation && at + 2 < text.size() && std::isupper(static_cast<unsigned char>(text[at + 2]))) {
      text.resize(at + 1);
      break;
    }
  }
  // A list of examples ("..., e.g. US GB DE ...") costs more than it tells, 17 tools over.
  if (auto at = text.find(", e.g. "); at != std::string::npos) {
    const auto end = text.find(" (", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (f.localPath) text += " (absolute path)";
  return text;
}

// A default this long is a whole text (a prompt): the command applies it, the list need not carry it.
constexpr size_t kLongestDefault = 100;

Json property(const cli::Flag& f) {
  Json p;
  switch (f.kind) {
    case cli::FlagKind::String: p["type"] = "string"; break;
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64: p["type"] = "integer"; break;
    case cli::FlagKind::Bool: p["type"] = "boolean"; break;
    case cli::FlagKind::StringArray: p["type"] = "array", p["items"] = {{"type", "string"}}; break;
  }
  p["description"] = describe(f);
  if (!listed(f).empty() && f.kind != cli::FlagKind::Bool) {
    Json values = Json::array();
    for (const auto& c : listed(f)) {
      if (f.kind == cli::FlagKind::String) {
        values.push_back(c);
      } else {
        values.push_back(Json::parse(c, nullptr, false));
      }
    }
    p["enum"] = values;
  }
  if (f.kind == cli::FlagKind::String && !f.defString.empty() && f.defString.size() <= kLongestDefault)
    p["default"] = f.defString;
  if ((f.kind == cli::FlagKind::Int || f.kind == cli::FlagKind::Int64) && f.defInt != 0) p["default"] = f.defInt;
  if (f.kind == cli::FlagKind::Bool && f.defBool) p["default"] = true;
  return p;
}

Json definition(cli::Command& cmd, const std::string& name, const Guide* guide) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const cli::Flag* f : toolFlags(cmd)) {
    properties[propertyName(f->name)] = property(*f);
    if (requiredHere(*f)) required.push_back(propertyName(f->name));
  }
  properties["query"] = {{"type", "string"}, {"description", "JMESPath"}};  // as --query
  Json schema = {{"type", "object"}, {"properties", properties}};
  if (!required.empty()) schema["required"] = required;

  std::string description = cmd.shortHelp + ".";
  if (guide && *guide->note) description += std::string(" ") + guide->note;
  std::string title = cmd.CommandPath();
  title = title.substr(title.find(' ') + 1);  // without the program's name
  const bool spends = guide && guide->spends;
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", schema},
          {"annotations", {{"readOnlyHint", !spends}, {"openWorldHint", true}}}};
}

bool wanted(const std::vector<std::string>& toolsets, const std::string& set) {
  return toolsets.empty() || std::find(toolsets.begin(), toolsets.end(), set) != toolsets.end();
}

[[noreturn]] void usage(const std::string& text) { throw UsageError(text); }

}  // namespace

std::vector<Tool> MakeTools(cli::Command& root, const std::vector<std::string>& toolsets) {
  for (const auto& set : toolsets) {
    if (std::find(kToolsets.begin(), kToolsets.end(), set) == kToolsets.end())
      usage(fmt::format("--toolsets: unknown toolset {} (video, tasks, research)", output::Quote(set)));
  }
  std::vector<Tool> tools;
  for (const Guide& g : kGuides) {
    cli::Command* cmd = root.FindChild(g.name);
    if (!cmd || !wanted(toolsets, g.toolset)) continue;
    tools.push_back({g.name, {g.name}, cmd, definition(*cmd, g.name, &g)});
  }
  if (!wanted(toolsets, "research")) return tools;
  for (const auto& entry : korvane::Load().Commands) {
    cli::Command* group = root.FindChild(entry.Entity);
    cli::Command* verb = group ? group->FindChild(entry.Verb) : nullptr;
    if (!verb) continue;
    const std::string name = entry.Entity + "_" + entry.Verb;
    tools.push_back({name, {entry.Entity, entry.Verb}, verb, definition(*verb, name, nullptr)});
  }
  return tools;
}

namespace {

// One argument's value as the text of one flag occurrence (several for a list).
std::vector<std::string> flagValues(const cli::Flag& f, const std::string& name, const nlohmann::json& v) {
  switch (f.kind) {
    case cli::FlagKind::String:
      if (!v.is_string()) usage(fmt::format("argument {}: must be a string", name));
      return {v.get<std::string>()};
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64:
      if (!v.is_number_integer()) usage(fmt::format("argument {}: must be an integer", name));
      return {v.dump()};
    case cli::FlagKind::Bool:
      if (!v.is_boolean()) usage(fmt::format("argument {}: must be a boolean", name));
      return {v.get<bool>() ? "true" : "false"};
    case cli::FlagKind::StringArray: break;
  }
  const bool strings = v.is_array() && std::all_of(v.begin(), v.end(), [](const auto& e) { return e.is_string(); });
  if (!strings) usage(fmt::format("argument {}: must be an array of strings", name));
  return v.get<std::vector<std::string>>();
}

}  // namespace

std::vector<std::string> CommandLine(const Tool& tool, const nlohmann::json& arguments) {
  if (!arguments.is_null() && !arguments.is_object()) usage("arguments must be an object");
  std::vector<std::string> line = tool.words;
  line.push_back("--compact");
  std::vector<const cli::Flag*> flags = toolFlags(*tool.command);
  for (const cli::Flag* f : flags) {
    const std::string name = propertyName(f->name);
    if (requiredHere(*f) && (!arguments.is_object() || !arguments.contains(name)))
      usage(fmt::format("missing required argument: {}", name));
  }
  if (!arguments.is_object()) return line;
  for (const auto& item : arguments.items()) {
    const std::string& name = item.key();
    const nlohmann::json& value = item.value();
    if (name == "query") {
      if (!value.is_string()) usage("argument query: must be a string");
      line.push_back("--query=" + value.get<std::string>());
      continue;
    }
    auto it =
        std::find_if(flags.begin(), flags.end(), [&](const cli::Flag* f) { return propertyName(f->name) == name; });
    if (it == flags.end()) usage(fmt::format("unknown argument: {}", name));
    for (const std::string& text : flagValues(**it, name, value)) {
      if ((*it)->localPath && !text.empty() && text.front() != '/')
        usage(fmt::format("argument {}: local file paths must be absolute: {}", name, text));
      line.push_back("--" + (*it)->name + "=" + text);
    }
  }
  return line;
}

}  // namespace vidrune::mcp
