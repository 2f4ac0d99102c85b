// The CLAP posix-fd-support extension, which the CLAP 1.1 headers we build against lack: the plug-in hooks a
// file descriptor into the host's main-thread reactor (select, poll, epoll), and the host calls the plug-in
// back on its main thread when the descriptor is ready. Declared here from the extension's public
// description, with the names and layout it gives.
#pragma once

#include <clap/host.h>
#include <clap/plugin.h>

#include <cstdint>

extern "C" {

static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// Event bits: what a registration asks to hear of, and what happened.
enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    // Main thread; level-triggered: called as long as the descriptor is ready for what was registered.
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
    // Main thread; each true on success.
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;
}
