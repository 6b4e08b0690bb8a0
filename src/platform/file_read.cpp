// platform/file_read.cpp - the words of a file that was not read, on every system.
#include "platform/file_read.h"

#include <algorithm>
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
    if (size > kFileSizeLimit) {
        return FileReadFailed(failure, FileReadFailure::Cause::kTooLarge, 0, size);
    }
    // A size of 0 may be a file whose size the system does not know (as in /proc): it is
    // read to its end, up to one byte past the limit.
    const bool known = size != 0;
    const auto expected = static_cast<std::size_t>(known ? size : kFileSizeLimit);
    std::string text(known ? expected + 1 : std::size_t{64} << 10, '\0');
    std::size_t got = 0;
    while (got <= expected) {
        if (got == text.size()) {
            text.resize(std::min(2 * text.size(), expected + 1));
        }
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
        return known ? FileReadFailed(failure, FileReadFailure::Cause::kRead) // it grew meanwhile
                     : FileReadFailed(failure, FileReadFailure::Cause::kTooLarge, 0, got);
    }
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
