// platform/file_read.h - a whole file read once, after it is checked to be a regular file.
//
// The files the project reads whole (registry files, device check tables) are opened once,
// checked to be regular files within one size cap, and read once, so that a directory, a
// device or a FIFO named in their place can neither block the reader nor feed it without
// end. Each refusal has its cause, written in one message form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvcpu::platform {

// The largest file the project reads whole; an export of a whole machine's registry is
// smaller, and so is any device check table a host can pass.
inline constexpr std::uint64_t kFileSizeLimit = std::uint64_t{16} << 20;

// Why a file was not read.
struct FileReadFailure {
    enum class Cause {
        kNotFound,   // no file, or no folder on its path
        kOpen,       // it cannot be opened otherwise (error: the system's error number)
        kNotRegular, // a directory, a device, a FIFO or a socket
        kTooLarge,   // larger than kFileSizeLimit (size: its size, or the bytes seen)
        kRead,       // a read failed (error: the system's error number; 0: the file grew
                     // while it was read)
    };
    // errno on Linux, GetLastError() on Windows.
    Cause cause = Cause::kNotFound;
    int error = 0;
    std::uint64_t size = 0;

    // The cause in words, for a message that names the file first ("FILE: <words>"):
    // "no such file", "not a regular file", "larger than 16 MiB (16777217 bytes)",
    // "cannot be opened: <reason>", "cannot be read: <reason>", "changed while it was read".
    std::string Message() const;
};

// The bytes of the file at path (UTF-8 on every system), or nothing with failure set.
// Throws only std::bad_alloc.
std::optional<std::string> FileRead(const std::string& path, FileReadFailure& failure);

// Why FileRead would refuse the file at path before opening it (no file, another kind of
// file, or a path that cannot be followed, such as a loop of symbolic links), in the same
// causes and words; nothing when a regular file stands there. Throws only std::bad_alloc.
std::optional<FileReadFailure> FileCheck(const std::string& path);

// What tells one version of a file from another: the file itself (device and node, or
// volume and file index) with its size and modification time in the system's units.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path, or nothing when there is none (no file, another
// kind of file, or a system whose registry is not a file). Throws nothing.
std::optional<FileIdentity> FileIdentify(const std::string& path) noexcept;

// The system's words for an error number of FileReadFailure, without a line end or a
// closing full stop; empty when the system has none.
std::string SystemErrorText(int error);

// For the systems' halves: sets failure and returns no bytes.
std::optional<std::string> FileReadFailed(FileReadFailure& failure, FileReadFailure::Cause cause,
                                          int error = 0, std::uint64_t size = 0);

// The part both systems share, for their halves: a regular file whose size the system
// reports as size, read whole through readSome, which reads at most room bytes into buffer
// and returns their number (0 at its end) or -1 with error set. The read asks for one byte
// more than size, so that a file that grew meanwhile is refused rather than read on. A size
// of 0, which the system also reports for a file whose size it does not know (/proc), is
// read to its end within kFileSizeLimit.
using ReadSome = std::function<std::int64_t(char* buffer, std::size_t room, int& error)>;
std::optional<std::string> FileReadSized(std::uint64_t size, const ReadSome& readSome,
                                         FileReadFailure& failure);

} // namespace qvcpu::platform
