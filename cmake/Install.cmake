# What `cmake --install` puts where. On Linux: the program, its desktop entry, its hicolor icons,
# its AppStream metainfo, its manual page and the changelog and copyright, laid out for a prefix
# such as /usr. On Windows: the program and the README, flat, as they go into the zip.

set(NUBERAPONUKA_BINARY_NAME nuberaponuka)
set(NUBERAPONUKA_DISPLAY_NAME "ヌベラーポヌカ")
# The desktop entry and the metainfo are named by this id; AppStream wants it reverse-DNS.
set(NUBERAPONUKA_APP_ID io.github.nuberaponuka.Nuberaponuka)
# The name the icon is installed under and the desktop entry refers to.
set(NUBERAPONUKA_ICON_NAME nuberaponuka)
# The class part of the window's WM_CLASS, which desktops match the desktop entry by.
set(NUBERAPONUKA_WM_CLASS Nuberaponuka)
# The program names its windows by the entry's id to a Wayland desktop (app_id), which finds the
# entry's icon and name by it.
target_compile_definitions(nuberaponuka PRIVATE
  NUBERAPONUKA_DESKTOP_ENTRY_ID="${NUBERAPONUKA_APP_ID}")
set(NUBERAPONUKA_RELEASE_DATE 2026-12-18)
set(NUBERAPONUKA_MAINTAINER "The Nuberaponuka developers <nuberaponuka@users.noreply.github.com>"
    CACHE STRING "Who answers for the packages: 'Name <address>'")
set(NUBERAPONUKA_ICON_SIZES 16 32 48 64 128 256)

set(NUBERAPONUKA_ICON_DIR "${PROJECT_SOURCE_DIR}/resources/icons"
    CACHE PATH "Folder holding nuberaponuka-<size>.png for each desktop icon size")
set(NUBERAPONUKA_HOMEPAGE_URL "https://github.com/nuberaponuka/nuberaponuka"
    CACHE STRING "The project's home page, as the metainfo names it")
set(NUBERAPONUKA_SCREENSHOT_BASE_URL
    "https://raw.githubusercontent.com/nuberaponuka/nuberaponuka/main/"
    CACHE STRING "Where the repository's files are served from; the screenshot is docs/screenshot.png below it")

if(WIN32)
  install(TARGETS nuberaponuka RUNTIME DESTINATION .)

  # Notepad before Windows 10 shows neither LF-only lines nor UTF-8 without a byte order mark.
  file(READ "${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in" readme_template)
  string(ASCII 239 187 191 utf8_bom)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/README.txt"
       CONTENT "${utf8_bom}${readme_template}" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/README.txt" DESTINATION .)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS nuberaponuka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/nuberaponuka.desktop.in"
               "${PROJECT_BINARY_DIR}/packaging/${NUBERAPONUKA_APP_ID}.desktop" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/${NUBERAPONUKA_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/nuberaponuka.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/packaging/${NUBERAPONUKA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/${NUBERAPONUKA_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# OPTIONAL: the install looks for the icons when it runs, so icons drawn after configuring still
# go in; the packaging tests insist that every size is there.
set(missing_icons "")
foreach(size IN LISTS NUBERAPONUKA_ICON_SIZES)
  set(icon "${NUBERAPONUKA_ICON_DIR}/nuberaponuka-${size}.png")
  if(NOT EXISTS "${icon}")
    list(APPEND missing_icons "${icon}")
  endif()
  install(FILES "${icon}" OPTIONAL
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${NUBERAPONUKA_ICON_NAME}.png)
endforeach()
if(missing_icons)
  list(JOIN missing_icons "\n  " missing_list)
  message(WARNING "These desktop icons are missing and will not be installed:\n  ${missing_list}")
endif()

# The manual page and the documentation Debian wants with every package: the changelog and the
# copyright, which is the project's LICENSE. Compressed without a timestamp, so that a rebuild
# makes the same files.
set(docs "${PROJECT_BINARY_DIR}/packaging")
execute_process(COMMAND date -u -R -d "${NUBERAPONUKA_RELEASE_DATE}"
                OUTPUT_VARIABLE NUBERAPONUKA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${docs}/changelog" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/nuberaponuka.1.in" "${docs}/nuberaponuka.1"
               @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT "${docs}/changelog.gz" "${docs}/nuberaponuka.1.gz"
                   COMMAND ${GZIP_PROGRAM} -9 -n -k -f "${docs}/changelog" "${docs}/nuberaponuka.1"
                   DEPENDS "${docs}/changelog" "${docs}/nuberaponuka.1" VERBATIM)
add_custom_target(nuberaponuka_docs ALL DEPENDS "${docs}/changelog.gz" "${docs}/nuberaponuka.1.gz")
install(FILES "${docs}/nuberaponuka.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${docs}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(license "${PROJECT_SOURCE_DIR}/LICENSE")
if(EXISTS "${license}")
  configure_file("${license}" "${docs}/copyright" COPYONLY)
  install(FILES "${docs}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(WARNING "${license} is missing: the packages will have no copyright file")
endif()
