// The `completion` command. The scripts are generated from the command tree and hold all
// they need, so pressing TAB never starts the program. Each script walks the words typed so
// far the way the parser does (flags that take a value skip the next word, the first unknown
// word stops the descent, `--` ends flags, `help` descends from the root again) and then
// offers either the flags of the command reached or its subcommands.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/completion.hpp"
#include "cli/internal.hpp"

namespace vidrune::cli {
namespace {

struct Item {
  std::string name;
  std::string desc;
};

// What completion needs to know about one visible command.
struct Entry {
  std::string path;
  std::vector<Item> cmds;               // subcommands offered
  std::vector<Item> flags;              // "--name" and "-x" forms of the visible flags
  std::vector<std::string> valueFlags;  // forms that take the next word (hidden ones too)
};

// First line, tabs made spaces: shells show one line per candidate.
std::string oneLine(const std::string& s) {
  std::string out = s.substr(0, s.find('\n'));
  std::replace(out.begin(), out.end(), '\t', ' ');
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

void collect(Command& c, std::vector<Entry>& out) {
  detail::InitDefaultHelpFlag(c);
  Entry s;
  s.path = c.CommandPath();
  std::vector<Command*> children = detail::SortedChildren(c);
  std::vector<Command*> visible;
  for (Command* sub : children) {
    if (detail::IsAvailableCommand(*sub) || detail::IsHelpCommand(*sub)) {
      s.cmds.push_back({sub->Name(), oneLine(sub->shortHelp)});
      visible.push_back(sub);
    }
  }
  std::vector<Flag*> flags = detail::MergedFlags(c);
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : flags) {
    std::string desc = oneLine(f->usage);
    if (!f->hidden) s.flags.push_back({"--" + f->name, desc});
    if (!f->hidden && f->shorthand) s.flags.push_back({std::string("-") + f->shorthand, desc});
    if (detail::TakesValue(*f)) {
      s.valueFlags.push_back("--" + f->name);
      if (f->shorthand) s.valueFlags.push_back(std::string("-") + f->shorthand);
    }
  }
  out.push_back(std::move(s));
  for (Command* sub : visible) collect(*sub, out);
}

std::vector<Entry> entriesOf(Command& root) {
  std::vector<Entry> out;
  collect(root, out);
  return out;
}

// A name usable inside shell function names.
std::string ident(const std::string& name) {
  std::string out = name;
  for (char& ch : out) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) ch = '_';
  }
  return out;
}

// POSIX-shell single quoting (bash, zsh).
std::string shq(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

// fish single quoting: only \ and ' are special.
std::string fishq(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '\'';
  return out;
}

// PowerShell single quoting; it also takes the typographic single quotes as delimiters.
std::string psq(const std::string& s) {
  std::string out = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    out += ch;
    if (ch == '\'') out += '\'';
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (static_cast<unsigned char>(ch) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      auto third = static_cast<unsigned char>(s[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        out += s.substr(i + 1, 2);
        out += s.substr(i, 3);
        i += 2;
      }
    }
  }
  out += '\'';
  return out;
}

std::string header(const std::string& shell, const std::string& name) {
  return "# " + shell + " completion for " + name + "                              -*- shell-script -*-\n#\n" +
         "# Generated from the command tree of " + name + ": completing never runs " + name + ".\n\n";
}

std::string joinWords(const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) {
    if (!out.empty()) out += ' ';
    out += it.name;
  }
  return out;
}

}  // namespace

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
    std::string vflags = " ";
    for (const std::string& v : s.valueFlags) vflags += v + " ";
    out += "        " + shq(s.path) + ")\n            flags=" + shq(joinWords(s.flags)) + "\n            vflags=" +
           shq(vflags) + "\n            ;;\n";
  }
  out += "        *) flags=''; vflags='' ;;\n    esac\n}\n\n";

  out += "_" + id + "_complete()\n{\n";
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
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
  out += "complete -o default -F _" + id + "_complete " + shq(name) + "\n";

  auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  replaceAll(out, "__ID_", "__" + id + "_");
  replaceAll(out, "HELPPATH", shq(helpPath));
  replaceAll(out, "ROOTNAME", shq(name));
  return out;
}

std::string ZshCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::string id = ident(name);
  const std::vector<Entry> entries = entriesOf(root);
  auto item = [&](const Item& it) {
    std::string n;
    for (char ch : it.name) {
      if (ch == ':') n += '\\';
      n += ch;
    }
    if (descriptions && !it.desc.empty()) n += ":" + it.desc;
    return shq(n);
  };

  std::string out = "#compdef " + name + "\ncompdef _" + id + " " + shq(name) + "\n\n";
  out += header("zsh", name);
  out += "__" + id + "_cmds()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    if (s.cmds.empty()) continue;
    out += "        " + shq(s.path) + ")\n            names=(";
    for (size_t i = 0; i < s.cmds.size(); ++i) out += (i ? " " : "") + shq(s.cmds[i].name);
    out += ")\n            cmds=(";
    for (size_t i = 0; i < s.cmds.size(); ++i) out += (i ? " " : "") + item(s.cmds[i]);
    out += ")\n            ;;\n";
  }
  out += "        *) names=(); cmds=() ;;\n    esac\n}\n\n";

  out += "__" + id + "_flags()\n{\n    case \"$1\" in\n";
  for (const Entry& s : entries) {
    out += "        " + shq(s.path) + ")\n            flags=(";
    for (size_t i = 0; i < s.flags.size(); ++i) out += (i ? " " : "") + item(s.flags[i]);
    out += ")\n            vflags=(";
    for (size_t i = 0; i < s.valueFlags.size(); ++i) out += (i ? " " : "") + shq(s.valueFlags[i]);
    out += ")\n            ;;\n";
  }
  out += "        *) flags=(); vflags=() ;;\n    esac\n}\n\n";

  out += "_" + id + "()\n{\n    local -a names cmds flags vflags\n";
  out += "    local cmdpath=" + shq(name) + " lpath=" + shq(name) + " w cur=\"${words[CURRENT]}\"\n";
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
  auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  replaceAll(body, "__ID_", "__" + id + "_");
  replaceAll(body, "_ID", "_" + id);
  replaceAll(body, "HELPPATH", shq(name + " help"));
  replaceAll(body, "ROOTNAME", shq(name));
  out += body;
  return out;
}

std::string FishCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::string id = ident(name);
  const std::vector<Entry> entries = entriesOf(root);
  auto lines = [&](const std::vector<Item>& items) {
    std::string out;
    for (const Item& it : items) {
      out += ' ';
      out += fishq(descriptions && !it.desc.empty() ? it.name + "\t" + it.desc : it.name);
    }
    return out;
  };

  std::string out = header("fish", name);
  out += "function __" + id + "_spec --argument-names kind p\n    switch \"$kind $p\"\n";
  for (const Entry& s : entries) {
    if (!s.cmds.empty()) {
      out += "        case " + fishq("names " + s.path) + "\n            printf '%s\\n'";
      for (const Item& it : s.cmds) out += " " + fishq(it.name);
      out += "\n        case " + fishq("cmds " + s.path) + "\n            printf '%s\\n'" + lines(s.cmds) + "\n";
    }
    if (!s.flags.empty()) out += "        case " + fishq("flags " + s.path) + "\n            printf '%s\\n'" + lines(s.flags) + "\n";
    if (!s.valueFlags.empty()) {
      out += "        case " + fishq("vflags " + s.path) + "\n            printf '%s\\n'";
      for (const std::string& v : s.valueFlags) out += " " + fishq(v);
      out += "\n";
    }
  }
  out += "    end\nend\n\n";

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
  auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  replaceAll(body, "__ID_", "__" + id + "_");
  replaceAll(body, "HELPPATH", fishq(name + " help"));
  replaceAll(body, "ROOTNAME", fishq(name));
  replaceAll(body, "NAME", fishq(name));
  out += body;
  return out;
}

std::string PowerShellCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::vector<Entry> entries = entriesOf(root);
  auto list = [](const std::vector<std::string>& v) {
    std::string out = "@(";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + psq(v[i]);
    return out + ")";
  };
  auto names = [](const std::vector<Item>& items) {
    std::vector<std::string> v;
    for (const Item& it : items) v.push_back(it.name);
    return v;
  };
  auto descs = [&](const std::vector<Item>& items) {
    std::vector<std::string> v;
    for (const Item& it : items) v.push_back(descriptions ? it.desc : "");
    return v;
  };

  std::string out = header("powershell", name);
  out += "Register-ArgumentCompleter -Native -CommandName " + psq(name) + " -ScriptBlock {\n";
  out += "    param($WordToComplete, $CommandAst, $CursorPosition)\n\n";
  out += "    # Command paths are case-sensitive, like the program's own lookup.\n";
  out += "    $entry = [System.Collections.Hashtable]::new([System.StringComparer]::Ordinal)\n";
  for (const Entry& s : entries) {
    out += "    $entry[" + psq(s.path) + "] = @{\n";
    out += "        CmdNames = " + list(names(s.cmds)) + "\n";
    out += "        CmdDescs = " + list(descs(s.cmds)) + "\n";
    out += "        FlagNames = " + list(names(s.flags)) + "\n";
    out += "        FlagDescs = " + list(descs(s.flags)) + "\n";
    out += "        ValueFlags = " + list(s.valueFlags) + "\n";
    out += "    }\n";
  }
  std::string body = R"(
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $cmdPath = ROOTNAME
    $listPath = ROOTNAME
    $skip = $false
    $noMore = $false
    $stuck = $false
    $helpMode = $false
    for ($i = 1; $i -lt $words.Count; $i++) {
        $w = [string]$words[$i]
        if ($skip) { $skip = $false; continue }
        if ($noMore) { continue }
        if ($w -ceq '--') { $noMore = $true; continue }
        if ($w.StartsWith('-')) {
            if (-not $w.Contains('=') -and ($entry[$cmdPath].ValueFlags -ccontains $w)) { $skip = $true }
            continue
        }
        if ($stuck) { continue }
        if ($entry.ContainsKey($listPath) -and ($entry[$listPath].CmdNames -ccontains $w)) {
            $listPath = "$listPath $w"
            if (-not $helpMode) {
                $cmdPath = $listPath
                if ($cmdPath -ceq HELPPATH) {
                    $helpMode = $true
                    $listPath = ROOTNAME
                }
            }
        } else {
            $stuck = $true
        }
    }
    if ($skip) { return }

    $word = [string]$WordToComplete
    if ($word.StartsWith('-')) {
        if ($noMore) { return }
        $names = $entry[$cmdPath].FlagNames
        $descs = $entry[$cmdPath].FlagDescs
        $kind = 'ParameterName'
    } elseif (-not $stuck -and -not $noMore -and $entry.ContainsKey($listPath)) {
        $names = $entry[$listPath].CmdNames
        $descs = $entry[$listPath].CmdDescs
        $kind = 'ParameterValue'
    } else {
        return
    }
    for ($i = 0; $i -lt $names.Count; $i++) {
        if ($names[$i].StartsWith($word, [System.StringComparison]::Ordinal)) {
            $tip = $descs[$i]
            if (-not $tip) { $tip = $names[$i] }
            [System.Management.Automation.CompletionResult]::new($names[$i], $names[$i], $kind, $tip)
        }
    }
}
)";
  auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  };
  replaceAll(body, "HELPPATH", psq(name + " help"));
  replaceAll(body, "ROOTNAME", psq(name));
  out += body;
  return out;
}

namespace detail {

void AddCompletionCommand(Command& root) {
  const std::string name = root.Name();
  auto completion = std::make_unique<Command>(
      "completion [bash|zsh|fish|powershell]", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + name +
          " for the specified shell.\nSee each sub-command's help for details on how to use the generated script.\n");
  completion->noArgs = true;

  struct Shell {
    const char* name;
    std::string longHelp;
    std::string (*generate)(Command&, bool);
  };
  const Shell shells[] = {
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "This script depends on the 'bash-completion' package.\n"
       "If it is not installed already, you can install it via your OS's package manager.\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(" + name + " completion bash)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t" + name + " completion bash > /etc/bash_completion.d/" + name + "\n\n"
       "#### macOS:\n\n"
       "\t" + name + " completion bash > $(brew --prefix)/etc/bash_completion.d/" + name + "\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       [](Command& r, bool) { return BashCompletion(r); }},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "If shell completion is not already enabled in your environment you will need\n"
       "to enable it.  You can execute the following once:\n\n"
       "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(" + name + " completion zsh)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t" + name + " completion zsh > \"${fpath[1]}/_" + name + "\"\n\n"
       "#### macOS:\n\n"
       "\t" + name + " completion zsh > $(brew --prefix)/share/zsh/site-functions/_" + name + "\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       &ZshCompletion},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" + name + " completion fish | source\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t" + name + " completion fish > ~/.config/fish/completions/" + name + ".fish\n\n"
       "You will need to start a new shell for this setup to take effect.\n",
       &FishCompletion},
      {"powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" + name + " completion powershell | Out-String | Invoke-Expression\n\n"
       "To load completions for every new session, add the output of the above command\n"
       "to your powershell profile.\n",
       &PowerShellCompletion},
  };
  for (const Shell& sh : shells) {
    auto cmd = std::make_unique<Command>(sh.name, std::string("Generate the autocompletion script for ") + sh.name,
                                         sh.longHelp);
    cmd->noArgs = true;
    if (std::string_view(sh.name) == "bash") cmd->disableFlagsInUseLine = true;
    auto noDescriptions = std::make_shared<bool>(false);
    cmd->Flags().Bool("no-descriptions", noDescriptions.get(), false, "disable completion descriptions");
    auto generate = sh.generate;
    cmd->run = [generate, noDescriptions](Command& self, const std::vector<std::string>&) {
      self.Out() << generate(*self.Root(), !*noDescriptions);
    };
    completion->AddCommand(std::move(cmd));
  }
  root.AddCommand(std::move(completion));
}

}  // namespace detail
}  // namespace vidrune::cli
