# What `cmake --install` puts in place for a host and an integrator:
#   bin/qvcpu                                the command-line host
#   <libdir>/libQVCPU_MOTION_HVP.so          the plug-in (loaded with dlopen, never linked),
#                                            a link to libQVCPU_MOTION_HVP.so.2(.0.0)
#   include/qvcpu/*.h                        the public headers
#   <libdir>/libqvcpu_host.a, include/qvcpu/host/*.h   the host library (qvcpu::host)
#   <libdir>/pythonX.Y/site-packages/qvcpu/  the Python package, when pybind11 is present
#   <libdir>/qvcpu/CodeGenerator/            the reference code-generator module
#   share/qvcpu/registry.reg                 a sample registry naming that module
#   <libdir>/cmake/qvcpu/                    the package configuration for find_package(qvcpu)
#   <libdir>/pkgconfig/qvcpu.pc              the same for pkg-config
#   <libdir>/pkgconfig/qvcpu-host.pc         the host library for pkg-config
# Paths in the package configuration are relative to it, so the tree may be moved; the
# sample registry holds the absolute install path and is written at install time.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QVCPU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qvcpu)
# The reference module lies in CodeGenerator/ below this folder, which the registry's
# InstallPath names.
set(QVCPU_INSTALL_CODEGEN_ROOT ${CMAKE_INSTALL_LIBDIR}/qvcpu)
set(QVCPU_INSTALL_REGISTRY ${CMAKE_INSTALL_DATADIR}/qvcpu/registry.reg)
# The plug-in's installed file: a DLL goes to the binary folder, a shared object to libdir.
get_target_property(qvcpu_plugin_prefix QVCPU_MOTION_HVP PREFIX)
if(NOT qvcpu_plugin_prefix AND NOT qvcpu_plugin_prefix STREQUAL "")
  set(qvcpu_plugin_prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
endif()
if(WIN32)
  set(qvcpu_plugin_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(qvcpu_plugin_dir ${CMAKE_INSTALL_LIBDIR})
endif()
set(QVCPU_INSTALL_PLUGIN
    ${qvcpu_plugin_dir}/${qvcpu_plugin_prefix}QVCPU_MOTION_HVP${CMAKE_SHARED_LIBRARY_SUFFIX})

install(TARGETS QVCPU_MOTION_HVP
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qvcpu
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
if(TARGET qvcpu)
  install(TARGETS qvcpu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(QVCPU_INSTALL_HOST_LIBRARY "")
if(TARGET qvcpu::host) # not the tests' stand-in, which holds the raw export table only
  install(TARGETS qvcpu_host ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/host/include/qvcpu/host
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qvcpu
          FILES_MATCHING PATTERN "*.h")
  set(QVCPU_INSTALL_HOST_LIBRARY
      ${CMAKE_INSTALL_LIBDIR}/${CMAKE_STATIC_LIBRARY_PREFIX}qvcpu_host${CMAKE_STATIC_LIBRARY_SUFFIX})
  # The installed library records the installed plug-in, whose absolute path is known only
  # at install time (cmake --install --prefix P): see QvcpuRecordPlugin.cmake.
  # A Windows tree is unpacked from the release zip wherever its user puts it, so no path
  # known at install time stays true: there the library records none, and a host names the
  # DLL or sets QVCPU_PLUGIN.
  set(qvcpu_host_record_none "")
  if(WIN32)
    set(qvcpu_host_record_none "set(qvcpu_plugin \"\")")
  endif()
  separate_arguments(qvcpu_host_object_flags UNIX_COMMAND
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION} ${CMAKE_CXX_COMPILE_OPTIONS_PIC}")
  install(CODE "
    set(qvcpu_plugin [[${QVCPU_INSTALL_PLUGIN}]])
    set(qvcpu_archive [[${QVCPU_INSTALL_HOST_LIBRARY}]])
    if(NOT IS_ABSOLUTE \"\${qvcpu_plugin}\")
      set(qvcpu_plugin \"\${CMAKE_INSTALL_PREFIX}/\${qvcpu_plugin}\")
    endif()
    if(NOT IS_ABSOLUTE \"\${qvcpu_archive}\")
      set(qvcpu_archive \"\${CMAKE_INSTALL_PREFIX}/\${qvcpu_archive}\")
    endif()
    set(qvcpu_archive \"\$ENV{DESTDIR}\${qvcpu_archive}\")
    ${qvcpu_host_record_none}
    set(qvcpu_source_dir [[${PROJECT_SOURCE_DIR}]])
    set(qvcpu_object_dir [[${PROJECT_BINARY_DIR}/host-install]])
    set(qvcpu_cxx [[${CMAKE_CXX_COMPILER}]])
    set(qvcpu_cxx_flags [[${qvcpu_host_object_flags}]])
    set(qvcpu_object_suffix [[${CMAKE_CXX_OUTPUT_EXTENSION}]])
    set(qvcpu_ar [[${CMAKE_AR}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/QvcpuRecordPlugin.cmake]])
  ")
endif()

if(TARGET qvcpu_python)
  set(qvcpu_python_install_dir ${QVCPU_INSTALL_PYTHONDIR}/qvcpu)
  install(TARGETS qvcpu_python LIBRARY DESTINATION ${qvcpu_python_install_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/python/qvcpu/__init__.py
                ${PROJECT_SOURCE_DIR}/python/qvcpu/_qvcpu.pyi
                ${PROJECT_SOURCE_DIR}/python/qvcpu/py.typed
          DESTINATION ${qvcpu_python_install_dir})
  # The installed package finds the installed plug-in relative to itself.
  file(RELATIVE_PATH qvcpu_python_to_plugin /prefix/${qvcpu_python_install_dir}
       /prefix/${QVCPU_INSTALL_PLUGIN})
  set(qvcpu_python_to_registry "")
  if(TARGET qvcg_reference)
    file(RELATIVE_PATH qvcpu_python_to_registry /prefix/${qvcpu_python_install_dir}
         /prefix/${QVCPU_INSTALL_REGISTRY})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/python/_paths.py.in
                 ${PROJECT_BINARY_DIR}/python-install/_paths.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/python-install/_paths.py
          DESTINATION ${qvcpu_python_install_dir})
endif()

if(TARGET qvcg_reference)
  install(TARGETS qvcg_reference
          LIBRARY DESTINATION ${QVCPU_INSTALL_CODEGEN_ROOT}/CodeGenerator
          RUNTIME DESTINATION ${QVCPU_INSTALL_CODEGEN_ROOT}/CodeGenerator)
  # The module's sample registry, written again for the installed tree: it names the
  # installed module as all three generators, with the absolute install path (DESTDIR
  # excluded) as InstallPath. Windows reads its own registry (docs/windows.md).
  if(NOT WIN32)
    install(CODE "
      set(QVCG_INSTALL_ROOT \"\${CMAKE_INSTALL_PREFIX}/${QVCPU_INSTALL_CODEGEN_ROOT}\")
      set(QVCG_REFERENCE_FILE_NAME \"$<TARGET_FILE_NAME:qvcg_reference>\")
      set(qvcpu_registry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QVCPU_INSTALL_REGISTRY}\")
      message(STATUS \"Installing: \${qvcpu_registry}\")
      configure_file(\"${PROJECT_SOURCE_DIR}/modules/reference/sample-registry.reg.in\"
                     \"\${qvcpu_registry}\" @ONLY)
    ")
  else()
    include(QvcpuWindowsRegister)
  endif()
endif()

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/qvcpuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/qvcpuConfig.cmake
  INSTALL_DESTINATION ${QVCPU_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR QVCPU_INSTALL_PLUGIN
            QVCPU_INSTALL_CODEGEN_ROOT QVCPU_INSTALL_REGISTRY QVCPU_INSTALL_HOST_LIBRARY)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/qvcpuConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/qvcpuConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/qvcpuConfigVersion.cmake
        DESTINATION ${QVCPU_INSTALL_CMAKEDIR})

# qvcpu.pc and qvcpu-host.pc for hosts that use pkg-config, in <libdir>/pkgconfig. Their
# paths are absolute under the install prefix, which is known only at install time (cmake
# --install --prefix P): each file is filled in at configure time except for the prefix,
# and written with the prefix when it is installed. A Windows tree is unpacked from the
# release zip wherever its user puts it, so there the prefix is the files' own folder,
# ${pcfiledir}, which pkg-config fills in, and two levels up.
function(qvcpu_pc_path out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${path}" PARENT_SCOPE)
  endif()
endfunction()
set(QVCPU_PC_PREFIX "@QVCPU_PC_PREFIX@") # kept for the install step
qvcpu_pc_path(QVCPU_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
qvcpu_pc_path(QVCPU_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
qvcpu_pc_path(QVCPU_PC_PLUGIN ${QVCPU_INSTALL_PLUGIN})
set(QVCPU_PC_CODEGEN_INSTALL_PATH "")
set(QVCPU_PC_REGISTRY "")
if(TARGET qvcg_reference)
  qvcpu_pc_path(QVCPU_PC_CODEGEN_INSTALL_PATH ${QVCPU_INSTALL_CODEGEN_ROOT}/)
  qvcpu_pc_path(QVCPU_PC_REGISTRY ${QVCPU_INSTALL_REGISTRY})
endif()
set(QVCPU_PC_LIBS "")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND QVCPU_PC_LIBS " -l${lib}")
endforeach()
string(STRIP "${QVCPU_PC_LIBS}" QVCPU_PC_LIBS)
set(qvcpu_pc_files qvcpu)
if(QVCPU_INSTALL_HOST_LIBRARY)
  list(APPEND qvcpu_pc_files qvcpu-host)
  # The host library's needs beyond qvcpu.pc's (-ldl): the thread library, where the C
  # library does not hold it.
  find_package(Threads REQUIRED)
  set(QVCPU_PC_HOST_LIBS "${CMAKE_THREAD_LIBS_INIT}")
endif()
if(WIN32)
  set(QVCPU_PC_LOADER LoadLibraryW)
  set(QVCPU_PC_ABOUT [[
# The plug-in, bin/QVCPU_MOTION_HVP.dll, is loaded at run time with LoadLibraryW and never
# linked, so Libs is empty. Every path below is relative to this file (pcfiledir), so it
# holds wherever the zip is unpacked. A host takes the DLL's path from the variable plugin:
#   pkg-config --variable=plugin qvcpu
# The HVQ kind reads the system registry, not a file: registry is the sample registry file
# that register-reference-module.cmd, at the top of the unpacked folder, writes (naming
# this folder's reference module) and imports.]])
  set(QVCPU_PC_HOST_ABOUT [[
# A static C++20 library that loads the plug-in and calls its exports. The zip is unpacked
# wherever its user puts it, so the library records no plug-in path: a host gives the DLL's
# path (LoadOptions::path; pkg-config --variable=plugin qvcpu) or sets QVCPU_PLUGIN:
#   i686-w64-mingw32-g++ -std=c++20 host.cpp $(pkg-config --cflags --libs qvcpu-host)]])
  file(RELATIVE_PATH qvcpu_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" qvcpu_pc_to_prefix "${qvcpu_pc_to_prefix}")
  set(qvcpu_pc_prefix_code "set(QVCPU_PC_PREFIX [[\${pcfiledir}/${qvcpu_pc_to_prefix}]])")
else()
  set(QVCPU_PC_LOADER dlopen)
  set(QVCPU_PC_ABOUT [[
# The plug-in is loaded at run time and never linked: Libs names only what dlopen needs.
# A host takes the plug-in's path from the variable plugin:
#   pkg-config --variable=plugin qvcpu
# and, for the HVQ kind, the sample registry that names the reference module from
# registry (empty when no module is installed).]])
  set(QVCPU_PC_HOST_ABOUT [[
# A static C++20 library that loads the plug-in and calls its exports; it records the
# installed plug-in, so qvcpu::host::Plugin::Load() needs no path:
#   g++ -std=c++20 host.cpp $(pkg-config --cflags --libs qvcpu-host)]])
  set(qvcpu_pc_prefix_code "set(QVCPU_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")")
endif()
foreach(pc IN LISTS qvcpu_pc_files)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in
                 ${PROJECT_BINARY_DIR}/cmake/${pc}.pc.install @ONLY)
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(qvcpu_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(qvcpu_pc_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  ${qvcpu_pc_prefix_code}
  foreach(pc ${qvcpu_pc_files})
    set(qvcpu_pc \"\$ENV{DESTDIR}${qvcpu_pc_dir}/\${pc}.pc\")
    message(STATUS \"Installing: \${qvcpu_pc}\")
    configure_file(\"${PROJECT_BINARY_DIR}/cmake/\${pc}.pc.install\" \"\${qvcpu_pc}\" @ONLY)
  endforeach()
")

# Everything that the rules above install, built by one target: the `qvcpu` wrapper builds
# it, so that `cmake --install` works after the wrapper's first run as after a full build.
set(qvcpu_install_set QVCPU_MOTION_HVP)
foreach(target qvcpu qvcpu_man qvcpu_host qvcpu_python qvcg_reference)
  if(TARGET ${target})
    list(APPEND qvcpu_install_set ${target})
  endif()
endforeach()
add_custom_target(qvcpu_install_set DEPENDS ${qvcpu_install_set})
