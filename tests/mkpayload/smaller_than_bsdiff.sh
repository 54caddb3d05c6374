#!/usr/bin/env bash
# smaller_than_bsdiff.sh MKPAYLOAD SOURCE_DIR WORK_DIR
#
# The maker's payload is smaller than Debian's bsdiff's patch, re-encoded
# into the same container, on the font pairs of Debian's packages that
# scripts/bootstrap installs: the IPA fonts and their proportional forms,
# DejaVu Sans and its bold and condensed forms. Both are made in this run,
# and each payload must also rebuild its new font (--verify). A change to
# the scan, the selection or the encoder that costs bytes shows here, not
# only in the benchmark.
set -euo pipefail

if (($# != 3)); then
    echo "usage: $0 MKPAYLOAD SOURCE_DIR WORK_DIR" >&2
    exit 2
fi
mkpayload=$1
to_payload=$2/bench/mkpayload/bsdiff4-to-payload
work=$3
rm -rf "$work"
mkdir -p "$work"

ipa=/usr/share/fonts/opentype
dejavu=/usr/share/fonts/truetype/dejavu
pairs=(
    "$ipa/ipafont-gothic/ipag.ttf $ipa/ipafont-gothic/ipagp.ttf"
    "$ipa/ipafont-mincho/ipam.ttf $ipa/ipafont-mincho/ipamp.ttf"
    "$dejavu/DejaVuSans.ttf $dejavu/DejaVuSans-Bold.ttf"
    "$dejavu/DejaVuSans.ttf $dejavu/DejaVuSansCondensed.ttf"
)
command -v bsdiff >/dev/null || {
    echo "bsdiff is missing: scripts/bootstrap installs it" >&2
    exit 1
}

failed=0
for pair in "${pairs[@]}"; do
    read -r old new <<<"$pair"
    for font in "$old" "$new"; do
        [[ -f "$font" ]] || {
            echo "$font is missing: scripts/bootstrap installs Debian's fonts" >&2
            exit 1
        }
    done
    name=$(basename "$new" .ttf)
    bsdiff "$old" "$new" "$work/$name.bsdiff"
    "$to_payload" "$old" "$work/$name.bsdiff" "$work/$name.bsdiff.bin"
    "$mkpayload" --verify "$old" "$new" "$work/$name.bin"
    ours=$(stat -c %s "$work/$name.bin")
    theirs=$(stat -c %s "$work/$name.bsdiff.bin")
    echo "$(basename "$old") -> $(basename "$new"): $ours bytes, bsdiff's $theirs"
    if ((ours >= theirs)); then
        echo "  not smaller than bsdiff's" >&2
        failed=1
    fi
done
exit "$failed"
