# registry_fixture.cmake - the registry fixtures of the Windows tests.
#
# qvcpu_windows_registry_fixture(TEMPLATE OUTPUT)
# Fills in a registry template shared with Linux (@QVCG_INSTALL_ROOT@ followed by a slash,
# @QVCG_REFERENCE_FILE_NAME@) for Windows: the install path as Windows writes it, on the
# drive Z: that Wine maps to /, with backslashes throughout and a trailing one.
function(qvcpu_windows_registry_fixture template output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
  file(READ ${template} text)
  # In a registry editor file a backslash is written twice.
  string(REPLACE "/" "\\\\" root "Z:${QVCG_INSTALL_ROOT}")
  string(REPLACE "@QVCG_INSTALL_ROOT@/" "${root}\\\\" text "${text}")
  get_target_property(name qvcg_reference OUTPUT_NAME)
  string(REPLACE "@QVCG_REFERENCE_FILE_NAME@" "${name}${CMAKE_SHARED_LIBRARY_SUFFIX}" text
                 "${text}")
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "${template}: ${CMAKE_MATCH_0} is not filled in for Windows")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()
