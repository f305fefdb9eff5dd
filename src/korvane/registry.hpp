#pragma once
// The commerce data commands described as data: the registry document compiled into the
// program, decoded into plain records.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::korvane {

// How one mode of a command is served upstream.
struct ModeSpec {
  std::string Path;        // upstream endpoint, informational only
  std::string Method;      // "GET" or "POST"; anything else behaves as GET
  std::string Pagination;  // "page", "cursor", "offset", "scroll" or "none"

  bool operator==(const ModeSpec&) const = default;
};

struct FlagSpec {
  std::string Name;   // without the leading dashes
  std::string Param;  // request key the value is sent under
  std::string Type;   // "string", "int" or "bool"; anything else is a string
  bool Required = false;
  std::string Default;  // as text
  std::string Desc;
  std::vector<std::string> Modes;  // empty: in force in every mode
  std::vector<std::string> Enum;   // shown in help only

  // True when the flag is in force in `mode` (exact, case-sensitive match).
  bool FlagAppliesToMode(std::string_view mode) const;
  bool operator==(const FlagSpec&) const = default;
};

struct CommandSpec {
  std::string Entity;
  std::string Verb;
  std::string Summary;
  std::string Long;
  std::string DefaultMode;
  std::map<std::string, ModeSpec> Modes;
  std::vector<FlagSpec> Flags;
  bool Core = false;
  bool DualModeHint = false;
  bool ConvertImages = false;

  // "offline" then "realtime", each when present; other mode keys are never listed.
  std::vector<std::string> ModeNames() const;
  bool operator==(const CommandSpec&) const = default;
};

struct Registry {
  std::string Version;
  std::vector<CommandSpec> Commands;
};

// The compiled-in document (registry.json, embedded as text when the program is built).
std::string_view Document();
// Decodes the compiled-in document; the caller keeps the result (a run decodes it at most once,
// and only when it shows or runs a data command). Throws as Decode does.
Registry Load();
// Decodes any document text; a document that does not decode throws
// Error("korvane: invalid embedded registry.json: <decoder error>").
Registry Decode(std::string_view document);
// The entries of one entity, in document order, as Decode would give them; only those entries are
// decoded, which is what showing or running one group's command needs.
std::vector<CommandSpec> DecodeEntity(std::string_view document, std::string_view entity);
std::vector<CommandSpec> LoadEntity(std::string_view entity);
// The entity names of the document's commands, in order of first appearance, found by a search
// of the text that decodes nothing: listing the groups (every start builds the list) needs only
// these. Empty when there is none, or one is not a plain string; the caller then decodes.
std::vector<std::string> Entities(std::string_view document);

}  // namespace vidrune::korvane
