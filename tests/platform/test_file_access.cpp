// Tests of the file layer: a failed replace leaves the old file byte for byte (full disk, read-only file
// system, no permission, folder gone, a folder, FIFO or device at the path, broken and looping links), a
// good one keeps links and permission bits, and reads refuse what is no readable regular file without
// blocking.
#include "platform/FileAccess.h"

#include "TestMounts.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace ferrox {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAllText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What is at a path, without following a link: its type and, for a regular file, its bytes.
std::string describe(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "(nothing)";
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode))
        return "char device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    return "file " + readAll(path);
}

// Names in a folder that start with a dot: where a left-over temporary file would show.
std::vector<std::string> hiddenEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Runs f with the effective user "nobody" when the test runs as root, who would pass every permission check.
template <class F> auto asUnprivileged(F f) {
    const bool root = ::geteuid() == 0;
    if (root && ::seteuid(65534) != 0) ADD_FAILURE() << "cannot give up root";
    auto result = f();
    if (root && ::seteuid(0) != 0) ADD_FAILURE() << "cannot take root back";
    return result;
}

class FileAccess : public ::testing::Test {
public:
    FileAccess() {
        char pattern[] = "/tmp/ferrox-access-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::chmod(dir.c_str(), 0755); // so that an unprivileged user may look in
    }
    ~FileAccess() override {
        ::chmod(path("locked").c_str(), 0755);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

protected:
    std::string dir;
};

const std::string kOld = std::string(221, 'o');   // the old file: a preset's size
const std::string kNew = std::string(13181, 'n'); // what the failed save tried to write: a bank's size

struct SaveCase {
    const char* what;
    // Prepares the folder; answers the target, or an empty string when this machine cannot make the case.
    std::function<std::string(FileAccess&, std::vector<std::unique_ptr<test::TmpfsMount>>&)> prepare;
    FileFault fault;
    bool unprivileged;
};

TEST_F(FileAccess, AFailedReplaceLeavesTheTargetAsItWasAndNoTemporaryFile) {
    using Mounts = std::vector<std::unique_ptr<test::TmpfsMount>>;
    const SaveCase cases[] = {
        {"disk full",
         [](FileAccess& t, Mounts& m) {
             m.push_back(std::make_unique<test::TmpfsMount>(t.path("small"), 64 * 1024));
             if (!m.back()->mounted()) return std::string();
             writeAllText(t.path("small/old.vkb"), kOld);
             m.back()->fill();
             return t.path("small/old.vkb");
         },
         FileFault::DiskFull, false},
        {"read-only file system",
         [](FileAccess& t, Mounts& m) {
             m.push_back(std::make_unique<test::TmpfsMount>(t.path("ro"), 64 * 1024));
             if (!m.back()->mounted()) return std::string();
             writeAllText(t.path("ro/old.vkb"), kOld);
             return m.back()->makeReadOnly() ? t.path("ro/old.vkb") : std::string();
         },
         FileFault::ReadOnly, false},
        {"writable file in a folder without the right to make files",
         [](FileAccess& t, Mounts&) {
             ::mkdir(t.path("locked").c_str(), 0755);
             writeAllText(t.path("locked/old.vkb"), kOld);
             ::chmod(t.path("locked/old.vkb").c_str(), 0666);
             ::chmod(t.path("locked").c_str(), 0555);
             return t.path("locked/old.vkb");
         },
         FileFault::NoPermission, true},
        {"folder gone",
         [](FileAccess& t, Mounts&) {
             ::mkdir(t.path("gone").c_str(), 0755);
             ::rmdir(t.path("gone").c_str());
             return t.path("gone/new.vkb");
         },
         FileFault::NoSuchFolder, false},
        {"a folder at the path",
         [](FileAccess& t, Mounts&) {
             ::mkdir(t.path("folder.vkb").c_str(), 0755);
             return t.path("folder.vkb");
         },
         FileFault::NotAFile, false},
        {"a FIFO at the path",
         [](FileAccess& t, Mounts&) {
             ::mkfifo(t.path("pipe.vkb").c_str(), 0644);
             return t.path("pipe.vkb");
         },
         FileFault::NotAFile, false},
        {"a device at the path (a copy of /dev/full's node)",
         [](FileAccess& t, Mounts&) {
             if (::mknod(t.path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return std::string();
             return t.path("full");
         },
         FileFault::NotAFile, false},
        {"a link to a device",
         [](FileAccess& t, Mounts&) {
             if (::mknod(t.path("full2").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return std::string();
             if (::symlink("full2", t.path("link-to-full").c_str()) != 0) return std::string();
             return t.path("link-to-full");
         },
         FileFault::NotAFile, false},
        {"a link that names nothing",
         [](FileAccess& t, Mounts&) {
             if (::symlink("nowhere.vkb", t.path("dangling.vkb").c_str()) != 0) return std::string();
             return t.path("dangling.vkb");
         },
         FileFault::BrokenLink, false},
        {"links in a loop",
         [](FileAccess& t, Mounts&) {
             if (::symlink("b.vkb", t.path("a.vkb").c_str()) != 0) return std::string();
             if (::symlink("a.vkb", t.path("b.vkb").c_str()) != 0) return std::string();
             return t.path("a.vkb");
         },
         FileFault::LinkLoop, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Mounts mounts;
        const std::string target = c.prepare(*this, mounts);
        if (target.empty()) {
            std::printf("  [ skipped ] %s: this machine cannot make it (needs root)\n", c.what);
            continue;
        }
        const std::string before = describe(target);
        const FileResult r =
            c.unprivileged ? asUnprivileged([&] { return replaceFile(target, kNew.data(), kNew.size()); })
                           : replaceFile(target, kNew.data(), kNew.size());
        EXPECT_EQ(r.fault, c.fault) << r.reason();
        EXPECT_EQ(r.path, target);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(describe(target), before) << "the target is as it was";
        const std::string folder = target.substr(0, target.rfind('/'));
        EXPECT_TRUE(hiddenEntries(folder).empty()) << "no temporary file is left";
    }
}

TEST_F(FileAccess, AReplaceFollowsLinksKeepsPermissionBitsAndGivesNewFilesTheUmasksMode) {
    writeAllText(path("real.vkb"), kOld);
    ::chmod(path("real.vkb").c_str(), 0640);
    ASSERT_EQ(::symlink("real.vkb", path("link.vkb").c_str()), 0);
    ASSERT_TRUE(replaceFile(path("link.vkb"), kNew.data(), kNew.size()).ok());
    EXPECT_EQ(describe(path("link.vkb")), "link to real.vkb");
    EXPECT_EQ(readAll(path("real.vkb")), kNew);
    struct stat st;
    ASSERT_EQ(::stat(path("real.vkb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t old = ::umask(027);
    const FileResult made = replaceFile(path("new.vkb"), kOld.data(), kOld.size());
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.reason();
    ASSERT_EQ(::stat(path("new.vkb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the umask 027";
    EXPECT_EQ(readAll(path("new.vkb")), kOld);
    EXPECT_TRUE(hiddenEntries(dir).empty());
}

TEST_F(FileAccess, ReadsRefuseWhatIsNoReadableRegularFileWithoutBlocking) {
    ::mkdir(path("folder").c_str(), 0755);
    ::mkfifo(path("pipe").c_str(), 0644); // no writer: a blocking open would wait forever
    ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
    writeAllText(path("big"), std::string(101, 'b'));
    writeAllText(path("secret"), "x");
    ::chmod(path("secret").c_str(), 0000);
    writeAllText(path("fits"), std::string(100, 'f'));
    struct Case {
        std::string path;
        FileFault fault;
        bool unprivileged;
    };
    const Case cases[] = {
        {path("missing"), FileFault::NoSuchFile, false}, {path("gone/file"), FileFault::NoSuchFolder, false},
        {path("folder"), FileFault::NotAFile, false},    {path("pipe"), FileFault::NotAFile, false},
        {"/dev/zero", FileFault::NotAFile, false},       {path("dangling"), FileFault::BrokenLink, false},
        {path("loop1"), FileFault::LinkLoop, false},     {path("big"), FileFault::TooLarge, false},
        {path("secret"), FileFault::NoPermission, true}, {path("fits"), FileFault::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<unsigned char> bytes = {1, 2, 3};
        const FileResult r = c.unprivileged
                                 ? asUnprivileged([&] { return readRegularFile(c.path, 100, bytes); })
                                 : readRegularFile(c.path, 100, bytes);
        EXPECT_EQ(r.fault, c.fault) << r.reason();
        EXPECT_EQ(bytes.size(), c.fault == FileFault::None ? 100u : 0u);
    }
}

TEST(FileFailureText, NamesTheFileAndTheReason) {
    EXPECT_EQ(fileFailureText("save", FileResult::failure(FileFault::DiskFull, "/b/Live.vkb", ENOSPC)),
              "Could not save \"/b/Live.vkb\": disk full.");
    EXPECT_EQ(fileFailureText("load", FileResult::fromErrno(EIO, "/b/x.vkp", false)),
              "Could not load \"/b/x.vkp\": Input/output error.");
}

} // namespace
} // namespace ferrox
