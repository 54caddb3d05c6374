#!/usr/bin/env bash
# scripts/fuzz's verdict, with stand-in fuzzers: a copy of the script in a
# scratch checkout whose cmake does nothing and whose fuzzers print libFuzzer's
# statistics and exit as told. A target that finds a crash fails the session,
# one after the other and all at once (--long), with its input left in
# build/fuzz/artifacts/ and its name in the report; the other targets still
# run; a clean session exits 0; a target name that does not exist is refused.
# usage: fuzz_verdict.sh SOURCE_DIR WORK_DIR
set -euo pipefail
(($# == 2)) || { echo "usage: $0 SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$(realpath "$1")
work=$(mkdir -p "$2" && realpath "$2")
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

root="$work/checkout"
rm -rf "$root" "$work/bin"
mkdir -p "$root/scripts" "$root/build/fuzz/fuzz" "$work/bin"
cp "$source_dir/scripts/fuzz" "$root/scripts/fuzz"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
targets=(patch_job_fuzzer patch_records_fuzzer roundtrip_fuzzer bzip2_encoder_fuzzer)
# A fuzzer named in CRASHING writes a crash input where -artifact_prefix says
# and exits as libFuzzer does on a crash.
for target in "${targets[@]}"; do
    cat >"$root/build/fuzz/fuzz/$target" <<'EOF'
#!/usr/bin/env bash
name=$(basename "$0")
echo "#42 DONE cov: 7 ft: 9 corp: 3/30b"
echo "stat::number_of_executed_units: 42"
echo "stat::average_exec_per_sec: 21"
if [[ " ${CRASHING:-} " == *" $name "* ]]; then
    for arg in "$@"; do
        [[ "$arg" == -artifact_prefix=* ]] && echo crash >"${arg#-artifact_prefix=}crash-1"
    done
    echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
    exit 77
fi
exit 0
EOF
    chmod +x "$root/build/fuzz/fuzz/$target"
done

# session NAME CRASHING ARGUMENT...: runs the copy, status in $status and
# output in $work/NAME.log.
session() {
    local name=$1
    export CRASHING=$2
    shift 2
    rm -rf "$root/build/fuzz/artifacts"
    status=0
    PATH="$work/bin:$PATH" FUZZ_SECONDS=1 timeout 60 "$root/scripts/fuzz" "$@" \
        >"$work/$name.log" 2>&1 || status=$?
}

session clean ""
((status == 0)) || fail "a clean session: exit $status"
grep -q "no crash, leak, hang or broken invariant" "$work/clean.log" ||
    fail "a clean session does not say so"
for target in "${targets[@]}"; do
    grep -qE "^$target +42 +21 +7 +9\$" "$work/clean.log" || fail "no statistics of $target"
done

for mode in "" --long; do
    name=crash${mode:+-long}
    session "$name" roundtrip_fuzzer $mode
    ((status == 1)) || fail "${mode:-sequential}: a crash found: exit $status, expected 1"
    grep -q "fuzz: roundtrip_fuzzer FAILED" "$work/$name.log" ||
        fail "${mode:-sequential}: the crashing target is not named"
    if grep -q "fuzz: .* FAILED" <(grep -v roundtrip_fuzzer "$work/$name.log"); then
        fail "${mode:-sequential}: a target without a crash is reported failed"
    fi
    [[ -s "$root/build/fuzz/artifacts/roundtrip_fuzzer-crash-1" ]] ||
        fail "${mode:-sequential}: the crash input is not in build/fuzz/artifacts/"
    # The targets after the crashing one still ran.
    grep -qE "^bzip2_encoder_fuzzer +42 " "$work/$name.log" ||
        fail "${mode:-sequential}: the targets after the crash did not run"
done

session misspelt "" roundtrip_fuzzer no_such_fuzzer
((status == 2)) || fail "a target that does not exist: exit $status, expected 2"

((failed == 0)) && echo "ok: scripts/fuzz's verdict"
exit "$failed"
