// tools/qvcpu/output_file.cpp - output files that replace their target only when whole.
#include "output_file.h"

#include "command.h"
#include "text_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qvcpu::tool {

// Appended bytes gather in buffer_, WriteOut hands them to the pending file, and Commit writes the
// rest before the target is replaced. Failures after construction go through Fail, which discards
// the pending file and throws.
OutputFile::OutputFile(std::string option, std::string path)
    : option_(std::move(option)), path_(std::move(path)) {
    if (platform::IsStandardInput(path_)) {
        throw UsageError(option_ + " " + Shown(path_) +
                         ": the file that is read as the input; write to another file");
    }
    file_ = platform::PendingFileOpen(path_);
    if (file_.file == nullptr) {
        throw UsageError(option_ + " " + Shown(path_) + ": " + std::strerror(errno));
    }
}

OutputFile::~OutputFile() {
    // Also runs after Commit or Fail, so the discard has to accept a file_ already dealt with.
    platform::PendingFileDiscard(file_);
}

void OutputFile::WriteOut() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_.file) != buffer_.size()) {
        // A short write may leave errno at 0, whose text names no failure.
        Fail(errno != 0 ? errno : EIO);
    }
    buffer_.clear();
}

void OutputFile::Commit() {
    WriteOut();
    if (const int error = platform::PendingFileCommit(file_); error != 0) {
        Fail(error);
    }
}

void OutputFile::Fail(int error) {
    // The cause is already held in error, so cleanup that changes errno cannot alter the message.
    platform::PendingFileDiscard(file_);
    throw UsageError(option_ + " " + Shown(path_) + ": " + std::strerror(error));
}

} // namespace qvcpu::tool
