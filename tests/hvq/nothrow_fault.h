// hvq/nothrow_fault.h - makes the next non-throwing allocation fail, once.
//
// The binaries that link nothrow_fault.cpp replace the global allocation functions (and,
// with -rdynamic, the plug-in loaded with dlopen allocates through them too).
#pragma once

namespace qvcpu::testing {

// The next operator new(std::nothrow) or new[](std::nothrow) answers null; later ones
// allocate again.
void NothrowFailNext() noexcept;
// Whether the armed failure has happened.
bool NothrowFailed() noexcept;

} // namespace qvcpu::testing
