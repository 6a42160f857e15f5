# The installed package as a user meets it. `cmake --install` to a prefix that is then
# moved; the installed tool run from there (its schema found beside the library, never in
# the source tree), the compressor programs beside it; an outside project built against it
# with the CMake package (the embedding example, whose file the tool accepts) and with
# pkg-config (a program that includes X11's headers first); the component silent without a
# sink.
#   bash install_package.sh <tessel> <source dir> <build dir>
# Environment: TESSEL_BINDIR, TESSEL_LIBDIR, TESSEL_INCLUDEDIR, TESSEL_DATADIR (the install
# layout, relative to the prefix), TESSEL_CMAKE, CXX, CMAKE_GENERATOR, TESSEL_CXX_LAUNCHER.
source "$(dirname "$0")/../cli/lib.bash"
BUILD=$3
HERE=$(cd "$(dirname "$0")" && pwd)
unset TESSEL_INSTALL_ROOT TESSEL_LOG LD_LIBRARY_PATH XDG_CONFIG_HOME
run_logged() {  # the output of a build step shows only when it fails
  "$@" >"$WORK/step.log" 2>&1 || { cat "$WORK/step.log" >&2; fail "$*"; finish; }
}

# Installed, then moved: nothing installed may depend on the place it was installed to.
run_logged "$TESSEL_CMAKE" --install "$BUILD" --prefix "$WORK/staged"
mv "$WORK/staged" "$WORK/prefix"
PREFIX=$WORK/prefix
LIBDIR=$PREFIX/$TESSEL_LIBDIR
DATADIR=$PREFIX/$TESSEL_DATADIR
TESSEL=$PREFIX/$TESSEL_BINDIR/tessel
readelf -d "$LIBDIR/libtessel.so" | grep -q 'SONAME.*\[libtessel\.so\.1\]' || fail "libtessel.so has no soname libtessel.so.1"
[ -f "$PREFIX/$TESSEL_INCLUDEDIR/tessel/hostkit.h" ] || fail "tessel/hostkit.h is not installed"

# The installed tool validates with the installed schema: an invalid file is refused.
printf '<STExchangeFile><program><bogus/></program></STExchangeFile>\n' >"$WORK/invalid.xst"
expect_status 1 "$TESSEL" check "$WORK/invalid.xst"
contains "$WORK/out" 'invalid.xst: STExchangeFile, format version 1: INVALID'
# Roots in their order: the settings file, then TESSEL_INSTALL_ROOT, then the installed data.
TESSEL_INSTALL_ROOT=$WORK/nowhere "$TESSEL" -v check "$WORK/invalid.xst" >"$WORK/out" 2>"$WORK/err" || true
contains "$WORK/err" "$WORK/nowhere/"
lacks "$WORK/out" 'INVALID'
printf '[INSTALL]\nRoot = %s\n' "$DATADIR" >"$WORK/settings.ini"
TESSEL_INSTALL_ROOT=$WORK/nowhere expect_status 1 "$TESSEL" --settings "$WORK/settings.ini" check "$WORK/invalid.xst"
contains "$WORK/out" 'INVALID'
# Without its installed data, the installed component looks for it in the prefix only
# (never in the source tree it was built from) and says where.
mv "$DATADIR" "$WORK/data-away"
"$TESSEL" -v check "$WORK/invalid.xst" >"$WORK/out" 2>"$WORK/err" || true
contains "$WORK/err" "$DATADIR/"
lacks "$WORK/out" 'INVALID'
mv "$WORK/data-away" "$DATADIR"

# The compressor programs are installed beside the tool and run from there by the installed
# component: an expansion fails with the installed expander moved away.
BINDIR=$PREFIX/$TESSEL_BINDIR
for program in xmill xdemill; do
  expect_status 0 "$BINDIR/$program" --help
  contains "$WORK/out" "Usage: $program"
done
cp "$SRC/samples/line3.xef" "$WORK/line3.xef"
expect_status 0 "$TESSEL" compress "$WORK/line3.xef" -o "$WORK/line3.xef.xm"
expect_status 0 "$BINDIR/xdemill" -c "$WORK/line3.xef.xm"
cmp -s "$WORK/out" "$WORK/line3.xef" || fail "the installed xdemill changed line3.xef"
expect_status 0 "$TESSEL" expand "$WORK/line3.xef.xm" -o "$WORK/line3-again.xef"
cmp -s "$WORK/line3-again.xef" "$WORK/line3.xef" || fail "the installed component's expansion changed line3.xef"
mv "$BINDIR/xdemill" "$WORK/xdemill-away"
expect_status 1 "$TESSEL" -v expand "$WORK/line3.xef.xm" -o "$WORK/line3-third.xef"
contains "$WORK/err" "$BINDIR/xdemill"
mv "$WORK/xdemill-away" "$BINDIR/xdemill"

# An outside project through the CMake package: the embedding example writes a complete
# exchange file that the installed tool accepts.
run_logged "$TESSEL_CMAKE" -S "$HERE" -B "$WORK/user" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_COMPILER="$CXX" \
  ${TESSEL_CXX_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$TESSEL_CXX_LAUNCHER"} -DEMBED_SOURCE="$SRC/examples/embed.cpp"
run_logged "$TESSEL_CMAKE" --build "$WORK/user"
expect_status 0 "$WORK/user/embed" "$WORK/motor.xst"
contains "$WORK/out" 'Speed := Speed + 1;'
expect_status 0 "$TESSEL" check "$WORK/motor.xst"
contains "$WORK/out" 'motor.xst: STExchangeFile, format version 4: OK'
contains "$WORK/motor.xst" '<contentHeader name="Motor" version="1.0.0"'

# Through pkg-config, X11's <X11/Xmd.h> first; the component is silent without a sink,
# writes to TESSEL_LOG when it is set, and shows its traces with the default host.
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs tessel-hostkit)"
run_logged $TESSEL_CXX_LAUNCHER "$CXX" -std=c++20 "$HERE/consumer.cpp" -o "$WORK/consumer" "${flags[@]}" \
  -Wl,-rpath,"$LIBDIR"
expect_status 0 "$WORK/consumer" "$WORK/missing.xst"
[ ! -s "$WORK/err" ] || fail "the component wrote without a sink: $(cat "$WORK/err")"
TESSEL_LOG=$WORK/tessel.log expect_status 0 "$WORK/consumer" "$WORK/missing.xst"
contains "$WORK/tessel.log" 'missing.xst} not found'
[ ! -s "$WORK/err" ] || fail "the component wrote to standard error with TESSEL_LOG set: $(cat "$WORK/err")"
expect_status 0 "$WORK/consumer" --host "$WORK/missing.xst"
contains "$WORK/err" 'missing.xst} not found'
finish
