#!/usr/bin/env bash
# Every script answers --help with what it does, on standard output, exit 0,
# and refuses an option it does not know with exit 2, before any work: a
# newcomer's `scripts/test --help` must not start the whole suite.
# usage: command_lines.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

scripts=(scripts/test scripts/bootstrap scripts/demo scripts/release scripts/test-windows
         scripts/fetch-bzip2-source scripts/fuzz bench/mkpayload/run bench/mkpayload/floor
         bench/mkpayload/bsdiff4-to-payload bench/patch_job/run bench/patch_job/make_pair.py)
for script in "${scripts[@]}"; do
    for help in -h --help; do
        status=0
        out=$(timeout 20 "$script" "$help" 2>/dev/null) || status=$?
        ((status == 0)) || fail "$script $help: exit $status"
        [[ $(wc -l <<<"$out") -ge 2 ]] || fail "$script $help: no description, got '$out'"
    done
done
# An unknown option is a usage error, also where the script takes names:
# fetch-bzip2-source would otherwise make a folder of it and run apt there.
for script in "${scripts[@]}"; do
    status=0
    timeout 20 "$script" --no-such-option >/dev/null 2>&1 || status=$?
    ((status == 2)) || fail "$script --no-such-option: exit $status, expected 2"
    [[ ! -e --no-such-option ]] || fail "$script --no-such-option: made '--no-such-option'"
done
((failed == 0)) && echo "ok: every script's command line"
exit "$failed"
