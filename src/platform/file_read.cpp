// platform/file_read.cpp - the words of a file that was not read, on every system.
#include "platform/file_read.h"

#include <string>

namespace qvcpu::platform {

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
