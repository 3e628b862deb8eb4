#!/usr/bin/env bash
# Builds the three Debian packages from build/ (cpack -G DEB, no root needed) into
# build/package/: tessarin-convert, the command-line converter, which needs no graphical library,
# tessarin, the window program, and python3-tessarin, the Python module. With --check it then
# checks them: lintian finds no error or warning, each holds exactly the expected files and the
# dependencies of the libraries it links, and each is installed with dpkg into a throw-away root
# of its own: the converter alone, where no Qt package may be needed, the module, which the
# system's Python imports from there, and both programs over a 1.0.0.0 tessarin, which held both.
# Installed, the programs, manual pages, completion, desktop entry, metainfo, icons and module
# work; removed, they leave nothing but the per-user settings.
#   tools/package.sh           (needs only what tools/deps.sh installs)
#   tools/package.sh --check   (installs what the checks need too: tools/deps.sh --test)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *)
        echo "Usage: tools/package.sh [--check]" >&2
        exit 2
        ;;
esac
if [ $check -eq 1 ]; then tools/deps.sh --test; else tools/deps.sh; fi
tools/build.sh >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
arch=$(dpkg --print-architecture)
out="$root/build/package"
converter_deb="$out/tessarin-convert_${version}_${arch}.deb"
window_deb="$out/tessarin_${version}_${arch}.deb"
python_deb="$out/python3-tessarin_${version}_${arch}.deb"
rm -rf "$out"
if ! (cd build && cpack -G DEB -B "$out") >"$root/build/cpack.log" 2>&1; then
    cat "$root/build/cpack.log"
    exit 1
fi
echo "== packages: $converter_deb"
echo "             $window_deb"
echo "             $python_deb"
if [ $check -eq 0 ]; then
    echo "Install them with: sudo apt install ./build/package/tessarin-convert_${version}_${arch}.deb ./build/package/tessarin_${version}_${arch}.deb ./build/package/python3-tessarin_${version}_${arch}.deb"
    exit 0
fi

failures=0
fail() {
    echo "   FAILED: $*"
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== lintian"
for deb in "$converter_deb" "$window_deb" "$python_deb"; do
    lintian_status=0
    report=$(lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1) ||
        lintian_status=$?
    # Said when run as root, which checks the same.
    report=$(grep -v "running with root privileges" <<<"$report" || true)
    [ -z "$report" ] || sed 's/^/   /' <<<"$report"
    [ $lintian_status -eq 0 ] || fail "lintian reports an error or a warning for $(basename "$deb")"
done

echo "== contents"
converter_files="$(
    cat <<'LIST'
./usr/bin/tessarin-convert
./usr/share/bash-completion/completions/tessarin-convert
./usr/share/doc/tessarin-convert/changelog.gz
./usr/share/doc/tessarin-convert/copyright
./usr/share/man/man1/tessarin-convert.1.gz
LIST
)"
window_files="$(
    cat <<'LIST'
./usr/bin/tessarin
./usr/share/applications/tessarin.desktop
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
./usr/share/man/man1/tessarin.1.gz
./usr/share/metainfo/example.quillon.tessarin.metainfo.xml
LIST
)"
python_files="$(
    cat <<LIST
./usr/lib/python3/dist-packages/tessarin/__init__.py
./usr/lib/python3/dist-packages/tessarin/_tessarin.$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("SOABI"))').so
./usr/lib/python3/dist-packages/tessarin/dask.py
./usr/share/doc/python3-tessarin/changelog.gz
./usr/share/doc/python3-tessarin/copyright
LIST
)"
check_contents() {
    local deb=$1 expected=$2
    local actual
    actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
    if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
        fail "the files of $(basename "$deb") differ from the expected ones:"
        diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") | sed 's/^/      /' || true
    fi
    # Everything belongs to root, whoever built the package.
    local owners
    owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
    [ "$owners" = "root/root" ] || fail "owners in $(basename "$deb"): $owners"
    echo "   $(basename "$deb"): $(wc -l <<<"$actual") files"
}
check_contents "$converter_deb" "$converter_files"
check_contents "$window_deb" "$window_files"
check_contents "$python_deb" "$python_files"

echo "== dependencies"
field() { dpkg-deb -f "$1" "$2"; }
converter_depends=$(field "$converter_deb" Depends)
window_depends=$(field "$window_deb" Depends)
echo "   tessarin-convert: $converter_depends"
echo "   tessarin: $window_depends"
for library in libc6 libstdc++6 libacl1 libattr1; do
    grep -q "\b$library\b" <<<"$converter_depends" ||
        fail "tessarin-convert's Depends lacks $library (dpkg-shlibdeps)"
done
grep -q "libqt6" <<<"$converter_depends" && fail "tessarin-convert depends on Qt"
for library in libc6 libstdc++6 libqt6widgets6; do
    grep -q "\b$library\b" <<<"$window_depends" ||
        fail "tessarin's Depends lacks $library (dpkg-shlibdeps)"
done
# The files of the converter were the 1.0.0.0 tessarin's: Debian's policy on moving files
# between packages asks for both fields.
for name in Replaces Breaks; do
    value=$(field "$converter_deb" "$name")
    echo "   tessarin-convert $name: $value"
    [ "$value" = "tessarin (<< 1.1.0.0)" ] || fail "tessarin-convert's $name is '$value'"
done
echo "   tessarin Recommends: $(field "$window_deb" Recommends)"
python_depends=$(field "$python_deb" Depends)
echo "   python3-tessarin: $python_depends"
# The compiled part is named for one version of Python: the package holds to it.
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
for item in "python3 (>= $python_version)" python3-pandas python3-numpy libc6 libstdc++6; do
    grep -qF "$item" <<<"$python_depends" || fail "python3-tessarin's Depends lacks $item"
done
grep -q "libqt6" <<<"$python_depends" && fail "python3-tessarin depends on Qt"
# What apt would install on a system with nothing installed, when it knows the archive.
candidate=$(apt-cache policy libc6 2>/dev/null || true)
if grep -q 'Candidate: [0-9]' <<<"$candidate"; then
    for deb in "$converter_deb" "$window_deb"; do
        installs=$(apt-get -s -o Dir::State::status=/dev/null -o Debug::NoLocking=1 \
            --no-install-recommends install "$deb" 2>/dev/null | sed -n 's/^Inst \([^ ]*\).*/\1/p')
        echo "   $(basename "$deb") on an empty system: $(wc -l <<<"$installs") packages," \
            "$(grep -c '^libqt6' <<<"$installs" || true) of them libqt6"
        if [ "$deb" = "$converter_deb" ] && grep -q '^libqt6' <<<"$installs"; then
            fail "on an empty system tessarin-convert pulls in Qt"
        fi
    done
else
    echo "   (apt knows no archive: what an empty system would install is not counted)"
fi

# ---- Installed into throw-away roots ----

# dpkg on a root of its own, as root or not, logging nowhere outside it.
dpkg_in() {
    local at=$1
    shift
    dpkg --root="$at" --log=/dev/null --force-not-root "$@"
}

# A root whose dpkg knows the given packages of this system as installed, with their real
# dependencies to satisfy, and nothing else.
new_root() {
    local at=$1
    shift
    mkdir -p "$at/var/lib/dpkg/info" "$at/var/lib/dpkg/updates"
    : >"$at/var/lib/dpkg/status"
    local package
    for package in "$@"; do
        dpkg-query -s "$package" >>"$at/var/lib/dpkg/status"
        echo >>"$at/var/lib/dpkg/status"
        : >"$at/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$package").list"
    done
}

# The installed packages of this system that the named ones need, through Depends and
# Pre-Depends, themselves included: of alternatives the first one installed, of a virtual
# package an installed one that provides it.
needed_packages() {
    local -A seen=()
    local queue=("$@") package item alternative name chosen
    while [ ${#queue[@]} -gt 0 ]; do
        package=${queue[0]}
        queue=("${queue[@]:1}")
        [ -n "${seen[$package]:-}" ] && continue
        seen[$package]=1
        echo "$package"
        local relations
        relations=$(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$package" 2>/dev/null) || continue
        IFS=',' read -ra items <<<"$relations"
        for item in "${items[@]}"; do
            chosen=""
            IFS='|' read -ra alternatives <<<"$item"
            for alternative in "${alternatives[@]}"; do
                name=$(awk '{print $1}' <<<"$alternative")
                name=${name%:any}
                [ -z "$name" ] && continue
                if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
                    chosen=$name
                else
                    chosen=$(dpkg-query -W -f='${Package} ${Status} ${Provides}\n' 2>/dev/null |
                        awk -v want="$name" '/install ok installed/ {
                            for (i = 5; i <= NF; i++) { p = $i; sub(/,$/, "", p); if (p == want) { print $1; exit } } }' ||
                        true)
                fi
                [ -n "$chosen" ] && break
            done
            [ -n "$chosen" ] && queue+=("$chosen")
        done
    done
}

# Every file a root holds under /usr once its packages are removed: none should be left.
files_left() {
    [ -d "$1/usr" ] || return 0
    (cd "$1" && find usr -type f | sort)
}

# The per-user settings of a user of the root, which removing a package leaves alone.
settings_of_user() { echo "$1/home/user/.config/tessarin/settings.txt"; }
give_user_settings() {
    mkdir -p "$(dirname "$(settings_of_user "$1")")"
    printf 'Input=\r\nFieldDef=1-5\r\n' >"$(settings_of_user "$1")"
}

check_converter() {
    local usr=$1/usr
    local printed
    printed=$("$usr/bin/tessarin-convert" --version | head -n 1)
    echo "   $printed"
    [ "$printed" = "tessarin-convert (Tessarin) $version" ] || fail "--version printed '$printed'"
    # The installed converter gives the same bytes as the one built here.
    if ! cmp -s <("$usr/bin/tessarin-convert" -c -q -F examples/fields.txt examples/sample.txt) \
        <(build/tessarin-convert -c -q -F examples/fields.txt examples/sample.txt); then
        fail "the installed tessarin-convert converts differently"
    fi
    # An installed copy takes the window's settings from the per-user folder.
    local got
    got=$(XDG_CONFIG_HOME="$1/home/user/.config" "$usr/bin/tessarin-convert" --settings -q \
        examples/sample.txt | head -n 1 | od -An -c | tr -s ' ')
    [ "$got" = " 1 0 0 0 1 \r \n" ] || fail "--settings of the installed copy gave '$got'"
}

check_manual_page() {
    local file=$1/usr/share/man/man1/$2.1.gz
    local warnings name_line
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$2(1) has warnings: $warnings"
    name_line=$(MANWIDTH=200 man -l "$file" 2>/dev/null | sed -n '/^NAME/{n;p;q}' | tr -s ' ')
    echo "  $name_line"
    [[ $name_line == " $2 - convert "* ]] || fail "man -l $2.1.gz shows no NAME line"
}

echo "== the converter alone, in a throw-away root"
alone="$scratch/converter-alone"
mapfile -t converter_needs < <(needed_packages $(sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g' \
    <<<"$converter_depends"))
new_root "$alone" "${converter_needs[@]}"
give_user_settings "$alone"
dpkg_in "$alone" -i "$converter_deb" >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg -i tessarin-convert"; }
listed=$(dpkg_in "$alone" -l | grep '^ii')
echo "   dpkg -l: $(wc -l <<<"$listed") packages installed, $(grep -c libqt6 <<<"$listed" || true) of them libqt6"
grep -q libqt6 <<<"$listed" && fail "Qt is installed beside the converter alone"
grep -q '^ii  tessarin-convert ' <<<"$listed" || fail "tessarin-convert is not installed"
check_converter "$alone"
check_manual_page "$alone" tessarin-convert
# Every option of the help has an entry of its own in the page: "  -h, --help   text" gives
# -h and --help, and an entry "--fields=LIST" counts for --fields.
options=$(build/tessarin-convert --help | awk -F '  +' '/^ +-/ {
    n = split($2, names, ", ")
    for (i = 1; i <= n; i++) {
        # A long option may leave one blank before its text, whose commas part no options.
        if (names[i] !~ /^-/) break
        sub(/[[ =].*/, "", names[i]); print names[i] } }')
page_text=$(MANWIDTH=200 man -l "$alone/usr/share/man/man1/tessarin-convert.1.gz" 2>/dev/null)
for option in $options; do
    grep -qE -- "^ +(-[^ ,]+, )*$option([[ ,=]|\$)" <<<"$page_text" ||
        fail "tessarin-convert(1) has no entry for $option"
done
echo "   options of the help, each in the page: $(echo $options)"
completion="$alone/usr/share/bash-completion/completions/tessarin-convert"
registered=$(bash -c 'source "$1" && complete -p tessarin-convert' _ "$completion")
echo "   $registered"
[ "$registered" = "complete -F _tessarin_convert tessarin-convert" ] || fail "completion not registered"
dpkg_in "$alone" --purge tessarin-convert >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg --purge tessarin-convert"; }
left=$(files_left "$alone")
[ -z "$left" ] || fail "files left after purging tessarin-convert: $left"
[ -f "$(settings_of_user "$alone")" ] || fail "purging tessarin-convert took the user's settings"
echo "   purged: no file left, the user's settings kept"

echo "== the Python module, in a throw-away root"
module_root="$scratch/python"
mapfile -t python_needs < <(needed_packages $(sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g' \
    <<<"$python_depends"))
new_root "$module_root" "${python_needs[@]}"
dpkg_in "$module_root" -i "$python_deb" >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg -i python3-tessarin"; }
# The system's Python, given the root's folder of modules, reads as the module built here does.
read_sample='import sys, tessarin
print(tessarin.__file__)
print(tessarin.read_fwf(sys.argv[1], schema=sys.argv[2], encoding="latin1", units="bytes").to_csv())'
installed_read=$(cd / && PYTHONPATH="$module_root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    "$read_sample" "$root/examples/sample.txt" "$root/examples/fields.txt" 2>&1) ||
    fail "python3 -c 'import tessarin' of the installed package: $installed_read"
built_read=$(cd / && PYTHONPATH="$root/build/python" /usr/bin/python3 -c \
    "$read_sample" "$root/examples/sample.txt" "$root/examples/fields.txt" 2>&1)
grep -q "^$module_root/usr/lib/python3/dist-packages/tessarin/__init__.py\$" <<<"$installed_read" ||
    fail "the installed module was not the one imported: $(head -n 1 <<<"$installed_read")"
[ "$(tail -n +2 <<<"$installed_read")" = "$(tail -n +2 <<<"$built_read")" ] ||
    fail "the installed module reads differently"
echo "   python3 -c 'import tessarin' imports the installed module, which reads as the built one"
dpkg_in "$module_root" --purge python3-tessarin >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg --purge python3-tessarin"; }
left=$(files_left "$module_root")
[ -z "$left" ] || fail "files left after purging python3-tessarin: $left"
echo "   purged: no file left"

echo "== both, over tessarin 1.0.0.0, in a throw-away root"
# 1.0.0.0 was one package, tessarin, with both programs: its files, as it listed them.
old="$scratch/tessarin-1.0.0.0"
mkdir -p "$old/DEBIAN"
while read -r path; do
    mkdir -p "$old/$(dirname "$path")"
    echo "tessarin 1.0.0.0" >"$old/$path"
done < <(printf '%s\n%s\n' "$converter_files" "$window_files" | sed 's|/tessarin-convert/|/tessarin/|')
cat >"$old/DEBIAN/control" <<CONTROL
Package: tessarin
Version: 1.0.0.0
Architecture: $arch
Maintainer: Quillon Software <tessarin@quillon.example>
Description: convert fixed-column text files to tab- or comma-delimited text
 Both programs, as the 1.0.0.0 package held them.
CONTROL
dpkg-deb --root-owner-group -Zgzip --build "$old" "$scratch/old.deb" >/dev/null
both="$scratch/both"
mapfile -t window_needs < <(needed_packages $(sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g' \
    <<<"$window_depends, $converter_depends"))
new_root "$both" "${window_needs[@]}"
give_user_settings "$both"
dpkg_in "$both" -i "$scratch/old.deb" >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg -i tessarin 1.0.0.0"; }
# As apt does it: both new packages in one run, deconfiguring what a Breaks names. The
# converter first, so that its files are taken over from the 1.0.0.0 package (Replaces).
dpkg_in "$both" --auto-deconfigure -i "$converter_deb" "$window_deb" >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "the upgrade to tessarin-convert and tessarin"; }
for package in tessarin-convert tessarin; do
    status=$(dpkg_in "$both" -s "$package" 2>/dev/null | sed -n 's/^\(Status\|Version\): //p' | tr '\n' ' ')
    echo "   $package: $status"
    [ "$status" = "install ok installed $version " ] || fail "$package after the upgrade: $status"
done
owner=$(dpkg_in "$both" -S /usr/bin/tessarin-convert 2>/dev/null | cut -d: -f1)
[ "$owner" = "tessarin-convert" ] || fail "/usr/bin/tessarin-convert belongs to '$owner'"
if grep -qx "tessarin 1.0.0.0" "$both/usr/bin/tessarin-convert" "$both/usr/bin/tessarin" 2>/dev/null; then
    fail "a program of 1.0.0.0 is still in place"
fi
check_converter "$both"
check_manual_page "$both" tessarin
usr="$both/usr"
missing_libraries=$(ldd "$usr/bin/tessarin" | grep 'not found' || true)
[ -z "$missing_libraries" ] || fail "tessarin lacks libraries: $missing_libraries"
# The window opens and keeps running until it is stopped; it is given the root's user home.
window_status=0
HOME="$both/home/user" XDG_CONFIG_HOME="$both/home/user/.config" QT_QPA_PLATFORM=offscreen \
    timeout 3 "$usr/bin/tessarin" >/dev/null 2>&1 || window_status=$?
[ $window_status -eq 124 ] || fail "the installed window program ended with status $window_status"
echo "   the installed window runs"
desktop-file-validate "$usr/share/applications/tessarin.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain \
    "$usr/share/metainfo/example.quillon.tessarin.metainfo.xml" >/dev/null ||
    fail "metainfo: appstreamcli validate --no-net"
for size in 16 22 24 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/tessarin.png"
    file -b "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done
dpkg_in "$both" --purge tessarin tessarin-convert >"$scratch/dpkg.log" 2>&1 ||
    { sed 's/^/   /' "$scratch/dpkg.log"; fail "dpkg --purge tessarin tessarin-convert"; }
left=$(files_left "$both")
[ -z "$left" ] || fail "files left after purging both: $left"
[ -f "$(settings_of_user "$both")" ] || fail "purging the packages took the user's settings"
echo "   purged: no file left, the user's settings kept"

if [ $failures -ne 0 ]; then
    echo "== $failures package check(s) failed"
    exit 1
fi
echo "== package checks passed"
