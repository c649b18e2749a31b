# The one place for the executables' exploit hardening, on both systems.
#   Linux: position-independent executable, full RELRO (GOT read-only after start-up, every
#   symbol bound at start), stack protector, stack-clash probes, CET branch markers on x86,
#   fortified libc calls in optimised builds, and a non-executable stack.
#   Windows: ASLR (dynamic base) and DEP (NX compatible) in the .exe's header.
# NUBERAPONUKA_FORTIFY tells tests/reliability whether the fortified calls are expected.
option(NUBERAPONUKA_HARDEN "Build with exploit hardening flags" ON)
set(NUBERAPONUKA_FORTIFY OFF)
if(NOT NUBERAPONUKA_HARDEN)
  return()
endif()

if(WIN32)
  add_link_options(LINKER:--dynamicbase,--nxcompat)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(LINKER:-z,relro,-z,now LINKER:-z,noexecstack)

add_compile_options(-fstack-protector-strong)
check_cxx_compiler_flag(-fstack-clash-protection nuberaponuka_has_stack_clash)
if(nuberaponuka_has_stack_clash)
  add_compile_options(-fstack-clash-protection)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  check_cxx_compiler_flag(-fcf-protection nuberaponuka_has_cf_protection)
  if(nuberaponuka_has_cf_protection)
    add_compile_options(-fcf-protection)
  endif()
endif()

# Fortified calls need the optimiser's object sizes. AddressSanitizer checks the same calls
# itself and must see them unfortified to intercept them, so the sanitizer build goes without.
if(NOT NUBERAPONUKA_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  set(NUBERAPONUKA_FORTIFY ON)
endif()
