# Packages made by CPack from the install rules in Install.cmake: a .deb for Debian and its
# derivatives (cpack -G DEB), and a flat zip for Windows (the windows build's `package` target).
# Comes after Install.cmake, whose names and URLs it uses.

set(CPACK_PACKAGE_NAME nuberaponuka)
set(CPACK_PACKAGE_VENDOR "The Nuberaponuka developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop toy: a bird and a fish that float on the desktop")
# Debian wants the lines of the long description within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ヌベラーポヌカ puts a bird and a fish on the desktop, in a borderless\n"
    "window that clicks go through. Drag them with the left mouse button;\n"
    "right-click them for a menu that makes them shake, shows two joke\n"
    "messages in Japanese, or quits.\n"
    "\n"
    "It is an X11 program: it runs on X11 desktops and, through XWayland,\n"
    "on Wayland ones.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${NUBERAPONUKA_HOMEPAGE_URL}")
set(CPACK_PACKAGE_CONTACT "${NUBERAPONUKA_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32")
  # Flat: Windows' own "Extract All" already makes a folder named after the zip.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  # Not games: Debian's games section keeps its programs in /usr/games.
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the libraries the binary really links, as dpkg-shlibdeps reads them, and
  # the ones it loads later, which it cannot see: at its first menu or box fontconfig, FreeType
  # and pixman (forms/drawn/Libraries.h); libwayland-client when the native Wayland realization
  # starts (forms/wayland/Client.h), libxkbcommon for its menu's keys (forms/wayland/Keyboard.cpp);
  # libX11, libX11-xcb and libxcb when the X11 realization starts (forms/x11/server/XLibraries.h),
  # libXrandr, which brings libXext, at its first use (forms/x11/server/RandrLibrary.cpp).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libfontconfig1, libfreetype6, libpixman-1-0, libwayland-client0, libxkbcommon0, libx11-6, libx11-xcb1, libxcb1, libxrandr2")
  # The menu and the messages are in Japanese; without a Japanese font they show as boxes.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-ipafont-gothic)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
