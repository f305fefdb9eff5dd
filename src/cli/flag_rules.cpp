// What the layer enforces about flags: a command's own flag never takes the place of an
// inherited one by accident, and every flag's requirements hold before the handler runs.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/internal.hpp"
#include "platform/text.hpp"

namespace vidrune::cli {

void Command::checkShadowing() const {
  auto refuse = [this](const Flag& f, const char* whose) {
    throw LocalError("flag --" + f.name + " of " + detail::GoQuote(CommandPath()) + " would shadow " + whose + " --" +
                     f.name);
  };
  for (const FlagSet* set : {&local_, &persistent_}) {
    for (const auto& f : set->All()) {
      if (f->shadows) continue;
      if (set == &local_ && persistent_.Lookup(f->name)) refuse(*f, "its own persistent");
      for (const Command* p = parent_; p; p = p->parent_) {
        if (p->persistent_.Lookup(f->name)) refuse(*f, "the inherited");
      }
    }
  }
}

namespace detail {
namespace {

bool missing(const Flag& f) {
  switch (f.kind) {
    case FlagKind::String: return f.strValue.empty();
    case FlagKind::StringArray: return f.arrayValue.empty();
    case FlagKind::Int:
    case FlagKind::Int64:
    case FlagKind::Bool: return !f.changed;
  }
  return false;
}

// The values the flag's choices must hold: none while it is at its default.
std::vector<std::string> chosen(const Flag& f) {
  switch (f.kind) {
    case FlagKind::String:
      if (f.strValue == f.defString) return {};
      return {f.strValue};
    case FlagKind::Int:
    case FlagKind::Int64:
      if (f.intValue == f.defInt) return {};
      return {std::to_string(f.intValue)};
    case FlagKind::StringArray: return f.arrayValue;
    case FlagKind::Bool: break;
  }
  return {};
}

void check(const Flag& f) {
  if (f.required && missing(f)) throw UsageError(f.missingText ? f.missingText() : "--" + f.name + " is required");
  if (f.choices.empty()) return;
  for (const std::string& value : chosen(f)) {
    if (std::find(f.choices.begin(), f.choices.end(), value) != f.choices.end()) continue;
    throw UsageError(f.invalidText ? f.invalidText(value)
                                   : "--" + f.name + " " + GoQuote(value) +
                                         " is not supported; allowed values: " + text::Join(f.choices, ", "));
  }
}

}  // namespace

void CheckRequirements(Command& c) {
  for (const Flag* f : MergedFlags(c)) {
    if (!f->when || f->when()) check(*f);
  }
}

}  // namespace detail
}  // namespace vidrune::cli
