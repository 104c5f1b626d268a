# Shared compile settings: warnings for every target of ours, hidden symbols by
# default, and the sanitizer build when QEL_SANITIZE is on.

add_compile_options(-Wall -Wextra -fvisibility=hidden)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every exported name of a bundle or of the platform library is marked QEL_EXPORT in code;
# everything else stays hidden.

# qel_bundle(NAME EXECUTABLE INFO_PLIST SOURCES...): builds NAME.bundle in the build tree
# with Contents/Info.plist and Contents/Linux/<EXECUTABLE>.so, linking the framework whole.
function(qel_bundle name)
  cmake_parse_arguments(B "" "EXECUTABLE;INFO_PLIST" "SOURCES;LIBS" ${ARGN})
  set(target ${name})
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qelframework>" qelplatform ${B_LIBS})
  set(bundle_dir ${CMAKE_BINARY_DIR}/bundles/${name}.bundle)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${B_EXECUTABLE} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/Linux
    BUILD_RPATH "$ORIGIN/../../../../lib"
    INSTALL_RPATH "$ORIGIN/../../../..")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set(QEL_BUNDLE_EXECUTABLE ${B_EXECUTABLE})
  configure_file(${B_INFO_PLIST} ${bundle_dir}/Contents/Info.plist @ONLY)
  set_property(TARGET ${target} PROPERTY QEL_BUNDLE_DIR ${bundle_dir})
endfunction()
