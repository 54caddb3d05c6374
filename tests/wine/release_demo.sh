#!/usr/bin/env bash
# release_demo.sh SOURCE_DIR FONT_DIR BZIP2_SOURCE WORK_DIR
#
# scripts/release on the demo fonts, signed with a throwaway self-signed
# certificate made here and timestamped by a throwaway time-stamp authority
# (timestamp_authority.py), then what a user gets: the zip's files, their
# checksums, signatures and timestamps, the Japanese readme, and the two .exe
# files taken out of the zip rebuilding the demo fonts under Wine (the whole
# end-to-end test, e2e.sh). Also what the release must refuse: a ready
# payload made from other fonts, an input or a derived font with one byte
# changed, only some of the payloads, a wrong password for the certificate,
# a signature that does not verify, a timestamp without a signature, one that
# cannot be had and one that does not verify; and a release signed without a
# timestamp. Exits 77 (skipped) only when Wine cannot start at all.
set -euo pipefail

if (($# != 4)); then
    echo "usage: $0 SOURCE_DIR FONT_DIR BZIP2_SOURCE WORK_DIR" >&2
    exit 2
fi
source_dir=$(realpath "$1")
font_dir=$(realpath "$2")
export TAVRIN_BZIP2_SOURCE_DIR
TAVRIN_BZIP2_SOURCE_DIR=$(realpath "$3")
work=$(mkdir -p "$4" && realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)

failures=0
fail() {
    echo "release_demo: FAIL: $*" >&2
    failures=$((failures + 1))
}
fonts=(lumora.ttc lumorab.ttc TavrinGothic.ttc TavrinGothicB.ttc TavrinConsole.ttf)

# folder NAME: a folder holding (links to) the demo fonts.
folder() {
    local folder="$work/$1" font
    rm -rf "$folder"
    mkdir -p "$folder"
    for font in "${fonts[@]}"; do
        ln -s "$font_dir/$font" "$folder/$font"
    done
    echo "$folder"
}

echo "release_demo: a throwaway signing certificate"
export TAVRIN_SIGN_PASSWORD="throwaway $RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavrin_gen test signing" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
    -passout env:TAVRIN_SIGN_PASSWORD

echo "release_demo: a throwaway time-stamp authority"
rm -rf "$work/tsa"
python3 "$here/timestamp_authority.py" "$work/tsa" >"$work/tsa.port" 2>"$work/tsa.log" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -s "$work/tsa.port" ]] && break
    sleep 0.1
done
[[ -s "$work/tsa.port" ]] || {
    echo "release_demo: the time-stamp authority did not start: $(cat "$work/tsa.log")" >&2
    exit 1
}
tsa_url="http://127.0.0.1:$(head -n 1 "$work/tsa.port")"
# Real authorities chain to the system's roots; this one's root travels in
# the certificate file, where the release looks too.
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
    -certfile "$work/tsa/root.pem" -out "$work/cert-tsa.pfx" -passout env:TAVRIN_SIGN_PASSWORD

echo "release_demo: releasing the demo fonts, signed and timestamped"
dist="$work/dist"
rm -rf "$dist"
# DIR may be a folder of the user's: only the release's own files are replaced.
mkdir -p "$dist"
echo "someone's notes" >"$dist/notes.txt"
"$source_dir/scripts/release" --sign "$work/cert-tsa.pfx" --timestamp "$tsa_url" \
    --out "$dist" --build "$work/build" "$(folder demo)" 2>&1 | tee "$work/release.log"
[[ "$(cat "$dist/notes.txt" 2>/dev/null)" == "someone's notes" ]] ||
    fail "the release removed or changed a file of its --out folder that it did not make"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/native/CMakeCache.txt")
zip_file="$dist/tavrin_gen-$version.zip"
unzipped="$work/unzipped"
rm -rf "$unzipped"
mkdir -p "$unzipped"
unzip -q "$zip_file" -d "$unzipped"
listing=$(cd "$unzipped" && ls -A | sort | tr '\n' ' ')
[[ "$listing" == "SHA256SUMS console_gen.exe gothic_gen.exe readme.txt " ]] ||
    fail "the zip holds '$listing'"
(cd "$unzipped" && sha256sum --quiet -c SHA256SUMS) || fail "the zip's SHA256SUMS do not match"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS do not match"
# The checksums cover every shipped file, not only those they happen to name.
listed=$(cut -c 67- "$unzipped/SHA256SUMS" | sort | tr '\n' ' ')
[[ "$listed" == "console_gen.exe gothic_gen.exe readme.txt " ]] ||
    fail "the zip's SHA256SUMS name '$listed'"
listed=$(cut -c 67- "$dist/SHA256SUMS" | sort | tr '\n' ' ')
[[ "$listed" == "native/console_gen native/gothic_gen tavrin_gen-$version.zip " ]] ||
    fail "dist/SHA256SUMS name '$listed'"
# The same files give the same zip: no time or owner of the build in it.
while read -r entry; do
    [[ "$entry" == *" 20260101.000000 "* ]] || fail "the zip dates an entry by the build: $entry"
done < <(zipinfo -T "$zip_file" | grep '^-')
if zipinfo -v "$zip_file" | grep 'length of extra field' | grep -qv ' 0 bytes'; then
    fail "the zip's entries carry extra fields (times, owners) of the build"
fi
for program in gothic_gen console_gen; do
    [[ -x "$dist/native/$program" ]] || fail "no native $program in $dist/native"
done

readme="$unzipped/readme.txt"
[[ "$(head -c 3 "$readme" | od -An -t x1 | tr -d ' ')" == efbbbf ]] ||
    fail "readme.txt does not start with a UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null || fail "readme.txt is not UTF-8"
grep -q '正常終了' "$readme" || fail "readme.txt does not explain the completion message"
grep -q "Tavrin_gen $version" "$readme" || fail "readme.txt does not name the version"
if grep -qv $'\r$' "$readme"; then
    fail "readme.txt has lines without CRLF"
fi

for program in gothic_gen console_gen; do
    exe="$unzipped/$program.exe"
    if ! verdict=$(osslsigncode verify -in "$exe" -CAfile "$work/cert.pem" 2>&1); then
        fail "$program.exe: the signature does not verify against the test certificate"
    fi
    grep -q 'Tavrin_gen test signing' <<<"$verdict" || fail "$program.exe: signer is not the test's"
    # The timestamp outlives the certificate: signed by the test authority,
    # whose root alone verifies it.
    verdict=$(osslsigncode verify -in "$exe" -CAfile "$work/cert.pem" \
        -TSA-CAfile "$work/tsa/root.pem" 2>&1) || true
    grep -q '^Timestamp Server Signature verification: ok' <<<"$verdict" ||
        fail "$program.exe: no timestamp that verifies against the test authority"
    grep -q 'Tavrin_gen test time-stamp authority' <<<"$verdict" ||
        fail "$program.exe: the timestamp is not the test authority's"
    # The same check with the system's roots alone must fail: the signature
    # is the throwaway certificate's and nobody else's.
    if osslsigncode verify -in "$exe" >/dev/null 2>&1; then
        fail "$program.exe verifies without the test certificate"
    fi
done

# Folders the release must refuse, each with the good payloads and one fault;
# the refusal names what is wrong and writes no release.
good="$work/good-payloads"  # the build folder's are replaced by each release
rm -rf "$good"
cp -r "$work/build/payloads" "$good"

# flip_byte FILE: FILE becomes a copy of itself with one byte changed.
flip_byte() {
    cp --remove-destination "$(realpath "$1")" "$1"
    printf 'X' | dd of="$1" bs=1 seek=4096 conv=notrunc status=none
}
payload_from_other_fonts() {
    cp "$good/102.bin" "$1/101.bin"  # made from lumorab.ttc
}
input_with_one_byte_changed() {
    flip_byte "$1/lumora.ttc"
}
derived_font_with_one_byte_changed() {
    flip_byte "$1/TavrinConsole.ttf"
}
# The last job of the program that runs second, so every program's every
# output is compared.
gothic_font_with_one_byte_changed() {
    flip_byte "$1/TavrinGothicB.ttc"
}
only_some_payloads() {
    rm "$1/103.bin"
}
refusals=(
    "payload_from_other_fonts|101.bin expects an input of $(stat -L -c %s "$font_dir/lumorab.ttc") bytes; lumora.ttc has"
    "input_with_one_byte_changed|.bin expects an input with MD5 $(md5sum <"$font_dir/lumora.ttc" | cut -c 1-32); lumora.ttc has"
    "derived_font_with_one_byte_changed|103.bin does not rebuild TavrinConsole.ttf byte for byte"
    "gothic_font_with_one_byte_changed|102.bin does not rebuild TavrinGothicB.ttc byte for byte"
    "only_some_payloads|holds only some of the payloads"
)
refused="$work/refused"
rm -rf "$refused"  # left by a failed run, it would fail every check below
for refusal in "${refusals[@]}"; do
    fault=${refusal%%|*}
    expected=${refusal#*|}
    echo "release_demo: refusing a folder with a fault: $fault"
    faulty=$(folder "$fault")
    cp "$good"/10[123].bin "$faulty/"
    "$fault" "$faulty"
    if "$source_dir/scripts/release" --out "$refused" --build "$work/build" "$faulty" \
        >"$work/$fault.log" 2>&1; then
        fail "a folder with a $fault was released"
    fi
    # The refusal's own last word, not a warning on the way to another one.
    [[ "$(tail -n 1 "$work/$fault.log")" == "release: "*"$expected"* ]] ||
        fail "$fault: expected '$expected', got: $(tail -n 1 "$work/$fault.log")"
    [[ ! -e "$refused" ]] || fail "$fault: the refused release wrote $refused"
done

echo "release_demo: refusing build folders that are not the release's own"
# A folder of someone else's, and the fonts folder inside the build folder:
# the release deletes and remakes parts of its build folder.
foreign="$work/foreign-build"
rm -rf "$foreign"
mkdir -p "$foreign/payloads"
echo "someone's notes" >"$foreign/payloads/notes.txt"
inside="$work/build/fonts"
rm -rf "$inside"
cp -rL "$(folder inside)" "$inside"
for build_case in "$foreign|$(folder foreign)|holds files this script did not make" \
    "$work/build|$inside|lies inside the build folder"; do
    IFS='|' read -r build fonts_folder expected <<<"$build_case"
    if "$source_dir/scripts/release" --out "$refused" --build "$build" "$fonts_folder" \
        >"$work/build-folder.log" 2>&1; then
        fail "a release ran with --build $build on $fonts_folder"
    fi
    grep -qF "$expected" "$work/build-folder.log" ||
        fail "--build $build: expected '$expected', got: $(tail -n 1 "$work/build-folder.log")"
    [[ ! -e "$refused" ]] || fail "--build $build: the refused release wrote $refused"
done
[[ "$(cat "$foreign/payloads/notes.txt")" == "someone's notes" ]] ||
    fail "the refused release touched $foreign"
for font in "${fonts[@]}"; do
    cmp -s "$inside/$font" "$font_dir/$font" || fail "the refused release touched $inside/$font"
done
rm -rf "$inside"

echo "release_demo: refusing to sign with a wrong password"
if TAVRIN_SIGN_PASSWORD="not $TAVRIN_SIGN_PASSWORD" "$source_dir/scripts/release" \
    --sign "$work/cert.pfx" --out "$refused" --build "$work/build" "$(folder wrong-password)" \
    >"$work/wrong-password.log" 2>&1; then
    fail "a release was signed with a wrong password"
fi
grep -qF "cannot read $work/cert.pfx with the given password" "$work/wrong-password.log" ||
    fail "wrong password: got $(tail -n 1 "$work/wrong-password.log")"
[[ ! -e "$refused" ]] || fail "wrong password: the refused release wrote $refused"

echo "release_demo: refusing timestamps that cannot be had or trusted"
# refused_release NAME EXPECTED ARGUMENT...: the release with ARGUMENTs
# fails, says EXPECTED and writes no release.
refused_release() {
    local name=$1 expected=$2
    shift 2
    if "$source_dir/scripts/release" "$@" --out "$refused" --build "$work/build" \
        "$(folder "$name")" >"$work/$name.log" 2>&1; then
        fail "$name: the release was made"
    fi
    grep -qF -- "$expected" "$work/$name.log" || fail "$name: got $(tail -n 1 "$work/$name.log")"
    [[ ! -e "$refused" ]] || fail "$name: the refused release wrote $refused"
}
refused_release timestamp-unsigned "--timestamp countersigns a signature: give --sign too" \
    --timestamp "$tsa_url"
refused_release timestamp-unreachable \
    ".exe with a timestamp from http://127.0.0.1:1 (see" \
    --sign "$work/cert.pfx" --timestamp http://127.0.0.1:1
# Without the authority's root in the certificate file nothing vouches for it.
refused_release timestamp-untrusted \
    ".exe from $tsa_url does not verify against the system's roots or CERT.pfx" \
    --sign "$work/cert.pfx" --timestamp "$tsa_url"

echo "release_demo: refusing a signature that does not verify"
# A certificate issued by an authority that neither CERT.pfx nor the
# system's roots hold: osslsigncode signs with it all the same.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavrin_gen test unknown authority" \
    -keyout "$work/unknown-ca-key.pem" -out "$work/unknown-ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Tavrin_gen test signing" \
    -keyout "$work/unknown-key.pem" 2>/dev/null |
    openssl x509 -req -CA "$work/unknown-ca.pem" -CAkey "$work/unknown-ca-key.pem" -days 2 \
        -extfile <(printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n') \
        -out "$work/unknown-cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/unknown-key.pem" -in "$work/unknown-cert.pem" \
    -out "$work/unknown-ca.pfx" -passout env:TAVRIN_SIGN_PASSWORD
refused_release unverified-signature "the signature of console_gen.exe does not verify" \
    --sign "$work/unknown-ca.pfx"

echo "release_demo: signed without a timestamp"
unstamped="$work/dist-unstamped"
rm -rf "$unstamped" "$work/unstamped-zip"
if "$source_dir/scripts/release" --sign "$work/cert.pfx" --out "$unstamped" --build "$work/build" \
    "$(folder unstamped)" >"$work/unstamped.log" 2>&1; then
    grep -qF "no --timestamp: the signatures stop verifying when the certificate expires" \
        "$work/unstamped.log" ||
        fail "no --timestamp: the release does not say the signatures lapse"
    unzip -q "$unstamped/tavrin_gen-$version.zip" -d "$work/unstamped-zip"
    for program in gothic_gen console_gen; do
        osslsigncode verify -in "$work/unstamped-zip/$program.exe" -CAfile "$work/cert.pem" \
            >/dev/null 2>&1 ||
            fail "no --timestamp: $program.exe is not signed by the test certificate"
    done
else
    fail "a release signed without --timestamp failed: $(tail -n 1 "$work/unstamped.log")"
fi

# The password never shows, in what the releases said or in their log.
if grep -lF -- "$TAVRIN_SIGN_PASSWORD" "$work"/*.log "$work/build/release.log"; then
    fail "the certificate's password shows in the files above"
fi

echo "release_demo: the .exe files from the zip under Wine"
status=0
"$here/e2e.sh" "$unzipped/gothic_gen.exe" "$unzipped/console_gen.exe" "$font_dir" \
    "$work/e2e" || status=$?
if ((status == 77)); then
    exit 77
elif ((status != 0)); then
    fail "the released .exe files failed the end-to-end test"
fi

if ((failures > 0)); then
    echo "release_demo: $failures failure(s)"
    exit 1
fi
echo "release_demo: passed"
