#pragma once
// The commerce data commands described as data: the registry document compiled into the
// program, decoded into typed records.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::korvane {

// How a mode's request is sent: the document's "method", "GET" or "POST".
enum class HttpMethod { Get, Post };

// How a mode's answers are paged: the document's "pagination", "none", "page" (page numbers), or
// "cursor", "offset", "scroll" (each a token from the page before, under its own flag).
enum class Paging { None, Page, Cursor, Offset, Scroll };

// How a flag's value is taken and sent. String, Int and Bool are the document's "type" ("string",
// "int", "bool"). File is derived by the decoder, the one place that knows it: a "string" flag
// whose param ends in "_base64" names a local file, and the file's bytes are sent as Base64 (the
// service takes the content under that key; the user gives a path).
enum class FlagKind { String, Int, Bool, File };

// The document's word for a method or a paging style.
std::string_view Name(HttpMethod method);
std::string_view Name(Paging paging);

// How one mode of a command is served upstream. Absent keys read as GET and None.
struct ModeSpec {
  std::string Path;  // upstream endpoint, informational only
  HttpMethod Method = HttpMethod::Get;
  Paging Pagination = Paging::None;

  bool operator==(const ModeSpec&) const = default;
};

// One flag of a data command. An absent "type" reads as String.
struct FlagSpec {
  std::string Name;   // without the leading dashes
  std::string Param;  // request key the value is sent under
  FlagKind Kind = FlagKind::String;
  bool Required = false;
  std::string Default;       // as the document writes it ("" when absent)
  int64_t IntDefault = 0;    // Int: the value of Default (decimal, optional sign, 64 bits)
  bool BoolDefault = false;  // Bool: Default is "true" (else "false" or absent)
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
// Decodes any document text; a document that does not decode, or holds a method, paging style,
// flag type or default that is none of the above, throws
// Error("korvane: invalid embedded registry.json: <where>: <what>").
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
