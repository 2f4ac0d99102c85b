// File dialogs: zenity, kdialog or yad as a child process, and the queued fake.
#include "platform/FileDialog.h"

#include "platform/Notice.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ferrox {

namespace {

// GTK and Qt read "*.*" literally (only names with a dot); every file is "*".
std::string toolPattern(const std::string& pattern) {
    return pattern == "*.*" ? "*" : pattern;
}

// The filters with the selected one first: the tools take the first as the one in force.
std::vector<FileFilter> orderedFilters(const FileDialogRequest& r) {
    std::vector<FileFilter> out;
    const int n = static_cast<int>(r.filters.size());
    if (r.selectedFilter >= 0 && r.selectedFilter < n) out.push_back(r.filters[r.selectedFilter]);
    for (int i = 0; i < n; ++i)
        if (i != r.selectedFilter) out.push_back(r.filters[i]);
    return out;
}

// Where the dialog starts: the proposed name inside the initial directory, or a full path given as the name.
// Always absolute or "./"-prefixed, so that no tool takes it for an option.
std::string startPath(const FileDialogRequest& r) {
    std::string path;
    if (r.initialName.find('/') != std::string::npos)
        path = r.initialName;
    else
        path = r.initialDirectory + r.initialName;
    if (path.empty()) return "./";
    if (path[0] != '/') path = "./" + path;
    return path;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool hasExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

enum class RunResult { Chosen, Cancelled, NotStarted };

// Starts argv with standard input and error on /dev/null and standard output on a pipe; reads the pipe to
// its end and waits for the child.
RunResult runTool(const std::vector<std::string>& args, std::string& output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return RunResult::NotStarted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's descriptors that lack close-on-exec stay out of the dialog process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // The host may block or ignore signals; the child starts with the defaults.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return RunResult::NotStarted;
    }

    // A path is short; anything beyond 64 KiB is not an answer.
    char buffer[4096];
    bool overflow = false;
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output.size() + static_cast<size_t>(n) > 65536)
            overflow = true;
        else
            output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A host that ignores SIGCHLD reaps children itself: the exit status is lost, the output still counts.
    const bool exitedOk = waited == pid ? (WIFEXITED(status) && WEXITSTATUS(status) == 0) : errno == ECHILD;
    if (!exitedOk || overflow) return RunResult::Cancelled;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // One absolute path on one line, or it is not an answer.
    if (output.empty() || output[0] != '/' || output.find('\n') != std::string::npos)
        return RunResult::Cancelled;
    return RunResult::Chosen;
}

std::vector<ProcessFileDialog::Candidate> defaultCandidates() {
    using Tool = ProcessFileDialog::Tool;
    std::vector<ProcessFileDialog::Candidate> c = {
        {Tool::Zenity, "zenity"}, {Tool::Kdialog, "kdialog"}, {Tool::Yad, "yad"}};
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop && std::strstr(desktop, "KDE")) std::swap(c[0], c[1]);
    return c;
}

} // namespace

ProcessFileDialog::ProcessFileDialog(NoticeService* notices)
    : ProcessFileDialog(defaultCandidates(), notices) {}

ProcessFileDialog::ProcessFileDialog(std::vector<Candidate> candidates, NoticeService* notices)
    : candidates_(std::move(candidates)), notices_(notices) {}

std::vector<std::string> ProcessFileDialog::arguments(Tool tool, const std::string& program,
                                                      const FileDialogRequest& r) {
    const bool save = r.kind == FileDialogRequest::Kind::Save;
    std::vector<std::string> a = {program};
    if (tool == Tool::Kdialog) {
        if (r.ownerWindow != 0) {
            a.push_back("--attach");
            a.push_back(std::to_string(r.ownerWindow));
        }
        a.push_back("--title");
        a.push_back(r.title);
        a.push_back(save ? "--getsavefilename" : "--getopenfilename");
        a.push_back(startPath(r));
        std::string filter;
        for (const FileFilter& f : orderedFilters(r)) {
            if (!filter.empty()) filter += '\n';
            filter += f.label + " (" + toolPattern(f.pattern) + ")";
        }
        a.push_back(filter);
        return a;
    }
    a.push_back(tool == Tool::Zenity ? "--file-selection" : "--file");
    a.push_back("--title=" + r.title);
    a.push_back("--filename=" + startPath(r));
    for (const FileFilter& f : orderedFilters(r))
        a.push_back("--file-filter=" + f.label + " | " + toolPattern(f.pattern));
    if (save) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    return a;
}

std::string ProcessFileDialog::applyDefaultExtension(const FileDialogRequest& r, const std::string& chosen) {
    if (r.defaultExtension.empty() || hasExtension(chosen)) return chosen;
    const std::string extended = chosen + "." + r.defaultExtension;
    if (r.kind == FileDialogRequest::Kind::Save) return extended;
    return !fileExists(chosen) && fileExists(extended) ? extended : chosen;
}

bool ProcessFileDialog::choose(const FileDialogRequest& request, std::string& path) {
    for (const Candidate& c : candidates_) {
        std::string output;
        const RunResult result = runTool(arguments(c.tool, c.program, request), output);
        if (result == RunResult::NotStarted) continue;
        if (result == RunResult::Cancelled) return false;
        path = applyDefaultExtension(request, output);
        return true;
    }
    if (notices_)
        notices_->showError("Error...", "No file dialog could be opened: install zenity, kdialog or yad.");
    return false;
}

bool FakeFileDialog::choose(const FileDialogRequest& request, std::string& path) {
    requests_.push_back(request);
    if (answers_.empty()) return false;
    std::string next = std::move(answers_.front());
    answers_.pop_front();
    if (next.empty()) return false;
    path = std::move(next);
    return true;
}

} // namespace ferrox
