// fuzz/host_tables_fuzzer.cpp - fuzzer-chosen device check tables and parameter blocks.
//
// Input: a byte choosing the CPU kind (H, HVP, HVQ, or ParameterBlockSet on HVQ) and the
// CPU type, a u32 word count (or byte count for a parameter block), and the table's words.
// The table the plug-in gets holds exactly the words the input supplies (a word count
// larger than that is cut to it, as the host's contract requires), so reading past the
// table is an error the sanitizers see; the entries' own lengths are the fuzzer's and may
// run past the end.
//
// DeviceCheckTableMake2: the device point table ends in the terminator, its size is its
// bytes, at most the host's words plus 4, and both read-back exports give the same bytes.
// For a table that keeps the host's contract it holds exactly the entries of the kind's
// selection code set, copied whole and in table order.
// ParameterBlockSet: the table is stored byte for byte.

#include "fuzz_support.h"

#include "cpu/communication_cpu_h.h"

#include <qvcpu/exports.h>
#include <qvcpu/records.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qvcpu::testing {
namespace {

// The selection code sets: 14 codes for the family and the HVP kind, and 0x340D on top for
// HVQ.
constexpr std::uint16_t kCodes[] = {0x0307, 0x3300, 0x3400, 0x3401, 0x3402, 0x3403, 0x3405, 0x340B,
                                    0x3900, 0x5A00, 0x5A01, 0x5A02, 0x5A05, 0x5A0B, 0x340D};
constexpr std::uint32_t kCpuTypes[4] = {0x1011, 0x1018, 0x0041, 0x2011};

bool Selected(std::uint16_t code, bool hvq) {
    const std::size_t count = hvq ? 15 : 14;
    return std::find(kCodes, kCodes + count, code) != kCodes + count;
}

std::uint32_t LengthAt(const std::vector<std::uint16_t>& words, std::size_t i) {
    return words[i] | static_cast<std::uint32_t>(words[i + 1]) << 16;
}

// The entries a walk over a table that keeps the contract selects, as word offsets; false
// when the table breaks the contract (an entry shorter than 3 words or past the end).
bool ContractWalk(const std::vector<std::uint16_t>& words, bool hvq,
                  std::vector<std::size_t>* kept) {
    std::size_t i = 0;
    while (i < words.size()) {
        if (words.size() - i < 2) {
            return false;
        }
        const std::uint32_t length = LengthAt(words, i);
        if (length == 0 || length == 0xFFFFFFFF) {
            return true;
        }
        if (length < 3 || length > words.size() - i) {
            return false;
        }
        if (Selected(words[i + 2], hvq)) {
            kept->push_back(i);
        }
        i += length;
    }
    return true;
}

void CheckPointTable(QVCPU_OBJECT cpu, const std::vector<std::uint16_t>& words, bool hvq) {
    const std::uint32_t size = DevicePointTableSizeGet(cpu);
    std::uint16_t* address = nullptr;
    QVCPU_FUZZ_CHECK(DevicePointTableAddressGet(cpu, &address) == 0 && address != nullptr,
                     "no device point table after a build");
    QVCPU_FUZZ_CHECK(size >= 4 && size % 2 == 0 && size <= words.size() * 2 + 4,
                     "size %u for a table of %zu words", size, words.size());
    std::vector<std::uint16_t> table(size / 2);
    DevicePointTableGet(cpu, table.data());
    QVCPU_FUZZ_CHECK(std::memcmp(table.data(), address, size) == 0,
                     "DevicePointTableGet and the table's address disagree");
    const std::size_t body = table.size() - 2;
    QVCPU_FUZZ_CHECK(table[body] == 0xFFFF && table[body + 1] == 0xFFFF, "no terminator");

    // A table within the host's contract keeps exactly the selected entries, copied in
    // order. Outside it (entries shorter than their header or running past the end) only
    // the checks above and the sanitizers apply: which of such entries are kept is the
    // plug-in's own choice.
    std::vector<std::size_t> kept;
    const std::size_t capacity = hvq ? 15 : 14;
    if (!ContractWalk(words, hvq, &kept) || kept.size() > capacity) {
        return;
    }
    std::vector<std::uint16_t> expected;
    for (const std::size_t i : kept) {
        expected.insert(expected.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                        words.begin() + static_cast<std::ptrdiff_t>(i + LengthAt(words, i)));
    }
    QVCPU_FUZZ_CHECK(expected.size() == body &&
                         std::equal(expected.begin(), expected.end(), table.begin()),
                     "a table within the contract selects %zu entries (%zu words), the point "
                     "table holds %zu words",
                     kept.size(), expected.size(), body);
}

QVCPU_OBJECT Object(int kind) {
    static QVCPU_OBJECT h = CommunicationCPUH();
    static QVCPU_OBJECT hvp = CommunicationCPUHVP();
    static QVCPU_OBJECT hvq = [] {
#if defined(QVCPU_FUZZ_REGISTRY)
        setenv("QVCPU_REGISTRY", QVCPU_FUZZ_REGISTRY, 1);
#endif
        return CommunicationCPUHVQ();
    }();
    return kind == 0 ? h : kind == 1 ? hvp : hvq;
}

} // namespace
} // namespace qvcpu::testing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcpu::testing;
    Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const int kind = choice & 3;
    const std::uint32_t cpuType = kCpuTypes[(choice >> 2) & 3];
    const std::uint32_t declared = in.Word();
    QVCPU_OBJECT cpu = Object(kind == 3 ? 2 : kind);

    if (kind == 3) {
        // The parameter block is the rest of the input, byte for byte.
        const std::uint32_t byteCount =
            static_cast<std::uint32_t>(std::min<std::size_t>(declared, in.RestSize()));
        std::vector<std::uint8_t> block(in.Rest(), in.Rest() + byteCount);
        DeviceCheckTableMake2(cpu, nullptr, cpuType);
        static_cast<qvcpu::QVCommunicationCPUH*>(cpu)->ParameterBlockSet(
            block.empty() ? nullptr : block.data(), byteCount, 0, 0);
        QVCPU_FUZZ_CHECK(DevicePointTableSizeGet(cpu) == byteCount, "size %u for %u bytes",
                         DevicePointTableSizeGet(cpu), byteCount);
        std::vector<std::uint8_t> stored(byteCount + 1);
        DevicePointTableGet(cpu, stored.data());
        QVCPU_FUZZ_CHECK(std::equal(block.begin(), block.end(), stored.begin()),
                         "the parameter block was not stored unchanged");
        return 0;
    }

    std::vector<std::uint16_t> words(in.RestSize() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(in.Rest()[2 * i] | in.Rest()[2 * i + 1] << 8);
    }
    words.resize(std::min<std::size_t>(declared, words.size()));
    // The host's table: the word count, then exactly these words.
    std::vector<std::uint8_t> table(4 + words.size() * 2);
    const auto wordCount = static_cast<std::uint32_t>(words.size());
    std::memcpy(table.data(), &wordCount, 4);
    if (!words.empty()) {
        std::memcpy(table.data() + 4, words.data(), words.size() * 2);
    }
    DeviceCheckTableMake2(cpu, reinterpret_cast<qvcpu::DeviceCheckTable*>(table.data()), cpuType);
    CheckPointTable(cpu, words, kind == 2);
    return 0;
}
