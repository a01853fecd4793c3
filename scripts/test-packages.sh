#!/usr/bin/env bash
# The packages, checked as their users' tools open them:
# - the Debian package of the native build: lintian reports no error and no
#   warning; installed with dpkg into a throwaway root, its program runs, its
#   manual page, completion, copyright file and changelog are in place; it
#   is removed again;
# - the RPM of the same files: its metadata and file list (rpm -qip, -qlp),
#   and its program runs;
# - the zip of the Windows release builds: its files, SHA256SUMS against
#   them, its README for Windows users, the imports and loader flags of
#   the executables it ships, and its x64 tool run under Wine.
# No shipped executable may carry debug sections (objdump -h).
#   scripts/test-packages.sh <build-root>
# Needs <build-root>/native configured (scripts/test.sh) and the Windows
# release trees <build-root>/win32 and <build-root>/win64 built, and
# the Wine prefix <build-root>/wineprefix (scripts/test-windows.sh). The
# packages stay in <build-root>/packages.
# Nothing is installed on this machine itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
root=$(cd "$1" && pwd)
# shellcheck source=scripts/stage-times.sh
. "$top/scripts/stage-times.sh"
native=$root/native
packages=$root/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packages: $*" >&2; exit 1; }
ok() { echo "ok   $*"; }
# Debug sections of an executable (ELF or PE), one name per line; none once stripped.
debug_sections() {
  local objdump=objdump
  [ "$(head -c 2 "$1")" != MZ ] || objdump=x86_64-w64-mingw32-objdump  # reads 32- and 64-bit images
  "$objdump" -h "$1" | awk '$2 ~ /^\.(z?debug|stab)/ { print $2 }'
}
shipped_without_debug() {  # what the file is to the reader, the file
  local found
  found=$(debug_sections "$2" | tr '\n' ' ')
  [ -z "$found" ] || fail "$1 carries debug sections: $found"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $native/CMakeCache.txt"
stage "packages of version $version"

# --- the manual page, as written
warnings=$(LC_ALL=C.UTF-8 groff -z -wall -man "$top/docs/qxbridge.8" 2>&1)
[ -z "$warnings" ] || fail "docs/qxbridge.8 has warnings: $warnings"
ok "manual page formats without warnings"

# The check of debug sections must be able to fail: a program compiled with
# -g has them.
printf 'int main() { return 0; }\n' >"$work/with-debug.cpp"
x86_64-w64-mingw32-g++ -g -o "$work/with-debug.exe" "$work/with-debug.cpp"
[ -n "$(debug_sections "$work/with-debug.exe")" ] || fail "no debug sections found in a program compiled with -g"

# --- the changelog, as written: its newest entry is this version
changelog=$top/packaging/changelog
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" == "$version" ] ||
  fail "packaging/changelog's newest entry is $(dpkg-parsechangelog -l "$changelog" -S Version), the project is $version"
ok "packaging/changelog starts with $version"

# --- the Debian package
cmake --build "$native" --target qxbridge qxbridge_package_files -j "$(nproc)" >/dev/null
(cd "$native" && cpack -G DEB -B "$packages" >"$work/cpack-deb.log") || { cat "$work/cpack-deb.log" >&2; fail "cpack DEB"; }
deb=$packages/qxbridge_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "$deb was not made"
[ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" == "qxbridge $version" ] || fail "package fields"
dpkg-deb -f "$deb" Depends | grep -q libstdc++ || fail "the package declares no dependency on the C++ library"
# The extended description is packaging/description.txt word for word (CPack
# would turn an apostrophe into an XML entity, say).
dpkg-deb -f "$deb" Description | tail -n +2 | sed 's/^ //; s/^\.$//' | cmp -s - "$top/packaging/description.txt" ||
  fail "the package's extended description is not packaging/description.txt: $(dpkg-deb -f "$deb" Description)"
grep -q 'need root' "$top/packaging/description.txt" || fail "the description does not say that the tool needs root"
ok "$(basename "$deb")"
# lintian's verdict: no error, no warning (information and pedantic notes may stay).
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian: errors or warnings"; }
ok "lintian: no error, no warning"

# A root of its own: dpkg keeps its database there, and the machine's own
# packages (the libraries the tool runs on) are not in it.
dest=$work/root
mkdir -p "$dest/var/lib/dpkg/info" "$dest/var/lib/dpkg/updates"
touch "$dest/var/lib/dpkg/status" "$dest/var/lib/dpkg/available"
dpkg --root="$dest" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
tool=$dest/usr/bin/qxbridge
[ -x "$tool" ] || fail "dpkg -i installed no usr/bin/qxbridge"
[ "$("$tool" --version)" == "qxbridge $version" ] || fail "installed --version says: $("$tool" --version)"
ok "installed qxbridge --version"
"$tool" --simulate list >"$work/list" || fail "installed qxbridge --simulate list failed"
grep -q '^0 ' "$work/list" || fail "installed qxbridge --simulate list listed nothing"
ok "installed qxbridge --simulate list"
shipped_without_debug "the Debian package's qxbridge" "$tool"
ok "the Debian package's qxbridge has no debug sections"
doc=$dest/usr/share/doc/qxbridge
cmp -s "$doc/copyright" "$top/packaging/copyright" || fail "the installed copyright file is not packaging/copyright"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
zcat "$doc/changelog.gz" | cmp -s - "$changelog" || fail "the installed changelog is not packaging/changelog"
ok "installed copyright file and changelog"

page=$dest/usr/share/man/man8/qxbridge.8.gz
[ -f "$page" ] || fail "no manual page installed"
[ "$(man -M "$dest/usr/share/man" -w qxbridge)" == "$page" ] || fail "man does not find the installed page by name"
warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -z -wall -man 2>&1)
[ -z "$warnings" ] || fail "installed manual page has warnings: $warnings"
ok "installed manual page"
# The manual page sends its reader to the tool's full description.
reference=$dest/usr/share/doc/qxbridge/cli.md
[ -f "$reference" ] || fail "no $reference installed"
zcat "$page" | grep -q '/usr/share/doc/qxbridge/cli.md' || fail "the manual page does not name $reference"
ok "installed docs/cli.md where the manual page points"

# The completion offers what the program's help lists, and the features.
completion=$dest/usr/share/bash-completion/completions/qxbridge
[ -f "$completion" ] || fail "no bash completion installed"
complete_line() {  # the command line up to the cursor; prints the offered words
  bash -c '
    source "$1"
    COMP_LINE=$2 COMP_POINT=${#2}
    read -ra COMP_WORDS <<<"$(sed "s/=/ = /g" <<<"$2")"
    [[ $2 == *[\ =] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _qxbridge
    echo "${COMPREPLY[*]}"' _ "$completion" "$1"
}
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | tr '\n' ' ')
[ -n "$commands" ] || fail "no commands in qxbridge --help"
# `help [COMMAND]` is told of below the list (it is --help), and completed too.
[ "$(complete_line "qxbridge ")" == "${commands}help" ] || fail "completion of commands: $(complete_line "qxbridge ")"
[ "$(complete_line "qxbridge set u")" == "u1u2= uasp=" ] || fail "completion of features: $(complete_line "qxbridge set u")"
[ "$(complete_line "qxbridge get u")" == "u1u2 uasp" ] || fail "completion of features to get: $(complete_line "qxbridge get u")"
[ "$(complete_line "qxbridge set uasp=")" == "on off" ] || fail "completion of values: $(complete_line "qxbridge set uasp=")"
[ "$(complete_line "qxbridge set --dr")" == "--dry-run" ] || fail "completion of options: $(complete_line "qxbridge set --dr")"
ok "installed bash completion ($commands)"

dpkg --root="$dest" --force-not-root -r qxbridge >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
[ ! -e "$tool" ] && [ ! -e "$page" ] && [ ! -e "$completion" ] && [ ! -e "$reference" ] || fail "dpkg -r left files behind"
ok "removed"

# --- the RPM of the same files
(cd "$native" && cpack -G RPM -B "$packages" >"$work/cpack-rpm.log" 2>&1) || { cat "$work/cpack-rpm.log" >&2; fail "cpack RPM"; }
rpm=$packages/qxbridge-$version-1.$(uname -m).rpm
[ -f "$rpm" ] || fail "$rpm was not made"
info=$(rpm -qip "$rpm" 2>"$work/rpm.log") || { cat "$work/rpm.log" >&2; fail "rpm -qip"; }
field() { sed -n "s/^$1 *: //p" <<<"$info"; }
[ "$(field Name) $(field Version) $(field Release) $(field Architecture)" == "qxbridge $version 1 $(uname -m)" ] ||
  fail "RPM name, version, release, architecture: $(field Name) $(field Version) $(field Release) $(field Architecture)"
[ "$(field Summary)" == "$(dpkg-deb -f "$deb" Description | head -1)" ] || fail "RPM summary: $(field Summary)"
[ -n "$(field License)" ] && [ -n "$(field Vendor)" ] || fail "RPM without licence or vendor"
grep -q 'need root' <<<"$info" || fail "the RPM's description does not say that the tool needs root"
files=$(rpm -qlp "$rpm" | tr '\n' ' ')
expected="/usr/bin/qxbridge /usr/share/bash-completion/completions/qxbridge /usr/share/doc/qxbridge \
/usr/share/doc/qxbridge/changelog.gz /usr/share/doc/qxbridge/cli.md /usr/share/doc/qxbridge/copyright \
/usr/share/man/man8/qxbridge.8.gz "
[ "$files" == "$expected" ] || fail "the RPM holds: $files"
rpm -qp --requires "$rpm" | grep -q '^libstdc++' || fail "the RPM declares no dependency on the C++ library"
mkdir "$work/rpm-root"
rpm2cpio "$rpm" | (cd "$work/rpm-root" && cpio -idm --quiet) || fail "rpm2cpio"
[ "$("$work/rpm-root/usr/bin/qxbridge" --version)" == "qxbridge $version" ] || fail "the RPM's qxbridge --version"
shipped_without_debug "the RPM's qxbridge" "$work/rpm-root/usr/bin/qxbridge"
ok "$(basename "$rpm"): fields, $(wc -w <<<"$files") paths, the program runs, no debug sections"

# --- the zip of the Windows release builds, both architectures
for tree in win32 win64; do
  [ -f "$root/$tree/CMakeCache.txt" ] || fail "$root/$tree is missing; run scripts/test-windows.sh first"
done
cmake "$root/win32" -DQX_OTHER_WINDOWS_BUILD="$root/win64" >/dev/null
(cd "$root/win32" && cpack -G ZIP -B "$packages" >"$work/cpack-zip.log") || { cat "$work/cpack-zip.log" >&2; fail "cpack ZIP"; }
zip=$packages/qxbridge-$version-windows.zip
[ -f "$zip" ] || fail "$zip was not made"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
folder=qxbridge-$version-windows
expected="$folder/COPYRIGHT.txt $folder/README.txt $folder/SHA256SUMS $folder/x64/qxbridge.exe $folder/x64/qxpatch.exe \
$folder/x86/qxbridge.exe $folder/x86/qxpatch.exe "
[ "$listing" == "$expected" ] || fail "zip holds: $listing"
unzip -q "$zip" -d "$work/zip"
unpacked=$work/zip/$folder
(cd "$unpacked" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match the zip's files"
[ "$(cut -d' ' -f3- "$unpacked/SHA256SUMS" | tr '\n' ' ')" == "$(cd "$unpacked" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')" ] ||
  fail "SHA256SUMS does not list every file of the zip"
ok "SHA256SUMS matches every file of the zip"
grep -q $'\r$' "$unpacked/README.txt" && grep -q "qxbridge $version for Windows" "$unpacked/README.txt" &&
  grep -qi 'administrator' "$unpacked/README.txt" || fail "README.txt is not the Windows README of $version"
tr -d '\r' <"$unpacked/COPYRIGHT.txt" | cmp -s - "$top/packaging/copyright" || fail "COPYRIGHT.txt is not packaging/copyright"
ok "README.txt for Windows and COPYRIGHT.txt"
shipped=()
for arch in x86:pei-i386 x64:pei-x86-64; do
  for exe in qxpatch qxbridge; do
    file=$unpacked/${arch%%:*}/$exe.exe
    format=$(x86_64-w64-mingw32-objdump -f "$file" | sed -n 's/.*file format //p')
    [ "$format" == "${arch#*:}" ] || fail "${arch%%:*}/$exe.exe is $format"
    shipped_without_debug "${arch%%:*}/$exe.exe" "$file"
    shipped+=("$file")
  done
done
"$top/scripts/check-windows-executables.sh" "${shipped[@]}" | sed "s|$work/zip/||" || fail "the shipped executables' imports or loader flags"
ok "$(basename "$zip"): qxpatch.exe and qxbridge.exe for x86 and x64, no debug sections"
# The shipped x64 tool, stripped, still runs: under Wine, in the tests' prefix.
wine_tool() {
  WINEPREFIX=$root/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    timeout 300 wine "$unpacked/x64/qxbridge.exe" "$@" </dev/null 2>>"$work/wine.log" | tr -d '\r'
}
trap 'WINEPREFIX=$root/wineprefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
[ "$(wine_tool --version)" == "qxbridge $version" ] || { cat "$work/wine.log" >&2; fail "the shipped x64/qxbridge.exe --version under Wine"; }
wine_tool --simulate list | grep -q '^0 ' || { cat "$work/wine.log" >&2; fail "the shipped x64/qxbridge.exe --simulate list under Wine"; }
ok "the shipped x64/qxbridge.exe runs under Wine"

echo "== sizes in bytes"
for file in "$deb" "$rpm" "$zip" "$work/rpm-root/usr/bin/qxbridge" "${shipped[@]}"; do
  printf '%10d  %s\n' "$(stat -c %s "$file")" "${file#"$work/"}"
done
