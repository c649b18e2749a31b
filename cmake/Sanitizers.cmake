# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer over every target: the
# first fault stops the process, so a test that meets one fails.
option(NUBERAPONUKA_SANITIZE "Build everything with -fsanitize=address,undefined" OFF)

if(NUBERAPONUKA_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "NUBERAPONUKA_SANITIZE is for the Linux build")
  endif()
  set(nuberaponuka_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${nuberaponuka_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${nuberaponuka_sanitizer_flags})
endif()
