#!/usr/bin/env bash
# Checks what Windows executables ask of the loader, from their headers and
# import tables (objdump of the MinGW-w64 toolchain):
# - every imported DLL is one of a short list of system DLLs that Windows
#   always takes from its own folder (KnownDLLs), so a DLL of the same name
#   placed beside an elevated program is never loaded in its place;
# - the image can be placed at a random address (DYNAMIC_BASE, with its
#   relocations kept) and its data is not executable (NX_COMPAT); a 64-bit
#   image also takes a 64-bit random address (HIGH_ENTROPY_VA).
#   scripts/check-windows-executables.sh <file.exe>...
# Prints one line per file; exit code 1 when any file fails.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <file.exe>..." >&2; exit 2; }
objdump=x86_64-w64-mingw32-objdump  # reads 32-bit images too
command -v "$objdump" >/dev/null || { echo "$0: $objdump is missing (binutils-mingw-w64)" >&2; exit 2; }

# Only KnownDLLs may join this list.
allowed=" advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll setupapi.dll shell32.dll user32.dll "

failed=0
for file in "$@"; do
  if ! headers=$("$objdump" -p "$file" 2>&1); then
    echo "FAIL $file: not readable as a Windows executable"; failed=1; continue
  fi
  problems=()
  case $headers in
    *"(PE32+)"*) arch=x64 required="DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA" ;;
    *"(PE32)"*) arch=x86 required="DYNAMIC_BASE NX_COMPAT" ;;
    *) echo "FAIL $file: neither PE32 nor PE32+"; failed=1; continue ;;
  esac

  mapfile -t dlls < <(sed -n 's/^\tDLL Name: //p' <<<"$headers")
  for dll in "${dlls[@]}"; do
    lower=${dll,,}
    [[ $allowed == *" $lower "* ]] || problems+=("imports $dll, which is no system DLL of the list")
  done
  [ ${#dlls[@]} -gt 0 ] || problems+=("no import table found")

  # The flag names objdump prints under DllCharacteristics, one per line.
  flags=$(awk '/^DllCharacteristics/ { inside = 1; next } inside && /^\t\t/ { print $1; next } { inside = 0 }' \
    <<<"$headers" | tr '\n' ' ')
  for flag in $required; do
    [[ " $flags" == *" $flag "* ]] || problems+=("lacks $flag")
  done
  # Without relocations the loader cannot move the image, DYNAMIC_BASE or not.
  if grep -q '^\s*relocations stripped' <<<"$headers"; then problems+=("has its relocations stripped"); fi

  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $file ($arch): imports ${dlls[*]}; $flags"
  else
    echo "FAIL $file ($arch):"
    printf '     %s\n' "${problems[@]}"
    failed=1
  fi
done
exit $failed
