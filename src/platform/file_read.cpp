// platform/file_read.cpp - the words of a file that was not read, on every system.
#include "platform/file_read.h"

#include <string>

namespace qvcpu::platform {

std::optional<std::string> FileReadSized(std::uint64_t size, const ReadSome& readSome,
                                         FileReadFailure& failure) {
    if (size > kFileSizeLimit) {
        failure = {FileReadFailure::Cause::kTooLarge, 0, size};
        return std::nullopt;
    }
    const auto expected = static_cast<std::size_t>(size);
    std::string text(expected + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        int error = 0;
        const std::int64_t step = readSome(text.data() + got, text.size() - got, error);
        if (step < 0) {
            failure = {FileReadFailure::Cause::kRead, error, 0};
            return std::nullopt;
        }
        if (step == 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    if (got > expected) {
        failure = {FileReadFailure::Cause::kRead, 0, 0}; // it grew while it was read
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

std::string FileReadFailure::Message() const {
    switch (cause) {
    case Cause::kNotFound:
        return "no such file";
    case Cause::kOpen:
        return "cannot be opened: " + SystemErrorText(error);
    case Cause::kNotRegular:
        return "not a regular file";
    case Cause::kTooLarge:
        return "larger than " + std::to_string(kFileSizeLimit >> 20) + " MiB (" +
               std::to_string(size) + " bytes)";
    case Cause::kRead:
        return error == 0 ? std::string("changed while it was read")
                          : "cannot be read: " + SystemErrorText(error);
    }
    return "cannot be read";
}

} // namespace qvcpu::platform
