#!/usr/bin/env bash
# e2e.sh GOTHIC_EXE CONSOLE_EXE FONT_DIR WORK_DIR [SHOT_DIR]
#
# Runs the real Windows programs under Wine on a virtual X display, as a user
# would: in a Japanese locale (ANSI code page 932), in a folder holding the
# input fonts, answering the message boxes with the keyboard.
#   - gothic_gen, Enter on the summary: both fonts byte for byte, "info", exit 0,
#     in a folder whose name code page 932 cannot spell (the programs must
#     never pass the folder's path through the ANSI code page)
#   - gothic_gen, Escape on the summary: exit 1, no file made
#   - console_gen, Tab to the summary's Cancel button and Enter: exit 1, no
#     file made (a summary with only OK would go on and make the font)
#   - console_gen, Enter: TavrinConsole.ttf byte for byte, exit 0
#   - console_gen on a wrong lumora.ttc: the MD5 error box, no output, exit 0
#   - console_gen where its output cannot be created: the error box, exit 0
# FONT_DIR holds the inputs and the expected outputs (the demo fonts).
# SHOT_DIR, when given, receives summary.png, completion.png and error-md5.png.
# Exits 77 (skipped) only when Wine cannot start at all.
set -euo pipefail

if (($# < 4)); then
    echo "usage: $0 GOTHIC_EXE CONSOLE_EXE FONT_DIR WORK_DIR [SHOT_DIR]" >&2
    exit 2
fi
gothic_exe=$(realpath "$1")
console_exe=$(realpath "$2")
font_dir=$(realpath "$3")
work=$(mkdir -p "$4" && realpath "$4")
shot_dir=${5:+$(mkdir -p "$5" && realpath "$5")}
here=$(cd "$(dirname "$0")" && pwd)

for font in lumora.ttc lumorab.ttc TavrinGothic.ttc TavrinGothicB.ttc TavrinConsole.ttf; do
    if [[ ! -f "$font_dir/$font" ]]; then
        echo "e2e: $font_dir/$font is missing (the native build makes the demo fonts)" >&2
        exit 1
    fi
done

source "$here/desktop.sh"
# A Japanese locale makes Wine's ANSI code page 932, so the programs' texts
# reach the boxes as Japanese.
use_locale ja_JP.UTF-8
prepare_prefix "$work/wine-prefix"
start_display

echo "e2e: gothic_gen, confirmed"
run=$(new_folder "gothic-ok 폰트 é")
cp "$gothic_exe" "$font_dir/lumora.ttc" "$font_dir/lumorab.ttc" "$run/"
start_program gothic_gen.exe "$run"
confirm_summary info summary.png completion.png
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "gothic_gen confirmed: exit $status, expected 0"
expect_same "$run/TavrinGothic.ttc" "$font_dir/TavrinGothic.ttc"
expect_same "$run/TavrinGothicB.ttc" "$font_dir/TavrinGothicB.ttc"
expect_only "$run" lumora.ttc lumorab.ttc TavrinGothic.ttc TavrinGothicB.ttc
grep -q '^ctrlsize: 0x' "$run/stdout.txt" || fail "no diagnostic lines on standard output"

echo "e2e: gothic_gen, declined"
run=$(new_folder gothic-declined)
cp "$gothic_exe" "$font_dir/lumora.ttc" "$font_dir/lumorab.ttc" "$run/"
start_program gothic_gen.exe "$run"
if box=$(wait_for_box Tavrin_gen) && [[ -n "$box" ]]; then
    press "$box" Escape
else
    fail "no summary box (Tavrin_gen)"
fi
status=$(wait_program "$run")
[[ "$status" == 1 ]] || fail "gothic_gen declined: exit $status, expected 1"
expect_only "$run" lumora.ttc lumorab.ttc

echo "e2e: console_gen, the summary's Cancel button"
run=$(new_folder console-cancel-button)
cp "$console_exe" "$font_dir/lumora.ttc" "$run/"
start_program console_gen.exe "$run"
if box=$(wait_for_box Tavrin_gen) && [[ -n "$box" ]]; then
    press "$box" Tab
    press "$box" Return
else
    fail "no summary box (Tavrin_gen)"
fi
status=$(wait_program "$run")
[[ "$status" == 1 ]] || fail "console_gen, Cancel button: exit $status, expected 1"
expect_only "$run" lumora.ttc

echo "e2e: console_gen, confirmed"
run=$(new_folder console-ok)
cp "$console_exe" "$font_dir/lumora.ttc" "$run/"
start_program console_gen.exe "$run"
confirm_summary info
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "console_gen confirmed: exit $status, expected 0"
expect_same "$run/TavrinConsole.ttf" "$font_dir/TavrinConsole.ttf"
expect_only "$run" lumora.ttc TavrinConsole.ttf

echo "e2e: console_gen, wrong input"
run=$(new_folder console-wrong-input)
cp "$console_exe" "$run/"
cp "$font_dir/lumorab.ttc" "$run/lumora.ttc"  # a real font, but not the expected one
start_program console_gen.exe "$run"
confirm_summary 'エラー' "" error-md5.png
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "console_gen on a wrong input: exit $status, expected 0"
expect_only "$run" lumora.ttc

echo "e2e: console_gen, output that cannot be created"
# Wine keeps a file's read-only attribute in its Unix permissions, which root
# ignores: run as root, as CI does, the program would simply overwrite a
# read-only TavrinConsole.ttf. A folder of that name cannot be opened for
# writing by anyone, so it stands for the output that cannot be created.
run=$(new_folder console-output-blocked)
cp "$console_exe" "$font_dir/lumora.ttc" "$run/"
mkdir "$run/TavrinConsole.ttf"
start_program console_gen.exe "$run"
confirm_summary 'エラー'
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "console_gen, output blocked: exit $status, expected 0"
[[ -d "$run/TavrinConsole.ttf" && -z "$(ls -A "$run/TavrinConsole.ttf")" ]] ||
    fail "the folder standing in for the output was changed"
expect_same "$run/lumora.ttc" "$font_dir/lumora.ttc"
expect_only "$run" lumora.ttc TavrinConsole.ttf  # and no temp.bin left behind

finish 6
