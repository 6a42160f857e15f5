# Files over 16 MB get a progress line on standard error when it is a terminal: the share
# read, then the phases, updated in place and cleared at the end; never otherwise.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
{ echo '<STExchangeFile>'
  line='<program><identProgram name="P" type="section" task="MAST"/><STSource>X := X + 1;</STSource></program>'
  awk -v l="$line" 'BEGIN { for (i = 0; i < 180000; i++) print l }'
  echo '</STExchangeFile>'; } >big.xst
[ "$(stat -c %s big.xst)" -gt $((16 << 20)) ] || fail "the file is not over 16 MB"
expect_status 0 "$TESSEL" check big.xst
[ ! -s err ] || fail "progress without a terminal: $(cat err)"
if command -v script >/dev/null; then
  for c in "check" "info" "export -o out.xst"; do
    read -r cmd rest <<<"$c"
    script -qec "'$TESSEL' $cmd big.xst $rest >/dev/null" /dev/null >tty || fail "$cmd on a terminal failed: $(cat tty)"
    contains tty "tessel: big.xst: reading"
    cat tty >>all
    [ "$(tail -c 4 tty | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "$cmd: the line is not cleared: $(od -c tty | tail -3)"
  done
  contains all 'tessel: big.xst: reading [0-9]*%'
  contains all 'tessel: big.xst: writing'
  script -qec "'$TESSEL' -q check big.xst" /dev/null >tty
  [ ! -s tty ] || fail "-q still shows progress"
fi
finish
