// msvc_host/answers.h - the plug-in's answers to the texts that the MSVC-ABI host passes.
//
// msvc_host.cpp runs every row against the Windows DLL, with the texts and the strings it
// writes held in each of its string states; answers_test.cpp runs every row against the
// Linux build. A row that either build answers differently fails, so the two cannot drift.
// No includes: the MSVC-ABI host has no standard library.
#pragma once

namespace qvcpu::answers {

enum class Kind : unsigned { Hvp, Hvq };

// The HVQ rows are asked after DeviceCheckTableMake2 with this CPU type, which selects the
// reference code-generator module that the registry names.
inline constexpr unsigned kHvqCpuType = 0x1011;

// The answer, on every build, to a call that must give a string a buffer when the string's
// manager cannot allocate: nothing is changed. The Linux suite's string protocol tests ask
// it with a manager of their own; here it is asked of every row that writes a text.
inline constexpr unsigned kManagerCannotAllocate = 0x1800003;

// DeviceConvert (request 0, 1, 10 or 11) or DeviceConvertEX (request 0 or 10) of a text.
// On success the record's bytes in hexadecimal (a Devcode's 10, an Edevcode's 16), the size
// code and the number are written; on 0x1802005 only the size code and the reduced count;
// on any other failure nothing (record "", size 0, number 0, countAfter = count).
struct ConvertRow {
    Kind kind;
    bool ex;
    unsigned request;
    const char16_t* text;
    int count;
    unsigned code;
    const char* record;
    unsigned size;
    unsigned number;
    int countAfter;
};

// clang-format off
inline constexpr ConvertRow kConvertRows[] = {
    {Kind::Hvp, false,  0, u"D100",       1, 0x0000000, "20006400000000000000",             2, 100,  1},
    {Kind::Hvp, false,  0, u"X1F",        1, 0x1802002, "",                                 0,   0,  1},
    {Kind::Hvp, false,  0, u"K4M0",       1, 0x1802001, "",                                 0,   0,  1},
    {Kind::Hvp, false,  0, u"",           1, 0x1802001, "",                                 0,   0,  1},
    {Kind::Hvp, false,  0, u"D116470",   20, 0x1802005, "",                                 2,   0, 10},
    {Kind::Hvp, false,  1, u"K4M0",       1, 0x0000000, "010000000000000000001000C0000000", 2,   0,  1},
    {Kind::Hvp, false,  1, u"U3E0\\G10",  1, 0x0000000, "23D00A000000E0030000000000000000", 2,  10,  1},
    {Kind::Hvp, false, 10, u"X20",        1, 0x0000000, "10002000000000000000",             1,  32,  1},
    {Kind::Hvp, false, 11, u"D100.F",     1, 0x0000000, "2000640000000000000004000F000000", 1, 100,  1},
    {Kind::Hvp, true,   0, u"X1F",        1, 0x0000000, "10001F00000000000000",             1,  31,  1},
    {Kind::Hvp, true,  10, u"M5",         1, 0x0000000, "01000500000000000000",             1,   5,  1},
    {Kind::Hvq, false,  0, u"D100",       1, 0x0000000, "20006400000000000000",             2, 100,  1},
    {Kind::Hvq, false,  0, u"3\tD100",    1, 0x0000000, "20006400000000000000",             2, 100,  1},
    {Kind::Hvq, false,  0, u"J1\\W100",   1, 0x0000000, "30D10001000001000000",             2, 256,  1},
    {Kind::Hvq, true,   0, u"X1F",        1, 0x0000000, "10001F00000000000000",             1,  31,  1},
    {Kind::Hvq, false,  0, u"",           1, 0x1802001, "",                                 0,   0,  1},
};
// clang-format on

// DeviceConvert request 3: an Edevcode (hexadecimal, 16 bytes) to text, written only on
// success.
struct FormatRow {
    Kind kind;
    const char* record;
    unsigned code;
    const char16_t* text;
};

// clang-format off
inline constexpr FormatRow kFormatRows[] = {
    {Kind::Hvp, "20006400000000000000000000000000", 0x0000000, u"D100"},
    {Kind::Hvp, "23D00A000000E0030000000000000000", 0x0000000, u"U3E0\\G10"},
    {Kind::Hvp, "010000000000000000001000C0000000", 0x0000000, u"K4M0"},
    {Kind::Hvp, "EE000000000000000000000000000000", 0x4080004, u""},
    {Kind::Hvq, "20006400000000000000000000000000", 0x0000000, u"D100"},
};
// clang-format on

// The four check conversions, by form: 0 DeviceCheckConvert, 1 DeviceCheckConvertEX,
// 2 DeviceCheckConvertNoRangeCheck, 3 DeviceCheckConvertNoRangeCheckEX. On success the
// record's name, number, size code and radix are as given; on 0x1802005 the count is
// reduced; the name is written only on success.
struct CheckRow {
    Kind kind;
    unsigned form;
    const char16_t* text;
    int count;
    unsigned extended;
    unsigned code;
    const char16_t* name;
    unsigned number;
    unsigned size;
    unsigned radix;
    int countAfter;
};

// clang-format off
inline constexpr CheckRow kCheckRows[] = {
    {Kind::Hvp, 0, u"D100",       1, 0, 0x0000000, u"D",         100, 2, 10, 1},
    {Kind::Hvp, 1, u"X1F",        1, 0, 0x0000000, u"X",          31, 1, 16, 1},
    {Kind::Hvp, 0, u"X1F",        1, 0, 0x1802002, u"",            0, 0,  0, 1},
    {Kind::Hvp, 2, u"U3E0\\G10",  1, 0, 0x0000000, u"U3E0\\G",    10, 2, 10, 1},
    {Kind::Hvp, 3, u"M5",         1, 0, 0x0000000, u"M",           5, 1, 10, 1},
    {Kind::Hvp, 0, u"K4M0",       1, 1, 0x0000000, u"M",           0, 2, 10, 1},
    {Kind::Hvp, 0, u"",           1, 0, 0x1802001, u"",            0, 0,  0, 1},
    {Kind::Hvq, 0, u"D100",       1, 0, 0x0000000, u"",          100, 2, 10, 1},
    {Kind::Hvq, 0, u"3\tD100",    1, 0, 0x0000000, u"3\t",       100, 2, 10, 1},
    {Kind::Hvq, 2, u"J1\\W100",   1, 0, 0x0000000, u"J1\\W",     256, 2, 16, 1},
    {Kind::Hvq, 1, u"K4M0",       1, 1, 0x1802001, u"",            0, 0,  0, 1},
    {Kind::Hvq, 0, u"X1F",        1, 0, 0x1802002, u"",            0, 0,  0, 1},
    {Kind::Hvq, 1, u"X1F",        1, 0, 0x0000000, u"X",          31, 1, 16, 1},
};
// clang-format on

// DeviceSizeCheckConvert: the Devcode (hexadecimal, 10 bytes) on success.
struct SizeCheckRow {
    Kind kind;
    const char16_t* text;
    unsigned code;
    const char* record;
};

// clang-format off
inline constexpr SizeCheckRow kSizeCheckRows[] = {
    {Kind::Hvp, u"D100",      0x0000000, "20006400000000000000"},
    {Kind::Hvp, u"U3E0\\G10", 0x0000000, "23D00A000000E0030000"},
    {Kind::Hvp, u"Q5",        0x1802002, ""},
    {Kind::Hvp, u"",          0x1802002, ""},
    {Kind::Hvq, u"D100",      0x0000000, "20000000000000000000"},
};
// clang-format on

// RadixConvert: the value on success.
struct RadixRow {
    Kind kind;
    const char16_t* text;
    int radix;
    unsigned code;
    int value;
};

// clang-format off
inline constexpr RadixRow kRadixRows[] = {
    {Kind::Hvp, u"123", 10, 0x0000000, 123},
    {Kind::Hvp, u"FF",  16, 0x0000000, 255},
    {Kind::Hvp, u"1G",  16, 0x1802002,   0},
    {Kind::Hvp, u"-12", 10, 0x1802001,   0},
    {Kind::Hvp, u"",    10, 0x1802001,   0},
    {Kind::Hvq, u"7FFF", 16, 0x0000000, 32767},
};
// clang-format on

} // namespace qvcpu::answers
