// platform/file_read_linux.cpp - reading a regular file whole on Linux.
//
// Anything but a regular file is turned away before it is opened; the open does not block
// and fstat checks again, so a FIFO put in the file's place meanwhile cannot hold the
// reader up either. The read asks for one byte more than fstat saw, so a file that grew
// past the cap since is refused rather than read without end.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvcpu::platform {

namespace {

std::optional<std::string> Failed(FileReadFailure& failure, FileReadFailure::Cause cause,
                                  int error = 0, std::uint64_t size = 0) {
    failure = {cause, error, size};
    return std::nullopt;
}

FileReadFailure::Cause OpenCause(int error) {
    return error == ENOENT || error == ENOTDIR ? FileReadFailure::Cause::kNotFound
                                               : FileReadFailure::Cause::kOpen;
}

// Reads fd to its end into text, which holds room for one byte more than expected.
// Returns the error number of a failed read, or 0.
int ReadAll(int fd, std::string& text, std::size_t& got) {
    got = 0;
    while (got < text.size()) {
        const ssize_t step = ::read(fd, text.data() + got, text.size() - got);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            return errno;
        }
        if (step == 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    return 0;
}

} // namespace

std::optional<std::string> FileRead(const std::string& path, FileReadFailure& failure) {
    using Cause = FileReadFailure::Cause;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Failed(failure, OpenCause(errno), errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return Failed(failure, Cause::kNotRegular);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Failed(failure, OpenCause(errno), errno);
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) != 0) {
        Failed(failure, Cause::kRead, errno);
    } else if (!S_ISREG(status.st_mode)) {
        Failed(failure, Cause::kNotRegular);
    } else if (static_cast<std::uint64_t>(status.st_size) > kFileSizeLimit) {
        Failed(failure, Cause::kTooLarge, 0, static_cast<std::uint64_t>(status.st_size));
    } else {
        const auto expected = static_cast<std::size_t>(status.st_size);
        std::string text(expected + 1, '\0');
        std::size_t got = 0;
        if (const int error = ReadAll(fd, text, got); error != 0) {
            Failed(failure, Cause::kRead, error);
        } else if (got > expected) {
            Failed(failure, Cause::kRead); // it grew while it was read
        } else {
            text.resize(got);
            bytes = std::move(text);
        }
    }
    ::close(fd);
    return bytes;
}

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

} // namespace qvcpu::platform
