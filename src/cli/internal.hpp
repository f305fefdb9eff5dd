#pragma once
// Pieces shared by the files of the command layer; not part of its public interface.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace vidrune::cli::detail {

// --- Go-compatible texts (quoting and number parsing), so messages read like the
// --- familiar Go tools'.

// strconv.Quote: double quotes, Go escapes, printable UTF-8 kept.
std::string GoQuote(std::string_view s);
// %q of a single byte: a single-quoted character literal ('x').
std::string GoQuoteRune(unsigned char c);
// %#q: back quotes when possible, else GoQuote.
std::string GoBackquote(std::string_view s);

// strconv.ParseInt(s, 0, bitSize); throws Error with strconv's text.
int64_t ParseInt(std::string_view s, int bitSize);
// strconv.ParseBool; throws Error with strconv's text.
bool ParseBool(std::string_view s);

// Sets a flag from its text form, as one occurrence on the command line. Throws Error
// "invalid argument ..." when the text does not fit the kind.
void SetFlag(Flag& f, std::string_view value);
// Gives a flag that may go without its value (Flag::valueOptional) bare: its default, as given.
void SetBare(Flag& f);
// Whether the flag goes without a value here: it may, and the word after it (at `next`) is none,
// the line having ended or another flag following.
inline bool GivenBare(const Flag& f, const std::vector<std::string>& args, size_t next) {
  return f.valueOptional && (next >= args.size() || (args[next].size() > 1 && args[next][0] == '-'));
}
// The flag checked to exist and to be of the given kind (pflag's texts otherwise).
const Flag& TypedFlag(const Flag* f, std::string_view name, FlagKind kind);
// The default value as shown in help ("" for the zero value).
bool DefaultIsZero(const Flag& f);
// Bool flags take no value unless written as --name=value.
inline bool TakesValue(const Flag& f) { return f.kind != FlagKind::Bool; }

// --- Flag views over the tree ---

// Every flag the command accepts: local, own persistent, then the ancestors' persistent
// flags (nearest first); a name is taken from the first set that has it.
std::vector<Flag*> MergedFlags(Command& c);
// Local and own persistent flags (the "Flags:" section of help).
std::vector<Flag*> LocalFlags(Command& c);
// Ancestors' persistent flags not shadowed by a local one (the "Global Flags:" section).
std::vector<Flag*> InheritedFlags(Command& c);
Flag* FindByName(const std::vector<Flag*>& flags, std::string_view name);
Flag* FindByShorthand(const std::vector<Flag*>& flags, char c);
// One flag as help shows it: "-h, --help" or "--name", the value's name ("" for a bool), the
// usage with back quotes removed, and the default as shown ("" for the zero value).
struct FlagDoc {
  std::string names;
  std::string value;
  std::string usage;
  std::string defaultText;
};
FlagDoc DescribeFlag(const Flag& f);
// pflag's FlagUsages: one aligned line per visible flag, sorted by name.
std::string FlagUsages(std::vector<Flag*> flags);

// Adds the implicit -h/--help flag, unless the command already sees a "help" flag.
void InitDefaultHelpFlag(Command& c);

// Throws UsageError for the first flag the command sees, in MergedFlags order, whose
// requirement (Flag::required, Flag::choices, while Flag::when holds) is not met.
void CheckRequirements(Command& c);

// --- Command properties used by help, suggestions and completion ---

bool Runnable(const Command& c);
bool IsHelpCommand(const Command& c);  // the default `help` under the root
bool IsAvailableCommand(const Command& c);
bool HasAvailableSubCommands(const Command& c);
std::vector<Command*> SortedChildren(const Command& c);
// Usage text without touching the help flag (the caller decides whether it exists).
std::string UsageString(Command& c);

// Names of visible subcommands close to `typed` (edit distance <= 2 or a prefix), in the
// order they were added.
std::vector<std::string> SuggestionsFor(const Command& c, std::string_view typed);
// "" or "\n\nDid you mean this?\n\t<name>\n...".
std::string SuggestionsText(const Command& c, std::string_view typed);

// Finds the command named by the leading words; returns it and the remaining words. Throws
// Error for an unknown word under the root.
Command* Find(Command& root, const std::vector<std::string>& args, std::vector<std::string>& rest);

// Adds the `completion` command and its shell subcommands.
void AddCompletionCommand(Command& root);

}  // namespace vidrune::cli::detail
