// tools/qvcpu/devices.h - the device reference: the rows of the built-in device tables.
//
// The rows come from the tables the HVP kind's generator is built with (header-only
// constant data); nothing here asks the plug-in.
#pragma once

#include <ostream>

namespace qvcpu::tool {

enum class DevicesFormat { kText, kJson, kMarkdown };

// Writes the devices of the built-in tables, one row each: mnemonic, device code, bit or
// word, radix, number range and the modifiers it takes; then the module devices that
// follow a module prefix. kMarkdown writes the page docs/devices.md holds.
void PrintDevices(std::ostream& out, DevicesFormat format);

// What the HVQ kind says instead: its code-generator module decides its own devices.
void PrintHvqDevices(std::ostream& out, bool json);

} // namespace qvcpu::tool
