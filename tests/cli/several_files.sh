# check and info take several files and folders (searched for exchange files, links followed
# without loops), -q keeps only what is wrong, --json gives one object per file; the exit
# status is the worst of the files.
source "$(dirname "$0")/lib.bash"
cd "$WORK"
mkdir -p tree/sub
cp "$SAMPLES/filling.xst" tree/
cp "$SAMPLES/recipe.xst" tree/sub/
printf '<STExchangeFile>\n<a x="1" x="2"/>\n</STExchangeFile>\n' >tree/sub/broken.xst
echo notes >tree/sub/notes.txt
ln -s .. tree/sub/up  # a loop
ln -s missing tree/dangling.xst
expect_status 1 "$TESSEL" check tree
[ "$(wc -l <out)" -eq 3 ] || fail "check of the tree: $(cat out)"
contains out '^tree/filling.xst: STExchangeFile, format version 4: OK$'
contains out '^tree/sub/broken.xst: FAILED: tree/sub/broken.xst:2:15: Attribute x redefined$'
contains out '^tree/sub/recipe.xst: .*OK$'
expect_status 1 "$TESSEL" -q check tree
[ "$(cat out)" = "tree/sub/broken.xst: FAILED: tree/sub/broken.xst:2:15: Attribute x redefined" ] || fail "-q check: $(cat out)"
expect_status 0 "$TESSEL" check tree/filling.xst tree/sub/recipe.xst -q --max-errors 1
# --json: an array of one object per file, with the errors' places.
printf '<STExchangeFile><program><STSource>x</STSource><identProgram name="a"/></program></STExchangeFile>' >tree/order.xst
expect_status 1 "$TESSEL" check --json tree nothere.xst
python3 - out <<'PY' || fail "check --json: $(cat out)"
import json, sys
r = {o["file"]: o for o in json.load(open(sys.argv[1]))}
assert r["tree/filling.xst"]["status"] == "ok" and r["tree/filling.xst"]["kind"] == "STExchangeFile"
assert r["tree/filling.xst"]["version"] == "4" and r["tree/filling.xst"]["errors"] == []
assert r["tree/sub/broken.xst"]["status"] == "failed"
assert r["tree/sub/broken.xst"]["errors"] == [{"line": 2, "column": 15, "message": "Attribute x redefined"}]
assert r["tree/order.xst"]["status"] == "invalid" and r["tree/order.xst"]["errors"][0]["line"] == 1
assert r["nothere.xst"]["status"] == "failed" and "no such file" in r["nothere.xst"]["reason"]
PY
expect_status 1 "$TESSEL" info --json tree
python3 - out <<'PY' || fail "info --json: $(cat out)"
import json, sys
r = {o["file"]: o for o in json.load(open(sys.argv[1]))}
f = r["tree/sub/recipe.xst"]
assert f["kind"] == "STExchangeFile" and f["version"] == "4" and f["protected"] == 1
assert f["header"]["company"] and f["contentHeader"]["name"] == "Recipe" and f["counts"]["crypted"] == 1
assert r["tree/sub/broken.xst"]["errors"][0]["line"] == 2
PY
# info: each file described, a failing one on standard error, the others still described.
expect_status 1 "$TESSEL" info tree/sub
contains out '^file:           tree/sub/recipe.xst'
contains err '^tessel: info: .*tree/sub/broken.xst:2:15: Attribute x redefined'
expect_status 0 "$TESSEL" -q info tree/filling.xst tree/sub/recipe.xst
[ ! -s out ] || fail "-q info printed $(cat out)"
finish
