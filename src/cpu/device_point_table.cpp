// cpu/device_point_table.cpp - filtering the host's device check table into the device
// point table, and reading the table back.
#include "cpu/communication_cpu_h.h"

#include "codegen/code_generator_w.h"
#include "devlib/code_generator_interface.h"

#include <qvcpu/device_check_table.h>
#include <qvcpu/result_codes.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qvcpu {
namespace {

// The largest selection code set of any kind bounds the selection list.
constexpr std::size_t kMaxSelection = 15;

} // namespace

std::uint32_t QVCommunicationCPUH::SelectEntries(std::uint32_t wordCount, std::uint16_t* entries,
                                                 const std::uint16_t* codes, std::size_t codeCount,
                                                 std::uint32_t* countOut,
                                                 DeviceCheckEntry*** listOut) {
    *countOut = 0;
    *listOut = nullptr;
    DeviceCheckEntry* kept[kMaxSelection];
    const std::size_t capacity = std::min(codeCount, kMaxSelection);
    std::size_t keptCount = 0;
    // The host's lengths are not trusted to stay inside its N words, and an entry shorter
    // than its own header ends the list as a length of 0 does, so every reader of the kept
    // table finds whole entries.
    WalkCheckEntries(entries, wordCount, [&](const CheckEntryView& entry) {
        // More selected entries than the list holds: the further ones are dropped.
        if (keptCount < capacity &&
            std::find(codes, codes + codeCount, entry.deviceCode) != codes + codeCount) {
            kept[keptCount++] = reinterpret_cast<DeviceCheckEntry*>(entries + entry.word);
        }
    });
    if (keptCount == 0) {
        return kOk;
    }
    auto* list = new (std::nothrow) DeviceCheckEntry*[keptCount];
    if (list == nullptr) {
        return kSelectionNoMemory;
    }
    std::copy(kept, kept + keptCount, list);
    *countOut = static_cast<std::uint32_t>(keptCount);
    *listOut = list;
    return kOk;
}

void QVCommunicationCPUH::DeviceCheckTableMake2(DeviceCheckTable* table, std::uint32_t cpuType) {
    const std::uint32_t wordCount = table != nullptr ? table->wordCount : 0;
    auto* entries = table != nullptr ? reinterpret_cast<std::uint16_t*>(table + 1) : nullptr;
    devicePointTableSize = 0;
    devicePointTable.reset();

    std::uint32_t count = 0;
    DeviceCheckEntry** list = nullptr;
    // Selecting first lets the table be sized by what is kept rather than by the host's N,
    // which may claim far more words than it holds; a failed selection keeps nothing.
    DeviceCheckEntrySelect(wordCount, entries, &count, &list);
    std::size_t keptWords = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        keptWords += CheckEntryLength(list[k]);
    }
    devicePointTable.reset(new (std::nothrow) std::uint16_t[keptWords + 2]);
    if (devicePointTable) {
        std::uint16_t* out = devicePointTable.get();
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t length = CheckEntryLength(list[k]);
            std::memcpy(out, list[k], std::size_t{length} * 2);
            out += length;
        }
        out[0] = 0xFFFF;
        out[1] = 0xFFFF;
        devicePointTableSize = static_cast<std::uint32_t>(keptWords * 2 + 4);
    }
    // Without a table the generator is still opened, without entries; the plain kind has
    // none. A refused or missing module shows in later calls.
    DeviceCheckEntry** opened = devicePointTable ? list : nullptr;
    const std::uint32_t openedCount = devicePointTable ? count : 0;
    if (generatorInterface) {
        generatorInterface->Open(cpuType, opened, openedCount);
    }
    if (codeGenerator) {
        codeGenerator->Open(cpuType, opened, openedCount);
    }
    FreeSelectionList(list);
}

std::uint32_t QVCommunicationCPUH::DevicePointTableAddressGet(std::uint16_t** address) {
    if (address != nullptr) {
        *address = devicePointTable.get();
    }
    return kOk;
}

void QVCommunicationCPUH::DevicePointTableGet(void* destination) {
    // Before any table is built the size reads 232 but there is nothing to copy.
    if (devicePointTable && destination != nullptr) {
        std::memcpy(destination, devicePointTable.get(), devicePointTableSize);
    }
}

} // namespace qvcpu
