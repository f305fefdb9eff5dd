// Build-time tool: decodes registry.json and writes it out as C++ that builds the same records,
// so the program never parses the document when it starts (a group's help or a data command
// would otherwise pay for a full JSON parse on every run). A document that does not decode
// fails the build with the decoder's message.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/registry.hpp"
#include "platform/error.hpp"

namespace {

using namespace vidrune::korvane;

// A C++ string expression holding exactly `s` (embedded NUL and any byte included).
std::string lit(const std::string& s) {
  std::string out = "std::string(\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\", " + std::to_string(s.size()) + ")";
}

std::string list(const std::vector<std::string>& v) {
  std::string out = "{";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + lit(v[i]);
  return out + "}";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

std::string table(const Registry& r) {
  std::ostringstream o;
  o << "// Generated from src/korvane/registry.json by vidrune-korvane-gen; edit that file instead.\n"
       "#include \"korvane/registry.hpp\"\n\n"
       "namespace vidrune::korvane {\n\n"
       "Registry Load() {\n"
       "  Registry r;\n"
       "  r.Version = "
    << lit(r.Version) << ";\n  r.Commands.resize(" << r.Commands.size() << ");\n";
  for (size_t i = 0; i < r.Commands.size(); ++i) {
    const CommandSpec& c = r.Commands[i];
    o << "  {\n    CommandSpec& c = r.Commands[" << i << "];\n"
      << "    c.Entity = " << lit(c.Entity) << ";\n"
      << "    c.Verb = " << lit(c.Verb) << ";\n"
      << "    c.Summary = " << lit(c.Summary) << ";\n"
      << "    c.Long = " << lit(c.Long) << ";\n"
      << "    c.DefaultMode = " << lit(c.DefaultMode) << ";\n"
      << "    c.Core = " << boolean(c.Core) << ";\n"
      << "    c.DualModeHint = " << boolean(c.DualModeHint) << ";\n"
      << "    c.ConvertImages = " << boolean(c.ConvertImages) << ";\n";
    for (const auto& [name, m] : c.Modes) {
      o << "    c.Modes[" << lit(name) << "] = ModeSpec{" << lit(m.Path) << ", " << lit(m.Method) << ", "
        << lit(m.Pagination) << "};\n";
    }
    o << "    c.Flags.resize(" << c.Flags.size() << ");\n";
    for (size_t j = 0; j < c.Flags.size(); ++j) {
      const FlagSpec& f = c.Flags[j];
      o << "    {\n      FlagSpec& f = c.Flags[" << j << "];\n"
        << "      f.Name = " << lit(f.Name) << ";\n"
        << "      f.Param = " << lit(f.Param) << ";\n"
        << "      f.Type = " << lit(f.Type) << ";\n"
        << "      f.Required = " << boolean(f.Required) << ";\n"
        << "      f.Default = " << lit(f.Default) << ";\n"
        << "      f.Desc = " << lit(f.Desc) << ";\n";
      if (!f.Modes.empty()) o << "      f.Modes = " << list(f.Modes) << ";\n";
      if (!f.Enum.empty()) o << "      f.Enum = " << list(f.Enum) << ";\n";
      o << "    }\n";
    }
    o << "  }\n";
  }
  o << "  return r;\n}\n\n}  // namespace vidrune::korvane\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vidrune-korvane-gen REGISTRY_JSON OUTPUT_CPP\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "vidrune-korvane-gen: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  try {
    text = table(Decode(document));
  } catch (const vidrune::Error& e) {
    std::cerr << "vidrune-korvane-gen: " << e.what() << "\n";
    return 1;
  }
  // Written only when it changes, so an unchanged document rebuilds nothing.
  std::ifstream old(argv[2], std::ios::binary);
  if (old && std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()) == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "vidrune-korvane-gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
