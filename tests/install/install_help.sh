# The shell completions and the manual page, installed where bash-completion, zsh, fish and
# man look for them, written from the tool's help: each shell accepts its script (where the
# shell is there), bash and fish complete commands, options and option values, and the
# manual page renders with every command in it.
#   bash install_help.sh <tessel> <source dir> <build dir>
# Environment: TESSEL_CMAKE, TESSEL_DATADIR_ROOT and TESSEL_MANDIR (relative to the prefix).
source "$(dirname "$0")/../cli/lib.bash"
BUILD=$3
"$TESSEL_CMAKE" --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1 || fail "install: $(tail -5 "$WORK/install.log")"
SHARE=$WORK/prefix/$TESSEL_DATADIR_ROOT
BASH_SCRIPT=$SHARE/bash-completion/completions/tessel
ZSH_SCRIPT=$SHARE/zsh/site-functions/_tessel
FISH_SCRIPT=$SHARE/fish/vendor_completions.d/tessel.fish
MAN_PAGE=$WORK/prefix/$TESSEL_MANDIR/man1/tessel.1
for f in "$BASH_SCRIPT" "$ZSH_SCRIPT" "$FISH_SCRIPT" "$MAN_PAGE"; do
  [ -s "$f" ] || { fail "$f is not installed"; finish; }
done
commands=$("$TESSEL" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || fail "tessel --help lists no commands"

# bash: syntax, then what the completion function offers for a few command lines.
bash -n "$BASH_SCRIPT" || fail "bash -n refuses $BASH_SCRIPT"
complete_bash() {  # WORDS...: the completions of the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tessel; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$BASH_SCRIPT" tessel "$@"
}
[ "$(complete_bash -q di)" = diff ] || fail "bash: tessel -q di completes to '$(complete_bash -q di)'"
[ "$(complete_bash import --default-option re | tr '\n' ' ')" = "remove replace rename " ] ||
  fail "bash: --default-option values: $(complete_bash import --default-option re)"
complete_bash import --pr | grep -qx -- --problems || fail "bash: import's --problems not offered"
complete_bash import --pr | grep -q -- --output && fail "bash: options that do not start so offered"
mkdir "$WORK/dir" && touch "$WORK/dir/a.xst"
[ "$(complete_bash pack "$WORK/di")" = "$WORK/dir" ] || fail "bash: pack's directory: $(complete_bash pack "$WORK/di")"
[ "$(complete_bash check "$WORK/dir/a")" = "$WORK/dir/a.xst" ] || fail "bash: check's files"
[ "$(complete_bash "" | sort | tr '\n' ' ')" = "$(echo "$commands" | sort | tr '\n' ' ')" ] || fail "bash: the commands"

if command -v zsh >/dev/null; then
  zsh -n "$ZSH_SCRIPT" || fail "zsh -n refuses $ZSH_SCRIPT"
  for c in $commands; do grep -q "^ *'$c:" "$ZSH_SCRIPT" || fail "zsh: command $c missing"; done
else
  echo "zsh is not installed: its script is not checked"
fi

if command -v fish >/dev/null; then
  fish -n "$FISH_SCRIPT" || fail "fish -n refuses $FISH_SCRIPT"
  fish_complete() { fish --no-config -c "source '$FISH_SCRIPT'; complete -C '$1'" | cut -f 1; }
  [ "$(fish_complete 'tessel up')" = upgrade ] || fail "fish: tessel up completes to '$(fish_complete 'tessel up')'"
  [ "$(fish_complete 'tessel import --default-option ' | sort | tr '\n' ' ')" = "keep remove rename replace " ] ||
    fail "fish: --default-option values"
  fish_complete 'tessel diff --' | grep -qx -- --quiet || fail "fish: global options after the command"
else
  echo "fish is not installed: its script is not checked"
fi

# The manual page renders without a warning, with every command and the options' texts.
if command -v groff >/dev/null; then
  groff -man -Tutf8 -ww -z "$MAN_PAGE" 2>"$WORK/groff.err" || fail "groff refuses the manual page"
  [ ! -s "$WORK/groff.err" ] || fail "groff warns: $(head -3 "$WORK/groff.err")"
  groff -man -Tascii -P-cbou -rLL=300n "$MAN_PAGE" 2>/dev/null >"$WORK/man.txt"
  for c in $commands; do grep -q "^   $c\$" "$WORK/man.txt" || fail "man: no section for $c"; done
  contains "$WORK/man.txt" 'SOURCE_DATE_EPOCH'
  contains "$WORK/man.txt" "$("$TESSEL" import --help | grep -o 'conflicts to solve: tab-separated lines[^;]*')"
  contains "$WORK/man.txt" 'tessel diff samples/line3.xef line3.xef'
else
  echo "groff is not installed: the manual page is not rendered"
fi
finish
