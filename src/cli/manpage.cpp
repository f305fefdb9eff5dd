// Writes the man(7) source of each command page. Help texts are hand-laid-out for an
// 80-column terminal, so paragraphs with indented lines (examples, tables) stay unfilled.
#include "cli/manpage.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/internal.hpp"
#include "platform/utf8.hpp"

namespace vidrune::cli {
namespace {

// Text safe for roff: backslashes and hyphens escaped, non-ASCII as \[uXXXX] (portable
// across groff and mandoc whatever the input encoding), no control characters.
std::string roff(std::string_view s) {
  // Apply this once, to plain text: a second pass would escape the backslashes of the first, so
  // callers add font changes such as \fB outside it. Line breaks turn into spaces here, so
  // multi-line text has to be split beforehand.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    i += r.size;
    // Bytes that are not valid UTF-8 appear as the replacement character, written \[uFFFD].
    char32_t cp = r.cp == utf8::kInvalid ? 0xFFFD : r.cp;
    if (cp == '\\') {
      out += "\\e";
    } else if (cp == '-') {
      out += "\\-";
    } else if (cp == '\t') {
      out += "        ";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += fmt::format("\\[u{:04X}]", static_cast<uint32_t>(cp));
    }
  }
  return out;
}

// One line of text in the body; a leading dot or quote would be read as a request.
std::string textLine(std::string_view line) {
  std::string out = roff(line);
  // \& has no width, so the reader still sees the line starting with its dot or quote.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out + "\n";
}

// Always returns at least one line: empty text gives one empty line, and a final line break adds
// an empty line at the end. Lines holding only spaces become empty through trimming, so
// description treats them as paragraph breaks.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    std::string line = s.substr(start, nl - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

// Paragraphs of plain lines are filled; any paragraph with an indented line keeps its layout.
std::string description(const std::string& text) {
  std::vector<std::string> lines = splitLines(text);
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].empty()) {
      ++i;
      continue;
    }
    size_t end = i;
    bool indented = false;
    // One line starting with a space is enough to keep the layout of the whole paragraph,
    // including its unindented lines.
    while (end < lines.size() && !lines[end].empty()) {
      if (lines[end][0] == ' ') indented = true;
      ++end;
    }
    out += indented ? ".PP\n.nf\n" : ".PP\n";
    for (size_t k = i; k < end; ++k) out += textLine(lines[k]);
    // Filling must be switched back on, or the paragraphs that follow would stay unfilled too.
    if (indented) out += ".fi\n";
    i = end;
  }
  return out;
}

// "tool sub" becomes "tool-sub". Titles, file names and SEE ALSO entries share this function, so
// references match the pages they name.
std::string pageName(Command& c) {
  std::string name = c.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// The visible flags, or (assistant) the hidden ones documented for programs.
std::string options(std::vector<Flag*> flags, bool assistant = false) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : flags) {
    // The two modes never overlap: one keeps flags that are both hidden and marked assistant, the
    // other keeps those not hidden. A flag that is hidden without the mark appears in neither.
    if (assistant ? !(f->hidden && f->assistant) : f->hidden) continue;
    detail::FlagDoc d = detail::DescribeFlag(*f);
    out += ".TP\n";
    std::string names;
    if (f->shorthand) names += fmt::format("\\fB\\-{}\\fR, ", f->shorthand);
    names += "\\fB" + roff("--" + f->name) + "\\fR";
    if (!d.value.empty()) names += " \\fI" + roff(d.value) + "\\fR";
    out += names + "\n";
    std::vector<std::string> usage = splitLines(d.usage);
    for (size_t k = 0; k < usage.size(); ++k) {
      // Filled text would run the usage lines together; a break before each further line keeps
      // them apart.
      if (k > 0) out += ".br\n";
      out += textLine(usage[k]);
    }
    if (!d.defaultText.empty()) out += ".br\n" + textLine("(default " + d.defaultText + ")");
  }
  return out;
}

bool hasVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

std::string page(Command& c, const std::string& source) {
  // A lazy subtree must be built before its flags and children are read, and the help flag must
  // exist before the flags are listed, or OPTIONS would lack it.
  c.EnsureBuilt();
  detail::InitDefaultHelpFlag(c);
  const std::string name = pageName(c);
  std::string upper = name;
  // Taking unsigned char keeps bytes above 0x7F from reaching toupper as negative values, which is
  // undefined.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });

  // The date field stays empty, so the text does not depend on the day it is generated.
  std::string out = fmt::format(".TH \"{}\" \"1\" \"\" \"{}\" \"User Commands\"\n", roff(upper), roff(source));
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + roff(name) + " \\- " + roff(c.shortHelp) + "\n";

  std::vector<Command*> subs;
  for (Command* sub : detail::SortedChildren(c)) {
    if (detail::IsAvailableCommand(*sub)) subs.push_back(sub);
  }
  out += ".SH SYNOPSIS\n";
  // A command that both runs and has subcommands gets two synopsis lines with a break between
  // them; a pure group gets only the "[command]" form.
  if (detail::Runnable(c)) out += textLine(c.UseLine()) + (subs.empty() ? "" : ".br\n");
  if (!subs.empty()) out += textLine(c.CommandPath() + " [command]");

  out += ".SH DESCRIPTION\n" + description(c.longHelp.empty() ? c.shortHelp : c.longHelp);

  if (!subs.empty()) {
    out += ".SH COMMANDS\n";
    for (Command* sub : subs) out += ".TP\n\\fB" + roff(sub->Name()) + "\\fR\n" + textLine(sub->shortHelp);
  }
  std::vector<Flag*> local = detail::LocalFlags(c);
  // The heading depends on a visible flag, so a command with only hidden ones gets no empty
  // section.
  if (hasVisible(local)) out += ".SH OPTIONS\n" + options(local);
  std::vector<Flag*> inherited = detail::InheritedFlags(c);
  if (hasVisible(inherited)) out += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + options(inherited);
  // Assistant flags from both sets go into one list, which options sorts by name as a whole.
  std::vector<Flag*> all = local;
  all.insert(all.end(), inherited.begin(), inherited.end());
  if (std::string assistant = options(all, true); !assistant.empty()) {
    out += ".SH ASSISTANT OPTIONS\n" +
           textLine("Options for programs driving " + c.Root()->Name() + "; hidden from --help (see '" +
                    c.Root()->Name() + " help agents'; for assistants, the skill file printed by '" + c.Root()->Name() +
                    " skill' and the MCP server '" + c.Root()->Name() + " mcp').") +
           assistant;
  }

  std::vector<std::string> see;
  if (c.Parent()) see.push_back(pageName(*c.Parent()));
  // Uses the same filtered list as COMMANDS, and collect applies the same test, so the subcommands
  // named here get pages of their own.
  for (Command* sub : subs) see.push_back(pageName(*sub));
  if (!see.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t k = 0; k < see.size(); ++k) {
      out += "\\fB" + roff(see[k]) + "\\fR(1)" + (k + 1 < see.size() ? ",\n" : "\n");
    }
  }
  return out;
}

// Writes a command before its children. The page has to come first because it builds the subtree
// that the loop then walks. An unavailable command is skipped together with everything below it.
void collect(Command& c, const std::string& source, std::vector<ManPage>& out) {
  out.push_back({pageName(c) + ".1", page(c, source)});
  for (Command* sub : detail::SortedChildren(c)) {
    if (detail::IsAvailableCommand(*sub)) collect(*sub, source, out);
  }
}

}  // namespace

// Default commands are not added here: a caller that wants pages for `help` and `completion` has
// to call AddDefaultCommands first.
std::vector<ManPage> ManPages(Command& root, const std::string& source) {
  std::vector<ManPage> out;
  collect(root, source, out);
  return out;
}

}  // namespace vidrune::cli
