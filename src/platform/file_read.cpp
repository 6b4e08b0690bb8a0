// platform/file_read.cpp - the words of a file that was not read, on every system.
#include "platform/file_read.h"

#include <string>

namespace qvcpu::platform {

namespace {

// The system's words for error, or its number when it has none.
std::string ErrorWords(int error) {
    // A failure is thus described even when the system has no text for its number: error 5 without
    // words gives "error 5".
    const std::string words = SystemErrorText(error);
    return words.empty() ? "error " + std::to_string(error) : words;
}

} // namespace

std::optional<std::string> FileReadFailed(FileReadFailure& failure, FileReadFailure::Cause cause,
                                          int error, std::uint64_t size) {
    // The whole struct is replaced, so no error or size from an earlier failure is left behind.
    failure = {cause, error, size};
    return std::nullopt;
}

std::optional<std::string> FileReadSized(std::uint64_t size, const ReadSome& readSome,
                                         FileReadFailure& failure) {
    // Tested before the allocation, so a reported size over the limit costs no memory; 16777216
    // bytes pass and 16777217 do not.
    if (size > kFileSizeLimit) {
        return FileReadFailed(failure, FileReadFailure::Cause::kTooLarge, 0, size);
    }
    const auto expected = static_cast<std::size_t>(size);
    // For a 10-byte file the buffer has 11 bytes: if the 11th gets filled, the file has grown.
    std::string text(expected + 1, '\0');
    std::size_t got = 0;
    // A read may return less than was asked for, so the loop goes on until the end of the file or
    // a full buffer.
    while (got < text.size()) {
        int error = 0;
        const std::int64_t step = readSome(text.data() + got, text.size() - got, error);
        if (step < 0) {
            return FileReadFailed(failure, FileReadFailure::Cause::kRead, error);
        }
        if (step == 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    if (got > expected) {
        return FileReadFailed(failure, FileReadFailure::Cause::kRead); // it grew meanwhile
    }
    // Cuts the spare byte, and more when the file shrank: the bytes read are then returned without
    // a failure.
    text.resize(got);
    return text;
}

std::string FileReadFailure::Message() const {
    switch (cause) {
    case Cause::kNotFound:
        return "no such file";
    case Cause::kOpen:
        return "cannot be opened: " + ErrorWords(error);
    case Cause::kNotRegular:
        return "not a regular file";
    case Cause::kTooLarge:
        return "larger than " + std::to_string(kFileSizeLimit >> 20) + " MiB (" +
               std::to_string(size) + " bytes)";
    case Cause::kRead:
        return error == 0 ? std::string("changed while it was read")
                          : "cannot be read: " + ErrorWords(error);
    }
    return "cannot be read";
}

} // namespace qvcpu::platform
