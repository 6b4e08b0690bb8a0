// tools/host/row_text.h - one row of the built-in device tables, in words, for the
// explanations; the device reference reads the same words through qvcpu/host/devices.h.
#pragma once

#include "devlib/builtin_tables.h"

#include <qvcpu/host/devices.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvcpu::host {

using RowText = DeviceRow;

// The words for row; moduleDevice: a row of the module device table, which takes no digit
// designation of its own.
RowText DescribeRow(const DeviceTableEntry& row, bool moduleDevice);

// A device number as the device writes it: upper-case hexadecimal in radix 16, else decimal.
std::string DeviceNumber(std::uint64_t value, std::uint32_t radix);

// "D takes 0 to 116479 (decimal)".
std::string RowTakes(const DeviceTableEntry& row);

} // namespace qvcpu::host
