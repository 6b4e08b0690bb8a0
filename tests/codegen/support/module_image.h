// module_image.h - reading a built module's file and the end of its loaded segments (ELF).
//
// The fixtures that cut a real module short use these to know where its segments end.
#pragma once

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvcpu::testing {

// The whole file as bytes; empty when it cannot be read.
inline std::string FileRead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The end of the module's last PT_LOAD segment in its file, from its own headers. The image
// must be a whole ELF file of this process's class.
inline std::size_t LoadEnd(const std::string& image) {
    ElfW(Ehdr) header;
    std::memcpy(&header, image.data(), sizeof(header));
    std::size_t end = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) entry;
        std::memcpy(&entry, image.data() + header.e_phoff + i * header.e_phentsize, sizeof(entry));
        if (entry.p_type == PT_LOAD) {
            end = std::max<std::size_t>(end, entry.p_offset + entry.p_filesz);
        }
    }
    return end;
}

} // namespace qvcpu::testing
