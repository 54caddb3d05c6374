#!/usr/bin/env bash
# fetch_leftovers.sh SOURCE_DIR WORK_DIR
#
# scripts/fetch-bzip2-source after an interrupted run: a half-unpacked,
# edited tree left in its unpack folder must not pass for Debian's source.
# The fresh fetch brings Debian's patches (debian/) and the real bzlib.h.
set -euo pipefail
(($# == 2)) || { echo "usage: $0 SOURCE_DIR WORK_DIR" >&2; exit 2; }
source_dir=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/unpack/bzip2-1.0.8"
echo "left by an interrupted run" >"$work/unpack/bzip2-1.0.8/bzlib.h"
: >"$work/unpack/bzip2-1.0.8/decompress.c"
"$source_dir/scripts/fetch-bzip2-source" "$work" >/dev/null
[[ -d "$work/source/debian" ]] || fail "the source has no debian/ folder"
grep -q "left by an interrupted run" "$work/source/bzlib.h" && fail "the leftover bzlib.h was taken"
grep -q "BZ2_bzReadOpen" "$work/source/bzlib.h" || fail "bzlib.h is not libbzip2's"
[[ ! -e "$work/unpack" ]] || fail "the unpack folder was left behind"
echo "leftovers of an interrupted fetch are not taken"
