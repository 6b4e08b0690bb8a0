# release_zip_check.cmake - makes the release zip, unpacks it and runs its qvcpu.exe.
#
# cmake -DCPACK=... -DCPACK_CONFIG=<build>/CPackConfig.cmake -DWORK=<scratch folder>
#       -DEMULATOR=wine -DIMPORT_LIBRARY=<build>/.../QVCPU_MOTION_HVP.lib
#       -DPKG_CONFIG=pkg-config -P release_zip_check.cmake
# The tool is run from the unpacked tree with no --plugin, so it must find the DLL that
# the zip holds beside it; the answers are those of the Linux tool. The import library
# beside the DLL must be the one the build made from the .def. The zip's pkg-config and
# CMake files must name the unpacked files, and its register-reference-module.cmd must make
# the HVQ kind convert with the zip's own module (the keys are removed after).
foreach(name CPACK CPACK_CONFIG WORK EMULATOR IMPORT_LIBRARY PKG_CONFIG)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
# A folder with a space and parentheses, as "Program Files (x86)" has.
set(unpacked "${WORK}/unpacked (x86)")
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG} -B ${WORK}/package
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB zip ${WORK}/package/*.zip)
list(LENGTH zip zips)
if(failed OR NOT zips EQUAL 1)
  message(FATAL_ERROR "cpack made no zip (${failed}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
                WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${zip} does not unpack")
endif()
get_filename_component(top ${zip} NAME)
string(REGEX REPLACE "\\.zip$" "" top ${top}) # the version's dots stay
set(root ${unpacked}/${top})

foreach(file bin/QVCPU_MOTION_HVP.dll bin/QVCPU_MOTION_HVP.lib bin/qvcpu.exe
             include/qvcpu/exports.h include/qvcpu/records.h include/qvcpu/host/plugin.h
             lib/libqvcpu_host.a lib/qvcpu/CodeGenerator/qvcg_reference.dll doc/LICENSE doc/README.md
             doc/windows.md doc/host-guide.md)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the zip lacks ${top}/${file}")
  endif()
endforeach()

file(SHA256 ${root}/bin/QVCPU_MOTION_HVP.lib zipped)
file(SHA256 ${IMPORT_LIBRARY} built)
if(NOT zipped STREQUAL built)
  message(FATAL_ERROR "the zip's QVCPU_MOTION_HVP.lib is not the import library built")
endif()

# Nothing in the zip may name the folder it was made in: a host linked with the zip's
# library names the DLL itself.
file(STRINGS ${root}/lib/libqvcpu_host.a staged REGEX "_CPack_Packages")
if(staged)
  message(FATAL_ERROR "the zip's host library names its staging folder: ${staged}")
endif()

# run(OUT args...): runs the unpacked tool; fails unless it exits with 0.
function(run out)
  execute_process(COMMAND ${EMULATOR} ${root}/bin/qvcpu.exe ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "qvcpu.exe ${ARGN}: exit ${status}\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

run(info --json info)
string(JSON plugin GET "${info}" plugin)
# The tool names the DLL as Windows names it; Wine's drive Z: is the root of the host.
string(REPLACE "/" "\\" beside "Z:${root}/bin/QVCPU_MOTION_HVP.dll")
if(NOT plugin STREQUAL beside)
  message(FATAL_ERROR "the unpacked tool loaded ${plugin}, not the DLL beside it")
endif()
run(answer --json convert D100)
string(JSON record GET "${answer}" record)
string(JSON size GET "${answer}" size)
if(NOT record STREQUAL "20006400000000000000" OR NOT size EQUAL 2)
  message(FATAL_ERROR "D100 answered ${answer}")
endif()
run(version --version)
if(NOT version MATCHES "^qvcpu [0-9]+\\.[0-9]+\\.[0-9]+\n")
  message(FATAL_ERROR "--version answered ${version}")
endif()

# pkg-config's paths resolve against the unpacked folder, wherever it is.
function(pkg_config out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${root}/lib/pkgconfig"
                          PKG_CONFIG_LIBDIR= ${PKG_CONFIG} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN}: exit ${status}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()
foreach(check "plugin qvcpu:bin/QVCPU_MOTION_HVP.dll" "includedir qvcpu:include"
              "libdir qvcpu-host:lib" "codegeninstallpath qvcpu:lib/qvcpu")
  string(REGEX MATCH "^([a-z]+) ([a-z-]+):(.*)$" _ "${check}")
  pkg_config(path --variable=${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  string(REPLACE "\\ " " " path "${path}") # pkg-config escapes a blank for the shell
  file(REAL_PATH "${path}" resolved)
  file(REAL_PATH "${root}/${CMAKE_MATCH_3}" wanted)
  if(NOT resolved STREQUAL wanted)
    message(FATAL_ERROR "pkg-config's ${check} is ${path}, not ${wanted}")
  endif()
endforeach()
file(GLOB pc_files ${root}/lib/pkgconfig/*.pc)
foreach(pc ${pc_files})
  file(STRINGS ${pc} staged REGEX "_CPack_Packages|dlopen|records the installed")
  if(staged)
    message(FATAL_ERROR "${pc} holds what is not so on Windows: ${staged}")
  endif()
endforeach()
# The CMake package's QVCPU_TOOL is the unpacked qvcpu.exe.
file(STRINGS ${root}/lib/cmake/qvcpu/qvcpuConfig.cmake tool REGEX "^set\\(QVCPU_TOOL ")
string(REGEX REPLACE "^set\\(QVCPU_TOOL \"\\\${PACKAGE_PREFIX_DIR}/([^\"]+)\"\\)$" "\\1" tool
       "${tool}")
if(NOT tool STREQUAL "bin/qvcpu.exe" OR NOT EXISTS ${root}/${tool})
  message(FATAL_ERROR "the CMake package's QVCPU_TOOL is ${tool}, not bin/qvcpu.exe")
endif()

# The HVQ kind with the zip's own module, once its script has written and imported the
# sample registry. ZR is the reference module's device, which the HVP kind lacks.
string(REPLACE "/" "\\" root_windows "Z:${root}")
execute_process(COMMAND ${EMULATOR} cmd /c call "${root_windows}\\register-reference-module.cmd"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(NOT status EQUAL 0 OR NOT stdout MATCHES "is the HVQ kind's module")
  message(FATAL_ERROR "register-reference-module.cmd: exit ${status}\n${stdout}${stderr}")
endif()
file(READ ${root}/share/qvcpu/registry.reg sample)
string(REPLACE "\\" "\\\\" install_path "${root_windows}\\lib\\qvcpu\\")
string(FIND "${sample}" "\"InstallPath\"=\"${install_path}\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "share/qvcpu/registry.reg does not name ${install_path}:\n${sample}")
endif()
execute_process(COMMAND ${EMULATOR} ${root}/bin/qvcpu.exe --kind hvq --json convert ZR100 D100
                RESULT_VARIABLE status OUTPUT_VARIABLE hvq ERROR_VARIABLE stderr)
execute_process(COMMAND ${EMULATOR} reg delete "HKLM\\SOFTWARE\\KELDORANTH" /f
                OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT hvq MATCHES "\"input\":\"ZR100\"[^\n]*\"record\":\"22006400000000000000\""
   OR NOT hvq MATCHES "\"input\":\"D100\"[^\n]*\"record\":\"20006400000000000000\"")
  message(FATAL_ERROR "qvcpu.exe --kind hvq: exit ${status}\n${hvq}${stderr}")
endif()
message(STATUS "${top}.zip unpacks, its qvcpu.exe answers with its own DLL, its pkg-config"
               " and CMake files name its files, and its registry script makes HVQ convert")
