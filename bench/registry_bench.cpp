// bench/registry_bench.cpp - time to load registry files through the Linux registry store.
//
// Each file is written once to a temporary folder and named by QVCPU_REGISTRY; every
// iteration makes a new store, which reads and parses the whole file. The nested files are
// shapes on which a store that copies every parent key's path costs the square of their
// size: 2,000 sections, each one level deeper than the one before (4 MB), and one section
// 20,000 levels deep (40 KB). The padded installation is the size of a machine's whole
// registry (9.7 MB) with the installation's keys first.
//
// Usage: registry_bench [benchmark flags]

#include "platform/registry_store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// sections sections, each levels "\N" components deeper than the one before.
std::string NestedSections(std::size_t sections, std::size_t levels) {
    std::string text = kHeader;
    std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE";
    for (std::size_t section = 0; section < sections; ++section) {
        for (std::size_t level = 0; level < levels; ++level) {
            path += "\\N";
        }
        text += "[" + path + "]\r\n\"Depth\"=dword:1\r\n";
    }
    return text;
}

// A registry as an installation writes it: the install path and three module names.
std::string Installation() {
    std::string text = kHeader;
    const char* const vendor = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\";
    text +=
        std::string(vendor) + "CurrentVersion]\r\n\"InstallPath\"=\"\\\\opt\\\\qvcpu\\\\\"\r\n\r\n";
    for (const char* generator : {"CodeGeneratorW", "CodeGeneratorWJZW", "CodeGeneratorWPK"}) {
        text += std::string(vendor) + generator + "]\r\n\"CodeGeneratorName\"=\"" + generator +
                ".so\"\r\n\r\n";
    }
    return text;
}

// An installation followed by unrelated vendors' sections up to size bytes, as a machine's
// whole registry exported holds them.
std::string PaddedInstallation(std::size_t size) {
    std::string text = Installation();
    for (std::size_t number = 0; text.size() < size; ++number) {
        const std::string n = std::to_string(number);
        text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Vendor" + n +
                "\\Settings]\r\n\"Name\"=\"value number " + n +
                " with some padding text\"\r\n\"Count\"=dword:" + n + "\r\n";
    }
    return text;
}

// Writes text as the registry file for the benchmark and names it in QVCPU_REGISTRY.
class RegistryFileInUse {
public:
    explicit RegistryFileInUse(const std::string& text) {
        char name[] = "/tmp/qvcpu-registry-bench-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        path = name;
        std::ofstream(path, std::ios::binary) << text;
        ::setenv("QVCPU_REGISTRY", name, 1);
    }
    RegistryFileInUse(const RegistryFileInUse&) = delete;
    RegistryFileInUse& operator=(const RegistryFileInUse&) = delete;
    ~RegistryFileInUse() { fs::remove(path); }

private:
    fs::path path;
};

void Load(benchmark::State& state, const std::string& text) {
    const RegistryFileInUse file(text);
    for (auto _ : state) {
        const qvcpu::platform::RegistryStore store;
        qvcpu::platform::RegistryKey key = nullptr;
        benchmark::DoNotOptimize(store.KeyOpen(u"SOFTWARE", &key));
        benchmark::DoNotOptimize(key);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_LoadInstallation(benchmark::State& state) {
    Load(state, Installation());
}
void BM_LoadPaddedInstallation(benchmark::State& state) {
    Load(state, PaddedInstallation(9'700'000));
}
void BM_LoadTwoThousandNestedSections(benchmark::State& state) {
    Load(state, NestedSections(2000, 1));
}
void BM_LoadOneSectionTwentyThousandDeep(benchmark::State& state) {
    Load(state, NestedSections(1, 20000));
}

BENCHMARK(BM_LoadInstallation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPaddedInstallation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTwoThousandNestedSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOneSectionTwentyThousandDeep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
