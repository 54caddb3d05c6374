#!/usr/bin/env bash
# english_locale.sh GOTHIC_EXE CONSOLE_EXE PROBE_EXE PLAIN_PROBE_EXE DIALOG_PROBE_EXE FONT_DIR WORK_DIR [SHOT_DIR]
#
# The Windows programs under Wine in an English locale (ANSI code page 1252),
# as on a Windows whose system locale is not Japanese. The application
# manifest's activeCodePage must still run them in code page 932:
#   - the probe built with the manifest reports 932, the same probe built
#     without it 1252 (so the locale really is a non-Japanese one)
#   - gothic_gen, Enter on the summary: both fonts byte for byte, "info", in
#     a folder whose name neither code page 932 nor 1252 can spell
#   - console_gen on a wrong lumora.ttc: the error box titled "エラー", which
#     Wine only shows so when the CP932 bytes were read as CP932
#   - every box from a probe built without the manifest (as on a Windows
#     that ignores activeCodePage; its ANSI code page is 1252): its icon,
#     its buttons, its title and text in Japanese, and that only OK confirms
#     the summary (Cancel, the close box and a box ended with 0, as one that
#     could not be shown, all decline)
# SHOT_DIR, when given, receives summary-en.png and error-md5-en.png.
# Exits 77 (skipped) only when Wine cannot start at all.
set -euo pipefail

if (($# < 7)); then
    echo "usage: $0 GOTHIC_EXE CONSOLE_EXE PROBE_EXE PLAIN_PROBE_EXE DIALOG_PROBE_EXE FONT_DIR WORK_DIR [SHOT_DIR]" >&2
    exit 2
fi
gothic_exe=$(realpath "$1")
console_exe=$(realpath "$2")
probe_exe=$(realpath "$3")
plain_probe_exe=$(realpath "$4")
dialog_probe_exe=$(realpath "$5")
font_dir=$(realpath "$6")
work=$(mkdir -p "$7" && realpath "$7")
shot_dir=${8:+$(mkdir -p "$8" && realpath "$8")}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/desktop.sh"
use_locale en_US.UTF-8
prepare_prefix "$work/wine-prefix"
start_display

echo "english_locale: the ANSI code page with and without the manifest"
with_manifest=$(wine "$probe_exe" </dev/null | tr -d '\r')
without_manifest=$(wine "$plain_probe_exe" </dev/null | tr -d '\r')
[[ "$with_manifest" == 932 ]] || fail "with the manifest GetACP() is '$with_manifest', expected 932"
[[ "$without_manifest" == 1252 ]] ||
    fail "without the manifest GetACP() is '$without_manifest', expected 1252 (English locale)"

echo "english_locale: gothic_gen, confirmed"
run=$(new_folder "gothic-ok 폰트 ✓")
cp "$gothic_exe" "$font_dir/lumora.ttc" "$font_dir/lumorab.ttc" "$run/"
start_program gothic_gen.exe "$run"
confirm_summary info summary-en.png
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "gothic_gen confirmed: exit $status, expected 0"
expect_same "$run/TavrinGothic.ttc" "$font_dir/TavrinGothic.ttc"
expect_same "$run/TavrinGothicB.ttc" "$font_dir/TavrinGothicB.ttc"
expect_only "$run" lumora.ttc lumorab.ttc TavrinGothic.ttc TavrinGothicB.ttc

echo "english_locale: console_gen, wrong input"
run=$(new_folder console-wrong-input)
cp "$console_exe" "$run/"
cp "$font_dir/lumorab.ttc" "$run/lumora.ttc"
start_program console_gen.exe "$run"
confirm_summary 'エラー' "" error-md5-en.png
status=$(wait_program "$run")
[[ "$status" == 0 ]] || fail "console_gen on a wrong input: exit $status, expected 0"
expect_only "$run" lumora.ttc

echo "english_locale: every box without the manifest's code page, answered in every way"
shown=$(wine "$dialog_probe_exe" </dev/null | tr -d '\r')
expected="code page 1252
summary OK: ok | question | OK+Cancel | Tavrin_gen | 合計 2 個
summary Cancel: cancel | question | OK+Cancel | Tavrin_gen | 合計 2 個
summary closed: cancel | question | OK+Cancel | Tavrin_gen | 合計 2 個
summary ended with 0: cancel | question | OK+Cancel | Tavrin_gen | 合計 2 個
completion: shown | information | OK | info | 正常終了
wrong input: shown | error | OK | エラー | lumora.ttc のMD5が違います.
damaged: shown | error | OK | エラー | このEXEが壊れています.
not code page 932: shown | error | OK | info‚ | lumora‚ .ttc"
[[ "$shown" == "$expected" ]] ||
    fail "the boxes differ: $(diff <(echo "$expected") <(echo "$shown") | tr '\n' ' ' || true)"

finish 4
