# One interface target that carries the project's warning flags.
add_library(qvcpu_warnings INTERFACE)
target_compile_options(qvcpu_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(QVCPU_WERROR)
  target_compile_options(qvcpu_warnings INTERFACE -Werror)
endif()
