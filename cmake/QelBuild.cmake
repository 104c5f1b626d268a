# Shared compile settings: the warnings every target of ours takes (qel_warnings), hidden
# symbols by default, and the build flavours (sanitizers, ThreadSanitizer, fuzzing).

# Warnings live on an interface target that our own targets link privately, so that they never
# leak into the installed targets or into a third party's build.
add_library(qel_warnings INTERFACE)
target_compile_options(qel_warnings INTERFACE -Wall -Wextra)
# Locals changed between libpng's setjmp and its longjmp lose their value: gcc can warn.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(qel_warnings INTERFACE -Wclobbered)
endif()

# Every exported name of a bundle or of the platform library is marked QEL_EXPORT in code;
# everything else stays hidden.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# The fuzz build (clang only): every library and bundle is instrumented for libFuzzer's
# coverage and built with the sanitizers; the fuzz programs under fuzz/ link libFuzzer itself.
option(QEL_FUZZ "Build the libFuzzer targets under fuzz/ (clang; implies QEL_SANITIZE)" OFF)
if(QEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(QEL_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The ThreadSanitizer build (scripts/tsan.sh): cannot be combined with the address sanitizer.
option(QEL_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(QEL_SANITIZE_THREAD)
  if(QEL_SANITIZE)
    message(FATAL_ERROR "QEL_SANITIZE_THREAD and QEL_SANITIZE cannot be used together")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# clang links the sanitizer runtime into executables only: a sanitized shared object leaves
# the runtime's symbols for the program to supply, so it cannot be linked with --no-undefined.
set(QEL_NO_UNDEFINED_LINK ON)
if(QEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QEL_NO_UNDEFINED_LINK OFF)
endif()

# Where an installed bundle finds libqelplatform: our bundles go under <libdir>/qel/, beside it.
set(QEL_PLATFORM_LIBDIR ${CMAKE_INSTALL_LIBDIR})
include(${CMAKE_CURRENT_LIST_DIR}/QelAddBundle.cmake)
