#!/usr/bin/env bash
# reproducible_build.sh SOURCE_DIR PAYLOAD_DIR BZIP2_SOURCE WORK_DIR GOTHIC_EXE CONSOLE_EXE
#
# Builds the programs of the mingw preset a second time, from a copy of the
# sources, the payloads and the bzip2 source in other folders, and requires
# the very bytes of the first build (GOTHIC_EXE, CONSOLE_EXE): nothing of the
# time or of the folders may reach the images. The payloads' folder name
# holds a space and double quotes, which the resource script must escape.
set -euo pipefail

if (($# != 6)); then
    echo "usage: $0 SOURCE_DIR PAYLOAD_DIR BZIP2_SOURCE WORK_DIR GOTHIC_EXE CONSOLE_EXE" >&2
    exit 2
fi
source_dir=$(realpath "$1")
payload_dir=$(realpath "$2")
bzip2_source=$(realpath "$3")
work=$(mkdir -p "$4" && realpath "$4")
first_gothic=$(realpath "$5")
first_console=$(realpath "$6")

copy="$work/elsewhere/tavrin"
rm -rf "$work/elsewhere"
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./demo \
    -cf - . | tar -C "$copy" -xf -
payloads="$work/elsewhere/pay \"loads\""
mkdir -p "$payloads"
cp "$payload_dir"/*.bin "$payloads/"
cp -r "$bzip2_source" "$work/elsewhere/bzip2"

echo "reproducible_build: building the programs again in $copy"
(
    cd "$copy"
    # The tests are not what is compared: leaving them out keeps this short.
    cmake --preset mingw -DTAVRIN_BUILD_TESTS=OFF -DPAYLOAD_DIR="$payloads" \
        -DTAVRIN_BZIP2_SOURCE_DIR="$work/elsewhere/bzip2" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; exit 1; }
    cmake --build --preset mingw -j 2 --target gothic_gen console_gen >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; exit 1; }
)

failures=0
for pair in "gothic_gen:$first_gothic" "console_gen:$first_console"; do
    program=${pair%%:*}
    first=${pair#*:}
    second="$copy/build/mingw/programs/$program/$program.exe"
    if cmp "$first" "$second"; then
        echo "reproducible_build: $program.exe: $(stat -c %s "$first") bytes, identical" \
            "(sha256 $(sha256sum <"$first" | cut -c 1-16)...)"
    else
        echo "reproducible_build: FAIL: $program.exe differs between $first and $second" >&2
        failures=$((failures + 1))
    fi
done
((failures == 0))
