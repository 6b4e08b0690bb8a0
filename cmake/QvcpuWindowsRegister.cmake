# QvcpuWindowsRegister.cmake - register-reference-module.cmd at the top of the Windows tree.
#
# The HVQ kind on Windows finds its module through the system registry, whose InstallPath
# must be absolute; the release zip is unpacked wherever its user puts it, so no path known
# here is true. The script, run in the unpacked folder, writes the sample registry file
# share\qvcpu\registry.reg with that folder's lib\qvcpu\ as InstallPath (its CodeGenerator\
# holds the module already) and imports it into the registry's 32-bit view, which a 32-bit
# host reads. Its registry lines are made from the module's template, which Linux fills in
# too, so the two cannot name other keys.
set(qvcpu_register_template ${PROJECT_SOURCE_DIR}/modules/reference/sample-registry.reg.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qvcpu_register_template})
file(STRINGS ${qvcpu_register_template} qvcpu_register_lines)
get_target_property(qvcpu_register_module qvcg_reference OUTPUT_NAME)
string(APPEND qvcpu_register_module ${CMAKE_SHARED_LIBRARY_SUFFIX})

set(qvcpu_register_echo "")
set(qvcpu_register_first ON)
foreach(line IN LISTS qvcpu_register_lines)
  if(line MATCHES "^;") # the template's own words are about Linux; ours come below
    continue()
  endif()
  # For cmd's echo: its special characters are escaped, and a percent sign is doubled.
  string(REGEX REPLACE "([&|<>^])" "^\\1" line "${line}")
  string(REPLACE "%" "%%" line "${line}")
  # The install path as the .reg file writes it (backslashes doubled, one at the end).
  string(REPLACE "@QVCG_INSTALL_ROOT@/" "%installpath%" line "${line}")
  string(REPLACE "@QVCG_REFERENCE_FILE_NAME@" "${qvcpu_register_module}" line
                 "${line}")
  if(line STREQUAL "")
    if(qvcpu_register_echo MATCHES "echo\\.\r\n$")
      continue() # one blank line is enough
    endif()
    set(line ".")
  else()
    set(line " ${line}")
  endif()
  if(qvcpu_register_first)
    string(APPEND qvcpu_register_echo ">\"%registry%\" echo${line}\r\n")
    string(APPEND qvcpu_register_echo
           ">>\"%registry%\" echo.\r\n"
           ">>\"%registry%\" echo ^; Written by register-reference-module.cmd: names the "
           "reference module of this folder as all three\r\n"
           ">>\"%registry%\" echo ^; code generators. The module's path is InstallPath + "
           "\"CodeGenerator\\\" + CodeGeneratorName.\r\n")
    set(qvcpu_register_first OFF)
  else()
    string(APPEND qvcpu_register_echo ">>\"%registry%\" echo${line}\r\n")
  endif()
endforeach()
if(qvcpu_register_echo MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${qvcpu_register_template}: ${CMAKE_MATCH_0} is not filled in for Windows")
endif()

file(WRITE ${PROJECT_BINARY_DIR}/windows/register-reference-module.cmd
"@echo off\r
rem register-reference-module.cmd - names this folder's reference code-generator module in\r
rem the registry, for the HVQ kind: writes share\\qvcpu\\registry.reg with this folder's\r
rem lib\\qvcpu\\ as InstallPath and imports it into the registry's 32-bit view, which a 32-bit\r
rem host reads. It writes below HKEY_LOCAL_MACHINE: run it as an administrator.\r
rem Keep the folder's path ASCII: cmd writes the file in the console's code page.\r
setlocal\r
set \"registry=%~dp0share\\qvcpu\\registry.reg\"\r
set \"folder=%~dp0lib\\qvcpu\\\"\r
set \"installpath=%folder:\\=\\\\%\"\r
${qvcpu_register_echo}\
reg import \"%registry%\" /reg:32\r
if errorlevel 1 (\r
  echo register-reference-module: \"%registry%\" could not be imported 1>&2\r
  exit /b 1\r
)\r
echo register-reference-module: \"%folder%CodeGenerator\\${qvcpu_register_module}\" is the HVQ kind's module\r
")
install(FILES ${PROJECT_BINARY_DIR}/windows/register-reference-module.cmd DESTINATION .)
