# QvcpuRecordPlugin.cmake - records the installed plug-in's path in the installed host
# library; run by `cmake --install`, once the prefix is known.
#
# The one object of the library that holds the path (tools/host/installed_plugin.cpp) is
# compiled again with the installed path and replaces the build tree's object in the
# installed archive; it keeps its file name, by which the archive knows the member.
# Expects: qvcpu_plugin (absolute), qvcpu_archive (the installed archive, DESTDIR
# included), qvcpu_source_dir, qvcpu_object_dir (a folder for scratch files), qvcpu_cxx,
# qvcpu_cxx_flags (a list), qvcpu_object_suffix, qvcpu_ar.

# The path as a C++ string literal.
string(REPLACE "\\" "\\\\" qvcpu_literal "${qvcpu_plugin}")
string(REPLACE "\"" "\\\"" qvcpu_literal "${qvcpu_literal}")
# One folder for each destination, since installs of one build to several prefixes may run
# at once.
string(MD5 qvcpu_destination "${qvcpu_archive}")
set(qvcpu_object_dir "${qvcpu_object_dir}/${qvcpu_destination}")
file(MAKE_DIRECTORY "${qvcpu_object_dir}")
set(qvcpu_source "${qvcpu_object_dir}/installed_plugin.cpp")
set(qvcpu_object "${qvcpu_source}${qvcpu_object_suffix}")
file(WRITE "${qvcpu_source}"
     "#define QVCPU_HOST_INSTALLED_PLUGIN \"${qvcpu_literal}\"\n"
     "#include \"${qvcpu_source_dir}/tools/host/installed_plugin.cpp\"\n")
execute_process(
  COMMAND "${qvcpu_cxx}" ${qvcpu_cxx_flags} "-I${qvcpu_source_dir}/include"
          "-I${qvcpu_source_dir}/tools/host/include" -c "${qvcpu_source}" -o "${qvcpu_object}"
  RESULT_VARIABLE qvcpu_failed)
if(NOT qvcpu_failed)
  execute_process(COMMAND "${qvcpu_ar}" rs "${qvcpu_archive}" "${qvcpu_object}"
                  RESULT_VARIABLE qvcpu_failed)
endif()
if(qvcpu_failed)
  message(FATAL_ERROR "cannot record the plug-in ${qvcpu_plugin} in ${qvcpu_archive}")
endif()
message(STATUS "Recorded the plug-in ${qvcpu_plugin} in ${qvcpu_archive}")
