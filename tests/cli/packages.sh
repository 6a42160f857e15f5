# Packages (.zef) end to end: an export with added files, listed by the usual zip tools and
# imported back; unpack and pack; a package made by zip; info and check; what is refused.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
mkdir -p files
printf 'operator notes\n' >files/notes.txt
printf '\x89PNG\r\n\x1a\n' >files/valve.png

# An export with files in subdirectories.
expect_status 0 "$TESSEL" export "$SAMPLES/line3.xef" -o app.zef --add files/notes.txt:Docs \
  --add files/valve.png:Docs/Images --add "$SAMPLES/recipe.xst:Sections"
for lister in "unzip -l" "python3 -m zipfile -l"; do
  $lister app.zef >list 2>&1 || fail "$lister cannot read the package: $(cat list)"
  for name in velora.xef Docs/notes.txt Docs/Images/valve.png Sections/recipe.xst; do contains list "$name"; done
done

# Imported back: the main file as the editors see it, its protected part marked again.
expect_status 0 "$TESSEL" import app.zef -o app.xml
contains app.xml '<ZEFExchangeFile>'
contains app.xml 'secret mixing ratio'
contains app.xml '<crypted>'

# Unpacked and packed again: the same files; the main file imports the same.
expect_status 0 "$TESSEL" unpack app.zef -o unpacked
cmp files/valve.png unpacked/Docs/Images/valve.png || fail "a file changed in the package"
cmp "$SAMPLES/recipe.xst" unpacked/Sections/recipe.xst || fail "a file changed in the package"
expect_status 0 "$TESSEL" pack unpacked -o again.zef
expect_status 0 "$TESSEL" unpack again.zef -o again
diff -r -x velora.xef unpacked again >&2 || fail "pack and unpack changed the files"
expect_status 0 "$TESSEL" import again.zef -o again.xml
# A package written into the directory it packs is not packed into the next one.
cp -r unpacked inside
expect_status 0 "$TESSEL" pack inside -o inside/app.zef
expect_status 0 "$TESSEL" pack inside -o inside/app.zef
unzip -l inside/app.zef >list
lacks list ' app\.zef$'
diff -u app.xml again.xml >&2 || fail "pack changed the main file's document"
expect_status 1 "$TESSEL" unpack app.zef -o unpacked  # not over files
contains "$WORK/err" 'exists and is not an empty directory'

# Names as long as a directory entry may have: what is written beside them fits too.
long=$(printf 'n%.0s' {1..251})
expect_status 0 "$TESSEL" export "$SAMPLES/line3.xef" -o "$long.zef" --add files/notes.txt:Docs
expect_status 0 "$TESSEL" unpack "$long.zef" -o "$long"
cmp files/notes.txt "$long/Docs/notes.txt" || fail "a file changed in the long-named package"

# A package made by zip from a directory holding velora.xef.
(cd unpacked && zip -q -r ../zipped.zef .)
expect_status 0 "$TESSEL" import zipped.zef -o zipped.xml
diff -u app.xml zipped.xml >&2 || fail "the zipped package imports differently"

# info lists the files and describes the main file; check checks each exchange file.
expect_status 0 "$TESSEL" info app.zef
contains "$WORK/out" 'Docs/Images/valve.png'
contains "$WORK/out" 'kind:           ZEFExchangeFile'
expect_status 0 "$TESSEL" check app.zef
contains "$WORK/out" 'app.zef:Sections/recipe.xst: STExchangeFile, format version 4: OK'
contains "$WORK/out" 'app.zef:velora.xef: ZEFExchangeFile'
printf '<STExchangeFile><broken></STExchangeFile>' >unpacked/Sections/broken.xst
expect_status 0 "$TESSEL" pack unpacked -o broken.zef
expect_status 1 "$TESSEL" check broken.zef
contains "$WORK/out" 'broken.zef:Sections/broken.xst: FAILED'

# What is refused, with nothing written where it must not be.
python3 - <<'EOF'
import zipfile
with zipfile.ZipFile("evil.zef", "w") as z:
    z.writestr("velora.xef", "<ZEFExchangeFile/>")
    z.writestr("../escaped.txt", "outside")
EOF
expect_status 1 "$TESSEL" unpack evil.zef -o evil
contains "$WORK/err" 'leads out of the directory'
[ ! -e escaped.txt ] && [ ! -e evil ] || fail "the unsafe package wrote something"
expect_status 1 "$TESSEL" import evil.zef
expect_status 1 "$TESSEL" export app.xml -o out.zef --add files/notes.txt:../up
contains "$WORK/err" '0xE87300A9'
expect_status 1 "$TESSEL" export app.xml -o out.zef --add files/notes.txt --add files/notes.txt
contains "$WORK/err" 'The file exists'
expect_status 2 "$TESSEL" export app.xml -o out.zef --add files/notes.txt:velora.xef/Docs
contains "$WORK/err" "velora.xef is the package's main file"
expect_status 2 "$TESSEL" export app.xml -o out.zef --add files:Docs
contains "$WORK/err" 'a directory'
expect_status 2 "$TESSEL" export app.xml -o out.xef --add files/notes.txt
[ ! -e out.zef ] && [ ! -e out.xef ] || fail "a refused export wrote its file"
expect_status 1 "$TESSEL" pack files -o nomain.zef
contains "$WORK/err" 'holds no velora.xef'
# A velora.xef that is a directory is no main file.
python3 -c 'import zipfile
with zipfile.ZipFile("maindir.zef", "w") as z: z.writestr("velora.xef/notes.txt", "no main file")'
expect_status 1 "$TESSEL" check maindir.zef
contains "$WORK/out" 'maindir.zef: FAILED: no velora.xef'
expect_status 0 "$TESSEL" info maindir.zef
contains "$WORK/out" 'main file:      none'
expect_status 1 "$TESSEL" import maindir.zef
contains "$WORK/err" 'holds no velora.xef'

left=$(find "$TMPDIR" -name 'package-*' | head -n 3)
[ -z "$left" ] || fail "package directories left behind: $left"
finish
