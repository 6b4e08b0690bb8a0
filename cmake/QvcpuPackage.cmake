# QvcpuPackage.cmake - the Windows release zip, made with CPack from the install rules.
#
#   cpack --config <build>/CPackConfig.cmake   ->  QVCPU_MOTION_HVP-<version>-win32.zip
#
# One folder, QVCPU_MOTION_HVP-<version>-win32, holding the installed tree: bin/ (the DLL,
# its import library QVCPU_MOTION_HVP.lib for MSVC linkers, and qvcpu.exe, which finds the
# DLL beside itself), include/qvcpu (the public headers and
# the host library's), lib/ (the host library, the reference code-generator module, the
# CMake and pkg-config files), share/qvcpu (the sample device check table) and doc/ (the
# README, the docs, the change log and the licence).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION doc FILES_MATCHING PATTERN "*.md")
get_target_property(qvcpu_import_library qvcpu_import_library QVCPU_FILE)
install(FILES ${qvcpu_import_library} DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The build's debugging information stays in the build tree.
set(CPACK_STRIP_FILES ON)
include(CPack)
