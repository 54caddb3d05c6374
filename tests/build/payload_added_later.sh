#!/usr/bin/env bash
# payload_added_later.sh SOURCE_DIR PAYLOAD WORK_DIR INPUT EXPECTED
#
# A build configured before its payload file was there must pick the file up
# on the next build, without being configured again by hand: console_gen is
# built from an empty PAYLOAD_DIR (a program that reports itself damaged),
# PAYLOAD (103.bin) is copied in, and a plain rebuild must embed it and
# rebuild EXPECTED from INPUT. The payload folder's name holds a space and
# double quotes, which the generated assembly must escape.
set -euo pipefail
(($# == 5)) || { echo "usage: $0 SOURCE_DIR PAYLOAD WORK_DIR INPUT EXPECTED" >&2; exit 2; }
source_dir=$1 payload=$2 work=$3 input=$4 expected=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
payloads="$work/pay \"loads\""
mkdir -p "$payloads" "$work/run"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_TOOLS=OFF -DPAYLOAD_DIR="$payloads" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
grep -q "payload 103 not found" "$work/configure.log" || fail "no warning for the missing payload"
cmake --build "$work/build" --target console_gen >/dev/null
program="$work/build/programs/console_gen/console_gen"
cp "$input" "$work/run/lumora.ttc"
(cd "$work/run" && LC_ALL=C.UTF-8 "$program" </dev/null 2>"$work/damaged.txt") || true
grep -q "このEXEが壊れています" "$work/damaged.txt" || fail "built without the payload, yet not damaged"

cp "$payload" "$payloads/103.bin"
cmake --build "$work/build" --target console_gen >/dev/null
(cd "$work/run" && echo ok | LC_ALL=C.UTF-8 "$program" >/dev/null 2>"$work/errors.txt") ||
    fail "console_gen exited $?"
[[ ! -s "$work/errors.txt" ]] || fail "console_gen reported: $(cat "$work/errors.txt")"
cmp -s "$work/run/TavrinConsole.ttf" "$expected" || fail "TavrinConsole.ttf differs from $expected"
echo "payload added after configuring: embedded by the next build"
