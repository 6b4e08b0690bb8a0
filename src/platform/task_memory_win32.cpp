// platform/task_memory_win32.cpp - the task allocator on Windows: COM task memory.
//
// Modules allocate their answers with CoTaskMemAlloc (QvcgTaskMemAlloc), so the plug-in
// releases them with CoTaskMemFree; neither needs COM to be initialised.
#include "platform/task_memory.h"

#include <objbase.h>

namespace qvcpu::platform {

void* TaskMemoryAlloc(std::size_t bytes) noexcept {
    return ::CoTaskMemAlloc(bytes);
}

void TaskMemoryFree(void* memory) noexcept {
    ::CoTaskMemFree(memory);
}

} // namespace qvcpu::platform
