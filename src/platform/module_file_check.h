// platform/module_file_check.h - whether a module file is whole enough to be loaded.
//
// The system loader maps a module's segments straight from its file; a segment that runs
// past the end of a cut-short file faults (SIGBUS) in the loading process when it is first
// touched. This check runs before the loader does. It depends on the standard library and
// the operating system alone, so a host can compile this pair as it stands to check a
// plug-in before loading it.
#pragma once

namespace qvcpu::platform {

// A path in the operating system's own form: UTF-8 bytes on Linux, UTF-16 on Windows.
#if defined(_WIN32)
using ModuleFileChar = wchar_t;
#else
using ModuleFileChar = char;
#endif

// Why a module file that the check refused is not loaded.
inline constexpr const char* kIncompleteModule =
    "not a complete module file (a segment runs past the end of the file, or it is not a "
    "regular file in the loader's format); it is not loaded";

// True when path (NUL-terminated) names a regular file that the loader can map whole:
//   Linux:   an ELF file (32- or 64-bit, either byte order) whose program header table lies
//            within the file and in which every PT_LOAD segment's file bytes
//            (p_offset + p_filesz) lie within the file;
//   Windows: a regular file, named as LoadLibraryW would take it (".dll" added to a last
//            component without an extension); the loader checks its sections itself.
// False for anything else: no file, a directory, a device or a FIFO (never opened), a file
// that is not ELF on Linux or too short for its headers. Never throws.
bool ModuleFileIsComplete(const ModuleFileChar* path) noexcept;

// What the check found, for a caller that says why a module was not loaded.
enum class ModuleFileState {
    kComplete,   // ModuleFileIsComplete is true
    kMissing,    // no file at path
    kNotRegular, // a directory, a device, a FIFO
    kIncomplete, // a regular file that the loader cannot map whole: cut short, or no module
};
ModuleFileState ModuleFileExamine(const ModuleFileChar* path) noexcept;

} // namespace qvcpu::platform
