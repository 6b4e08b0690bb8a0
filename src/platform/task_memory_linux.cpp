// platform/task_memory_linux.cpp - the task allocator on Linux: the C runtime heap.
//
// Modules allocate with malloc (QvcgTaskMemAlloc), so the plug-in frees with free.
#include "platform/task_memory.h"

#include <cstdlib>

namespace qvcpu::platform {

void* TaskMemoryAlloc(std::size_t bytes) noexcept {
    return std::malloc(bytes);
}

void TaskMemoryFree(void* memory) noexcept {
    std::free(memory);
}

} // namespace qvcpu::platform
