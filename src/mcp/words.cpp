#include "mcp/words.hpp"

#include <cctype>
#include <utility>

namespace vidrune::mcp {
namespace {

bool flagChar(char c) {
  return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

// "--task-id" at `at` (the dashes included): its argument's name, and where the flag ends.
std::pair<std::string, size_t> argumentAt(std::string_view text, size_t at) {
  size_t end = at + 2;
  while (end < text.size() && flagChar(text[end])) ++end;
  while (end > at + 2 && text[end - 1] == '-') --end;
  std::string name(text.substr(at + 2, end - at - 2));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return {name, end};
}

bool flagAt(std::string_view text, size_t i) {
  return text.compare(i, 2, "--") == 0 && i + 2 < text.size() &&
         std::islower(static_cast<unsigned char>(text[i + 2])) && (i == 0 || !flagChar(text[i - 1]));
}

// A command line from `at` ("vidrune tool --a 1 --b x"): told as "tool with a 1, b x"; returns
// where it ended. Its end is the end of the text or the first word that is neither a flag nor a
// flag's value.
size_t commandLine(std::string_view text, size_t at, std::string& out) {
  size_t i = at + 8;  // past "vidrune "
  size_t end = i;
  while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  out.append(text.substr(i, end - i));
  bool first = true;
  i = end;
  while (i + 1 < text.size() && text[i] == ' ' && flagAt(text, i + 1)) {
    auto [name, after] = argumentAt(text, i + 1);
    out += first ? " with " : ", ";
    first = false;
    out += name;
    i = after;
    // A value follows a flag unless the next word is another flag.
    if (i + 1 < text.size() && text[i] == ' ' && !flagAt(text, i + 1) && text[i + 1] != '<') {
      size_t value = i + 1;
      size_t stop = value;
      while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n') ++stop;
      // A sentence's end is not part of the value.
      while (stop > value && (text[stop - 1] == '.' || text[stop - 1] == ',' || text[stop - 1] == ';')) --stop;
      out += ' ';
      out.append(text.substr(value, stop - value));
      i = stop;
    }
  }
  return i;
}

}  // namespace

std::string ProtocolWords(std::string_view text) {
  if (const size_t usage = text.find("\n\nUsage:"); usage != std::string_view::npos) text = text.substr(0, usage);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 8, "vidrune ") == 0 && i + 8 < text.size() &&
        std::islower(static_cast<unsigned char>(text[i + 8]))) {
      i = commandLine(text, i, out);
    } else if (flagAt(text, i)) {
      auto [name, after] = argumentAt(text, i);
      out += name;
      i = after;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string ToolHint(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> kHints[] = {
      {"usage", "Fix the arguments the message names, then call the tool again."},
      {"auth", "The API key is missing or refused: set VIDRUNE_API_KEY in this server's settings."},
      {"credits_mismatch",
       "The cost changed: confirm data.actual with the user, then call again with expected_credits set to it."},
      {"model_unavailable", "Choose a model of data.available and call again with it as model."},
      {"rate_limited", "Too many requests: wait, then make the same call again."},
      {"network", "The service was not reached or the answer broke off: make the same call again later."},
  };
  for (const auto& [k, hint] : kHints) {
    if (k == kind) return std::string(hint);
  }
  return "";
}

}  // namespace vidrune::mcp
