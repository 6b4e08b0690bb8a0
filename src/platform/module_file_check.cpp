// platform/module_file_check.cpp - checks a module file before the system loader maps it.
//
// Only the standard library and the operating system are used, and the header is included
// from this file's own folder, so that a host can build this file on its own.
#include "module_file_check.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#else
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#endif

namespace qvcpu::platform {

#if defined(_WIN32)

namespace {

ModuleFileState RegularFileState(const wchar_t* path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ModuleFileState::kMissing;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0
               ? ModuleFileState::kComplete
               : ModuleFileState::kNotRegular;
}

} // namespace

ModuleFileState ModuleFileExamine(const wchar_t* path) noexcept {
    const std::size_t length = std::wcslen(path);
    std::size_t name = length;
    while (name > 0 && path[name - 1] != L'\\' && path[name - 1] != L'/') {
        --name;
    }
    if (std::wcschr(path + name, L'.') != nullptr) {
        return RegularFileState(path);
    }
    // LoadLibraryW adds ".dll" to a file name without an extension; the file it would load
    // is the one to check. A path too long for the loader loads nothing.
    wchar_t withExtension[MAX_PATH + 1];
    if (length + 4 > MAX_PATH) {
        return ModuleFileState::kMissing;
    }
    std::wmemcpy(withExtension, path, length);
    std::wmemcpy(withExtension + length, L".dll", 5);
    return RegularFileState(withExtension);
}

#else

namespace {

// One ELF header field of width bytes at offset, in the file's byte order.
std::uint64_t FieldRead(const unsigned char* record, std::size_t offset, std::size_t width,
                        bool bigEndian) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t at = bigEndian ? i : width - 1 - i;
        value = value << 8 | record[offset + at];
    }
    return value;
}

// The layout of the two ELF classes: where the fields this check reads lie, and how wide
// they are.
struct ElfLayout {
    std::size_t headerSize;
    std::size_t phoff, phoffWidth, phentsize, phnum;
    std::size_t entrySize;
    std::size_t type, offset, filesz, wordWidth;
};

constexpr ElfLayout kElf32 = {sizeof(Elf32_Ehdr),
                              offsetof(Elf32_Ehdr, e_phoff),
                              sizeof(Elf32_Off),
                              offsetof(Elf32_Ehdr, e_phentsize),
                              offsetof(Elf32_Ehdr, e_phnum),
                              sizeof(Elf32_Phdr),
                              offsetof(Elf32_Phdr, p_type),
                              offsetof(Elf32_Phdr, p_offset),
                              offsetof(Elf32_Phdr, p_filesz),
                              sizeof(Elf32_Word)};
constexpr ElfLayout kElf64 = {sizeof(Elf64_Ehdr),
                              offsetof(Elf64_Ehdr, e_phoff),
                              sizeof(Elf64_Off),
                              offsetof(Elf64_Ehdr, e_phentsize),
                              offsetof(Elf64_Ehdr, e_phnum),
                              sizeof(Elf64_Phdr),
                              offsetof(Elf64_Phdr, p_type),
                              offsetof(Elf64_Phdr, p_offset),
                              offsetof(Elf64_Phdr, p_filesz),
                              sizeof(Elf64_Xword)};

bool ReadAt(int fd, unsigned char* into, std::size_t size, std::uint64_t offset) noexcept {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t step = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (step <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(step);
    }
    return true;
}

// True when end = offset + size (without overflow) is at most fileSize.
bool WithinFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) noexcept {
    return offset <= fileSize && size <= fileSize - offset;
}

// The ELF check on an open regular file of fileSize bytes.
bool ElfIsComplete(int fd, std::uint64_t fileSize) noexcept {
    unsigned char header[sizeof(Elf64_Ehdr)] = {};
    if (fileSize < EI_NIDENT || !ReadAt(fd, header, EI_NIDENT, 0) || header[EI_MAG0] != ELFMAG0 ||
        header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3) {
        return false;
    }
    const ElfLayout* layout = header[EI_CLASS] == ELFCLASS32   ? &kElf32
                              : header[EI_CLASS] == ELFCLASS64 ? &kElf64
                                                               : nullptr;
    const bool bigEndian = header[EI_DATA] == ELFDATA2MSB;
    if (layout == nullptr || (header[EI_DATA] != ELFDATA2LSB && !bigEndian) ||
        fileSize < layout->headerSize || !ReadAt(fd, header, layout->headerSize, 0)) {
        return false;
    }
    const std::uint64_t phoff = FieldRead(header, layout->phoff, layout->phoffWidth, bigEndian);
    const std::uint64_t entrySize = FieldRead(header, layout->phentsize, 2, bigEndian);
    const std::uint64_t entries = FieldRead(header, layout->phnum, 2, bigEndian);
    // PN_XNUM moves the count elsewhere; no module needs that many program headers.
    if (entries == PN_XNUM || entrySize < layout->entrySize ||
        !WithinFile(phoff, entries * entrySize, fileSize)) {
        return false;
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
        unsigned char entry[sizeof(Elf64_Phdr)];
        if (!ReadAt(fd, entry, layout->entrySize, phoff + i * entrySize)) {
            return false;
        }
        if (FieldRead(entry, layout->type, 4, bigEndian) != PT_LOAD) {
            continue;
        }
        const std::uint64_t offset =
            FieldRead(entry, layout->offset, layout->phoffWidth, bigEndian);
        const std::uint64_t size = FieldRead(entry, layout->filesz, layout->wordWidth, bigEndian);
        if (!WithinFile(offset, size, fileSize)) {
            return false;
        }
    }
    return true;
}

} // namespace

ModuleFileState ModuleFileExamine(const char* path) noexcept {
    struct stat status {};
    // stat first: a device or a FIFO is turned away without being opened.
    if (::stat(path, &status) != 0) {
        return ModuleFileState::kMissing;
    }
    if (!S_ISREG(status.st_mode)) {
        return ModuleFileState::kNotRegular;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return ModuleFileState::kMissing;
    }
    const bool complete = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          ElfIsComplete(fd, static_cast<std::uint64_t>(status.st_size));
    ::close(fd);
    return complete ? ModuleFileState::kComplete : ModuleFileState::kIncomplete;
}

#endif

bool ModuleFileIsComplete(const ModuleFileChar* path) noexcept {
    return ModuleFileExamine(path) == ModuleFileState::kComplete;
}

} // namespace qvcpu::platform
