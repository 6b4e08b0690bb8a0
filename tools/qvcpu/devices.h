// tools/qvcpu/devices.h - the device reference: the rows of the built-in device tables.
//
// The rows come from the tables the HVP kind's generator is built with (header-only
// constant data); nothing here asks the plug-in.
#pragma once

#include <string>

namespace qvcpu::tool {

enum class DevicesFormat { kText, kJson, kMarkdown };

// The devices of the built-in tables, one row each: mnemonic, device code, bit or word,
// radix, number range and the modifiers it takes; then the module devices that follow a
// module prefix. kMarkdown is the page docs/devices.md holds.
std::string Devices(DevicesFormat format);

// What the HVQ kind says instead: its code-generator module decides its own devices.
std::string HvqDevices(bool json);

} // namespace qvcpu::tool
