// The bash completion script.
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace vidrune::cli {

using namespace completion;

// Builds the script as text: two lookup functions filled from the flattened command tree, then a
// fixed template whose placeholders are swapped last. At TAB time the script walks the words
// before the cursor with two paths: `cmdpath` decides which flags are offered, `lpath` which
// subcommands. They move together until `help` is reached; then `cmdpath` stays there while
// `lpath` restarts at the root, so `app help completion` goes on to offer what lies below
// `completion`. Descriptions are not used here.
std::string BashCompletion(Command& root) {
  const std::string name = root.Name();
  const std::string id = ident(name);
  const std::vector<Entry> entries = entriesOf(root);
  const std::string helpPath = name + " help";

  std::string out = header("bash", name);
  out += "__" + id + "_cmds()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    if (s.cmds.empty()) continue;
    out += "        " + shq(s.path) + ") cmds=" + shq(joinWords(s.cmds)) + " ;;\n";
  }
  out += "        *) cmds='' ;;\n    esac\n}\n\n";

  out += "__" + id + "_flags()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    // The list starts and ends with a space because the script looks for " $w " inside it. With "
    // --output -o " the word `--output` matches and `--out` does not; without the outer spaces the
    // first and last forms would never match.
    std::string vflags = " ";
    for (const std::string& v : s.valueFlags) vflags += v + " ";
    out += "        " + shq(s.path) + ")\n            flags=" + shq(joinWords(s.flags)) +
           "\n            vflags=" + shq(vflags) + "\n            ;;\n";
  }
  out += "        *) flags=''; vflags='' ;;\n    esac\n}\n\n";

  out += "_" + id + "_complete()\n{\n";
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  // The lookup functions assign `cmds`, `flags` and `vflags` without declaring them. Bash scopes
  // dynamically, so these locals receive the values and nothing leaks into the user's shell.
  out += "    local cmdpath=" + shq(name) + " lpath=" + shq(name) + " w cmds flags vflags\n";
  out += R"(    local i skip=0 nomore=0 stuck=0 helpmode=0
    COMPREPLY=()
    __ID_flags "$cmdpath"
    for ((i = 1; i < COMP_CWORD; i++)); do
        w="${COMP_WORDS[i]}"
        # "--flag=value" arrives as three words when "=" breaks words.
        if [[ $w == = ]]; then
            skip=1
            continue
        fi
        if ((skip)); then
            skip=0
            continue
        fi
        ((nomore)) && continue
        case "$w" in
            --) nomore=1 ;;
            -*=*) ;;
            -*) [[ $vflags == *" $w "* ]] && skip=1 ;;
            *)
                ((stuck)) && continue
                __ID_cmds "$lpath"
                if [[ " $cmds " == *" $w "* ]]; then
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
    ((skip)) && return 0
    case "$cur" in
        -*=*) ;;
        -*) ((nomore)) || COMPREPLY=($(compgen -W "$flags" -- "$cur")) ;;
        *)
            if ((!stuck && !nomore)); then
                __ID_cmds "$lpath"
                COMPREPLY=($(compgen -W "$cmds" -- "$cur"))
            fi
            ;;
    esac
    return 0
}

)";
  // `-o default` makes readline complete file names whenever COMPREPLY stays empty, as it does
  // after a flag that still waits for its value.
  out += "complete -o default -F _" + id + "_complete " + shq(name) + "\n";

  replaceAll(out, "__ID_", "__" + id + "_");
  replaceAll(out, "HELPPATH", shq(helpPath));
  replaceAll(out, "ROOTNAME", shq(name));
  return out;
}

}  // namespace vidrune::cli
