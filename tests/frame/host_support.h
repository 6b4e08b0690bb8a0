// frame/host_support.h - the plug-in as the host-side tests load it, and record helpers.
//
// Tests reach the plug-in only through its exports, exactly as a host does: the library is
// loaded once per test binary and every CPU object is ended with DeleteCPU.
#pragma once

#include "host/plugin_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>

namespace qvcpu::test {

// The plug-in, loaded once per test binary; a load failure fails the calling test.
inline PluginHost& Plugin() {
    static PluginHost host(QVCPU_PLUGIN_PATH);
    EXPECT_TRUE(host.ok()) << host.error();
    return host;
}

enum class Kind { H, HVP, HVQ };

inline const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::H:
        return "H";
    case Kind::HVP:
        return "HVP";
    case Kind::HVQ:
        return "HVQ";
    }
    return "?";
}

// One CPU object made by the kind's factory and ended with DeleteCPU.
class CpuObject {
public:
    explicit CpuObject(Kind kind) {
        PluginHost& host = Plugin();
        if (!host.ok()) {
            return;
        }
        switch (kind) {
        case Kind::H:
            cpu_ = host.CommunicationCPUH();
            break;
        case Kind::HVP:
            cpu_ = host.CommunicationCPUHVP();
            break;
        case Kind::HVQ:
            cpu_ = host.CommunicationCPUHVQ();
            break;
        }
        EXPECT_NE(cpu_, nullptr) << "factory of kind " << KindName(kind);
    }
    CpuObject(const CpuObject&) = delete;
    CpuObject& operator=(const CpuObject&) = delete;
    ~CpuObject() {
        if (cpu_ != nullptr) {
            Plugin().DeleteCPU(cpu_);
        }
    }
    QVCPU_OBJECT get() const noexcept { return cpu_; }
    explicit operator bool() const noexcept { return cpu_ != nullptr; }

private:
    QVCPU_OBJECT cpu_ = nullptr;
};

// Byte that fills every output which the call under test must leave alone.
inline constexpr std::uint8_t kSentinelByte = 0xA5;
inline constexpr std::uint32_t kSentinelWord = 0xA5A5A5A5;

template <class T>
T Sentinel() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memset(&value, kSentinelByte, sizeof(T));
    return value;
}

template <class T>
bool SameBytes(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Narrow form of a UTF-16 text for failure messages (non-ASCII shows as '?').
inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += c == u'\t' ? std::string("\\t") : std::string(1, c < 0x80 ? char(c) : '?');
    }
    return out;
}

inline std::string Bytes(const void* data, std::size_t size) {
    std::string out;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02X", p[i]);
        out += (i ? " " : "");
        out += byte;
    }
    return out;
}

} // namespace qvcpu::test

namespace qvcpu {
// Lets gtest print records and strings in failure messages.
inline void PrintTo(const Devcode& r, std::ostream* os) {
    *os << test::Bytes(&r, sizeof(r));
}
inline void PrintTo(const Edevcode& r, std::ostream* os) {
    *os << test::Bytes(&r, sizeof(r));
}
inline void PrintTo(const CString& s, std::ostream* os) {
    *os << '"' << test::Narrow(s.View()) << '"';
}
} // namespace qvcpu
