# Client code for Wayland protocols, from their XML descriptions, by wayland-scanner:
#   wayland_client_protocols(<out-var> <directory> <xml>...)
# writes <name>-client-protocol.h and <name>-protocol.c into <directory> at build time and sets
# <out-var> to them, for the sources of a target in the calling folder.
find_package(PkgConfig REQUIRED)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner (libwayland-dev) is needed")
endif()

function(wayland_client_protocols out_var directory)
  file(MAKE_DIRECTORY ${directory})
  set(sources)
  foreach(protocol ${ARGN})
    get_filename_component(name ${protocol} NAME_WE)
    set(header ${directory}/${name}-client-protocol.h)
    set(code ${directory}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
      COMMAND ${WAYLAND_SCANNER} client-header ${protocol} ${header}
      COMMAND ${WAYLAND_SCANNER} private-code ${protocol} ${code}
      DEPENDS ${protocol} VERBATIM)
    list(APPEND sources ${header} ${code})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
