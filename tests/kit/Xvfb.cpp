// Starts and stops a private Xvfb: the server writes its display number to a pipe (-displayfd).
#include "tests/kit/Xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ferrox_test {

// Forks a child that becomes the X server, reads the number it chose up to the newline, and
// exports it as DISPLAY so that later Xlib connections in this process go there. When no number
// arrives, display_ stays empty, which is what ok() tests, and the child is stopped at once. The
// destructor reaps a running server and skips a failed start, where pid_ is -1.
Xvfb::Xvfb(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read() returns 0 if the server exits early, so the loop
    // ends without waiting out the timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The server answers within a second or two; 20 s covers a loaded machine.
    for (int waited = 0; waited < 20000;) {
        int r = poll(&p, 1, 250);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            waited += 250;
            continue;
        }
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Xvfb& Xvfb::shared() {
    static Xvfb server;
    return server;
}

} // namespace ferrox_test
