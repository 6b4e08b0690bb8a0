# One interface target that carries the project's warning flags.
add_library(qvcpu_warnings INTERFACE)
target_compile_options(qvcpu_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(QVCPU_WERROR)
  target_compile_options(qvcpu_warnings INTERFACE -Werror)
endif()

# Sanitizers for every target of the build: QVCPU_SANITIZE is a list such as
# "address;undefined" or "thread". A report ends the process, so it fails the test.
set(QVCPU_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
if(QVCPU_SANITIZE)
  list(JOIN QVCPU_SANITIZE "," qvcpu_sanitizers)
  add_compile_options(-fsanitize=${qvcpu_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${qvcpu_sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang links the sanitizer run time into executables only, so shared libraries linked
    # with -Wl,-z,defs would miss its symbols: everything links the shared run time, which
    # the binaries find through their run path.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                    OUTPUT_VARIABLE qvcpu_clang_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan -Wl,-rpath,${qvcpu_clang_resource_dir}/lib/linux)
  endif()
  # GCC 12 reports operator delete replacements that call free() as mismatched once the
  # sanitizers change its inlining; the same code is clean in the unsanitized builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-mismatched-new-delete)
  endif()
endif()
