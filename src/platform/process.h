// platform/process.h - the running program: its file, its arguments, its standard streams.
//
// A command-line host reads and writes UTF-8. On Linux the bytes pass as they are; on
// Windows the arguments come from the wide command line, the streams are binary (no CR
// added or removed), and text bound for a console goes through the wide console API, so
// that non-ASCII text shows whatever the console's code page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace qvcpu::platform {

// The two output streams.
enum class StandardStream { kOutput, kError };

// The program's own file in UTF-8; empty when the system does not say.
std::string ExecutablePath();

// The program's arguments in UTF-8, argv[0] first: argv as it stands on Linux, the wide
// command line on Windows (argv there is in the ANSI code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Readies the standard streams for UTF-8 bytes: on Windows, binary mode for all three and
// std::cout and std::cerr written through StandardWrite. Call once, before any output.
void StandardStreamsPrepare();

// Reads at most size bytes of standard input into into. Returns the number read, 0 at the
// end of the input (a closed pipe included) and -1 with errno set when the read fails. From a
// Windows console the typed text arrives in UTF-8, and a line that begins with Ctrl-Z ends it.
std::ptrdiff_t StandardInputRead(char* into, std::size_t size) noexcept;

// Makes the file at path (UTF-8) the program's standard input, for a command that reads a
// list from a file as it reads one from standard input. Returns empty, or why the file
// cannot be read: it does not open, or it is a directory.
std::string StandardInputOpen(const std::string& path);

// A file that the program writes whole or not at all: its bytes go to a new temporary file
// in the target's folder, which replaces the target only when the writing is committed, so
// that a run that fails leaves the target as it was.
struct PendingFile {
    std::FILE* file = nullptr; // binary; null when the temporary could not be made
    std::string temporary;     // its path, UTF-8; empty when the target is written straight
    std::string target;
};

// Makes the temporary file for target (UTF-8). A target that is a link stands for the file
// it names; one that exists and is no regular file (a terminal, a pipe, /dev/null) has
// nothing to replace and is written straight, with no temporary. On failure file is null
// and errno set.
PendingFile PendingFileOpen(const std::string& target);

// Closes file and renames it over target (made for the user as a new file would be). Returns
// 0, or the errno value of the failure, after which the temporary is removed.
int PendingFileCommit(PendingFile& file) noexcept;

// Closes and removes the temporary file, leaving target as it was. Does nothing when there
// is none.
void PendingFileDiscard(PendingFile& file) noexcept;

// Whether path (UTF-8) names the file that standard input reads: the same device and file
// number. False when path names no file.
bool IsStandardInput(const std::string& path);

// Whether standard input has bytes (or its end) ready without waiting. False for a console,
// which a reader must not be kept waiting for.
bool StandardInputReady() noexcept;

// Writes size bytes of UTF-8 to stream, stopping at the first failure. Returns 0, or the
// errno value of the failure: EPIPE when the reader has gone. To a Windows console the text is
// written as UTF-16; an ill-formed byte shows as U+FFFD.
int StandardWrite(StandardStream stream, const char* data, std::size_t size) noexcept;

} // namespace qvcpu::platform
