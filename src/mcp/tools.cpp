#include "mcp/tools.hpp"
#include "mcp/words.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vidrune::mcp {
namespace {

using Json = nlohmann::ordered_json;

// "expected-credits" becomes "expected_credits". CommandLine compares in this direction too and
// never turns a name back, so two flags of one command must not differ only in '-' and '_'.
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

// Where the first sentence of a description ends: at ". " before anything but a lower-case
// word ("--date must ..." too), or before a "; " outside parentheses.
size_t firstSentence(const std::string& text) {
  int depth = 0;
  for (size_t at = 0; at + 2 < text.size(); ++at) {
    const char c = text[at];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (text[at + 1] != ' ') continue;
    if (c == ';' && depth <= 0) return at;
    const bool abbreviation = at >= 3 && (text.compare(at - 3, 3, "e.g") == 0 || text.compare(at - 3, 3, "i.e") == 0);
    if (c == '.' && !abbreviation && !std::islower(static_cast<unsigned char>(text[at + 2]))) return at + 1;
  }
  return text.size();
}

// The flag's usage (or what it says to tools) as a schema's description. Every schema is read
// into the assistant's context, so it is the first sentence only, without what the schema says
// itself (required, the allowed values).
std::string describe(const cli::Flag& f) {
  std::string text = f.toolDescription.value_or(f.usage);
  auto erase = [&text](const std::string& part) {
    if (auto at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  };
  if (f.AlwaysRequired()) erase(" (required)");
  if (f.kind == cli::FlagKind::StringArray) {  // the flag repeats; the argument is a list
    erase("repeatable; ");
    erase(" (repeatable)");
    erase(", repeatable");
  }
  // What is not required is optional: the schema says so.
  if (text.starts_with("Optional: ")) text.erase(0, 10);
  if (text.starts_with("Optional "))
    text.erase(0, 9), text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!listed(f).empty()) {
    erase(" [" + text::Join(listed(f), "|") + "]");
    erase(": " + text::Join(listed(f), " | "));
  }
  text.resize(firstSentence(text));
  // A list of examples ("..., e.g. US GB DE ...") costs more than it tells, 17 tools over.
  if (auto at = text.find(", e.g. "); at != std::string::npos) {
    const auto end = text.find(" (", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (f.localPath) text += " (absolute path)";
  return ProtocolWords(text);  // the flags it names are arguments here
}

// A default this long is a whole text (a prompt): the command applies it, the list need not carry it.
constexpr size_t kLongestDefault = 100;

// The JSON types an argument may have: its own, and the forms hosts and models often send
// instead (an integer as its digits, a boolean as "true", one path for a list). A text takes a
// number only where it is a small one (a duration): an id offered as a number would reach us
// rounded from a host that parses JSON into doubles.
Json types(const cli::Flag& f) {
  switch (f.kind) {
    case cli::FlagKind::String: return f.numberText ? Json{"string", "number"} : Json("string");
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64: return {"integer", "string"};
    case cli::FlagKind::Bool: return {"boolean", "string"};
    case cli::FlagKind::StringArray: return {"array", "string"};
  }
  return "string";
}

Json property(const cli::Flag& f) {
  Json p;
  // A list of values says the type itself, in every form taken (an integer's digits too).
  const bool listedValues = !listed(f).empty() && f.kind != cli::FlagKind::Bool;
  if (!listedValues) p["type"] = types(f);
  if (f.kind == cli::FlagKind::StringArray) p["items"] = {{"type", "string"}};
  if (std::string text = describe(f); !text.empty()) p["description"] = std::move(text);
  if (listedValues) {
    Json values = Json::array();
    if (f.kind != cli::FlagKind::String) {
      for (const auto& c : listed(f)) values.push_back(Json::parse(c, nullptr, false));
    }
    for (const auto& c : listed(f)) values.push_back(c);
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
  Json def = {{"name", name}};
  // A title that would only repeat the name is left to the host, which shows the name then.
  if (words.size() > 1) def["title"] = text::Join(words, " ");
  def["description"] = description;
  def["inputSchema"] = schema;
  // Open world (the service) is what a tool is without a hint saying otherwise.
  def["annotations"] = {{"readOnlyHint", !cmd.tool.spends}};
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

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool wanted(const std::vector<std::string>& toolsets, const cli::Command::Tool& tool) {
  return contains(toolsets, "all") || contains(toolsets, tool.toolset) || (tool.core && contains(toolsets, "core"));
}

std::vector<Found> found(cli::Command& root) {
  std::vector<Found> out;
  std::vector<std::string> words;
  collect(root, words, out);
  return out;
}

[[noreturn]] void usage(const std::string& text) { throw UsageError(text); }

}  // namespace

std::vector<Tool> MakeTools(cli::Command& root, const std::vector<std::string>& chosen) {
  for (const auto& set : chosen) {
    if (!contains(kToolsetNames, set))
      usage(fmt::format("--toolsets: unknown toolset {} ({})", output::Quote(set), text::Join(kToolsetNames, ", ")));
  }
  const std::vector<std::string>& toolsets = chosen.empty() ? kDefaultToolsets : chosen;
  std::vector<Found> all = found(root);
  std::stable_sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
    return a.toolset != b.toolset ? a.toolset < b.toolset : a.cmd->tool.order < b.cmd->tool.order;
  });
  std::vector<Tool> tools;
  for (const Found& f : all) {
    if (!wanted(toolsets, f.cmd->tool)) continue;
    const std::string name = text::Join(f.words, "_");
    std::string approval;
    for (const cli::Flag* flag : toolFlags(*f.cmd)) {
      if (flag->requiredAsTool) approval = propertyName(flag->name);
    }
    tools.push_back({name, f.words, f.cmd, definition(*f.cmd, name, f.words), f.cmd->tool.asTask, approval});
  }
  return tools;
}

std::size_t ResearchNotServed(cli::Command& root, const std::vector<Tool>& tools) {
  std::size_t n = 0;
  for (const Found& f : found(root)) {
    const bool served = std::any_of(tools.begin(), tools.end(), [&](const Tool& t) { return t.command == f.cmd; });
    if (f.cmd->tool.toolset == "research" && !served) ++n;
  }
  return n;
}

namespace {

// A list's element as the text of one flag occurrence: a text or a number (its JSON text: every
// digit as sent).
std::optional<std::string> elementText(const nlohmann::json& v) {
  if (v.is_boolean()) return std::nullopt;
  return TextArgument(v);
}

// One argument's value as the text of one flag occurrence (several for a list).
std::vector<std::string> flagValues(const cli::Flag& f, const std::string& name, const nlohmann::json& v) {
  switch (f.kind) {
    case cli::FlagKind::String:
      if (auto text = TextArgument(v)) return {*text};
      usage(fmt::format("argument {}: must be a string", name));
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64:
      if (auto n = IntegerArgument(v)) return {std::to_string(*n)};
      usage(fmt::format("argument {}: must be an integer", name));
    case cli::FlagKind::Bool:
      if (auto b = BooleanArgument(v)) return {*b ? "true" : "false"};
      usage(fmt::format("argument {}: must be a boolean", name));
    case cli::FlagKind::StringArray: break;
  }
  const std::string wrong = fmt::format("argument {}: must be an array of strings", name);
  if (v.is_string()) return {v.get<std::string>()};  // the one value of the list
  if (!v.is_array()) usage(wrong);
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto text = elementText(e);
    if (!text) usage(wrong);
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace

std::optional<std::string> TextArgument(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return std::nullopt;
}

std::optional<bool> BooleanArgument(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v == "true" || v == "false") return v == "true";
  return std::nullopt;
}

namespace {

const nlohmann::json* argumentOf(const nlohmann::json& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

}  // namespace

std::optional<int64_t> IntegerArgument(const nlohmann::json& arguments, std::string_view name) {
  const nlohmann::json* v = argumentOf(arguments, name);
  return v ? IntegerArgument(*v) : std::nullopt;
}

std::string TextArgument(const nlohmann::json& arguments, std::string_view name) {
  const nlohmann::json* v = argumentOf(arguments, name);
  return v ? TextArgument(*v).value_or("") : "";
}

bool BooleanArgument(const nlohmann::json& arguments, std::string_view name) {
  const nlohmann::json* v = argumentOf(arguments, name);
  return v && BooleanArgument(*v).value_or(false);
}

std::optional<int64_t> IntegerArgument(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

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
