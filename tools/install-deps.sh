#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, where they are missing.
# Usage: tools/install-deps.sh [run|test]   (run: what building and starting needs; test: all)
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  libx11-dev libx11-xcb-dev libxext-dev libxrandr-dev libfontconfig-dev libfreetype-dev
  libpixman-1-dev libwayland-dev wayland-protocols plasma-wayland-protocols libxkbcommon-dev
  fonts-ipafont-gothic
)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev libxtst-dev libxres-dev libxdamage-dev gnuplot-nox zlib1g-dev xvfb openbox x11-utils x11-apps xdotool imagemagick
  twm awesome fvwm xfwm4 picom
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils fonts-dejavu-core
  picom xfwm4
  g++-mingw-w64-i686 wine wine32:i386
  xtrace
  clang libclang-rt-14-dev
  fonts-dejavu-core dbus-daemon
  # A dark theme whose name does not say so (BlackMATE) and light ones, for the look tests
  mate-themes
  desktop-file-utils appstream lintian dpkg-dev file binutils zip unzip
  # The desktops suite: window managers, compositors, their XWayland, screenshots, input
  twm awesome fvwm xfwm4 mutter gnome-shell kwin-wayland sway weston grim picom xwayland
  dbus-daemon x11-xserver-utils libwayland-dev plasma-wayland-protocols libdbus-1-dev
  # xfwm4 reads its settings from xfconfd, which the test's own session bus starts; never
  # dbus-x11: the suites give every process its bus, and nothing may launch one by itself
  xfconf
)

case "${1:-test}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# 32-bit Wine needs the i386 architecture.
if printf '%s\n' "${wanted[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_if_needed dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "Installing: ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
