// platform/dynamic_module.h - loading dynamic modules and finding their entry points.
//
// One portable interface over dlopen/dlsym/dlclose (Linux) and LoadLibraryW/GetProcAddress/
// FreeLibrary (Windows), so the code-generator gate never touches either directly.
#pragma once

#include "platform/module_file_check.h"

#include <string>
#include <string_view>

namespace qvcpu::platform {

// A loaded module; null is none.
using ModuleHandle = void*;

// An entry point as the loader returns it; cast it to the entry point's own type.
using ModuleEntry = void (*)();

// True when path, a UTF-16 path that may use backslashes as separators, names its file
// without reference to the working directory: on Linux it begins with a separator; on
// Windows with a drive letter, a colon and a separator, or with two separators (a share).
bool ModulePathIsAbsolute(std::u16string_view path) noexcept;

// Loads the module at path, a UTF-16 path that may use backslashes as separators (on Linux
// they become slashes). The file is checked first (ModuleFileIsComplete), so a file cut
// short or one that is not a regular file is not loaded; on Linux a path without a
// separator, which the system loader would search for, loads nothing either. Symbols are
// bound at once and kept local to the module. Returns null when the module cannot be
// loaded or the path cannot be converted; never throws.
ModuleHandle ModuleLoad(std::u16string_view path) noexcept;

// What ModuleLoad's check finds at path (taken as ModuleLoad takes it): kMissing also for a
// path that cannot be converted or, on Linux, holds no separator.
ModuleFileState ModuleFileAt(std::u16string_view path) noexcept;

// Loads the module at path as a host loads a plug-in: path is UTF-8 in the system's own
// form, and a name without a directory part is left to the system loader's search. A file
// that exists at path is checked first (ModuleFileIsComplete) and not loaded when it is
// incomplete. Symbols are bound at once and kept local to the module. Returns null when
// the module is not loaded, and why then says why: the loader's own words, or that the file
// is not a complete module.
ModuleHandle ModuleLoadExplained(const std::string& path, std::string& why);

// The entry point exported under name (undecorated), or null when module is null or does
// not export it.
ModuleEntry ModuleEntryFind(ModuleHandle module, const char* name) noexcept;

// Unloads a module from ModuleLoad; null is ignored. Its entry points are invalid after.
void ModuleUnload(ModuleHandle module) noexcept;

} // namespace qvcpu::platform
