// layout/record_layout_test.cpp - the records' bytes as a 32-bit host lays them out.
//
// On a 32-bit target every record has the host's exact layout: the static_asserts below
// hold there, and the tests write and read host records as raw bytes at those offsets, so
// the plug-in and a host that never saw these headers agree. On a 64-bit target the records
// that hold pointers or strings take the natural layout of the same fields instead, and the
// tests use those offsets.

#include "frame/host_support.h"

#include <qvcpu/codegen_module.h>
#include <qvcpu/cstring.h>
#include <qvcpu/records.h>
#include <qvcpu/result_codes.h>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <elf.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

namespace qvcpu::testing {
namespace {

constexpr std::size_t kWord = sizeof(void*);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CString) == 4);
static_assert(sizeof(DeviceCheckRecord) == 28, "seven 32-bit words");
static_assert(offsetof(DeviceCheckRecord, text) == 0);
static_assert(offsetof(DeviceCheckRecord, count) == 4);
static_assert(offsetof(DeviceCheckRecord, extended) == 8);
static_assert(offsetof(DeviceCheckRecord, name) == 12);
static_assert(offsetof(DeviceCheckRecord, number) == 16);
static_assert(offsetof(DeviceCheckRecord, size) == 20);
static_assert(offsetof(DeviceCheckRecord, radix) == 24);
static_assert(sizeof(DeviceConvertRequest) == 8);
static_assert(offsetof(DeviceConvertRequest, kind) == 0);
static_assert(offsetof(DeviceConvertRequest, arguments) == 4);
static_assert(sizeof(NopRequest) == 24, "six 32-bit words");
static_assert(offsetof(NopRequest, output) == 0);
static_assert(offsetof(NopRequest, two) == 4);
static_assert(offsetof(NopRequest, input) == 8);
static_assert(offsetof(NopRequest, zero) == 12);
#endif
// The same on every target.
static_assert(sizeof(Devcode) == 10 && sizeof(Edevcode) == 16);
static_assert(sizeof(DeviceCheckTable) == 4 && sizeof(DeviceCheckEntry) == 6);
static_assert(sizeof(CpuDataRecord) == 32 && sizeof(MonitorDescriptor) == 16);

// A CString is one pointer to its data, with the header of four words before it; copies
// share one buffer, a write to a shared one copies it first, and a string may be assigned
// or appended to itself, also when the append grows the buffer (asan checks the reads).
TEST(CStringWord, CopiesShareAndWritesCopyFirst) {
    CString text;
    EXPECT_EQ(text.View(), u"");
    EXPECT_EQ(std::u16string_view(text.GetString()), u"");
    EXPECT_NE(text.Data(), nullptr); // the default manager's nil string
    text = u"D100";
    const strings::StringHeader* header = strings::HeaderOf(text.Data());
    EXPECT_EQ(header->dataLength, 4);
    EXPECT_EQ(header->refs, 1);
    EXPECT_EQ(header->manager, strings::DefaultManager());

    CString copy(text);
    EXPECT_EQ(copy.Data(), text.Data());
    EXPECT_EQ(header->refs, 2);
    copy += u"0";
    EXPECT_NE(copy.Data(), text.Data());
    EXPECT_EQ(copy, u"D1000");
    EXPECT_EQ(text, u"D100");
    EXPECT_EQ(header->refs, 1);

    const CString& same = text;
    text = same;
    EXPECT_EQ(text, u"D100");
    text += text.View();
    EXPECT_EQ(text, u"D100D100");
    text += text.View().substr(1, 3); // grows the buffer the tail lies in
    EXPECT_EQ(text, u"D100D100100");
    text = text.View().substr(4);
    EXPECT_EQ(text, u"D100100");
    EXPECT_EQ(text.GetString()[text.GetLength()], u'\0');
    text = std::move(text); // NOLINT(clang-diagnostic-self-move)
    EXPECT_EQ(text, u"D100100");
    CString moved(std::move(text));
    EXPECT_EQ(moved, u"D100100");
    EXPECT_EQ(text.View(), u""); // NOLINT(bugprone-use-after-move)
    moved = std::u16string_view();
    EXPECT_EQ(moved.View(), u"");
    EXPECT_EQ(strings::HeaderOf(moved.Data())->refs >= 2, true); // the nil string
}

// A locked string is never shared: a copy gets its own buffer, and the locked one is written
// in place.
TEST(CStringWord, ALockedStringIsCopiedAndWrittenInPlace) {
    CString locked(u"D100");
    strings::StringHeader* header = strings::HeaderOf(locked.Data());
    header->refs = -1;
    const CString copy(locked);
    EXPECT_NE(copy.Data(), locked.Data());
    EXPECT_EQ(copy, u"D100");
    const char16_t* const buffer = locked.Data();
    EXPECT_TRUE(locked.Set(u"M1"));
    EXPECT_EQ(locked.Data(), buffer);
    EXPECT_EQ(locked, u"M1");
    locked.Empty();
    EXPECT_EQ(locked.Data(), buffer);
    EXPECT_EQ(header->refs, -1);
    EXPECT_EQ(locked.GetLength(), 0);
}

// A check record as a host builds it: raw words at the offsets above.
struct HostCheckRecord {
    alignas(8) std::uint8_t bytes[sizeof(DeviceCheckRecord)] = {};
    template <class T>
    void Put(std::size_t offset, const T& value) {
        std::memcpy(bytes + offset, &value, sizeof(T));
    }
    template <class T>
    T Get(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes + offset, sizeof(T));
        return value;
    }
};

#if !defined(_WIN32)
TEST(RecordLayout, ThePluginIsBuiltForTheTestsWordSize) {
    std::ifstream file(QVCPU_PLUGIN_PATH, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(ident), sizeof(ident)));
    ASSERT_EQ(std::memcmp(ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(ident[EI_CLASS], kWord == 4 ? ELFCLASS32 : ELFCLASS64);
}
#else
// The DLL's PE header names the machine and the optional header's magic the word size.
TEST(RecordLayout, ThePluginIsBuiltForTheTestsWordSize) {
    std::ifstream file(QVCPU_PLUGIN_PATH, std::ios::binary);
    unsigned char dos[64] = {};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(dos), sizeof(dos)));
    ASSERT_EQ(dos[0], 'M');
    ASSERT_EQ(dos[1], 'Z');
    std::uint32_t peOffset = 0;
    std::memcpy(&peOffset, dos + 0x3C, sizeof(peOffset));
    // Signature, file header (20 bytes) and the optional header's magic.
    unsigned char pe[26] = {};
    ASSERT_TRUE(file.seekg(peOffset));
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(pe), sizeof(pe)));
    ASSERT_EQ(std::memcmp(pe, "PE\0\0", 4), 0);
    const unsigned machine = pe[4] | unsigned{pe[5]} << 8;
    const unsigned magic = pe[24] | unsigned{pe[25]} << 8;
    EXPECT_EQ(machine, kWord == 4 ? 0x014Cu : 0x8664u); // i386 or x86-64
    EXPECT_EQ(magic, kWord == 4 ? 0x010Bu : 0x020Bu);   // PE32 or PE32+
}
#endif

// The plug-in reads text, count and extended, and writes name, number, size and radix,
// exactly at the host's offsets; the count is written back on a reduced count.
TEST(RecordLayout, CheckRecordWordsSitWhereTheHostPutsThem) {
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    const std::size_t text = 0, count = kWord, extended = kWord + 4, name = kWord + 8,
                      number = 2 * kWord + 8, size = 2 * kWord + 12, radix = 2 * kWord + 16;

    HostCheckRecord host;
    const char16_t designation[] = u"D116470";
    const char16_t* textPointer = designation; // a CString is its text pointer
    host.Put(text, textPointer);
    host.Put(count, std::int32_t{20});
    host.Put(extended, std::uint32_t{0});
    host.Put(number, std::uint32_t{0xA5A5A5A5});
    auto* record = reinterpret_cast<DeviceCheckRecord*>(host.bytes);
    EXPECT_EQ(Plugin().DeviceCheckConvert(cpu.get(), record), kCountReduced);
    EXPECT_EQ(host.Get<std::int32_t>(count), 10); // 116480 points, from 116470 on
    EXPECT_EQ(host.Get<const char16_t*>(name), nullptr);

    host.Put(count, std::int32_t{1});
    EXPECT_EQ(Plugin().DeviceCheckConvert(cpu.get(), record), kOk);
    EXPECT_EQ(host.Get<std::uint32_t>(number), 116470u);
    EXPECT_EQ(host.Get<std::uint32_t>(size), kSizeWord);
    EXPECT_EQ(host.Get<std::uint32_t>(radix), 10u);
    const auto* written = host.Get<const char16_t*>(name);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(std::u16string_view(written), u"D");
    EXPECT_EQ(host.Get<const char16_t*>(text), designation); // the text is only read
    record->name.Empty(); // the name's storage came from the plug-in's heap
}

// A request is the kind word and then the pointer to the argument words.
TEST(RecordLayout, ConvertRequestIsKindThenArgumentPointer) {
    CpuObject cpu(Kind::HVP);
    ASSERT_TRUE(cpu);
    CString text(u"D100");
    Devcode out = Sentinel<Devcode>();
    std::int32_t points = 1;
    std::uint32_t size = 0;
    std::uint32_t number = 0;
    void* words[6] = {nullptr, &text, &out, &points, &size, &number};
    alignas(8) std::uint8_t request[2 * kWord] = {};
    const std::uint32_t kind = 0;
    void** arguments = words;
    std::memcpy(request, &kind, 4);
    std::memcpy(request + kWord, &arguments, kWord);
    EXPECT_EQ(Plugin().DeviceConvert(cpu.get(), reinterpret_cast<DeviceConvertRequest*>(request)),
              kOk);
    const std::uint8_t expected[10] = {0x20, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&out, expected, sizeof(expected)), 0) << Bytes(&out, sizeof(out));
    EXPECT_EQ(number, 100u);
    EXPECT_EQ(size, kSizeWord);
}

} // namespace
} // namespace qvcpu::testing
