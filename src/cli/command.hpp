#pragma once
// A small command layer in the classic style of Go command-line tools: a tree of commands with
// use/short/long help, local and persistent flags, hidden flags, "was this flag given", a
// flag-error hook, a pre-run hook on the root, `help` and `completion` commands and suggestions
// for mistyped command names.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace vidrune::cli {

enum class FlagKind { String, Int, Int64, Bool, StringArray };

struct Flag {
  std::string name;    // without the leading "--"
  char shorthand = 0;  // 'h' for -h; 0 for none
  FlagKind kind = FlagKind::String;
  std::string usage;  // help text
  bool hidden = false;
  bool assistant = false;  // hidden from --help, listed in the manual's ASSISTANT OPTIONS
  std::string guide;       // an assistant flag's lines in `help agents` (MarkAssistant)
  bool changed = false;    // given on the command line
  // Default values (as declared) and current values.
  std::string defString;
  int64_t defInt = 0;
  bool defBool = false;
  std::string strValue;
  int64_t intValue = 0;
  bool boolValue = false;
  std::vector<std::string> arrayValue;
  // Fields of an options struct this flag is bound to; written on every set and reset, so a
  // run reads its options, never flags by name.
  std::string* strTarget = nullptr;
  int* intTarget = nullptr;
  int64_t* int64Target = nullptr;
  bool* boolTarget = nullptr;
  std::vector<std::string>* arrayTarget = nullptr;
  bool* givenTarget = nullptr;  // receives `changed`
  // A flag whose value may be left out: given bare (last on the line, or followed by another
  // flag) it is changed, keeps its default value and `bare` is set; `--name VALUE` and
  // `--name=VALUE` read as for any flag.
  bool valueOptional = false;
  bool bare = false;
  bool* bareTarget = nullptr;  // receives `bare`

  // What the flag requires, checked by the layer once the line is parsed and the pre-run hooks
  // have passed, before the handler: flag by flag in declaration order, the first failure is
  // the error. A required flag is missing when its text or list is empty, or when a number or a
  // bool was not given; a flag with choices takes only those (its default always passes). Both
  // apply only while `when` holds, when it is set. The messages, when unset, read
  // `--name is required` and `--name "value" is not supported; allowed values: a, b`.
  bool required = false;
  std::vector<std::string> choices;
  std::function<bool()> when;
  std::function<std::string()> missingText;
  std::function<std::string(const std::string& value)> invalidText;
  // Values offered to a program building calls from the tree (as `choices` are), without the
  // layer refusing others: the service decides.
  std::vector<std::string> suggested;
  // Read by a program building calls from the tree (the MCP server's schemas); help shows none
  // of it. Needed in a call though optional on the command line; an argument of every tool (a
  // persistent flag of the root); what a tool says of it in place of the usage ("" for nothing,
  // when it is described once for all tools); a local file's path; a text that is a small
  // number (a duration), which a program may pass as a number.
  bool requiredAsTool = false;
  bool toolWide = false;
  std::optional<std::string> toolDescription;
  bool localPath = false;
  bool numberText = false;
  // Takes the place of an inherited flag of the same name on purpose; the tree refuses any
  // other such flag, which would silently capture the global one.
  bool shadows = false;

  void Reset();  // back to the default, not changed
  void Store();  // copies the current value and `changed` to the bound fields
  // Binds "was this flag given" to a field too.
  Flag& Given(bool* target) {
    givenTarget = target;
    Store();
    return *this;
  }
  Flag& OptionalValue(bool* givenBare = nullptr) {
    valueOptional = true;
    bareTarget = givenBare;
    Store();
    return *this;
  }
  Flag& Required(std::function<std::string()> message = nullptr) {
    required = true;
    missingText = std::move(message);
    return *this;
  }
  Flag& Required(const std::string& message) {
    return Required([message] { return message; });
  }
  Flag& Choices(std::vector<std::string> values, std::function<std::string(const std::string&)> message = nullptr) {
    choices = std::move(values);
    invalidText = std::move(message);
    return *this;
  }
  Flag& When(std::function<bool()> holds) {
    when = std::move(holds);
    return *this;
  }
  Flag& Suggests(std::vector<std::string> values) {
    suggested = std::move(values);
    return *this;
  }
  Flag& RequiredAsTool() {
    requiredAsTool = true;
    return *this;
  }
  Flag& ToolWide(std::string description) {
    toolWide = true;
    toolDescription = std::move(description);
    return *this;
  }
  Flag& LocalPath() {
    localPath = true;
    return *this;
  }
  Flag& NumberText() {
    numberText = true;
    return *this;
  }
  Flag& Shadows() {
    shadows = true;
    return *this;
  }
  // Needed whatever else is given.
  bool AlwaysRequired() const { return required && !when; }
};

// An ordered set of flags (kept in declaration order; help lists them sorted by name).
class FlagSet {
 public:
  Flag& String(const std::string& name, const std::string& def, const std::string& usage);
  Flag& Int(const std::string& name, int def, const std::string& usage);  // 32-bit range
  Flag& Int64(const std::string& name, int64_t def, const std::string& usage);
  Flag& Bool(const std::string& name, bool def, const std::string& usage);
  Flag& StringArray(const std::string& name, const std::string& usage);
  // The same, bound to a field of an options struct (which must outlive the flag set).
  Flag& String(const std::string& name, std::string* target, const std::string& def, const std::string& usage);
  Flag& Int(const std::string& name, int* target, int def, const std::string& usage);
  Flag& Int64(const std::string& name, int64_t* target, int64_t def, const std::string& usage);
  Flag& Bool(const std::string& name, bool* target, bool def, const std::string& usage);
  Flag& StringArray(const std::string& name, std::vector<std::string>* target, const std::string& usage);
  void MarkHidden(const std::string& name);
  // Hidden from --help and completion, but documented in the manual page's own section: the
  // options made for programs driving the tool. `guide` is how a program uses it, in the lines
  // `help agents` shows (each indented, ending in a newline); without one it shows the usage.
  void MarkAssistant(const std::string& name, std::string guide = "");

  Flag* Lookup(std::string_view name);
  const Flag* Lookup(std::string_view name) const;
  bool Changed(std::string_view name) const;  // false for an unknown name

  // Typed readers; an unknown name or a flag of another kind throws Error.
  std::string GetString(std::string_view name) const;
  int GetInt(std::string_view name) const;
  int64_t GetInt64(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  std::vector<std::string> GetStringArray(std::string_view name) const;

  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool HasVisible() const;
  void ResetAll();

 private:
  Flag& add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

class Command;
using RunFunc = std::function<void(Command& cmd, const std::vector<std::string>& args)>;
// Given the command and the parse error, returns the error that the run reports.
using FlagErrorFunc = std::function<Error(Command& cmd, const Error& parseError)>;

class Command {
 public:
  explicit Command(std::string use, std::string shortHelp = "", std::string longHelp = "");
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;  // "replicate" or "list [flags]"; the first word is the name
  std::string shortHelp;
  std::string longHelp;
  bool hidden = false;
  RunFunc run;               // absent: the command prints its help
  RunFunc persistentPreRun;  // runs before the handler of this command or any descendant
  // What this command's flags are bound to, kept as long as the command: a caller may replace
  // its handlers, and the flags must not outlive their fields.
  std::vector<std::shared_ptr<void>> bound;
  FlagErrorFunc flagErrorFunc;         // inherited by descendants when unset there
  bool disableFlagsInUseLine = false;  // UseLine without " [flags]"
  bool noArgs = false;                 // extra words are an error ("unknown command ...")
  // This command's own checks that come before its flags' requirements (rules across flags),
  // run after the persistent pre-run hook.
  RunFunc preRun;
  // What the run needs prepared, read by the program's pre-run hook (this layer only carries it):
  // whether the handler calls the service and so needs its client, asked once the line is parsed
  // (flags reach it through the options they are bound to); whether the daily notice of a newer
  // release may come first.
  std::function<bool(const std::vector<std::string>& args)> needsClient = [](const auto&) { return true; };
  bool updateNotice = true;
  // What a program serving the commands as tools reads (the MCP server); this layer only carries
  // it. A command without a toolset is no tool. Tools are listed toolset by toolset, each by
  // `order` (lower first; equal ones in the tree's order).
  struct Tool {
    std::string toolset{};
    bool spends = false;  // uses up the user's credits
    std::string note{};   // what an assistant must know beyond the short help
    int order = 0;
    bool asTask = false;  // may run as an MCP task: it follows a generation that takes minutes
    bool core = false;    // among the few of its toolset served unless more are asked for
  };
  Tool tool;
  // On the root: topics that `help <topic>` prints, listed nowhere (not commands).
  std::map<std::string, std::function<std::string()>, std::less<>> helpTopics;  // built when asked
  // Builds this command's children on first need (command lookup below this command, its
  // help, completion scripts), so start-up does not pay for subtrees the run never touches.
  // Commands() and FindChild() call EnsureChildren() first.
  std::function<void(Command&)> lazyChildren;
  void EnsureChildren();
  // Makes the rest of this command (long help, flags, run, children) on first need: looking
  // it up to run it, its help, completion scripts, manual pages. Use, short help and hidden
  // are set up front, because lists of commands show them. Set by AddLazyCommand.
  std::function<void(Command&)> lazyBody;
  void EnsureBuilt();

  std::string Name() const;         // first word of `use`
  std::string CommandPath() const;  // "vidrune creator list"
  std::string UseLine() const;      // CommandPath plus the rest of `use`, plus " [flags]"
  Command* Parent() const { return parent_; }
  Command* Root();

  Command& AddCommand(std::unique_ptr<Command> child);  // returns the added child
  // Adds a child whose body is made on first need (see lazyBody), so a run pays only for the
  // command it runs.
  Command& AddLazyCommand(std::string use, std::string shortHelp, std::function<void(Command&)> body);
  const std::vector<std::unique_ptr<Command>>& Commands() const;
  Command* FindChild(std::string_view name) const;  // exact, case-sensitive

  FlagSet& Flags() {  // local flags
    EnsureBuilt();
    return local_;
  }
  FlagSet& PersistentFlags() {  // inherited by every descendant
    EnsureBuilt();
    return persistent_;
  }
  // A flag visible to this command: local, then own persistent, then ancestors' persistent.
  Flag* LookupFlag(std::string_view name);
  // Readers over LookupFlag (throw Error for an unknown name).
  std::string GetString(std::string_view name);
  int GetInt(std::string_view name);
  int64_t GetInt64(std::string_view name);
  bool GetBool(std::string_view name);
  std::vector<std::string> GetStringArray(std::string_view name);
  bool Changed(std::string_view name);

  std::string HelpText();   // long (or short) help, an empty line, then the usage text
  std::string UsageText();  // "Usage:" ... "Use \"vidrune [command] --help\" ..."

  // The standard streams of the run in progress (those given to Execute), for the built-in
  // commands that print (help, completion scripts).
  std::ostream& Out();
  std::ostream& Err();

 private:
  friend class Runner;
  friend void Execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  std::ostream* out_ = nullptr;  // set on the root while Execute runs
  std::ostream* err_ = nullptr;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  // Throws LocalError for a flag of this command that would shadow an inherited one (one not
  // marked Shadows()); the flags are those declared so far.
  void checkShadowing() const;
  FlagSet local_;
  FlagSet persistent_;
};

// Adds the standard `help` and `completion` commands to a root (idempotent).
void AddDefaultCommands(Command& root);

// Runs the tree on the arguments (without the program name): finds the command, parses its
// flags, prints help when asked, runs the nearest persistent pre-run hook and the command's own,
// checks its flags' requirements and runs the handler. Help and generated scripts go to `out`,
// the unknown-help-topic text to `err`. Every failure is thrown as Error; nothing is printed for
// it here.
void Execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vidrune::cli
