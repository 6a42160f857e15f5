# Installation: `cmake --install build --prefix DIR` installs the shared component with its
# soname, the public headers (with the default host's), the default host library, the
# schema data, the tools with their shell completions and manual page, a CMake package
# (Tessel::tessel, Tessel::hostkit) and pkg-config files. Nothing installed holds the
# prefix: the tools find the library through a relative run path, the library finds its
# data from where it lies, the package files from where they lie, so that an installed tree
# works wherever it is moved.
include(CMakePackageConfigHelpers)

set(TESSEL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tessel)  # the installation root: SrcXmlSchema
set(TESSEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessel)
set(TESSEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The path that leads from one installed folder to another; each is relative to the prefix
# (or absolute, then the result may be too).
function(tessel_path_between out from to)
  if(IS_ABSOLUTE "${to}" AND NOT IS_ABSOLUTE "${from}")
    set(${out} "${to}" PARENT_SCOPE)
    return()
  endif()
  foreach(end from to)
    if(IS_ABSOLUTE "${${end}}")
      set(${end}_path "${${end}}")
    else()
      set(${end}_path "/prefix/${${end}}")
    endif()
  endforeach()
  file(RELATIVE_PATH path "${from_path}" "${to_path}")
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

tessel_path_between(TESSEL_LIB_TO_DATA ${CMAKE_INSTALL_LIBDIR} ${TESSEL_INSTALL_DATADIR})
tessel_path_between(TESSEL_BIN_TO_LIB ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
tessel_path_between(TESSEL_LIB_TO_BIN ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_BINDIR})
tessel_path_between(TESSEL_PKGCONFIG_TO_PREFIX ${TESSEL_INSTALL_PKGCONFIGDIR} .)
foreach(dir INCLUDEDIR LIBDIR)  # as the pkg-config files write them
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TESSEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TESSEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# The component looks for its installed data beside the library it is in.
target_compile_definitions(tessel_objects PRIVATE TESSEL_INSTALLED_DATA="${TESSEL_LIB_TO_DATA}")
# and its compressor programs (xmill, xdemill) in the installed programs' folder.
target_compile_definitions(tessel_objects PRIVATE TESSEL_INSTALLED_PROGRAMS="${TESSEL_LIB_TO_BIN}")

# ---- the component, its headers, the default host library and the data ------------------
install(TARGETS tessel tessel_hostkit EXPORT TesselTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/tessel hostkit/include/tessel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY schema/ DESTINATION ${TESSEL_INSTALL_DATADIR})

# ---- tools: they find the component from where they lie ----------------------------------
foreach(tool tessel_cli xmill xdemill)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${TESSEL_BIN_TO_LIB}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# ---- shell completions and the manual page, where the shells and man look for them -------
if(TARGET tessel_help_docs)
  set(help ${CMAKE_BINARY_DIR}/help)
  install(FILES ${help}/tessel.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tessel)
  install(FILES ${help}/_tessel DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES ${help}/tessel.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES ${help}/tessel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---- CMake package: find_package(Tessel) gives Tessel::tessel and Tessel::hostkit ---------
install(EXPORT TesselTargets NAMESPACE Tessel:: DESTINATION ${TESSEL_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/TesselConfig.cmake.in ${CMAKE_BINARY_DIR}/package/TesselConfig.cmake
  INSTALL_DESTINATION ${TESSEL_INSTALL_CMAKEDIR} PATH_VARS TESSEL_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TesselConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TesselConfig.cmake ${CMAKE_BINARY_DIR}/package/TesselConfigVersion.cmake
  DESTINATION ${TESSEL_INSTALL_CMAKEDIR})

# ---- pkg-config: tessel (the component), tessel-hostkit (the default host with it) ---------
foreach(pc tessel tessel-hostkit)
  configure_file(cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${pc}.pc DESTINATION ${TESSEL_INSTALL_PKGCONFIGDIR})
endforeach()
