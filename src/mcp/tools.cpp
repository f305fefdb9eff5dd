#include "mcp/tools.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::ordered_json;

std::string propertyName(const std::string& flagName) {
  std::string out = flagName;
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// Needed in every call: whatever else is given on the command line, or in a call only (a credit
// ceiling, how the user's approval travels).
bool requiredHere(const cli::Flag& f) { return f.AlwaysRequired() || f.requiredAsTool; }

// The values a schema offers: those the command takes, or suggests.
const std::vector<std::string>& listed(const cli::Flag& f) { return f.choices.empty() ? f.suggested : f.choices; }

// The flags a tool takes: the command's own that its help or the assistants' manual shows, then
// the root's that every tool takes.
std::vector<const cli::Flag*> toolFlags(cli::Command& cmd) {
  std::vector<const cli::Flag*> out;
  for (const auto& f : cmd.Flags().All()) {
    if ((!f->hidden || f->assistant) && f->name != "help") out.push_back(f.get());
  }
  for (const auto& f : cmd.Root()->PersistentFlags().All()) {
    if (f->toolWide) out.push_back(f.get());
  }
  return out;
}

// The flag's usage as a schema's description. Every schema is read into the assistant's
// context, so it is the first sentence only, without what the schema says itself (required,
// the allowed values).
std::string describe(const cli::Flag& f) {
  if (!f.toolDescription.empty()) return f.toolDescription;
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

Json definition(cli::Command& cmd, const std::string& name, const std::vector<std::string>& words) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const cli::Flag* f : toolFlags(cmd)) {
    properties[propertyName(f->name)] = property(*f);
    if (requiredHere(*f)) required.push_back(propertyName(f->name));
  }
  Json schema = {{"type", "object"}, {"properties", properties}};
  if (!required.empty()) schema["required"] = required;

  std::string description = cmd.shortHelp + ".";
  if (!cmd.tool.note.empty()) description += " " + cmd.tool.note;
  Json def = {{"name", name},
              {"title", text::Join(words, " ")},
              {"description", description},
              {"inputSchema", schema},
              {"annotations", {{"readOnlyHint", !cmd.tool.spends}, {"openWorldHint", true}}}};
  // Never "required": a host that does not make tasks calls it as any other tool.
  if (cmd.tool.asTask) def["execution"] = {{"taskSupport", "optional"}};
  return def;
}

struct Found {
  cli::Command* cmd;
  std::vector<std::string> words;  // naming it below the root
  size_t toolset;                  // its place in kToolsets
};

// Every command below `cmd` that is a tool, in the tree's order.
void collect(cli::Command& cmd, std::vector<std::string>& words, std::vector<Found>& out) {
  for (const auto& child : cmd.Commands()) {
    words.push_back(child->Name());
    if (const std::string& set = child->tool.toolset; !set.empty()) {
      const auto it = std::find(kToolsets.begin(), kToolsets.end(), set);
      if (it == kToolsets.end())
        throw LocalError(fmt::format("{}: unknown toolset {}", text::Join(words, " "), output::Quote(set)));
      out.push_back({child.get(), words, static_cast<size_t>(it - kToolsets.begin())});
    }
    collect(*child, words, out);
    words.pop_back();
  }
}

bool named(const std::vector<std::string>& toolsets, const std::string& set) {
  return std::find(toolsets.begin(), toolsets.end(), set) != toolsets.end();
}
bool wanted(const std::vector<std::string>& toolsets, const std::string& set) {
  return toolsets.empty() || named(toolsets, kAllToolsets) || named(toolsets, set);
}

[[noreturn]] void usage(const std::string& text) { throw UsageError(text); }

}  // namespace

std::vector<Tool> MakeTools(cli::Command& root, const std::vector<std::string>& toolsets) {
  for (const auto& set : toolsets) {
    if (set != kAllToolsets && !named(kToolsets, set))
      usage(fmt::format("--toolsets: unknown toolset {} (video, tasks, research or all)", output::Quote(set)));
  }
  std::vector<Found> found;
  std::vector<std::string> words;
  collect(root, words, found);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.toolset != b.toolset ? a.toolset < b.toolset : a.cmd->tool.order < b.cmd->tool.order;
  });
  std::vector<Tool> tools;
  for (const Found& f : found) {
    if (!wanted(toolsets, f.cmd->tool.toolset)) continue;
    const std::string name = text::Join(f.words, "_");
    std::string approval;
    for (const cli::Flag* flag : toolFlags(*f.cmd)) {
      if (flag->requiredAsTool) approval = propertyName(flag->name);
    }
    tools.push_back({name, f.words, f.cmd, definition(*f.cmd, name, f.words), f.cmd->tool.asTask, approval});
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

std::vector<std::string> CommandLine(const Tool& tool, const nlohmann::json& arguments, bool approved) {
  if (!arguments.is_null() && !arguments.is_object()) usage("arguments must be an object");
  std::vector<std::string> line = tool.words;
  line.push_back("--compact");
  std::vector<const cli::Flag*> flags = toolFlags(*tool.command);
  for (const cli::Flag* f : flags) {
    const std::string name = propertyName(f->name);
    if (approved && name == tool.approval) continue;
    if (requiredHere(*f) && (!arguments.is_object() || !arguments.contains(name)))
      usage(fmt::format("missing required argument: {}", name));
  }
  if (!arguments.is_object()) return line;
  for (const auto& item : arguments.items()) {
    const std::string& name = item.key();
    const nlohmann::json& value = item.value();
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
