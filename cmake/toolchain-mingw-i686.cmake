# toolchain-mingw-i686.cmake - cross-builds the 32-bit Windows DLL with mingw-w64.
#
# The posix thread model is required: the win32 model of GCC 12 has no std::mutex, and
# GoogleTest does not build without it. The GCC runtime is linked statically into every
# binary, so the DLL imports system DLLs only (KERNEL32, msvcrt, ADVAPI32, ole32). Test
# programs run through Wine; the build itself never starts it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QVCPU_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QVCPU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVCPU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVCPU_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QVCPU_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${QVCPU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest starts each test program as `wine program.exe`; scripts/windows-tests.sh sets up
# the prefix and the server that these runs share.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
