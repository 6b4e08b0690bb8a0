// platform/process_linux.cpp - the running program on Linux: bytes pass as they are.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::FILE* OutputFileOpen(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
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
