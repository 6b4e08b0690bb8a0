# QvcpuCrossHeaders.cmake - the tool's header-only libraries for a cross build.
#
# CLI11, nlohmann-json, utfcpp and {fmt} (header-only, FMT_HEADER_ONLY) come from the build
# machine's Debian packages: their headers serve any target. Only each library's own folder
# is linked into <build>/cross-headers, so the target never sees the build machine's other
# headers. The targets carry the names that the packages' own configurations give them.
set(qvcpu_cross_headers ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${qvcpu_cross_headers} ${qvcpu_cross_headers}/utf8cpp-root)

# qvcpu_cross_header_folder(FOLDER LINK): links /usr/include/FOLDER as LINK below the root.
function(qvcpu_cross_header_folder folder link)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install the Debian package that "
                        "holds it (scripts/packages.sh lists them)")
  endif()
  if(NOT EXISTS ${qvcpu_cross_headers}/${link})
    file(CREATE_LINK /usr/include/${folder} ${qvcpu_cross_headers}/${link} SYMBOLIC)
  endif()
endfunction()

qvcpu_cross_header_folder(CLI CLI)
qvcpu_cross_header_folder(nlohmann nlohmann)
qvcpu_cross_header_folder(fmt fmt)
# utfcpp is included as <utf8.h>, from inside its own folder.
qvcpu_cross_header_folder(utf8cpp utf8cpp-root/utf8cpp)

add_library(qvcpu_cross_headers INTERFACE)
target_include_directories(qvcpu_cross_headers SYSTEM INTERFACE ${qvcpu_cross_headers})
add_library(CLI11::CLI11 ALIAS qvcpu_cross_headers)
add_library(nlohmann_json::nlohmann_json ALIAS qvcpu_cross_headers)

add_library(qvcpu_cross_fmt INTERFACE)
target_link_libraries(qvcpu_cross_fmt INTERFACE qvcpu_cross_headers)
target_compile_definitions(qvcpu_cross_fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS qvcpu_cross_fmt)

add_library(utf8cpp INTERFACE)
target_include_directories(utf8cpp SYSTEM INTERFACE ${qvcpu_cross_headers}/utf8cpp-root/utf8cpp)
