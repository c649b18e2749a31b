#!/usr/bin/env bash
# Builds the .deb from the build and checks it without touching the machine's own install, so it
# says the same wherever the package is installed or not: its control fields, that Depends names
# exactly the packages of the libraries the binary links or loads, lintian, that it holds files
# under /usr only and no maintainer scripts, that apt would install it here with nothing else
# (simulated, against the machine's package database as if it were not installed), and that dpkg
# installs it into a throwaway root, the program from there starts and shows its window, and
# dpkg removes it again without a trace.
# Usage: check_deb.sh BUILD_DIR VERSION APP_ID LAUNCH_CHECK
set -euo pipefail

build_dir=$1 version=$2 app_id=$3 launch_check=$4
package=nuberaponuka

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
debs=("$work/out/${package}_"*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack made no single ${package}_*.deb" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $(basename "$deb")"
# dpkg-shlibdeps warns about libraries linked without need; those are worth reading.
grep -i 'warning' "$work/cpack.log" >&2 || true

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[[ ,$(field Recommends | tr -d ' '), == *,fonts-ipafont-gothic,* ]] || fail "Recommends lacks fonts-ipafont-gothic"

# Debian's own checks: policy, the description's form, the documentation files, the manual page.
lintian --allow-root --fail-on error,warning "$deb" >&2 || fail "lintian"

outside_usr=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside_usr" ] || fail "files outside /usr: $outside_usr"
# Scripts would run as root on every machine that installs it; it has nothing for them to do.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' |
  grep -v -x -e '' -e control -e md5sums || true)
[ -z "$control_files" ] || fail "control files beyond control and md5sums: $control_files"

# Would apt install it here, with what is installed, and nothing else? Asked of a copy of the
# machine's package database without this package, so an install of it (by a person, or by a run
# that was cut short) changes nothing; a simulation locks and changes nothing either.
awk -v RS= -v ORS='\n\n' -v stanza="^Package: $package\n" '$0 !~ stanza' /var/lib/dpkg/status \
  >"$work/status"
if apt-get install --simulate -q --no-install-recommends -o Dir::State::status="$work/status" \
  "$deb" >"$work/simulate.log" 2>&1; then
  planned=$(sed -n 's/^\(Inst\|Remv\) \([^ ]*\).*/\1 \2/p' "$work/simulate.log")
  [ "$planned" = "Inst $package" ] ||
    { cat "$work/simulate.log" >&2; fail "apt would not install $package alone: $planned"; }
else
  cat "$work/simulate.log" >&2
  fail "apt-get install --simulate: the dependencies cannot be met here"
fi

# dpkg installs it into a throwaway root with a database of its own (empty, so the dependencies,
# checked above, are not asked again).
root=$work/root admin=$work/admin
mkdir -p "$root" "$admin/updates" "$admin/info" "$admin/triggers"
: >"$admin/status"
throwaway_dpkg() { dpkg --instdir="$root" --admindir="$admin" --force-not-root "$@"; }
throwaway_dpkg --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; echo "FAIL: dpkg --install into a throwaway root" >&2; exit 1; }
binary=$root/usr/bin/$package
desktop=$root/usr/share/applications/$app_id.desktop
[ -x "$binary" ] || { echo "FAIL: no usr/bin/$package in the package" >&2; exit 1; }
[ -f "$desktop" ] || { echo "FAIL: no desktop entry $app_id.desktop in the package" >&2; exit 1; }

# The package that owns a library, as the loader finds it for this binary. The dpkg database
# may name the file by its /lib or its /usr/lib path (merged /usr), so both are asked.
owner_of() {
  local path=$1 candidate
  for candidate in "$path" "${path#/usr}" "/usr$path" "$(readlink -f "$path")"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | sed 's/[:,].*//' && return
  done
  echo "?$path"
}
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
# Libraries it opens itself later, with dlopen, are named in it by their sonames: each a string
# that ends with one. strings may take the bytes before it for text ("0Clibxkbcommon.so.0").
loaded=$(comm -23 <(strings -n 6 "$binary" | grep -oE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u) \
                  <(sort -u <<<"$needed"))
[ -n "$loaded" ] || fail "the binary names no library it loads itself: are the font libraries linked again?"
expected=$({
  for library in $needed; do
    path=$(ldd "$binary" | awk -v lib="$library" '$1 == lib && $2 == "=>" {print $3}')
    if [ -n "$path" ]; then owner_of "$path"; else echo "?$library"; fi
  done
  for library in $loaded; do
    path=$(/sbin/ldconfig -p | awk -v lib="$library" '$1 == lib && $NF ~ /^\// {print $NF; exit}')
    if [ -n "$path" ]; then owner_of "$path"; else echo "?$library"; fi
  done
} | sort -u)
depends=$(field Depends | tr ',|' '\n' | sed 's/(.*)//; s/:any//; s/^ *//; s/ *$//' | grep -v '^$' | sort -u)
if [ "$expected" != "$depends" ]; then
  fail "Depends does not name exactly the packages of the linked and loaded libraries"
  echo "  NEEDED: $(tr '\n' ' ' <<<"$needed")" >&2
  echo "  loaded: $(tr '\n' ' ' <<<"$loaded")" >&2
  diff <(echo "$expected") <(echo "$depends") | sed -n 's/^</  only linked or loaded:/p; s/^>/  only in Depends:/p' >&2
fi

# The window's title and class are what the desktop entry promises.
name=$(sed -n 's/^Name=//p' "$desktop" | head -n 1)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop" | head -n 1)
"$launch_check" "$binary" "$name" "$wm_class" ||
  fail "the program installed in the throwaway root did not start and close"

throwaway_dpkg --purge "$package" >>"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --purge from the throwaway root"; }
left=$(find "$root" -mindepth 1 -not -type d)
[ -z "$left" ] || fail "dpkg --purge left files behind: $left"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s). Control fields:" >&2
  dpkg-deb -f "$deb" >&2
  exit 1
fi
echo "the package is good"
