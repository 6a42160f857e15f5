# A full disk or a file size limit while -o writes: every command fails with the system's
# cause and leaves neither a partial output nor a temporary file. /dev/full (whose writes
# fail with ENOSPC) and a file size limit (ulimit -f with SIGXFSZ ignored: EFBIG) work for
# every user; a full memory file system is mounted where the user may (unshare -m).
source "$(dirname "$0")/lib.bash"
cd "$WORK"
# Each output is larger than the 1 KiB that the file size limit allows.
commands=("import $SAMPLES/line3.xef" "export $SAMPLES/line3.xef" "upgrade $SAMPLES/line3.xef"
          "txt2xml $SAMPLES/variables.txt")
full_cause='No space left on device\|There is not enough space on the disk'
large_cause='File too large\|The file is larger than the system allows'

for c in "${commands[@]}"; do
  name=${c%% *}
  expect_status 1 "$TESSEL" $c -o /dev/full
  contains "$WORK/err" "^tessel: $name: .*\($full_cause\)"
done
# The limit applies to every file of the process, also to the component's copies of its
# schema files: those it could not copy are read where they are installed.
for c in "${commands[@]}"; do
  name=${c%% *}
  mkdir limited
  expect_status 1 bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' - "$TESSEL" $c -o limited/out.xef
  contains "$WORK/err" "^tessel: $name: .*\($large_cause\)"
  [ -z "$(ls -A limited)" ] || fail "$name: left in the folder under a size limit: $(ls -A limited)"
  rm -rf limited
done

# A full file system: a memory file system of one page, taken by a file of one byte.
mkdir full
if unshare -m true 2>/dev/null; then
  for c in "${commands[@]}" "export $SAMPLES/line3.xef --add $SAMPLES/variables.txt:Docs"; do
    name=${c%% *}
    out=full/out.xef
    [[ $c == *--add* ]] && out=full/out.zef
    expect_status 1 unshare -m sh -c 'mount -t tmpfs -o size=4k tessel-full full && echo x >full/filler &&
                                      "$@"; status=$?; ls -A full >left; exit $status' - "$TESSEL" $c -o $out
    contains "$WORK/err" "^tessel: $name: .*\($full_cause\)"
    [ "$(cat left)" = filler ] || fail "$name: left on the full file system: $(cat left)"
  done
  # The working area on a full file system: no working copy of a file that lies on another one.
  expect_status 1 unshare -m sh -c 'mount -t tmpfs -o size=4k tessel-full full && echo x >full/filler &&
                                    TMPDIR=$PWD/full "$@"' - "$TESSEL" import "$SAMPLES/line3.xef" -o out.xml
  contains "$WORK/err" "^tessel: import: There is not enough space on the disk (0xA87300A3): $SAMPLES/line3.xef"
  [ ! -e out.xml ] || fail "import: written without a working copy"
  # A file on the full file system of the working area: a second name is its working copy,
  # and the schema files are read where they are installed.
  expect_status 0 unshare -m sh -c 'mount -t tmpfs -o size=8k tessel-full full && cp "$1" full/ && echo x >full/filler &&
                                    TMPDIR=$PWD/full "$0" import full/line3.xef -o out.xml' "$TESSEL" "$SAMPLES/line3.xef"
  grep -q '^  <' out.xml || fail "import with a full working area: not indented"
else
  echo "no full file system tried: mounting needs privileges"
fi
finish
