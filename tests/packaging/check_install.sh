#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the desktop entry and the
# metainfo pass their validators and agree with each other and with the installed files, and each
# hicolor icon is a PNG of its folder's size.
# Usage: check_install.sh BUILD_DIR APP_ID ICON_NAME ICON_SIZE...
set -euo pipefail

build_dir=$1 app_id=$2 icon_name=$3
shift 3
icon_sizes=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
for file in "$desktop" "$metainfo"; do
  [ -f "$file" ] || { echo "FAIL: not installed: ${file#"$prefix"/}" >&2; exit 1; }
done

# desktop-file-validate exits 0 on hints; a hint here (no main category, say) is still a fault.
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate"
[ -z "$validation" ] || { echo "$validation" >&2; fail "desktop-file-validate has remarks"; }

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also finds the desktop entry the metainfo's launchable names.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

# The first value of KEY in the desktop entry's main group.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$desktop" | head -n 1
}
exec_program=$(desktop_value Exec)
exec_program=${exec_program%% *}
[ -x "$prefix/bin/$exec_program" ] || fail "Exec=$exec_program is not an installed program"
[ "$(desktop_value Icon)" = "$icon_name" ] || fail "Icon= is not $icon_name"

# width and height in the IHDR chunk, which follows the 8-byte signature and the chunk header
png_size() {
  local signature chunk
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  chunk=$(od -An -c -j12 -N4 "$1" | tr -d ' \n')
  if [ "$signature" != 89504e470d0a1a0a ] || [ "$chunk" != IHDR ]; then
    echo "not a PNG"
    return
  fi
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))x$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))"
}
for size in "${icon_sizes[@]}"; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
  if [ ! -f "$icon" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  actual=$(png_size "$icon")
  [ "$actual" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s); installed files:" >&2
  (cd "$prefix" && find . -type f | sort) >&2
  exit 1
fi
echo "installed layout, desktop entry, metainfo and ${#icon_sizes[@]} icons are good"
