# Usage errors exit 2, help exits 0, a missing file is an error of the operation (1).
source "$(dirname "$0")/lib.bash"
expect_status 0 "$TESSEL" --help
expect_status 0 "$TESSEL" import --help
contains "$WORK/out" 'Examples:'
expect_status 2 "$TESSEL"
expect_status 2 "$TESSEL" import
contains "$WORK/err" '^tessel: import: FILE is required; see tessel import --help$'
expect_status 2 "$TESSEL" frobnicate
expect_status 2 "$TESSEL" import x.xst --default-option sometimes
expect_status 1 "$TESSEL" import "$WORK/missing.xst"
contains "$WORK/err" "missing.xst: no such file"
expect_status 1 "$TESSEL" import "$SAMPLES" -o "$WORK/x.xml"
contains "$WORK/err" "a directory, not a file"
expect_status 2 "$TESSEL" --settings "$WORK/missing.ini" info "$SAMPLES/line3.xef"
# Slips get a suggestion.
expect_status 2 "$TESSEL" improt x.xst
contains "$WORK/err" '^tessel: unknown command improt (did you mean import?)'
expect_status 2 "$TESSEL" import x.xst --outptu y.xml
contains "$WORK/err" '^tessel: import: unknown option --outptu (did you mean --output?)'
# The versions of the component and of the libraries under it.
expect_status 0 "$TESSEL" --version
contains "$WORK/out" '^tessel [0-9.]* (libxml2 [0-9.]*, libxslt [0-9.]*)$'
# Global options before or after the command.
expect_status 2 "$TESSEL" info "$SAMPLES/line3.xef" --settings "$WORK/missing.ini"
contains "$WORK/err" 'missing.ini'
expect_status 0 "$TESSEL" import "$SAMPLES/filling.xst" -o "$WORK/f.xml" -v
contains "$WORK/err" '^trace '
finish
