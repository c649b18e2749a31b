#!/usr/bin/env bash
# Makes the Windows zip from the windows build, when that build has its executable, and checks
# it: exactly the program and the README, flat; the program a 32-bit GUI executable that needs no
# DLL from the cross toolchain which the zip does not carry; the README readable by old Notepads.
# Usage: check_windows_zip.sh WINDOWS_BUILD_DIR VERSION
# Exits 77 (skipped) when there is no windows build with an executable.
set -euo pipefail

build_dir=$1 version=$2
zip_name=nuberaponuka-$version-win32.zip

if [ ! -f "$build_dir/CPackConfig.cmake" ] || [ ! -f "$build_dir/app/nuberaponuka.exe" ]; then
  echo "no windows build with nuberaponuka.exe in $build_dir: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
zip=$work/out/$zip_name
[ -f "$zip" ] || { cat "$work/cpack.log" >&2; echo "FAIL: cpack made no $zip_name" >&2; exit 1; }

entries=$(unzip -Z1 "$zip" | sort)
[ "$entries" = $'README.txt\nnuberaponuka.exe' ] ||
  fail "the zip holds $(tr '\n' ' ' <<<"$entries"), not just README.txt and nuberaponuka.exe"
unzip -q "$zip" -d "$work/unpacked"
exe=$work/unpacked/nuberaponuka.exe
readme=$work/unpacked/README.txt
if [ ! -f "$exe" ] || [ ! -f "$readme" ]; then
  echo "FAIL: unzip" >&2
  exit 1
fi

headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || fail "nuberaponuka.exe is not a 32-bit x86 executable"
# A console subsystem would open a console window beside the toy.
grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers" || fail "nuberaponuka.exe is not a GUI executable"

# A DLL that comes with the cross toolchain (the C++ runtime, say) is on no user's machine.
toolchain_dirs=(/usr/i686-w64-mingw32 /usr/lib/gcc/i686-w64-mingw32)
while read -r dll; do
  [ -z "$(find "$work/unpacked" -maxdepth 1 -iname "$dll")" ] || continue
  supplied=$(find "${toolchain_dirs[@]}" -iname "$dll" 2>/dev/null | head -n 1)
  [ -z "$supplied" ] || fail "nuberaponuka.exe needs $dll, which the zip lacks (from $supplied)"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# Notepad before Windows 10 wants CRLF lines, and a byte order mark to read UTF-8.
[ "$(od -An -tx1 -N3 "$readme" | tr -d ' \n')" = efbbbf ] || fail "README.txt has no UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "README.txt is not UTF-8"
[ "$(tr -cd '\n' <"$readme" | wc -c)" -eq "$(grep -c $'\r$' "$readme")" ] || fail "README.txt has lines without CRLF"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "$zip_name is good"
