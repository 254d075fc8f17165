# QO_SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# QO_SANITIZE=thread with ThreadSanitizer (scripts/sanitize.sh), QO_SANITIZE=fuzz with both of the
# first and libFuzzer's coverage, for the fuzz targets (clang only; scripts/fuzz.sh). The flags are global, so JUCE's
# module sources, the plug-in bundles and every program that loads them (the host tests, JUCE's
# LV2 manifest helper) share one runtime: a sanitized bundle cannot be loaded into a plain process.
set(QO_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (with undefined), thread or fuzz")
set_property(CACHE QO_SANITIZE PROPERTY STRINGS "" address thread fuzz)

if(QO_SANITIZE STREQUAL "address")
  # Undefined behaviour stops the program, so that a finding fails its test.
  set(QO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(QO_SANITIZE STREQUAL "thread")
  set(QO_SANITIZER_FLAGS -fsanitize=thread)
elseif(QO_SANITIZE STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QO_SANITIZE=fuzz needs clang (libFuzzer): configure with CXX=clang++ CC=clang")
  endif()
  set(QO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(NOT QO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QO_SANITIZE must be empty, address, thread or fuzz, not '${QO_SANITIZE}'")
endif()

if(QO_SANITIZE)
  add_compile_options(${QO_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  if(QO_SANITIZE STREQUAL "fuzz")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  # The instrumentation makes GCC's flow analysis see uninitialised reads that are not there (in
  # libstdc++'s <regex>, for one); GCC's manual advises against warnings as errors with
  # sanitizers. The plain build keeps this warning, as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QO_STRICT_WARNINGS -Wno-maybe-uninitialized)
  endif()
  add_link_options(${QO_SANITIZER_FLAGS})
  message(STATUS "Sanitizer build: ${QO_SANITIZE}")
endif()
