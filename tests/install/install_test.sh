#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree a user gets: the program, the
# completion files where each shell looks under the prefix, and one manual page per command that
# renders without warnings and lists the same flags as --help.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

bin=$prefix/bin/vidrune
[ -x "$bin" ] || fail "no executable $bin"
# The completion commands pass through the pre-run step, which wants a key (never used here).
run() { env -i HOME="$home" PATH=/usr/bin:/bin VIDRUNE_NO_UPDATE_CHECK=1 VIDRUNE_API_KEY=k "$bin" "$@"; }
[ "$(run version --pretty)" = "vidrune $(run version | sed -n 's/.*"version": "\(.*\)".*/\1/p')" ] ||
  fail "installed program does not run"

# The fast printer's module, where the installed program looks for it.
rel=$(sed -n 's/.*kFastModuleDir = "\(.*\)";/\1/p' "$build/generated/build_config.hpp")
[ -f "$prefix/bin/$rel/vidrune-fastprint.so" ] || fail "no module at bin/$rel/vidrune-fastprint.so"
bash "$(dirname "$0")/fast_print_check.sh" "$bin" >/dev/null

bashc=$prefix/share/bash-completion/completions/vidrune
zshc=$prefix/share/zsh/site-functions/_vidrune
fishc=$prefix/share/fish/vendor_completions.d/vidrune.fish
for f in "$bashc" "$zshc" "$fishc"; do [ -s "$f" ] || fail "missing completion file $f"; done
# The installed scripts are what the program itself prints.
[ "$(cat "$bashc")" = "$(run completion bash)" ] || fail "bash completion differs from the program's"
[ "$(cat "$zshc")" = "$(run completion zsh)" ] || fail "zsh completion differs from the program's"
[ "$(cat "$fishc")" = "$(run completion fish)" ] || fail "fish completion differs from the program's"

# bash completes from the installed file, found the way bash-completion finds it.
complete_line() {
  local loader=""
  if [ -f /usr/share/bash-completion/bash_completion ]; then
    loader="source /usr/share/bash-completion/bash_completion; _completion_loader vidrune;"
  else
    loader="source '$bashc';"
  fi
  env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" XDG_DATA_DIRS="$prefix/share" bash --norc --noprofile -c "
    $loader
    COMP_LINE='$1'; COMP_POINT=\${#COMP_LINE}; read -ra COMP_WORDS <<< \"\$COMP_LINE\"
    [[ \$COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
    func=\$(complete -p vidrune | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    \$func vidrune; printf '%s\n' \"\${COMPREPLY[@]}\" | sort"
}
[ "$(complete_line 'vidrune quo')" = "quote" ] || fail "bash does not complete 'vidrune quo'"
[ "$(complete_line 'vidrune creator li')" = "$(printf 'list\nlives')" ] || fail "bash does not complete 'creator li'"
[ "$(complete_line 'vidrune models --o')" = "--output" ] || fail "bash does not complete flags"

# One page per visible command, each rendering cleanly and naming the flags its --help names.
man=$prefix/share/man/man1
[ -f "$man/vidrune.1" ] || fail "no vidrune(1)"
pages=0
for page in "$man"/*.1; do
  pages=$((pages + 1))
  name=$(basename "$page" .1)
  warnings=$(LC_ALL=C.UTF-8 groff -ww -z -Tutf8 -man "$page" 2>&1) || fail "$name: groff failed"
  [ -z "$warnings" ] || fail "$name: groff warnings: $warnings"
  grep -q '^\.SH SYNOPSIS' "$page" || fail "$name: no SYNOPSIS"
  read -ra words <<< "${name//-/ }"
  help=$(run "${words[@]:1}" --help) || fail "$name: --help failed"
  want=$(printf '%s\n' "$help" | sed -n 's/^  *\(-., \)\{0,1\}--\([a-z0-9-]*\).*/\2/p' | sort)
  # The hidden assistant options have their own section after the ones --help shows.
  got=$(sed '/^\.SH ASSISTANT OPTIONS/,$d' "$page" |
        sed -n 's/^\\fB\\-\\-\([a-z0-9\\-]*\)\\fR.*/\1/p; s/^\\fB\\-.\\fR, \\fB\\-\\-\([a-z0-9\\-]*\)\\fR.*/\1/p' |
        sed 's/\\-/-/g' | sort)
  [ "$want" = "$got" ] || fail "$name: flags differ from --help: want [$want] got [$got]"
done
for page in vidrune-query_task:wait vidrune-replicate:dry-run vidrune-list_tasks:local vidrune:query; do
  flag=$(printf '%s' "${page#*:}" | sed 's/-/\\-/g')  # as roff writes it: dry\-run
  sed -n '/^\.SH ASSISTANT OPTIONS/,$p' "$man/${page%%:*}.1" | grep -qF "\\fB\\-\\-$flag\\fR" ||
    fail "${page%%:*}: --${page#*:} not under ASSISTANT OPTIONS"
done
for cmd in models quote replicate product_video creator creator-list update version; do
  [ -f "$man/vidrune-$cmd.1" ] || fail "no page vidrune-$cmd(1)"
done
echo "install tree checked: $pages manual pages"
