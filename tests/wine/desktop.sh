# shellcheck shell=bash disable=SC2154  # `work` and `shot_dir` come from the sourcing script
# desktop.sh: sourced by the tests that run the real Windows programs under
# Wine on a virtual X display, answering their message boxes with the
# keyboard. The sourcing script sets `work` (its scratch folder) and
# `shot_dir` (where screenshots go, may be empty) first. Every helper counts
# its failures in `failures`; the display and the Wine server of the test's
# prefix are stopped on exit.

readonly window_timeout=60  # seconds for a box to appear (a cold Wine is slow)
readonly exit_timeout=60    # seconds for a program to end once answered
desktop_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
failures=0
xvfb_pid=""

for tool in wine wineserver Xvfb xdotool import identify convert localedef flock; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (scripts/bootstrap installs it)" >&2
        exit 1
    fi
done

desktop_cleanup() {
    if [[ -n "${WINEPREFIX:-}" ]]; then
        wineserver -k 2>/dev/null || true  # this prefix's server only
    fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap desktop_cleanup EXIT
# A step that fails under the sourcing script's `set -e` names itself
# instead of ending the test without a word; errtrace carries the trap into
# the helpers below, where most steps run. Failures that are handled (in a
# condition, before || or &&) stay quiet, as they do not stop the script.
set -E
trap 'stopped=$?; echo "$(basename "$0"): FAIL: stopped at line $LINENO: $BASH_COMMAND (status $stopped)" >&2' ERR

fail() {
    echo "$(basename "$0"): FAIL: $*" >&2
    failures=$((failures + 1))
}

# use_locale NAME: sets LANG and LC_ALL to NAME (ja_JP.UTF-8, en_US.UTF-8),
# which decides Wine's ANSI code page; the locale is made privately in the
# scratch folder when the system lacks it.
use_locale() {
    local name=$1
    if ! locale -a 2>/dev/null | grep -qix "${name%.*}\.utf-\?8"; then
        if [[ ! -d "$work/locale/$name" ]]; then
            mkdir -p "$work/locale"
            localedef -i "${name%.*}" -f UTF-8 "$work/locale/$name"
        fi
        export LOCPATH="$work/locale"
    fi
    # bash itself cannot load a private locale (it reads LOCPATH from its own
    # start-up environment), only the programs it starts can: keep it quiet.
    {
        export LANG=$name LC_ALL=$name
    } 2>/dev/null
}

# set_registry KEY ARGS...: `wine reg add KEY ARGS... /f`. Wine's reg has
# been seen to fail once, silently, on a fresh prefix (HKLM's LogPixels, one
# run in many): it gets a second try once the server has settled.
set_registry() {
    wine reg add "$@" /f >/dev/null || { wineserver -w; wine reg add "$@" /f >/dev/null; }
}

# prepare_prefix PREFIX: the test's own Wine prefix, made on first use, set up
# for pictures of Japanese boxes. Exits 77 (skipped) when Wine cannot start.
prepare_prefix() {
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINEPREFIX=$(mkdir -p "$1" && cd "$1" && pwd)
    "$desktop_here/wine-prefix" "$WINEPREFIX"
    if ! timeout 120 wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1; then
        echo "$(basename "$0"): SKIPPED: Wine cannot start here (wine cmd.exe /c exit failed)"
        exit 77
    fi
    # Wine draws the window frames itself (there is no window manager), so
    # the titles show in the screenshots. The dialog fonts map to the IPA
    # Gothic, at 144 dpi: at the usual 96 its kana are drawn so small and
    # unsmoothed that the voicing marks vanish.
    set_registry 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
    set_registry 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144
    set_registry 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
        /v LogPixels /t REG_DWORD /d 144
    set_registry 'HKCU\Control Panel\Desktop' /v FontSmoothing /t REG_SZ /d 2
    local face
    for face in "MS Shell Dlg" "MS Shell Dlg 2" "MS UI Gothic"; do
        set_registry 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d IPAGothic
    done
    wineserver -w
}

# start_display: a display of its own; Xvfb picks a free number and reports
# it. Also starts one warm Wine server for all the runs that follow.
start_display() {
    local display_fd display_number=""
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if ! read -r -t 30 -u "$display_fd" display_number || [[ -z "$display_number" ]]; then
        echo "$(basename "$0"): Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    exec {display_fd}<&-
    export DISPLAY=":$display_number"
    wineserver -p60 2>/dev/null || true  # fails harmlessly when one is up
}

# answer_box TITLE [SHOT]: Enter on the box titled TITLE, photographed first
# when a shot name is given.
answer_box() {
    local title=$1 shot=${2:-} box
    if ! box=$(wait_for_box "$title") || [[ -z "$box" ]]; then
        fail "no box titled $title"
        return 1
    fi
    if [[ -n "$shot" ]]; then
        activate "$box"
        capture_box "$box" "$shot" || true
    fi
    press "$box" Return
}

# confirm_summary NEXT_TITLE [SUMMARY_SHOT [NEXT_SHOT]]: Enter on the summary,
# then Enter on the box titled NEXT_TITLE that follows it.
confirm_summary() {
    answer_box Tavrin_gen "${2:-}" || return 0
    answer_box "$1" "${3:-}" || true
}

# The visible top-level window titled exactly $1, waited for. A window that
# goes away while xdotool looks at it makes that search fail: look again, up
# to the same deadline.
wait_for_box() {
    local deadline=$((SECONDS + window_timeout)) found=""
    while ((SECONDS < deadline)); do
        found=$(timeout $((deadline - SECONDS + 1)) \
            xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        if [[ -n "$found" ]]; then
            echo "$found"
            return 0
        fi
    done
    return 1
}

# Waits until the window's picture is painted (not one flat colour) and has
# stopped changing, then keeps it as $2 when screenshots are wanted.
capture_box() {
    local window=$1 name=$2 previous="" current="" tries=0
    local grab="$work/grab.png"
    while ((tries < 50)); do
        if import -window "$window" "$grab" 2>/dev/null; then
            current=$(identify -format '%k %#' "$grab")
            if [[ "${current%% *}" -gt 8 && "$current" == "$previous" ]]; then
                if [[ -n "$shot_dir" ]]; then
                    convert "$grab" -strip "$shot_dir/$name"
                fi
                return 0
            fi
            previous=$current
        fi
        tries=$((tries + 1))
        sleep 0.2
    done
    fail "the box for $name was never painted"
    return 1
}

# Gives the box the keyboard; there is no window manager to do it.
activate() {
    timeout 10 xdotool windowfocus --sync "$1"
}

press() {
    local window=$1 key=$2
    activate "$window"
    timeout 10 xdotool key --clearmodifiers "$key"
}

# Starts $1 (an .exe) in folder $2 in the background; its status lands in
# $2/status when it ends.
start_program() {
    local exe=$1 folder=$2
    (
        cd "$folder"
        status=0
        wine "$exe" </dev/null >stdout.txt 2>stderr.txt || status=$?
        echo "$status" >status
    ) &
}

wait_program() {
    local folder=$1 waited=0
    while [[ ! -f "$folder/status" ]] && ((waited < exit_timeout * 5)); do
        sleep 0.2
        waited=$((waited + 1))
    done
    if [[ ! -f "$folder/status" ]]; then
        fail "the program in $folder did not end"
        echo none
        return
    fi
    cat "$folder/status"
}

new_folder() {
    local folder="$work/runs/$1"
    rm -rf "$folder"
    mkdir -p "$folder"
    echo "$folder"
}

expect_same() {
    if ! cmp -s "$1" "$2"; then
        fail "$1 differs from the expected $2"
    fi
}

expect_only() {
    local folder=$1
    shift
    local found
    found=$(cd "$folder" && ls | grep -vx -e status -e stdout.txt -e stderr.txt -e '.*\.exe' | sort |
        tr '\n' ' ')
    local wanted
    wanted=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    if [[ "$found" != "$wanted" ]]; then
        fail "$folder holds '$found', expected '$wanted'"
    fi
}

# finish PASSED_CASES: the verdict line and the exit status.
finish() {
    if ((failures > 0)); then
        echo "$(basename "$0"): $failures failure(s)"
        exit 1
    fi
    echo "$(basename "$0"): $1 passed, 0 failed"
    exit 0
}
