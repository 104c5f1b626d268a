# qel_add_bundle: builds a decoder bundle over the plug-in framework. The same file serves our
# own bundles (in the source tree, where Qel::framework and Qel::platform are aliases of the
# project's targets) and third parties' (installed with the Qel CMake package).
#
#   qel_add_bundle(NAME
#     SOURCES file...                 the decoder's sources
#     INFO_PLIST template             the Info.plist, configured with @QEL_BUNDLE_EXECUTABLE@
#     [EXECUTABLE name]               the shared object's name (default: NAME)
#     [LIBS library...]               what the decoder links besides the framework
#     [OUTPUT_DIRECTORY dir]          where NAME.bundle is built (default: <build>/bundles)
#     [INSTALL_DESTINATION dir])      install NAME.bundle into dir as well
#
# Makes the module target NAME, which builds NAME.bundle/Contents/Info.plist and
# NAME.bundle/Contents/Linux/<EXECUTABLE>.so. The framework is linked whole, so the bundle
# exports every entry point and decoder service itself; all other symbols stay hidden. The
# bundle's folder is in the target's QEL_BUNDLE_DIR property.
#
# Settings read: QEL_PLATFORM_LIBDIR (where the installed libqelplatform is, relative to the
# install prefix or absolute), QEL_NO_UNDEFINED_LINK (OFF drops -Wl,--no-undefined, for
# sanitizer builds whose runtime the host program supplies).
function(qel_add_bundle name)
  cmake_parse_arguments(B "" "EXECUTABLE;INFO_PLIST;OUTPUT_DIRECTORY;INSTALL_DESTINATION" "SOURCES;LIBS" ${ARGN})
  if(NOT B_SOURCES OR NOT B_INFO_PLIST)
    message(FATAL_ERROR "qel_add_bundle(${name}): SOURCES and INFO_PLIST are required")
  endif()
  if(B_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qel_add_bundle(${name}): unknown arguments ${B_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT B_EXECUTABLE)
    set(B_EXECUTABLE ${name})
  endif()
  if(NOT B_OUTPUT_DIRECTORY)
    set(B_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bundles)
  endif()
  set(bundle_dir ${B_OUTPUT_DIRECTORY}/${name}.bundle)

  add_library(${name} MODULE ${B_SOURCES})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,Qel::framework>" Qel::platform ${B_LIBS})
  # Our own bundles take the project's warnings too.
  if(TARGET qel_warnings)
    target_link_libraries(${name} PRIVATE qel_warnings)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${B_EXECUTABLE} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/Linux
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT DEFINED QEL_NO_UNDEFINED_LINK OR QEL_NO_UNDEFINED_LINK)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # A bundle's own calls to the services it exports bind inside the bundle: no stub per call
  # on the decode's per-row path, and another loaded bundle's services are never called instead.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)

  set(QEL_BUNDLE_EXECUTABLE ${B_EXECUTABLE})
  configure_file(${B_INFO_PLIST} ${bundle_dir}/Contents/Info.plist @ONLY)
  set_property(TARGET ${name} PROPERTY QEL_BUNDLE_DIR ${bundle_dir})

  if(B_INSTALL_DESTINATION)
    set(linux_dir ${B_INSTALL_DESTINATION}/${name}.bundle/Contents/Linux)
    # The installed executable finds libqelplatform relative to itself when both are under
    # the same prefix, else at the platform's absolute place.
    if(IS_ABSOLUTE "${QEL_PLATFORM_LIBDIR}")
      set(rpath ${QEL_PLATFORM_LIBDIR})
    elseif(IS_ABSOLUTE "${linux_dir}")
      set(rpath ${CMAKE_INSTALL_PREFIX}/${QEL_PLATFORM_LIBDIR})
    else()
      file(RELATIVE_PATH relative /${linux_dir} /${QEL_PLATFORM_LIBDIR})
      set(rpath "$ORIGIN/${relative}")
    endif()
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${name} LIBRARY DESTINATION ${linux_dir})
    install(FILES ${bundle_dir}/Contents/Info.plist DESTINATION ${B_INSTALL_DESTINATION}/${name}.bundle/Contents)
  endif()
endfunction()
