// frame/host_support.h - the plug-in as the host-side tests load it.
//
// Tests reach the plug-in only through its exports, exactly as a host does: the library is
// loaded once per test binary and every CPU object is ended with DeleteCPU.
#pragma once

#include "../support/records.h"
#include "host/plugin_host.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qvcpu::testing {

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

} // namespace qvcpu::testing
