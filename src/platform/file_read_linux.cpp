// platform/file_read_linux.cpp - reading a regular file whole on Linux.
//
// Anything but a regular file is turned away before it is opened; the open does not block
// and fstat checks again, so a FIFO put in the file's place meanwhile cannot hold the
// reader up either.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvcpu::platform {

namespace {

FileReadFailure::Cause OpenCause(int error) {
    return error == ENOENT || error == ENOTDIR ? FileReadFailure::Cause::kNotFound
                                               : FileReadFailure::Cause::kOpen;
}

} // namespace

std::optional<FileReadFailure> FileCheck(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return FileReadFailure{OpenCause(errno), errno};
    }
    if (!S_ISREG(status.st_mode)) {
        return FileReadFailure{FileReadFailure::Cause::kNotRegular};
    }
    return std::nullopt;
}

std::optional<std::string> FileRead(const std::string& path, FileReadFailure& failure) {
    using Cause = FileReadFailure::Cause;
    if (std::optional<FileReadFailure> refused = FileCheck(path)) {
        failure = *refused;
        return std::nullopt;
    }
    struct stat status {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return FileReadFailed(failure, OpenCause(errno), errno);
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) != 0) {
        FileReadFailed(failure, Cause::kRead, errno);
    } else if (!S_ISREG(status.st_mode)) {
        FileReadFailed(failure, Cause::kNotRegular);
    } else {
        bytes = FileReadSized(
            static_cast<std::uint64_t>(status.st_size),
            [fd](char* buffer, std::size_t room, int& error) -> std::int64_t {
                ssize_t step = 0;
                do {
                    step = ::read(fd, buffer, room);
                } while (step < 0 && errno == EINTR);
                error = step < 0 ? errno : 0;
                return step;
            },
            failure);
    }
    ::close(fd);
    return bytes;
}

std::optional<FileIdentity> FileIdentify(const std::string& path) noexcept {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{
        static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::uint64_t>(status.st_size),
        std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

} // namespace qvcpu::platform
