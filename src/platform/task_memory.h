// platform/task_memory.h - the task allocator shared with external code-generator modules.
//
// A module hands the plug-in memory (the NOP answer of ChangePToMcode) that the plug-in
// releases: on Linux both sides use the C runtime heap, on Windows the COM task allocator,
// which needs no COM initialisation. Modules allocate with QvcgTaskMemAlloc from
// qvcpu/codegen_module.h, which matches this.
#pragma once

#if defined(_WIN32)
#include <objbase.h>
#else
#include <cstdlib>
#endif

namespace qvcpu::platform {

// Releases task memory from a module; null is ignored.
inline void TaskMemoryFree(void* memory) noexcept {
#if defined(_WIN32)
    ::CoTaskMemFree(memory);
#else
    std::free(memory);
#endif
}

} // namespace qvcpu::platform
