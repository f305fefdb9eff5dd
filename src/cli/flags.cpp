// Flags and flag sets: declaration, typed values, setting from text and the help listing.
#include <algorithm>
#include <string>
#include <utility>

#include "cli/command.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {

// Returns the flag to its default and to not given, then writes that state through to the bound
// variables. An array has no default field, so it goes back to empty.
void Flag::Reset() {
  changed = false;
  bare = false;
  strValue = defString;
  intValue = defInt;
  boolValue = defBool;
  arrayValue.clear();
  Store();
}

// Copies the flag's state into whichever targets are bound, skipping null ones. Bound variables
// don't follow the flag by themselves, so a change to its value or its changed and bare marks has
// to end in this call. The narrowing for intTarget loses nothing, because an Int flag's default is
// declared as an int and SetFlag parses its text with a 32-bit limit.
void Flag::Store() {
  if (strTarget) *strTarget = strValue;
  if (intTarget) *intTarget = static_cast<int>(intValue);
  if (int64Target) *int64Target = intValue;
  if (boolTarget) *boolTarget = boolValue;
  if (arrayTarget) *arrayTarget = arrayValue;
  if (givenTarget) *givenTarget = changed;
  if (bareTarget) *bareTarget = bare;
}

// Refuses a name this set already holds; other sets aren't consulted here. Reset turns the default
// the caller filled in into the current value. The flag is owned through a unique_ptr, so the
// returned reference stays valid when flags_ grows.
Flag& FlagSet::add(std::unique_ptr<Flag> f) {
  if (Lookup(f->name)) throw LocalError("flag redefined: " + f->name);
  f->Reset();
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Flag& FlagSet::String(const std::string& name, const std::string& def, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->kind = FlagKind::String;
  f->usage = usage;
  f->defString = def;
  return add(std::move(f));
}

Flag& FlagSet::Int(const std::string& name, int def, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->kind = FlagKind::Int;
  f->usage = usage;
  f->defInt = def;
  return add(std::move(f));
}

Flag& FlagSet::Int64(const std::string& name, int64_t def, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->kind = FlagKind::Int64;
  f->usage = usage;
  f->defInt = def;
  return add(std::move(f));
}

Flag& FlagSet::Bool(const std::string& name, bool def, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->kind = FlagKind::Bool;
  f->usage = usage;
  f->defBool = def;
  return add(std::move(f));
}

Flag& FlagSet::StringArray(const std::string& name, const std::string& usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->kind = FlagKind::StringArray;
  f->usage = usage;
  return add(std::move(f));
}

// Declares the flag, then binds it to the caller's variable. The Store inside add ran while
// strTarget was still null, so the second one is what puts the default into the variable,
// overwriting what it held. Later changes write through the same pointer, so the variable must
// live as long as the flag is in use. The other overloads with a target work the same way.
Flag& FlagSet::String(const std::string& name, std::string* target, const std::string& def, const std::string& usage) {
  Flag& f = String(name, def, usage);
  f.strTarget = target;
  f.Store();
  return f;
}

Flag& FlagSet::Int(const std::string& name, int* target, int def, const std::string& usage) {
  Flag& f = Int(name, def, usage);
  f.intTarget = target;
  f.Store();
  return f;
}

Flag& FlagSet::Int64(const std::string& name, int64_t* target, int64_t def, const std::string& usage) {
  Flag& f = Int64(name, def, usage);
  f.int64Target = target;
  f.Store();
  return f;
}

Flag& FlagSet::Bool(const std::string& name, bool* target, bool def, const std::string& usage) {
  Flag& f = Bool(name, def, usage);
  f.boolTarget = target;
  f.Store();
  return f;
}

// With no default to write, binding empties the caller's vector.
Flag& FlagSet::StringArray(const std::string& name, std::vector<std::string>* target, const std::string& usage) {
  Flag& f = StringArray(name, usage);
  f.arrayTarget = target;
  f.Store();
  return f;
}

// MarkHidden comes first because it throws for an unknown name; after it, Lookup can't return null
// here.
void FlagSet::MarkAssistant(const std::string& name, std::string guide) {
  MarkHidden(name);
  Flag* f = Lookup(name);
  f->assistant = true;
  f->guide = std::move(guide);
}

void FlagSet::MarkHidden(const std::string& name) {
  Flag* f = Lookup(name);
  if (!f) throw LocalError("flag " + detail::GoQuote(name) + " does not exist");
  f->hidden = true;
}

// Linear search for an exact, case-sensitive match; null when the set has no such flag.
Flag* FlagSet::Lookup(std::string_view name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// An unknown name gives false, the same as a flag that wasn't given, whereas the typed getters
// throw for it.
bool FlagSet::Changed(std::string_view name) const {
  const Flag* f = Lookup(name);
  return f && f->changed;
}

namespace {

const char* kindName(FlagKind k) {
  switch (k) {
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Int64: return "int64";
    case FlagKind::Bool: return "bool";
    case FlagKind::StringArray: return "stringArray";
  }
  return "";
}

}  // namespace

namespace detail {
// The getters below pass Lookup's result straight in, so an unknown name is caught here. Int and
// Int64 count as different kinds although both keep their number in intValue: GetInt on an Int64
// flag throws instead of cutting the value down.
const Flag& TypedFlag(const Flag* f, std::string_view name, FlagKind kind) {
  if (!f) throw LocalError("flag accessed but not defined: " + std::string(name));
  if (f->kind != kind) {
    throw LocalError(std::string("trying to get ") + kindName(kind) + " value of flag of type " + kindName(f->kind));
  }
  return *f;
}
}  // namespace detail

std::string FlagSet::GetString(std::string_view name) const {
  return detail::TypedFlag(Lookup(name), name, FlagKind::String).strValue;
}
int FlagSet::GetInt(std::string_view name) const {
  return static_cast<int>(detail::TypedFlag(Lookup(name), name, FlagKind::Int).intValue);
}
int64_t FlagSet::GetInt64(std::string_view name) const {
  return detail::TypedFlag(Lookup(name), name, FlagKind::Int64).intValue;
}
bool FlagSet::GetBool(std::string_view name) const {
  return detail::TypedFlag(Lookup(name), name, FlagKind::Bool).boolValue;
}
std::vector<std::string> FlagSet::GetStringArray(std::string_view name) const {
  return detail::TypedFlag(Lookup(name), name, FlagKind::StringArray).arrayValue;
}

bool FlagSet::HasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden; });
}

void FlagSet::ResetAll() {
  for (auto& f : flags_) f->Reset();
}

namespace detail {

// Parsing comes before any change to the marks or the targets, so text that doesn't fit leaves the
// flag as it was. For an Int flag --limit given "x", the error reads: invalid argument "x" for
// "--limit" flag: strconv.ParseInt: parsing "x": invalid syntax. A repeated scalar flag keeps its
// last value.
void SetFlag(Flag& f, std::string_view value) {
  try {
    switch (f.kind) {
      case FlagKind::String: f.strValue = value; break;
      case FlagKind::Int: f.intValue = ParseInt(value, 32); break;
      case FlagKind::Int64: f.intValue = ParseInt(value, 64); break;
      case FlagKind::Bool: f.boolValue = ParseBool(value); break;
      case FlagKind::StringArray:
        // The first occurrence replaces the default; each further one appends.
        if (!f.changed) f.arrayValue.clear();
        f.arrayValue.emplace_back(value);
        break;
    }
  } catch (const Error& e) {
    std::string flagName = f.shorthand ? std::string("-") + f.shorthand + ", --" + f.name : "--" + f.name;
    throw UsageError("invalid argument " + GoQuote(value) + " for " + GoQuote(flagName) + " flag: " + e.what());
  }
  // Set after the switch, because the StringArray case reads the old mark to recognise the first
  // occurrence. Clearing bare lets an occurrence with a value override an earlier bare one.
  f.changed = true;
  f.bare = false;
  f.Store();
}

// Reset drops the value of an earlier occurrence, so --name=5 followed by a bare --name ends at
// the default. It also clears both marks, so they have to be set after it and stored again.
void SetBare(Flag& f) {
  f.Reset();
  f.changed = true;
  f.bare = true;
  f.Store();
}

bool DefaultIsZero(const Flag& f) {
  switch (f.kind) {
    case FlagKind::String: return f.defString.empty();
    case FlagKind::Int:
    case FlagKind::Int64: return f.defInt == 0;
    case FlagKind::Bool: return !f.defBool;
    case FlagKind::StringArray: return true;
  }
  return true;
}

FlagDoc DescribeFlag(const Flag& f) {
  FlagDoc d;
  d.names = f.shorthand ? std::string("-") + f.shorthand + ", --" + f.name : "--" + f.name;
  // A back-quoted word in the usage names the value; otherwise the type does.
  std::string usage = f.usage;
  size_t q1 = usage.find('`');
  // Without a first back quote, q2 takes npos from q1, so the one test below covers both cases. A
  // single unpaired back quote stays in the usage as it is.
  size_t q2 = q1 == std::string::npos ? q1 : usage.find('`', q1 + 1);
  if (q2 != std::string::npos) {
    // For "write to `file` now", q1 is 9 and q2 is 14: the value becomes "file" and the usage
    // "write to file now".
    d.value = usage.substr(q1 + 1, q2 - q1 - 1);
    usage = usage.substr(0, q1) + d.value + usage.substr(q2 + 1);
  } else {
    switch (f.kind) {
      case FlagKind::String: d.value = "string"; break;
      case FlagKind::Int: d.value = "int"; break;
      case FlagKind::Int64: d.value = "int"; break;  // pflag names int64 values "int" too
      case FlagKind::StringArray: d.value = "stringArray"; break;
      case FlagKind::Bool: break;
    }
  }
  d.usage = std::move(usage);
  if (!DefaultIsZero(f)) {
    switch (f.kind) {
      case FlagKind::String: d.defaultText = GoQuote(f.defString); break;
      case FlagKind::Int:
      case FlagKind::Int64: d.defaultText = std::to_string(f.defInt); break;
      // A bool gets here only when its default is true, since false counts as zero.
      case FlagKind::Bool: d.defaultText = "true"; break;
      case FlagKind::StringArray: break;
    }
  }
  return d;
}

// Takes the vector by value, so sorting doesn't reorder the caller's list. The first pass builds
// the left parts and finds the widest; the second pads them, which needs the final width.
std::string FlagUsages(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  struct Line {
    std::string left;
    std::string usage;
  };
  std::vector<Line> lines;
  lines.reserve(flags.size());
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    FlagDoc d = DescribeFlag(*f);
    Line l;
    // Six spaces match the width of "  -x, ", so long names line up with or without a shorthand.
    l.left = (f->shorthand ? "  " : "      ") + d.names;
    if (!d.value.empty()) l.left += " " + d.value;
    maxlen = std::max(maxlen, l.left.size() + 1);
    // Continuation lines of a multi-line usage line up under the first.
    l.usage = std::move(d.usage);
    if (!d.defaultText.empty()) l.usage += " (default " + d.defaultText + ")";
    lines.push_back(std::move(l));
  }
  std::string out;
  const std::string indent = "\n" + std::string(maxlen + 2, ' ');
  for (const Line& l : lines) {
    out += l.left;
    // If the widest left part has 16 bytes, maxlen is 17: that line gets 3 spaces and its usage
    // starts at column 19, the same maxlen + 2 that indent uses. As maxlen is at least one more
    // than each size, the subtraction can't wrap.
    out.append(maxlen - l.left.size() + 2, ' ');
    for (char c : l.usage) {
      if (c == '\n') {
        out += indent;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace detail
}  // namespace vidrune::cli
