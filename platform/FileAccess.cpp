// File access: non-blocking checked reads and replace-by-rename writes, each failure with its reason.
#include "platform/FileAccess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox {

FileResult FileResult::failure(FileFault fault, std::string path, int errorNumber) {
    FileResult r;
    r.fault = fault;
    r.errorNumber = errorNumber;
    r.path = std::move(path);
    return r;
}

FileResult FileResult::fromErrno(int e, std::string path, bool creating) {
    FileFault fault = FileFault::Other;
    switch (e) {
    case 0:
        fault = FileFault::None;
        break;
    case ENOENT:
        fault = creating ? FileFault::NoSuchFolder : FileFault::NoSuchFile;
        break;
    case ENOTDIR:
        fault = FileFault::NoSuchFolder;
        break;
    case ELOOP:
        fault = FileFault::LinkLoop;
        break;
    case EISDIR:
    case ENXIO:
    case ENODEV:
        fault = FileFault::NotAFile;
        break;
    case EACCES:
    case EPERM:
        fault = FileFault::NoPermission;
        break;
    case EROFS:
        fault = FileFault::ReadOnly;
        break;
    case ENOSPC:
    case EDQUOT:
        fault = FileFault::DiskFull;
        break;
    case EFBIG:
        fault = FileFault::TooLarge;
        break;
    case EWOULDBLOCK:
        fault = FileFault::Busy;
        break;
    default:
        break;
    }
    return failure(fault, std::move(path), e);
}

std::string FileResult::reason() const {
    switch (fault) {
    case FileFault::None:
        return "no error";
    case FileFault::NoSuchFile:
        return "no such file";
    case FileFault::NoSuchFolder:
        return "no such folder";
    case FileFault::BrokenLink:
        return "the link names no file";
    case FileFault::LinkLoop:
        return "the links go round in a loop";
    case FileFault::NotAFile:
        return "not a file";
    case FileFault::NoPermission:
        return "no permission";
    case FileFault::ReadOnly:
        return "read-only file system";
    case FileFault::DiskFull:
        return "disk full";
    case FileFault::TooLarge:
        return "file too large";
    case FileFault::Busy:
        return "in use by another program";
    case FileFault::Other:
        break;
    }
    char buffer[128] = {};
    // The GNU strerror_r may answer a static text instead of filling the buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return text && text[0] ? text : "unknown error";
}

std::string fileFailureText(const char* verb, const FileResult& result) {
    return std::string("Could not ") + verb + " \"" + result.path + "\": " + result.reason() + ".";
}

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why a path that open or stat called missing is missing: a link that names nothing, a folder on the way, or
// the file itself.
FileResult missingFault(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return FileResult::failure(FileFault::BrokenLink, path, ENOENT);
    if (::stat(folderOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FileResult::failure(FileFault::NoSuchFolder, path, ENOENT);
    return FileResult::failure(FileFault::NoSuchFile, path, ENOENT);
}

FileResult readFailure(int e, const std::string& path) {
    if (e == ENOENT) return missingFault(path);
    return FileResult::fromErrno(e, path, false);
}

bool writeAll(int fd, const unsigned char* data, std::size_t size, int& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a file of a name no one else uses in folder, like mkstemp but with the given mode (less the umask),
// so that a new target gets the permissions any new file of the user gets.
int createUniqueFile(const std::string& folder, const std::string& name, mode_t mode, std::string& tempPath,
                     int& error) {
    static std::atomic<unsigned> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long seed =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<unsigned long long>(::getpid()) << 32) ^
            (static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)) *
             0x9e3779b97f4a7c15ull);
        std::string suffix;
        for (int i = 0; i < 8; ++i) {
            suffix += kLetters[seed % (sizeof kLetters - 1)];
            seed /= sizeof kLetters - 1;
        }
        tempPath = folder + "/." + name + "." + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd); // the rename is made; a folder that cannot be synced loses nothing of the old file
    ::close(fd);
}

} // namespace

FileResult readRegularFile(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (path.empty()) return FileResult::failure(FileFault::NoSuchFile, path, ENOENT);
    // Checked before opening, so that no device is opened at all, and again on the open descriptor below in
    // case the path changed between the two.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return readFailure(errno, path);
    if (!S_ISREG(st.st_mode)) return FileResult::failure(FileFault::NotAFile, path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return readFailure(errno, path);
    FileResult result;
    result.path = path;
    if (::fstat(fd, &st) != 0)
        result = FileResult::fromErrno(errno, path, false);
    else if (!S_ISREG(st.st_mode))
        result = FileResult::failure(FileFault::NotAFile, path);
    else if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        result = FileResult::failure(FileFault::TooLarge, path);
    if (!result.ok()) {
        ::close(fd);
        return result;
    }
    // One byte more than allowed is asked for, so that a file that grew since fstat is caught too.
    bytes.resize(maxBytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = FileResult::fromErrno(errno, path, false);
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result.ok() && got > maxBytes) result = FileResult::failure(FileFault::TooLarge, path);
    if (!result.ok()) {
        bytes.clear();
        return result;
    }
    bytes.resize(got);
    return result;
}

FileResult replaceFile(const std::string& path, const void* data, std::size_t size, mode_t newFileMode) {
    if (path.empty()) return FileResult::failure(FileFault::NoSuchFile, path, ENOENT);
    // The file to replace: the path itself, or where its links lead.
    std::string target = path;
    bool exists = false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (::stat(path.c_str(), &st) != 0) {
                if (errno == ENOENT) return FileResult::failure(FileFault::BrokenLink, path, ENOENT);
                return FileResult::fromErrno(errno, path, true);
            }
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return FileResult::fromErrno(errno, path, true);
            target = real;
            std::free(real);
        }
        exists = true;
        if (!S_ISREG(st.st_mode)) return FileResult::failure(FileFault::NotAFile, path);
    } else if (errno != ENOENT) {
        return FileResult::fromErrno(errno, path, true);
    }

    const std::string folder = folderOf(target);
    const std::string name = target.substr(target.find_last_of('/') + 1);
    std::string tempPath;
    int error = 0;
    const int fd = createUniqueFile(folder, name, exists ? 0600 : newFileMode, tempPath, error);
    if (fd < 0) return FileResult::fromErrno(error, path, true);
    bool ok = true;
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
        // Set-id bits may be refused; the permission bits are the file's own to keep.
        if (::fchmod(fd, st.st_mode & 0777) != 0) {
            error = errno;
            ok = false;
        }
    }
    ok = ok && writeAll(fd, static_cast<const unsigned char*>(data), size, error);
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(tempPath.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        return FileResult::fromErrno(error, path, true);
    }
    syncFolder(folder);
    FileResult done;
    done.path = path;
    return done;
}

} // namespace ferrox
