// Reading and replacing the plug-in's own files: whole-file reads that never block on a FIFO or a device, and
// writes that replace a file only once its new contents are on disk, with the reason of every failure.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ferrox {

enum class FileFault {
    None,
    NoSuchFile,   // the file does not exist
    NoSuchFolder, // a folder on the way does not exist or is no folder
    BrokenLink,   // a symbolic link that names nothing
    LinkLoop,     // links that lead round in a circle (or too deep)
    NotAFile,     // a folder, FIFO, device or socket where a regular file is wanted
    NoPermission, // EACCES, EPERM
    ReadOnly,     // a read-only file system
    DiskFull,     // no space or quota left
    TooLarge,     // larger than the caller accepts
    Busy,         // a lock another process holds did not come free in time
    Other,        // any other system error, named by errorNumber
};

// The outcome of one file operation. path: the file it concerns, as the caller named it.
struct FileResult {
    FileFault fault = FileFault::None;
    int errorNumber = 0; // the errno behind the fault; 0 for faults found without one
    std::string path;

    bool ok() const { return fault == FileFault::None; }
    explicit operator bool() const { return ok(); }
    // A short lower-case phrase: "disk full", "no permission", "no such folder", "not a file", ...
    std::string reason() const;

    static FileResult failure(FileFault fault, std::string path, int errorNumber = 0);
    // The fault an errno value stands for when a file is being made in (creating) or read from a folder.
    static FileResult fromErrno(int errorNumber, std::string path, bool creating);
};

// The notice text of a failure: `Could not <verb> "<path>": <reason>.`
std::string fileFailureText(const char* verb, const FileResult& result);

// Any thread but the audio thread; blocks on disk I/O only. Reads a regular file whole. Opened without
// blocking and checked with fstat before any read, so a FIFO, a device or a folder is refused at once; a file
// larger than maxBytes is refused as TooLarge before anything is read. bytes holds the contents on success
// and is empty otherwise.
FileResult readRegularFile(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>& bytes);

// Any thread but the audio thread; blocks on disk I/O. Replaces the file at path with data: written to a new
// file in the target's folder, synced, then renamed over the target, so that the target holds its old bytes
// whenever anything fails. A symbolic link is followed and the file it names is replaced (the link stays). An
// existing target keeps its permission bits; a new one gets newFileMode less the umask. A target that exists
// and is no regular file is refused untouched. Success is answered only after the rename.
FileResult replaceFile(const std::string& path, const void* data, std::size_t size,
                       mode_t newFileMode = 0666);

} // namespace ferrox
