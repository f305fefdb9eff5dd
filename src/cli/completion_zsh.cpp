// The zsh completion script.
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace vidrune::cli {

using namespace completion;

namespace {

// A name as zsh's _describe reads it: a ":" in it escaped, then ":" and its description.
std::string zshItem(const Item& it, bool descriptions) {
  std::string n;
  for (char ch : it.name) {
    // _describe splits at the first unescaped colon, so a name "a:b" described as "Text" must go
    // out as a\:b:Text; colons in the description need no escape.
    if (ch == ':') n += '\\';
    n += ch;
  }
  if (descriptions && !it.desc.empty()) n += ":" + it.desc;
  return shq(n);
}

// __ID_cmds: the subcommands of each command path, as names and as described items.
std::string commandsFunction(const std::string& id, const std::vector<Entry>& entries, bool descriptions) {
  std::string out = "__" + id + "_cmds()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    // A command without subcommands gets no arm and falls to the closing *) arm, which empties
    // both arrays so nothing remains from an earlier call.
    if (s.cmds.empty()) continue;
    out += "        " + shq(s.path) + ")\n            names=(";
    // The walk looks typed words up in names by exact match, which the described items in cmds
    // would fail.
    for (size_t i = 0; i < s.cmds.size(); ++i) out += (i ? " " : "") + shq(s.cmds[i].name);
    out += ")\n            cmds=(";
    for (size_t i = 0; i < s.cmds.size(); ++i) out += (i ? " " : "") + zshItem(s.cmds[i], descriptions);
    out += ")\n            ;;\n";
  }
  return out + "        *) names=(); cmds=() ;;\n    esac\n}\n\n";
}

// __ID_flags: the flags of each command path, and those of them that take a value.
std::string flagsFunction(const std::string& id, const std::vector<Entry>& entries, bool descriptions) {
  std::string out = "__" + id + "_flags()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    // Unlike the subcommand lists, an entry with no flags still gets its arm, with empty arrays.
    out += "        " + shq(s.path) + ")\n            flags=(";
    for (size_t i = 0; i < s.flags.size(); ++i) out += (i ? " " : "") + zshItem(s.flags[i], descriptions);
    out += ")\n            vflags=(";
    // Hidden flags count here too: they are not offered, but the word after one must still be
    // skipped as its value.
    for (size_t i = 0; i < s.valueFlags.size(); ++i) out += (i ? " " : "") + shq(s.valueFlags[i]);
    out += ")\n            ;;\n";
  }
  return out + "        *) flags=(); vflags=() ;;\n    esac\n}\n\n";
}

}  // namespace

std::string ZshCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::string id = ident(name);
  const std::vector<Entry> entries = entriesOf(root);

  // compinit reads the #compdef tag from the first line of a file in fpath; the explicit compdef
  // call registers the function when the script is sourced instead.
  std::string out = "#compdef " + name + "\ncompdef _" + id + " " + shq(name) + "\n\n";
  out += header("zsh", name);
  out += commandsFunction(id, entries, descriptions);
  out += flagsFunction(id, entries, descriptions);

  // The helper functions fill these four arrays through zsh's dynamic scoping, so they must be
  // declared here before the first helper call.
  out += "_" + id + "()\n{\n    local -a names cmds flags vflags\n";
  // cmdpath selects the flags offered and lpath the subcommands. They part after help: for "help
  // creator", cmdpath stays at the help command while lpath restarts at the root and descends to
  // creator.
  out += "    local cmdpath=" + shq(name) + " lpath=" + shq(name) + " w cur=\"${words[CURRENT]}\"\n";
  // words[1] is the program, so the walk covers word 2 up to the one before the cursor. (Ie)
  // yields an index, or 0 for no match. The -*=* arm must precede -*, since --name=value takes no
  // further word. A skip still set after the loop means the cursor is on a flag's value, so files
  // are offered.
  std::string body = R"(    local -i i skip=0 nomore=0 stuck=0 helpmode=0
    __ID_flags "$cmdpath"
    for ((i = 2; i < CURRENT; i++)); do
        w="${words[i]}"
        if ((skip)); then
            skip=0
            continue
        fi
        ((nomore)) && continue
        case "$w" in
            --) nomore=1 ;;
            -*=*) ;;
            -*) ((${vflags[(Ie)$w]})) && skip=1 ;;
            *)
                ((stuck)) && continue
                __ID_cmds "$lpath"
                if ((${names[(Ie)$w]})); then
                    lpath="$lpath $w"
                    if ((!helpmode)); then
                        cmdpath=$lpath
                        __ID_flags "$cmdpath"
                        if [[ $cmdpath == HELPPATH ]]; then
                            helpmode=1
                            lpath=ROOTNAME
                        fi
                    fi
                else
                    stuck=1
                fi
                ;;
        esac
    done
    if ((skip)); then
        _files
        return
    fi
    if [[ $cur == -* ]]; then
        ((nomore)) || _describe -t flags 'flags' flags
        return
    fi
    if ((!stuck && !nomore)); then
        __ID_cmds "$lpath"
        if ((${#cmds})); then
            _describe -t commands 'commands' cmds
            return
        fi
    fi
    _files
}

# don't run the completion function when being source-ed or eval-ed
if [ "$funcstack[1]" = "_ID" ]; then
    _ID
fi
)";
  replaceAll(body, "__ID_", "__" + id + "_");
  replaceAll(body, "_ID", "_" + id);
  // Quoting keeps the path, which contains a space, one literal word in the == test against
  // cmdpath.
  replaceAll(body, "HELPPATH", shq(name + " help"));
  replaceAll(body, "ROOTNAME", shq(name));
  out += body;
  return out;
}

}  // namespace vidrune::cli
