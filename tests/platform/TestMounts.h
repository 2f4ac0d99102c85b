// Small file systems for tests of failing writes: a tmpfs of a few kilobytes (a full disk) and one remounted
// read-only, mounted in a mount namespace of the test process's own so that nothing outlives the process.
// Needs root (or CAP_SYS_ADMIN); without it mounted() is false and the caller skips those cases.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox::test {

// Once per process: a private copy of the mount table, so mounts made here are seen by no one else and go
// with the process however it ends.
inline bool privateMounts() {
    static const bool ok = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}

class TmpfsMount {
public:
    // A tmpfs of `bytes` at the folder `where` (made when missing).
    TmpfsMount(const std::string& where, long bytes) : where_(where) {
        ::mkdir(where.c_str(), 0755);
        if (!privateMounts()) return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    bool makeReadOnly() {
        return mounted_ && ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file that takes every byte left, so that the next write finds the disk full.
    void fill() {
        const int fd = ::open((where_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        // A tmpfs hands out whole pages: the last partial one is taken byte by byte.
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string where_;
    bool mounted_ = false;
};

} // namespace ferrox::test
