#!/usr/bin/env bash
# The verdicts of scripts/test and scripts/test-windows, with stand-ins: copies
# of the scripts in a scratch checkout whose cmake, ctest, Wine and other
# scripts only record their calls and fail when told. A failing stage fails
# the run; scripts/test runs every stage; where Wine cannot start,
# test-windows fails under CI and skips elsewhere, and never runs the tests.
# usage: suite_verdicts.sh SOURCE_DIR WORK_DIR
set -euo pipefail
(($# == 2)) || { echo "usage: $0 SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$(realpath "$1")
work=$(mkdir -p "$2" && realpath "$2")
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

root="$work/checkout"
bin="$work/bin"
calls="$work/calls"
rm -rf "$root" "$bin"
mkdir -p "$root/scripts" "$root/tests/wine" "$bin"
cp "$source_dir/scripts/test" "$source_dir/scripts/test-windows" "$root/scripts/"
# stand_in PATH: a command that appends its name and arguments to $calls and
# exits 1 when that line is in FAILING (one call a line), else 0.
stand_in() {
    cat >"$1" <<'EOF'
#!/usr/bin/env bash
call="$(basename "$0") $*"
echo "$call" >>"$CALLS"
! grep -qxF -- "$call" <<<"${FAILING:-}"
EOF
    chmod +x "$1"
}
for command in cmake ctest wineserver; do
    stand_in "$bin/$command"
done
for script in bootstrap fuzz; do
    stand_in "$root/scripts/$script"
done
stand_in "$root/tests/wine/wine-prefix"
stand_in "$root/tests/wine/wine-run"
# The native build's payloads are there: test-windows need not build them.
mkdir -p "$root/build/default/payloads" "$root/build/default/demo-fonts"
touch "$root/build/default/payloads/103.bin" "$root/build/default/demo-fonts/TavrinConsole.ttf"

# run NAME FAILING SCRIPT: runs the copy of SCRIPT with the calls in FAILING
# failing; status in $status, output in $work/NAME.log, calls in $calls.
run() {
    local name=$1 script=$3
    export FAILING=$2 CALLS=$calls
    : >"$calls"
    status=0
    PATH="$bin:$PATH" timeout 60 "$root/scripts/$script" >"$work/$name.log" 2>&1 || status=$?
}
wine_start="wine-run build/mingw/wine-prefix cmd.exe /c exit 0"
unset CI

run windows-passing "" test-windows
((status == 0)) || fail "test-windows, all passing: exit $status"
grep -qx "ctest --preset mingw" "$calls" || fail "test-windows did not run the mingw tests"

run windows-failing "ctest --preset mingw" test-windows
((status != 0)) || fail "test-windows with a failing test under Wine: exit 0"

export CI=1
run windows-no-wine-ci "$wine_start" test-windows
((status == 1)) || fail "test-windows under CI where Wine cannot start: exit $status, expected 1"
grep -q "FAILED: Wine cannot start" "$work/windows-no-wine-ci.log" ||
    fail "test-windows under CI does not say Wine cannot start"
if grep -q "^ctest" "$calls"; then
    fail "test-windows under CI ran the tests where Wine cannot start"
fi
unset CI
run windows-no-wine "$wine_start" test-windows
((status == 0)) || fail "test-windows outside CI where Wine cannot start: exit $status, expected 0"
grep -q "SKIPPED: Wine cannot start" "$work/windows-no-wine.log" ||
    fail "test-windows outside CI does not say the tests were skipped"
if grep -q "^ctest" "$calls"; then
    fail "test-windows outside CI ran the tests where Wine cannot start"
fi

run suite-passing "" test
((status == 0)) || fail "test, all passing: exit $status"
# Every stage, in this order.
stages=$(grep -E '^(ctest|test-windows|fuzz|bootstrap)' "$calls" | tr '\n' ',')
expected="bootstrap ,ctest --preset default,ctest --preset asan,ctest --preset tsan,"
expected+="ctest --preset mingw,fuzz ,"
[[ "$stages" == "$expected" ]] || fail "test ran the stages '$stages', expected '$expected'"
grep -q "all stages passed" "$work/suite-passing.log" || fail "test does not say all stages passed"

for stage in "ctest --preset default" "ctest --preset asan" "ctest --preset tsan" \
    "ctest --preset mingw" "fuzz "; do
    run suite-failing "$stage" test
    ((status != 0)) || fail "test with '$stage' failing: exit 0"
    if grep -q "all stages passed" "$work/suite-failing.log"; then
        fail "test with '$stage' failing says all stages passed"
    fi
done

((failed == 0)) && echo "ok: the test scripts' verdicts"
exit "$failed"
