// hvq/nothrow_fault.cpp - replaced allocation functions with a one-shot nothrow failure.
#include "hvq/nothrow_fault.h"

#include <cstdlib>
#include <new>

namespace {

bool gArmed = false;
bool gFailed = false;

void* Allocate(std::size_t size) noexcept {
    // malloc(0) may return null, which would look like a failed allocation, so size 0 requests one
    // byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateNothrow(std::size_t size) noexcept {
    if (gArmed) {
        // Disarmed before returning null, so the following request reaches malloc again.
        gArmed = false;
        gFailed = true;
        return nullptr;
    }
    return Allocate(size);
}

} // namespace

namespace qvcpu::testing {
void NothrowFailNext() noexcept {
    gArmed = true;
    // Forgets an earlier failure, so NothrowFailed answers for this arming alone.
    gFailed = false;
}
bool NothrowFailed() noexcept {
    return gFailed;
}
} // namespace qvcpu::testing

void* ReplacedNewAllocate(std::size_t size) noexcept {
    return Allocate(size);
}
void* ReplacedNewAllocateNothrow(std::size_t size) noexcept {
    return AllocateNothrow(size);
}
void ReplacedNewRelease(void* p) noexcept {
    // Both allocation paths use malloc, so free matches either; null is a no-op.
    std::free(p);
}

#include "../support/replaced_new.inc"
