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
  std::string Name;     // without the leading dashes
  std::string Param;    // request key the value is sent under
  std::string Type;     // "string", "int" or "bool"; anything else is a string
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

  bool operator==(const Registry&) const = default;
};

// The compiled-in document's records. They were decoded at build time (a document that does not
// decode fails the build), so loading them parses nothing.
Registry Load();
// Decodes any document text as the build does; a document that does not decode throws
// Error("korvane: invalid embedded registry.json: <decoder error>").
Registry Decode(std::string_view document);

// The compiled-in document, and its entity names in order of first appearance (worked out at
// build time, so listing the groups needs no decoding).
std::string_view Document();
const std::vector<std::string_view>& DocumentEntities();

}  // namespace vidrune::korvane
