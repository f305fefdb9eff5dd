// The fish completion script.
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace vidrune::cli {

using namespace completion;

namespace {

// fish single quoting: only \ and ' are special.
std::string fishq(const std::string& s) {
  // Each of the two special characters gets a backslash before it: `it's` becomes `'it\'s'`. An
  // empty string gives `''`, which is still one argument.
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '\'';
  return out;
}

}  // namespace

// The script has two parts: a `_spec` function that prints the list stored for a kind and a
// command path, and a template that walks the typed words and asks it for lists. Only the first
// part depends on the entries; the second needs just the program name.
std::string FishCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::string id = ident(name);
  const std::vector<Entry> entries = entriesOf(root);
  auto lines = [&](const std::vector<Item>& items) {
    std::string out;
    for (const Item& it : items) {
      out += ' ';
      // fish splits a candidate at the tab into the text to insert and its description. Without a
      // description the tab is left out too.
      out += fishq(descriptions && !it.desc.empty() ? it.name + "\t" + it.desc : it.name);
    }
    return out;
  };

  std::string out = header("fish", name);
  // Kind and path are joined into one switch key, such as `flags app completion`. A key without a
  // case prints nothing, which the callers read as an empty list, so empty lists are simply not
  // written out.
  out += "function __" + id + "_spec --argument-names kind p\n    switch \"$kind $p\"\n";
  for (const Entry& s : entries) {
    if (!s.cmds.empty()) {
      // Subcommands are stored twice. `names` holds bare names, which the walk compares with typed
      // words through `contains`; `cmds` may carry tab and description, and a typed word would not
      // equal such a line.
      out += "        case " + fishq("names " + s.path) + "\n            printf '%s\\n'";
      for (const Item& it : s.cmds) out += " " + fishq(it.name);
      out += "\n        case " + fishq("cmds " + s.path) + "\n            printf '%s\\n'" + lines(s.cmds) + "\n";
    }
    if (!s.flags.empty())
      out += "        case " + fishq("flags " + s.path) + "\n            printf '%s\\n'" + lines(s.flags) + "\n";
    if (!s.valueFlags.empty()) {
      // `printf` reuses its format for each argument, giving one line per flag. Command
      // substitution then splits the lines into list elements, so `contains` compares whole flags.
      out += "        case " + fishq("vflags " + s.path) + "\n            printf '%s\\n'";
      for (const std::string& v : s.valueFlags) out += " " + fishq(v);
      out += "\n";
    }
  }
  out += "    end\nend\n\n";

  // The first token is dropped because it is the program itself. The condition `__ID_prepare` has
  // to run before `$__ID_results` is expanded, as it fills that global; a non-zero count is also
  // what turns file names off through `-f`.
  std::string body = R"(function __ID_candidates
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l cur (commandline -ct)
    set -l cmdpath ROOTNAME
    set -l lpath ROOTNAME
    set -l skip 0
    set -l nomore 0
    set -l stuck 0
    set -l helpmode 0
    set -l vflags (__ID_spec vflags $cmdpath)
    for w in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        if test $nomore = 1
            continue
        end
        if test "$w" = --
            set nomore 1
            continue
        end
        if string match -q -- '-*' "$w"
            if not string match -q -- '*=*' "$w"; and contains -- "$w" $vflags
                set skip 1
            end
            continue
        end
        if test $stuck = 1
            continue
        end
        if contains -- "$w" (__ID_spec names $lpath)
            set lpath "$lpath $w"
            if test $helpmode = 0
                set cmdpath $lpath
                set vflags (__ID_spec vflags $cmdpath)
                if test "$cmdpath" = HELPPATH
                    set helpmode 1
                    set lpath ROOTNAME
                end
            end
        else
            set stuck 1
        end
    end
    if test $skip = 1
        return
    end
    if string match -q -- '-*' "$cur"
        if test $nomore = 0
            __ID_spec flags $cmdpath
        end
        return
    end
    if test $stuck = 0 -a $nomore = 0
        __ID_spec cmds $lpath
    end
end

# Without candidates the shell falls back to completing file names.
function __ID_prepare
    set -g __ID_results (__ID_candidates)
    test (count $__ID_results) -gt 0
end

complete -c NAME -e
complete -c NAME -n '__ID_prepare' -f -a '$__ID_results'
)";
  replaceAll(body, "__ID_", "__" + id + "_");
  replaceAll(body, "HELPPATH", fishq(name + " help"));
  replaceAll(body, "ROOTNAME", fishq(name));
  // This must come after ROOTNAME, which ends in the same four letters: done earlier, it would
  // turn ROOTNAME into `ROOT'app'`.
  replaceAll(body, "NAME", fishq(name));
  // Placeholders are replaced in the template alone, before it is appended, so a help text that
  // happens to contain one of these words stays as written.
  out += body;
  return out;
}

}  // namespace vidrune::cli
