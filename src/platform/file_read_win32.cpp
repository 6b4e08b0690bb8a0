// platform/file_read_win32.cpp - reading a regular file whole on Windows.
//
// The file is opened once for reading, shared with writers; only a disk file (not a
// console, a pipe or a device) is read.
#include "platform/file_read.h"

#include "support/utf_codec.h"

#include <windows.h>

#include <string>

namespace qvcpu::platform {

namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide;
    Utf8AppendAsUtf16(text, wide);
    return wide;
}

FileReadFailure::Cause OpenCause(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? FileReadFailure::Cause::kNotFound
               : FileReadFailure::Cause::kOpen;
}

} // namespace

std::optional<FileReadFailure> FileCheck(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return FileReadFailure{OpenCause(error), static_cast<int>(error)};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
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
    const HANDLE file =
        ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return FileReadFailed(failure, OpenCause(error), static_cast<int>(error));
    }
    std::optional<std::string> bytes;
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        FileReadFailed(failure, Cause::kNotRegular);
    } else if (!::GetFileSizeEx(file, &size)) {
        FileReadFailed(failure, Cause::kRead, static_cast<int>(::GetLastError()));
    } else {
        bytes = FileReadSized(
            static_cast<std::uint64_t>(size.QuadPart),
            [file](char* buffer, std::size_t room, int& error) -> std::int64_t {
                DWORD step = 0;
                if (!::ReadFile(file, buffer, static_cast<DWORD>(room), &step, nullptr)) {
                    error = static_cast<int>(::GetLastError());
                    return -1;
                }
                return step;
            },
            failure);
    }
    ::CloseHandle(file);
    return bytes;
}

std::optional<FileIdentity> FileIdentify(const std::string& path) noexcept {
    std::wstring wide;
    // The conversion allocates, and an exception leaving this noexcept function would end the
    // program.
    try {
        wide = Wide(path);
    } catch (...) {
        return std::nullopt;
    }
    // Access 0 asks for the file's metadata only, so no right to read its contents is needed.
    const HANDLE file = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Both queries need the open handle, so the result is settled before CloseHandle; information
    // is used below only when they succeeded.
    const bool known = ::GetFileType(file) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(file, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    // The high half is widened before the shift, which would otherwise be done in 32 bits: high 1
    // and low 2 give 4294967298.
    const auto wide64 = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
    return FileIdentity{
        information.dwVolumeSerialNumber,
        wide64(information.nFileIndexHigh, information.nFileIndexLow),
        wide64(information.nFileSizeHigh, information.nFileSizeLow),
        static_cast<std::int64_t>(wide64(information.ftLastWriteTime.dwHighDateTime,
                                         information.ftLastWriteTime.dwLowDateTime))};
}

std::string SystemErrorText(int error) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of its own buffer in text,
    // hence the cast of &text; LocalFree releases it once the words are copied. Inserts are
    // ignored because no arguments are passed for them.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length != 0 ? std::string(text, length) : std::string();
    ::LocalFree(text);
    // "Access is denied.\r\n" keeps its first 16 characters. When nothing is left to keep, npos +
    // 1 is 0 and the whole string is erased.
    words.erase(words.find_last_not_of("\r\n .") + 1);
    return words;
}

} // namespace qvcpu::platform
