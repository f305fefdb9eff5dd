/*
 * Answers questions about task types by walking kTypes in order, so a new row there reaches the
 * lookups, name lists and help lines without a change here. The functions that take an Among share
 * one filter, accepted. The pointers returned lead into that constant table and are never to be
 * freed.
 */
#include "task/types.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vidrune::task {
namespace {

bool accepted(const Type& t, Among among) { return among == Among::All || t.Listed(); }

}  // namespace

bool Type::Final(std::string_view status) const {
  return std::find(finals.begin(), finals.end(), status) != finals.end();
}

const Type* Find(std::string_view name, Among among) {
  for (const Type& t : kTypes) {
    // The first row with the name decides: "image" is found among All, but gives nullptr among
    // Listed because its listSummary is empty.
    if (t.name == name) return accepted(t, among) ? &t : nullptr;
  }
  return nullptr;
}

const Type* ByCommand(std::string_view command) {
  for (const Type& t : kTypes) {
    if (t.command == command) return &t;
  }
  return nullptr;
}

bool Final(std::string_view type, std::string_view status) {
  if (const Type* t = Find(type)) return t->Final(status);
  return std::find(std::begin(kFinalStatuses), std::end(kFinalStatuses), status) != std::end(kFinalStatuses);
}

std::string ResumeCommand(int64_t taskId, std::string_view type) {
  return fmt::format("vidrune query_task --task-id {} --type {}", taskId, type);
}

std::vector<std::string> Names(Among among) {
  std::vector<std::string> names;
  for (const Type& t : kTypes) {
    if (accepted(t, among)) names.emplace_back(t.name);
  }
  return names;
}

std::string Alternatives(Among among) {
  std::string text;
  for (const std::string& name : Names(among)) {
    if (!text.empty()) text += " | ";
    text += name;
  }
  return text;
}

std::string HelpLines(Among among) {
  size_t width = 0;
  for (const Type& t : kTypes) {
    if (accepted(t, among)) width = std::max(width, t.name.size());
  }
  std::string text;
  for (const Type& t : kTypes) {
    if (!accepted(t, among)) continue;
    // Padded to the longest accepted name: "replicate" has 9 letters, so "image" gets 4 extra
    // spaces.
    text += fmt::format("  {:<{}}  - {}\n", t.name, width, among == Among::All ? t.summary : t.listSummary);
  }
  return text;
}

}  // namespace vidrune::task
