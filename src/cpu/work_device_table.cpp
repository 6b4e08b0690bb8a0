// cpu/work_device_table.cpp - the work device table: load, read back, convert entries.
#include "cpu/communication_cpu_h.h"

#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>

namespace qvcpu {

void QVCommunicationCPUH::WorkDeviceTableMake(const void* source, std::uint32_t byteCount) {
    if (source == nullptr) {
        return;
    }
    // Bytes beyond the table are not taken.
    const std::size_t bytes = std::min<std::size_t>(byteCount, kWorkDeviceTableBytes);
    std::memcpy(workDeviceTable.data(), source, bytes);
}

void QVCommunicationCPUH::WorkDeviceConvert(std::uint32_t entry, std::uint32_t offset,
                                            Devcode* record, std::uint32_t* size) {
    if (entry < 1 || entry > kWorkDeviceEntries) {
        return; // no such entry: nothing is written
    }
    // Each output is written only where it is given.
    if (record != nullptr) {
        record->DeviceCode = kWorkDeviceCode;
        record->ExtensionCode = 0;
        record->Number = workDeviceTable[2 * entry - 1] + offset; // modulo 2^32
        record->ExtensionNumber = 0;
    }
    if (size != nullptr) {
        *size = workDeviceTable[2 * entry];
    }
}

std::uint32_t QVCommunicationCPUH::WorkDeviceTableRead(std::uint32_t first, std::uint32_t count,
                                                       std::uint32_t* destination) {
    // Only the words that lie within the table are copied.
    if (destination != nullptr && first < kWorkDeviceTableWords) {
        const std::size_t words = std::min<std::size_t>(count, kWorkDeviceTableWords - first);
        std::memcpy(destination, workDeviceTable.data() + first, words * 4);
    }
    return kOk;
}

} // namespace qvcpu
