#!/usr/bin/env bash
# The packages: the Debian package of the native build, installed with dpkg
# into a throwaway root, its program run, its manual page and bash completion
# checked, and removed again; and the zip of the Windows executables.
#   scripts/test-packages.sh <build-root>
# Needs <build-root>/native configured (scripts/test.sh) and the Windows trees
# <build-root>/win64 and <build-root>/win32 built (scripts/test-windows.sh).
# The packages stay in <build-root>/packages. Nothing is installed on this
# machine itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build-root>" >&2; exit 2; }
root=$(cd "$1" && pwd)
native=$root/native
packages=$root/packages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packages: $*" >&2; exit 1; }
ok() { echo "ok   $*"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $native/CMakeCache.txt"
echo "== packages of version $version"

# --- the manual page, as written
warnings=$(LC_ALL=C.UTF-8 groff -z -wall -man "$top/docs/qxbridge.8" 2>&1)
[ -z "$warnings" ] || fail "docs/qxbridge.8 has warnings: $warnings"
ok "manual page formats without warnings"

# --- the Debian package
cmake --build "$native" --target qxbridge qxbridge_manual -j "$(nproc)" >/dev/null
(cd "$native" && cpack -G DEB -B "$packages" >"$work/cpack-deb.log") || { cat "$work/cpack-deb.log" >&2; fail "cpack DEB"; }
deb=$packages/qxbridge_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "$deb was not made"
[ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" == "qxbridge $version" ] || fail "package fields"
dpkg-deb -f "$deb" Depends | grep -q libstdc++ || fail "the package declares no dependency on the C++ library"
ok "$(basename "$deb")"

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
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | tr '\n' ' ')
[ -n "$commands" ] || fail "no commands in qxbridge --help"
[ "$(complete_line "qxbridge ")" == "${commands% }" ] || fail "completion of commands: $(complete_line "qxbridge ")"
[ "$(complete_line "qxbridge set u")" == "u1u2= uasp=" ] || fail "completion of features: $(complete_line "qxbridge set u")"
[ "$(complete_line "qxbridge set uasp=")" == "on off" ] || fail "completion of values: $(complete_line "qxbridge set uasp=")"
[ "$(complete_line "qxbridge set --dr")" == "--dry-run" ] || fail "completion of options: $(complete_line "qxbridge set --dr")"
ok "installed bash completion ($commands)"

dpkg --root="$dest" --force-not-root -r qxbridge >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
[ ! -e "$tool" ] && [ ! -e "$page" ] && [ ! -e "$completion" ] && [ ! -e "$reference" ] || fail "dpkg -r left files behind"
ok "removed"

# --- the zip of the Windows executables, both architectures
for tree in win32 win64; do
  [ -f "$root/$tree/CMakeCache.txt" ] || fail "$root/$tree is missing; run scripts/test-windows.sh first"
done
cmake "$root/win32" -DQX_OTHER_WINDOWS_BUILD="$root/win64" >/dev/null
(cd "$root/win32" && cpack -G ZIP -B "$packages" >"$work/cpack-zip.log") || { cat "$work/cpack-zip.log" >&2; fail "cpack ZIP"; }
zip=$packages/qxbridge-$version-windows.zip
[ -f "$zip" ] || fail "$zip was not made"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
folder=qxbridge-$version-windows
expected="$folder/README.md $folder/x64/qxbridge.exe $folder/x64/qxpatch.exe $folder/x86/qxbridge.exe $folder/x86/qxpatch.exe "
[ "$listing" == "$expected" ] || fail "zip holds: $listing"
unzip -q "$zip" -d "$work/zip"
for arch in x86:pei-i386 x64:pei-x86-64; do
  for exe in qxpatch qxbridge; do
    format=$(x86_64-w64-mingw32-objdump -f "$work/zip/$folder/${arch%%:*}/$exe.exe" | sed -n 's/.*file format //p')
    [ "$format" == "${arch#*:}" ] || fail "${arch%%:*}/$exe.exe is $format"
  done
done
ok "$(basename "$zip"): qxpatch.exe and qxbridge.exe for x86 and x64, README.md"
