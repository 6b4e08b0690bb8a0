// platform/process_win32.cpp - the running program on Windows: UTF-8 in and out.
#include "platform/process.h"

#include "support/utf_codec.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string>

namespace qvcpu::platform {
namespace {

HANDLE StreamHandle(StandardStream stream) noexcept {
    return ::GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) noexcept {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// An unpaired surrogate becomes U+FFFD, and so does ill-formed UTF-8 the other way.
std::string Utf8FromWide(std::wstring_view text) {
    std::string narrow;
    Utf16AppendAsUtf8(text, narrow);
    return narrow;
}

// A write failure as the errno value that callers compare: a reader that has gone is EPIPE
// (Wine reports a closed POSIX pipe as not connected).
int ErrnoOf(DWORD error) noexcept {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED
               ? EPIPE
               : EIO;
}

// Whether two handles reach one file: the same file id on the same volume. Wine reports a
// standard input redirected from a Linux file on volume 0, which is taken to match any
// volume: at worst an output is refused that could have been written.
bool SameFile(HANDLE a, HANDLE b) noexcept {
    FILE_ID_INFO first{};
    FILE_ID_INFO second{};
    if (::GetFileInformationByHandleEx(a, FileIdInfo, &first, sizeof first) &&
        ::GetFileInformationByHandleEx(b, FileIdInfo, &second, sizeof second)) {
        return std::memcmp(&first.FileId, &second.FileId, sizeof first.FileId) == 0 &&
               (first.VolumeSerialNumber == second.VolumeSerialNumber ||
                first.VolumeSerialNumber == 0 || second.VolumeSerialNumber == 0);
    }
    // Systems without file ids of 128 bits: the 64-bit file index.
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

int ConsoleWrite(HANDLE console, const char* data, std::size_t size) noexcept {
    try {
        std::wstring wide;
        Utf8AppendAsUtf16({data, size}, wide);
        const wchar_t* next = wide.data();
        DWORD left = static_cast<DWORD>(wide.size());
        while (left > 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(console, next, left, &written, nullptr) || written == 0) {
                return ErrnoOf(::GetLastError());
            }
            next += written;
            left -= written;
        }
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

// std::cout and std::cerr through StandardWrite. To a console a character is never split
// between two writes: the bytes of a sequence not yet ended wait for the next write.
class StandardStreamBuffer : public std::streambuf {
public:
    explicit StandardStreamBuffer(StandardStream stream) : stream_(stream) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }

protected:
    int_type overflow(int_type c) override {
        if (WriteOut() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return WriteOut() == 0 ? 0 : -1; }

private:
    // Writes what the buffer holds, but for an open sequence bound for a console, which is
    // moved to the front. Sets errno and returns it when the write fails.
    int WriteOut() {
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t whole = IsConsole(StreamHandle(stream_))
                                      ? Utf8WholePrefix(std::string_view(pbase(), held))
                                      : held;
        const int error = StandardWrite(stream_, pbase(), whole);
        std::char_traits<char>::move(buffer_, pbase() + whole, held - whole);
        setp(buffer_, buffer_ + sizeof buffer_);
        pbump(static_cast<int>(held - whole));
        if (error != 0) {
            errno = error;
        }
        return error;
    }

    StandardStream stream_;
    char buffer_[4096];
};

} // namespace

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            return Utf8FromWide({path.data(), length});
        }
        path.resize(path.size() * 2); // the name was cut short
    }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8FromWide(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

void StandardStreamsPrepare() {
    for (FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
    // Never freed: the streams may be flushed by the run time after main returns, when
    // objects of static storage would already be gone.
    std::cout.rdbuf(new StandardStreamBuffer(StandardStream::kOutput));
    std::cerr.rdbuf(new StandardStreamBuffer(StandardStream::kError));
    std::cerr.setf(std::ios::unitbuf);
}

std::string StandardInputOpen(const std::string& path) {
    std::wstring wide;
    Utf8AppendAsUtf16(path, wide);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a directory, not a list";
    }
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "No such file or directory"
               : error == ERROR_ACCESS_DENIED ? "Permission denied"
                                              : "cannot be opened";
    }
    // The handle stays open as standard input for the rest of the program.
    ::SetStdHandle(STD_INPUT_HANDLE, file);
    return {};
}

PendingFile PendingFileOpen(const std::string& target) {
    PendingFile pending;
    pending.target = target;
    // A name beside the target that no other file has: CREATE_NEW refuses one that exists.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = target + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                                      std::to_string(::GetTickCount() + attempt) + ".tmp";
        std::wstring wide;
        Utf8AppendAsUtf16(temporary, wide);
        const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
            return pending;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        pending.file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
        if (pending.file == nullptr) {
            fd < 0 ? ::CloseHandle(handle) : ::_close(fd);
            ::DeleteFileW(wide.c_str());
            errno = EIO;
            return pending;
        }
        pending.temporary = temporary;
        return pending;
    }
    errno = EEXIST;
    return pending;
}

int PendingFileCommit(PendingFile& file) noexcept {
    int error = std::fflush(file.file) != 0 || std::ferror(file.file) ? EIO : 0;
    if (std::fclose(file.file) != 0 && error == 0) {
        error = EIO;
    }
    file.file = nullptr;
    std::wstring from;
    std::wstring to;
    Utf8AppendAsUtf16(file.temporary, from);
    Utf8AppendAsUtf16(file.target, to);
    if (error == 0 && !::MoveFileExW(from.c_str(), to.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    }
    if (error != 0) {
        ::DeleteFileW(from.c_str());
    }
    file.temporary.clear();
    return error;
}

void PendingFileDiscard(PendingFile& file) noexcept {
    if (file.file != nullptr) {
        std::fclose(file.file);
        file.file = nullptr;
        std::wstring wide;
        Utf8AppendAsUtf16(file.temporary, wide);
        ::DeleteFileW(wide.c_str());
        file.temporary.clear();
    }
}

bool IsStandardInput(const std::string& path) {
    std::wstring wide;
    Utf8AppendAsUtf16(path, wide);
    const HANDLE named =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = SameFile(named, ::GetStdHandle(STD_INPUT_HANDLE));
    ::CloseHandle(named);
    return same;
}

std::ptrdiff_t StandardInputRead(char* into, std::size_t size) noexcept {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(input)) {
        // At most three bytes of UTF-8 for each UTF-16 unit (four for a pair of two). A
        // lead surrogate that ends one read waits for its partner in the next.
        static bool atLineStart = true;
        static wchar_t pending = 0;
        wchar_t wide[1024];
        DWORD held = pending != 0 ? 1 : 0;
        wide[0] = pending;
        const DWORD room = static_cast<DWORD>(std::min<std::size_t>(size / 3, std::size(wide)));
        DWORD got = 0;
        if (room <= held || !::ReadConsoleW(input, wide + held, room - held, &got, nullptr)) {
            errno = EIO;
            return -1;
        }
        got += held;
        pending = 0;
        if (got == 0 || (atLineStart && wide[0] == 0x1A)) {
            return 0; // Ctrl-Z at the start of a line ends console input
        }
        if (got > 1 && wide[got - 1] >= 0xD800 && wide[got - 1] <= 0xDBFF) {
            pending = wide[--got];
        }
        atLineStart = wide[got - 1] == L'\n';
        try {
            const std::string text = Utf8FromWide({wide, got});
            std::char_traits<char>::copy(into, text.data(), text.size());
            return static_cast<std::ptrdiff_t>(text.size());
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
    }
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(input, into, want, &got, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool StandardInputReady() noexcept {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(input)) {
        return false;
    }
    if (::GetFileType(input) != FILE_TYPE_PIPE) {
        return true; // a file or a device answers at once
    }
    DWORD available = 0;
    if (::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        return available > 0;
    }
    // A closed pipe has its end ready. A pipe that cannot be looked into (Wine's view of a
    // POSIX pipe) counts as not ready: the caller then writes what it holds before it waits.
    return ::GetLastError() == ERROR_BROKEN_PIPE;
}

int StandardWrite(StandardStream stream, const char* data, std::size_t size) noexcept {
    const HANDLE handle = StreamHandle(stream);
    if (IsConsole(handle)) {
        return ConsoleWrite(handle, data, size);
    }
    while (size > 0) {
        DWORD written = 0;
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::WriteFile(handle, data, step, &written, nullptr)) {
            return ErrnoOf(::GetLastError());
        }
        data += written;
        size -= written;
    }
    return 0;
}

} // namespace qvcpu::platform
