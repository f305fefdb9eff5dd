// The command tree, its flag views, and the help and usage texts (laid out like cobra's
// default templates).
#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "cli/command.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {

// Builds the tree of commands, resolves flags through it and lays out help and usage text from it.
// Each node owns its children and points back at its parent, so names, flags and output streams
// are found by walking upwards. Parts of the tree may be deferred: a lazy body or lazy child
// builder runs at most once, when a lookup or listing first needs it. The detail functions collect
// flags and children into plain pointer lists, which UsageString turns into sections; those
// pointers stay owned by the tree.
Command::Command(std::string use_, std::string shortHelp_, std::string longHelp_)
    : use(std::move(use_)), shortHelp(std::move(shortHelp_)), longHelp(std::move(longHelp_)) {}

// The name is the first word of the use line: "list [flags]" gives "list". A use line without a
// space is the name as a whole.
std::string Command::Name() const {
  size_t sp = use.find(' ');
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::CommandPath() const {
  if (!parent_) return Name();
  return parent_->CommandPath() + " " + Name();
}

// Only the parent's path is put in front, because this command's own use text already starts with
// its name.
std::string Command::UseLine() const {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  // Every command accepts at least -h/--help, so the line always mentions flags.
  if (!disableFlagsInUseLine && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

// Takes ownership of a child that must not be null. Children are held by pointer, so the returned
// reference stays valid when later additions grow the vector.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  child->checkShadowing();
  children_.push_back(std::move(child));
  return *children_.back();
}

// The body is attached after AddCommand, so the shadowing check made there sees the command
// without the body's flags. EnsureBuilt repeats the check once the body has run.
Command& Command::AddLazyCommand(std::string use_, std::string shortHelp_, std::function<void(Command&)> body) {
  Command& child = AddCommand(std::make_unique<Command>(std::move(use_), std::move(shortHelp_)));
  child.lazyBody = std::move(body);
  return child;
}

void Command::EnsureBuilt() {
  if (!lazyBody) return;
  // Moved out first: the body adds flags through Flags(), which comes back here.
  auto build = std::move(lazyBody);
  // A moved-from std::function has an unspecified state, so it is cleared explicitly; the guard
  // above relies on it testing as empty.
  lazyBody = nullptr;
  build(*this);
  checkShadowing();
}

void Command::EnsureChildren() {
  // The body goes first, so a child builder that it installs is noticed by the test below.
  EnsureBuilt();
  if (!lazyChildren) return;
  // Moved out first: the builder adds children, and must run only once.
  auto build = std::move(lazyChildren);
  lazyChildren = nullptr;
  build(*this);
}

// Building on demand changes the object behind a const interface, hence the cast. Adding a command
// while iterating over the result would invalidate the iterators.
const std::vector<std::unique_ptr<Command>>& Command::Commands() const {
  const_cast<Command*>(this)->EnsureChildren();
  return children_;
}

// Compares whole names through views, without the string copy Name() would make. With duplicate
// names the one added first wins, and no match gives null.
Command* Command::FindChild(std::string_view name) const {
  const_cast<Command*>(this)->EnsureChildren();
  for (const auto& c : children_) {
    const std::string& u = c->use;
    size_t sp = u.find(' ');
    std::string_view n = sp == std::string::npos ? std::string_view(u) : std::string_view(u).substr(0, sp);
    if (n == name) return c.get();
  }
  return nullptr;
}

// The search runs from the command's own flags to its own persistent ones, then up through the
// ancestors, so the nearest definition hides those further up. Only this command's body is built;
// ancestors are read as they stand.
Flag* Command::LookupFlag(std::string_view name) {
  EnsureBuilt();
  if (Flag* f = local_.Lookup(name)) return f;
  for (Command* c = this; c; c = c->parent_) {
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  }
  return nullptr;
}

std::string Command::GetString(std::string_view name) {
  return detail::TypedFlag(LookupFlag(name), name, FlagKind::String).strValue;
}
int Command::GetInt(std::string_view name) {
  // Int and Int64 flags share the intValue field, so the narrowing here relies on an Int flag's
  // value already fitting an int.
  return static_cast<int>(detail::TypedFlag(LookupFlag(name), name, FlagKind::Int).intValue);
}
int64_t Command::GetInt64(std::string_view name) {
  return detail::TypedFlag(LookupFlag(name), name, FlagKind::Int64).intValue;
}
bool Command::GetBool(std::string_view name) {
  return detail::TypedFlag(LookupFlag(name), name, FlagKind::Bool).boolValue;
}
std::vector<std::string> Command::GetStringArray(std::string_view name) {
  return detail::TypedFlag(LookupFlag(name), name, FlagKind::StringArray).arrayValue;
}
// An unknown name counts as unchanged.
bool Command::Changed(std::string_view name) {
  Flag* f = LookupFlag(name);
  return f && f->changed;
}

std::string Command::HelpText() {
  EnsureBuilt();
  detail::InitDefaultHelpFlag(*this);
  std::string out;
  const std::string& text = !longHelp.empty() ? longHelp : shortHelp;
  if (!text.empty()) {
    size_t end = text.find_last_not_of(" \t\n\v\f\r");
    // Text made up only of whitespace finds no end, so nothing is copied and just the blank
    // separator remains.
    out.append(text, 0, end == std::string::npos ? 0 : end + 1);
    out += "\n\n";
  }
  if (detail::Runnable(*this) || !children_.empty()) out += detail::UsageString(*this);
  return out;
}

std::string Command::UsageText() {
  EnsureBuilt();
  detail::InitDefaultHelpFlag(*this);
  return detail::UsageString(*this);
}

namespace detail {

namespace {
// The first flag of a name stays, so the order in which callers pass their sets decides which
// definition wins.
void addUnique(std::vector<Flag*>& out, FlagSet& set) {
  for (const auto& f : set.All()) {
    if (!FindByName(out, f->name)) out.push_back(f.get());
  }
}
// Width is counted in bytes, and longer text is left uncut.
std::string rpad(const std::string& s, size_t width) {
  std::string out = s;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}
constexpr size_t kMinNamePadding = 11;

bool isAdditionalHelpTopic(const Command& c) {
  if (Runnable(c) || c.hidden) return false;
  // A subtree not built yet holds commands (see IsAvailableCommand); building it to find out
  // would make every root help pay for it. A body not made yet is a command's, not a topic's.
  if (c.lazyChildren || c.lazyBody) return false;
  // A childless command that cannot run passes this loop untouched and is a topic; a single child
  // that is not one disqualifies the parent.
  for (const auto& sub : c.Commands()) {
    if (!isAdditionalHelpTopic(*sub)) return false;
  }
  return true;
}
}  // namespace

Flag* FindByName(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Flag* FindByShorthand(const std::vector<Flag*>& flags, char c) {
  for (Flag* f : flags) {
    if (f->shorthand == c) return f;
  }
  return nullptr;
}

std::vector<Flag*> LocalFlags(Command& c) {
  std::vector<Flag*> out;
  addUnique(out, c.Flags());
  addUnique(out, c.PersistentFlags());
  return out;
}

// Nearest ancestors come first, and a name already taken locally or lower down is skipped, so the
// flag listed is the one LookupFlag would return.
std::vector<Flag*> InheritedFlags(Command& c) {
  std::vector<Flag*> local = LocalFlags(c);
  std::vector<Flag*> out;
  for (Command* p = c.Parent(); p; p = p->Parent()) {
    for (const auto& f : p->PersistentFlags().All()) {
      if (!FindByName(out, f->name) && !FindByName(local, f->name)) out.push_back(f.get());
    }
  }
  return out;
}

std::vector<Flag*> MergedFlags(Command& c) {
  std::vector<Flag*> out = LocalFlags(c);
  for (Command* p = c.Parent(); p; p = p->Parent()) addUnique(out, p->PersistentFlags());
  return out;
}

void InitDefaultHelpFlag(Command& c) {
  // The lookup includes ancestors, so an inherited "help" flag is enough, and calling this again
  // adds nothing.
  if (c.LookupFlag("help")) return;
  c.Flags().Bool("help", false, "help for " + c.Name()).shorthand = 'h';
}

bool Runnable(const Command& c) { return static_cast<bool>(c.run); }

// Only a direct child of the root counts; a "help" deeper in the tree is an ordinary command.
bool IsHelpCommand(const Command& c) {
  const Command* p = c.Parent();
  return p && !p->Parent() && c.Name() == "help";
}

bool IsAvailableCommand(const Command& c) {
  if (c.hidden || IsHelpCommand(c)) return false;
  // A subtree or body not built yet is there to be used: listing it must not pay for building it.
  if (c.lazyChildren || c.lazyBody) return true;
  // This and HasAvailableSubCommands call each other down the tree, and the lazy test above ends
  // the descent at unbuilt nodes.
  return Runnable(c) || HasAvailableSubCommands(c);
}

bool HasAvailableSubCommands(const Command& c) {
  for (const auto& sub : c.Commands()) {
    if (IsAvailableCommand(*sub)) return true;
  }
  return false;
}

std::vector<Command*> SortedChildren(const Command& c) {
  std::vector<Command*> out;
  out.reserve(c.Commands().size());
  for (const auto& sub : c.Commands()) out.push_back(sub.get());
  // Names sort by byte value, so capitals precede lower case; equal names keep the order they were
  // added in.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::string UsageString(Command& c) {
  // Asking this builds the command's children, though not their own lazy subtrees.
  const bool subs = HasAvailableSubCommands(c);
  std::string out = "Usage:";
  if (Runnable(c)) out += "\n  " + c.UseLine();
  if (subs) out += "\n  " + c.CommandPath() + " [command]";
  std::vector<Command*> children = SortedChildren(c);
  if (subs) {
    // Names are padded to the longest child name, hidden ones included, at least 11.
    size_t pad = kMinNamePadding;
    for (const Command* sub : children) pad = std::max(pad, sub->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* sub : children) {
      // IsAvailableCommand rejects the root's help command, so it is let back in by name. With the
      // minimum padding, "list" gets seven spaces plus the separator, and its description starts
      // 14 characters into the line.
      if (IsAvailableCommand(*sub) || sub->Name() == "help")
        out += "\n  " + rpad(sub->Name(), pad) + " " + sub->shortHelp;
    }
  }
  // Each section brings its own leading blank line, so whitespace left at the end of the flag
  // table would widen the gap.
  auto trimmed = [](std::string s) {
    size_t end = s.find_last_not_of(" \t\n\v\f\r");
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
  };
  auto anyVisible = [](const std::vector<Flag*>& v) {
    return std::any_of(v.begin(), v.end(), [](const Flag* f) { return !f->hidden; });
  };
  std::vector<Flag*> local = LocalFlags(c);
  if (anyVisible(local)) out += "\n\nFlags:\n" + trimmed(FlagUsages(local));
  std::vector<Flag*> inherited = InheritedFlags(c);
  if (anyVisible(inherited)) out += "\n\nGlobal Flags:\n" + trimmed(FlagUsages(inherited));
  bool topics =
      std::any_of(children.begin(), children.end(), [](const Command* s) { return isAdditionalHelpTopic(*s); });
  if (topics) {
    // Topics are shown by full path, so the column is measured again from paths instead of names.
    size_t pad = kMinNamePadding;
    for (const Command* sub : children) pad = std::max(pad, sub->CommandPath().size());
    out += "\n\nAdditional help topics:";
    for (const Command* sub : children) {
      if (isAdditionalHelpTopic(*sub)) out += "\n  " + rpad(sub->CommandPath(), pad) + " " + sub->shortHelp;
    }
  }
  if (subs) out += "\n\nUse \"" + c.CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

}  // namespace detail
}  // namespace vidrune::cli

namespace vidrune::cli {

// Outside a run (a test building help by hand) the process's own streams stand in.
std::ostream& Command::Out() {
  // Streams are read from the root alone, so setting them there redirects every command in the
  // tree.
  Command* r = Root();
  return r->out_ ? *r->out_ : std::cout;
}

std::ostream& Command::Err() {
  Command* r = Root();
  return r->err_ ? *r->err_ : std::cerr;
}

}  // namespace vidrune::cli
