#!/usr/bin/env bash
# Builds the Debian package from build/ (cpack -G DEB, no root needed) and checks it: lintian
# finds no error or warning, it holds exactly the expected files, its dependencies come from
# the linked libraries, and, unpacked into a throw-away folder, its programs, manual pages,
# completion, desktop entry, metainfo and icons work as installed ones.
#   tools/package.sh        (leaves the package in build/package/)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tools/deps.sh
tools/build.sh >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
arch=$(dpkg --print-architecture)
out="$root/build/package"
deb="$out/tessarin_${version}_${arch}.deb"
rm -rf "$out"
if ! (cd build && cpack -G DEB -B "$out") >"$root/build/cpack.log" 2>&1; then
    cat "$root/build/cpack.log"
    exit 1
fi
echo "== package: $deb"

failures=0
fail() {
    echo "   FAILED: $*"
    failures=$((failures + 1))
}

echo "== lintian"
lintian_status=0
report=$(lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1) || lintian_status=$?
# Said when run as root, which checks the same.
report=$(grep -v "running with root privileges" <<<"$report" || true)
[ -z "$report" ] || sed 's/^/   /' <<<"$report"
[ $lintian_status -eq 0 ] || fail "lintian reports an error or a warning"

echo "== contents"
expected="$(
    cat <<'LIST'
./usr/bin/tessarin
./usr/bin/tessarin-convert
./usr/share/applications/tessarin.desktop
./usr/share/bash-completion/completions/tessarin-convert
./usr/share/doc/tessarin/changelog.gz
./usr/share/doc/tessarin/copyright
./usr/share/icons/hicolor/128x128/apps/tessarin.png
./usr/share/icons/hicolor/16x16/apps/tessarin.png
./usr/share/icons/hicolor/22x22/apps/tessarin.png
./usr/share/icons/hicolor/24x24/apps/tessarin.png
./usr/share/icons/hicolor/256x256/apps/tessarin.png
./usr/share/icons/hicolor/32x32/apps/tessarin.png
./usr/share/icons/hicolor/48x48/apps/tessarin.png
./usr/share/icons/hicolor/64x64/apps/tessarin.png
./usr/share/icons/hicolor/scalable/apps/tessarin.svg
./usr/share/man/man1/tessarin-convert.1.gz
./usr/share/man/man1/tessarin.1.gz
./usr/share/metainfo/example.quillon.tessarin.metainfo.xml
LIST
)"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    fail "the package's files differ from the expected ones:"
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") | sed 's/^/      /' || true
fi
# Everything belongs to root, whoever built the package.
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] || fail "owners in the package: $owners"

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "   $depends"
for library in libc6 libstdc++6 libqt6widgets6 libacl1 libattr1; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps)"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
usr="$unpacked/usr"

echo "== unpacked programs"
printed=$("$usr/bin/tessarin-convert" --version)
echo "   $printed"
[ "$printed" = "tessarin-convert $version" ] || fail "--version printed '$printed'"
# The packaged converter gives the same bytes as the one built here.
if ! cmp -s <("$usr/bin/tessarin-convert" -c -q -F examples/fields.txt examples/sample.txt) \
    <(build/tessarin-convert -c -q -F examples/fields.txt examples/sample.txt); then
    fail "the packaged tessarin-convert converts differently"
fi
# An installed copy takes the window's settings from the per-user folder.
config="$unpacked/config"
mkdir -p "$config/tessarin"
printf 'Input=\r\nFieldDef=1-5\r\n' >"$config/tessarin/settings.txt"
got=$(XDG_CONFIG_HOME="$config" "$usr/bin/tessarin-convert" --settings -q examples/sample.txt |
    head -n 1 | od -An -c | tr -s ' ')
[ "$got" = " 1 0 0 0 1 \r \n" ] || fail "--settings of the installed copy gave '$got'"

echo "== manual pages"
for page in tessarin-convert tessarin; do
    file="$usr/share/man/man1/$page.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1) has warnings: $warnings"
    name_line=$(MANWIDTH=200 man -l "$file" 2>/dev/null | sed -n '/^NAME/{n;p;q}' | tr -s ' ')
    echo "  $name_line"
    [[ $name_line == " $page - convert "* ]] || fail "man -l $page.1.gz shows no NAME line"
done
# Every option of the help has an entry of its own in the page: "  -h, --help   text" gives
# -h and --help, and an entry "--fields=LIST" counts for --fields.
options=$(build/tessarin-convert --help | awk -F '  +' '/^ +-/ {
    n = split($2, names, ", ")
    for (i = 1; i <= n; i++) { sub(/[[ =].*/, "", names[i]); print names[i] } }')
page_text=$(MANWIDTH=200 man -l "$usr/share/man/man1/tessarin-convert.1.gz" 2>/dev/null)
for option in $options; do
    grep -qE -- "^ +(-[^ ,]+, )*$option([[ ,=]|\$)" <<<"$page_text" ||
        fail "tessarin-convert(1) has no entry for $option"
done
echo "   options of the help, each in the page: $(echo $options)"

echo "== completion"
completion="$usr/share/bash-completion/completions/tessarin-convert"
registered=$(bash -c 'source "$1" && complete -p tessarin-convert' _ "$completion")
echo "   $registered"
[ "$registered" = "complete -F _tessarin_convert tessarin-convert" ] || fail "completion not registered"

echo "== desktop entry, metainfo, icons"
desktop-file-validate "$usr/share/applications/tessarin.desktop" || fail "desktop entry"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain \
        "$usr/share/metainfo/example.quillon.tessarin.metainfo.xml" >/dev/null ||
        fail "metainfo: appstreamcli validate --no-net"
fi
for size in 16 22 24 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/tessarin.png"
    file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done

if [ $failures -ne 0 ]; then
    echo "== $failures package check(s) failed"
    exit 1
fi
echo "== package checks passed"
