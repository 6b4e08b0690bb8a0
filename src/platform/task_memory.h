// platform/task_memory.h - the task allocator shared with external code-generator modules.
//
// A module hands the plug-in memory (the NOP answer of ChangePToMcode) that the plug-in
// releases: on Linux both sides use the C runtime heap, on Windows the COM task allocator.
// Modules allocate with QvcgTaskMemAlloc from qvcpu/codegen_module.h, which matches this.
#pragma once

#include <cstddef>

namespace qvcpu::platform {

// Allocates bytes of task memory; null on failure.
void* TaskMemoryAlloc(std::size_t bytes) noexcept;

// Releases task memory from a module or TaskMemoryAlloc; null is ignored.
void TaskMemoryFree(void* memory) noexcept;

} // namespace qvcpu::platform
