// plugin/dll_main_win32.cpp - the Windows DLL's process entry.
//
// The plug-in keeps all of its state in the CPU objects and registers itself with nothing,
// so process and thread attach and detach alike have nothing to set up or tear down. The
// runtimes linked into the DLL initialise themselves before this is called.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
