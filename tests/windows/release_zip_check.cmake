# release_zip_check.cmake - makes the release zip, unpacks it and runs its qvcpu.exe.
#
# cmake -DCPACK=... -DCPACK_CONFIG=<build>/CPackConfig.cmake -DWORK=<scratch folder>
#       -DEMULATOR=wine -DIMPORT_LIBRARY=<build>/.../QVCPU_MOTION_HVP.lib
#       -P release_zip_check.cmake
# The tool is run from the unpacked tree with no --plugin, so it must find the DLL that
# the zip holds beside it; the answers are those of the Linux tool. The import library
# beside the DLL must be the one the build made from the .def.
foreach(name CPACK CPACK_CONFIG WORK EMULATOR IMPORT_LIBRARY)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG} -B ${WORK}/package
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB zip ${WORK}/package/*.zip)
list(LENGTH zip zips)
if(failed OR NOT zips EQUAL 1)
  message(FATAL_ERROR "cpack made no zip (${failed}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip}
                WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${zip} does not unpack")
endif()
get_filename_component(top ${zip} NAME)
string(REGEX REPLACE "\\.zip$" "" top ${top}) # the version's dots stay
set(root ${WORK}/unpacked/${top})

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
message(STATUS "${top}.zip unpacks, and its qvcpu.exe answers with its own DLL")
