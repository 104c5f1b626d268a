# Shared compile settings: warnings for every target of ours, hidden symbols by
# default, and the sanitizer build when QEL_SANITIZE is on.

add_compile_options(-Wall -Wextra -fvisibility=hidden)
# Locals changed between libpng's setjmp and its longjmp lose their value: gcc can warn.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wclobbered)
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)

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

# Every exported name of a bundle or of the platform library is marked QEL_EXPORT in code;
# everything else stays hidden.

# qel_bundle(NAME [TEST] EXECUTABLE INFO_PLIST SOURCES...): builds NAME.bundle in the build
# tree with Contents/Info.plist and Contents/Linux/<EXECUTABLE>.so, linking the framework whole.
# Plug-ins go into build/bundles/, the folder hosts load every bundle from; TEST bundles (test
# decoders that accept any data) go into build/test-bundles/, out of the hosts' way.
function(qel_bundle name)
  cmake_parse_arguments(B "TEST" "EXECUTABLE;INFO_PLIST" "SOURCES;LIBS" ${ARGN})
  set(target ${name})
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qelframework>" qelplatform ${B_LIBS})
  if(B_TEST)
    set(bundle_dir ${CMAKE_BINARY_DIR}/test-bundles/${name}.bundle)
  else()
    set(bundle_dir ${CMAKE_BINARY_DIR}/bundles/${name}.bundle)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${B_EXECUTABLE} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/Linux
    BUILD_RPATH "$ORIGIN/../../../../lib"
    INSTALL_RPATH "$ORIGIN/../../../..")
  if(QEL_NO_UNDEFINED_LINK)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # A bundle's own calls to the services it exports bind inside the bundle: no stub per call
  # on the decode's per-row path, and another loaded bundle's services are never called instead.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  set(QEL_BUNDLE_EXECUTABLE ${B_EXECUTABLE})
  configure_file(${B_INFO_PLIST} ${bundle_dir}/Contents/Info.plist @ONLY)
  set_property(TARGET ${target} PROPERTY QEL_BUNDLE_DIR ${bundle_dir})
endfunction()
