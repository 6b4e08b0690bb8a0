// platform/process_linux.cpp - the running program on Linux: bytes pass as they are.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qvcpu::platform {

std::string ExecutablePath() {
    std::error_code error;
    // With an error_code the call reports a failed link read here instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void StandardStreamsPrepare() {}

std::string StandardInputOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat status {};
    std::string why;
    // Linux lets a directory be opened for reading, so the open alone does not refuse one; the
    // first read would fail instead.
    if (::fstat(fd, &status) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        // The dup2 in the next condition runs only after both checks pass, so a refused path
        // leaves standard input as it was.
        why = "a directory, not a list";
    } else if (::dup2(fd, STDIN_FILENO) < 0) {
        why = std::strerror(errno);
    }
    ::close(fd);
    return why;
}

PendingFile PendingFileOpen(const std::string& path) {
    PendingFile pending;
    // A link is followed, so that the file it names is replaced and the link stays.
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    pending.target = target;
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        // Nothing to replace (a terminal, a pipe, /dev/null): it is written as it stands.
        pending.file = std::fopen(target.c_str(), "wb");
        return pending;
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return pending;
    }
    // mkostemp makes the file for its owner alone; the target gets the mode that a new file
    // of the user's gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    pending.file = ::fdopen(fd, "wb");
    if (pending.file == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return pending;
    }
    pending.temporary = std::move(temporary);
    return pending;
}

int PendingFileCommit(PendingFile& file) noexcept {
    errno = 0;
    int error =
        std::fflush(file.file) != 0 || std::ferror(file.file) ? (errno != 0 ? errno : EIO) : 0;
    if (std::fclose(file.file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    file.file = nullptr;
    if (file.temporary.empty()) {
        return error;
    }
    if (error == 0 && std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(file.temporary.c_str());
    }
    file.temporary.clear();
    return error;
}

void PendingFileDiscard(PendingFile& file) noexcept {
    if (file.file != nullptr) {
        std::fclose(file.file);
        file.file = nullptr;
        if (!file.temporary.empty()) {
            ::unlink(file.temporary.c_str());
        }
        file.temporary.clear();
    }
}

bool IsStandardInput(const std::string& path) {
    struct stat named {};
    struct stat input {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

std::ptrdiff_t StandardInputRead(char* into, std::size_t size) noexcept {
    while (true) {
        const ssize_t got = ::read(STDIN_FILENO, into, size);
        // A read interrupted by a signal before any byte arrived is repeated; any other failure
        // returns -1 with errno untouched.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool StandardInputReady() noexcept {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do {
        // A timeout of 0 makes poll return at once. It also reports a hang-up that was not asked
        // for, so a pipe closed by its writer counts as ready.
        ready = ::poll(&input, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

int StandardWrite(StandardStream stream, const char* data, std::size_t size) noexcept {
    const int fd = stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
    while (size > 0) {
        // write may take only part of the data: if 4 of 10 bytes go out, the next round starts at
        // the fifth with size 6.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace qvcpu::platform
