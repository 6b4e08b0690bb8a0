// tools/qvcpu/output_file.h - a file that a command writes besides standard output.
#pragma once

#include "platform/process.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace qvcpu::tool {

// A file written whole or not at all: its bytes go to a temporary file beside the target,
// in blocks as they are appended, and replace the target only on Commit. A file that is not
// committed (the run failed) is removed, and the target stays as it was.
class OutputFile {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // The file at path, given to option (--svg), for whose messages both are named. Throws
    // UsageError when path is the file that standard input reads (the list the run is
    // about to read), or when no file can be made beside it.
    OutputFile(std::string option, std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // The buffer to append to; Written after each addition writes out a full block.
    fmt::memory_buffer& Buffer() noexcept { return buffer_; }
    void Written() {
        if (buffer_.size() >= kBlock) {
            WriteOut();
        }
    }
    void Write(std::string_view text) {
        buffer_.append(text.data(), text.data() + text.size());
        Written();
    }
    // Writes the rest and puts the file in place of the target. Throws UsageError naming the
    // file when a write or the renaming fails; the target then stays as it was.
    void Commit();

private:
    void WriteOut();
    [[noreturn]] void Fail(int error);

    std::string option_;
    std::string path_;
    platform::PendingFile file_;
    fmt::memory_buffer buffer_;
};

} // namespace qvcpu::tool
