// platform/module_file_check.cpp - checks a module file before the system loader maps it.
//
// Only the standard library and the operating system are used, and the header is included
// from this file's own folder, so that a host can build this file on its own.
#include "module_file_check.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#include <string_view>
#else
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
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
    const std::wstring_view view(path);
    // npos + 1 is 0: a path without a separator is its last component.
    if (view.find(L'.', view.find_last_of(L"\\/") + 1) != std::wstring_view::npos) {
        return RegularFileState(path);
    }
    const std::size_t length = view.size();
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

bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset) noexcept {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t step = ::pread(fd, static_cast<char*>(into) + got, size - got,
                                     static_cast<off_t>(offset + got));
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

// A header field as the file holds it, in this machine's byte order.
template <class Field>
std::uint64_t InFileOrder(Field value, bool bigEndian) noexcept {
    if (bigEndian == (std::endian::native == std::endian::big)) {
        return value;
    }
    std::uint64_t swapped = 0;
    for (std::size_t i = 0; i < sizeof value; ++i, value >>= 8) {
        swapped = swapped << 8 | (value & 0xFFu);
    }
    return swapped;
}

// The ELF check for one class, on an open regular file of fileSize bytes.
template <class Header, class ProgramHeader>
bool SegmentsWithinFile(int fd, std::uint64_t fileSize, bool bigEndian) noexcept {
    Header header{};
    if (fileSize < sizeof header || !ReadAt(fd, &header, sizeof header, 0)) {
        return false;
    }
    const std::uint64_t phoff = InFileOrder(header.e_phoff, bigEndian);
    const std::uint64_t entrySize = InFileOrder(header.e_phentsize, bigEndian);
    const std::uint64_t entries = InFileOrder(header.e_phnum, bigEndian);
    // PN_XNUM moves the count elsewhere; no module needs that many program headers.
    if (entries == PN_XNUM || entrySize < sizeof(ProgramHeader) ||
        !WithinFile(phoff, entries * entrySize, fileSize)) {
        return false;
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
        ProgramHeader entry{};
        if (!ReadAt(fd, &entry, sizeof entry, phoff + i * entrySize)) {
            return false;
        }
        if (InFileOrder(entry.p_type, bigEndian) == PT_LOAD &&
            !WithinFile(InFileOrder(entry.p_offset, bigEndian),
                        InFileOrder(entry.p_filesz, bigEndian), fileSize)) {
            return false;
        }
    }
    return true;
}

// The ELF check on an open regular file of fileSize bytes: either class, either byte order.
bool ElfIsComplete(int fd, std::uint64_t fileSize) noexcept {
    unsigned char ident[EI_NIDENT] = {};
    if (fileSize < EI_NIDENT || !ReadAt(fd, ident, EI_NIDENT, 0) || ident[EI_MAG0] != ELFMAG0 ||
        ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3 ||
        (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)) {
        return false;
    }
    const bool bigEndian = ident[EI_DATA] == ELFDATA2MSB;
    switch (ident[EI_CLASS]) {
    case ELFCLASS32:
        return SegmentsWithinFile<Elf32_Ehdr, Elf32_Phdr>(fd, fileSize, bigEndian);
    case ELFCLASS64:
        return SegmentsWithinFile<Elf64_Ehdr, Elf64_Phdr>(fd, fileSize, bigEndian);
    default:
        return false;
    }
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
