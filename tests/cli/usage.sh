# Usage errors exit 2, help exits 0, a missing file is an error of the operation (1).
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" --help
expect_status 0 "$TESSEL" import --help
contains "$WORK/out" 'Examples:'
expect_status 2 "$TESSEL"
expect_status 2 "$TESSEL" import
expect_status 2 "$TESSEL" frobnicate
expect_status 2 "$TESSEL" import x.xst --default-option sometimes
expect_status 1 "$TESSEL" import "$WORK/missing.xst"
contains "$WORK/err" "missing.xst: no such file"
expect_status 1 "$TESSEL" info "$SAMPLES"
contains "$WORK/err" "a directory, not a file"
expect_status 2 "$TESSEL" --settings "$WORK/missing.ini" info "$SAMPLES/line3.xef"
finish
