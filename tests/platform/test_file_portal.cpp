// Tests of the portal file dialog against a stand-in portal on a private D-Bus daemon started by the test.
#include "platform/FileDialog.h"
#include "platform/Notice.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the portal dialog against a small portal service on a message bus that belongs to the test
// alone. The fixture starts a dbus-daemon and reads its address from a pipe; a test then creates
// the service, which claims the portal's name and answers on its own thread, and lets the dialog
// ask through the same address. The service records each chooser call under a mutex before
// replying, so a test can inspect the calls once the dialog has returned. Other tests cover the
// fallback to dialog programs and the decoding of file URIs.
extern char** environ;

namespace ferrox {
namespace {

// A dbus-daemon of our own, so no desktop bus is touched; gone with the object.
class PrivateBus {
public:
    // On failure the address stays empty, which the fixture's SetUp turns into a failed test.
    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the writing end of the pipe, which is where
        // --print-address puts the address.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY,
                                         0); // its resource-limit warnings
        // With --nofork the daemon stays the process that was spawned, so pid_ is the right one to
        // signal and to wait for.
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its own writing end; otherwise the read below would never see
        // end of file if the daemon exits without printing.
        close(fds[1]);
        char c;
        // Blocks until the daemon has printed its address line. After a failed spawn the loop is
        // not entered.
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(fds[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Collects the exit status, so no zombie process remains after each test.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// The portal side: owns org.freedesktop.portal.Desktop, answers the version and the two chooser calls as
// told.
class StandInPortal {
public:
    // Uri responds with code 0 and the URI, Cancel with code 1 and empty results. Vanish accepts
    // the call, then gives up the bus name and sends no response at all.
    enum class Answer { Uri, Cancel, Vanish };
    // What one chooser call carried. A filter count of -1 means the option was not sent, 0 that it
    // was sent empty.
    struct Call {
        std::string method, parent, title, token, currentName, currentFolder, currentFilter;
        int filters = -1;
        bool modal = false;
    };

    // The name is claimed before the constructor returns, so a dialog created afterwards finds an
    // owner at once. The thread starts last, and only with the name owned, so ready() reads a
    // value that no longer changes.
    StandInPortal(const std::string& address, unsigned version, Answer answer, std::string uri)
        : version_(version), answer_(answer), uri_(std::move(uri)) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other users of the same address in this process,
        // and libdbus expects its owner to close it before dropping the reference.
        conn_ = dbus_connection_open_private(address.c_str(), &error);
        if (conn_ && dbus_bus_register(conn_, &error))
            owned_ =
                dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                      &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
        if (owned_) thread_ = std::thread([this] { serve(); });
    }
    // The thread uses the connection, so it must have ended before the connection is closed.
    ~StandInPortal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (conn_) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    bool ready() const { return owned_; }
    // Returns a copy made under the lock, because the serving thread may add a call at the same
    // time.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void serve() {
        // Waits at most 20 ms per round, which bounds how long the destructor waits for the stop
        // flag to be seen. The call returns false once the connection is lost, which ends the
        // thread too.
        while (!stop_ && dbus_connection_read_write(conn_, 20))
            while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
                handle(m);
                dbus_message_unref(m);
            }
    }

    // Answers the property query for the version, or records a chooser call, replies with a
    // request handle and then sends the outcome as a signal on that handle.
    void handle(DBusMessage* m) {
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
            DBusMessage* reply = nullptr;
            // Version 0 plays a portal service without a file chooser: the name is owned, but the
            // query gets an error.
            if (version_ == 0) {
                reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_INTERFACE, "no chooser");
            } else {
                reply = dbus_message_new_method_return(m);
                DBusMessageIter it, v;
                dbus_message_iter_init_append(reply, &it);
                // Properties.Get returns its value wrapped in a variant, here an unsigned 32-bit
                // integer.
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &v);
                dbus_uint32_t version = version_;
                dbus_message_iter_append_basic(&v, DBUS_TYPE_UINT32, &version);
                dbus_message_iter_close_container(&it, &v);
            }
            dbus_connection_send(conn_, reply, nullptr);
            dbus_message_unref(reply);
            return;
        }
        const bool open = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile");
        const bool save = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile");
        // Other traffic, such as the bus's own signals to a new name owner, needs no answer.
        if (!open && !save) return;
        Call call;
        call.method = open ? "OpenFile" : "SaveFile";
        DBusMessageIter it;
        // The arguments are read in their fixed order: parent window, title, options.
        dbus_message_iter_init(m, &it);
        call.parent = stringAt(&it);
        dbus_message_iter_next(&it);
        call.title = stringAt(&it);
        dbus_message_iter_next(&it);
        readOptions(&it, call);
        {
            // The record is made before the reply goes out, so it is complete by the time the
            // dialog can return. The inner block releases the lock before anything is sent.
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(call);
        }
        // The request path contains the caller's unique name without its colon and with
        // underscores for dots: ":1.5" with token "t" gives ".../request/1_5/t". A caller can
        // therefore work out the path before the reply arrives.
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + call.token;
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        dbus_connection_send(conn_, reply, nullptr);
        dbus_message_unref(reply);

        // The handle has already been sent at this point, so the dialog is left waiting for a
        // response when the name loses its owner.
        if (answer_ == Answer::Vanish) {
            DBusError error;
            dbus_error_init(&error);
            dbus_bus_release_name(conn_, "org.freedesktop.portal.Desktop", &error);
            dbus_error_free(&error);
            return;
        }
        // The path still points into the handle string, which lives until the end of this
        // function.
        DBusMessage* signal = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
        DBusMessageIter s, dict, entry, v, list;
        dbus_message_iter_init_append(signal, &s);
        dbus_uint32_t code = answer_ == Answer::Uri ? 0 : 1;
        dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &code);
        // The results dictionary is part of the signal's signature and is written even when it
        // stays empty, as after a cancel.
        dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "{sv}", &dict);
        if (answer_ == Answer::Uri) {
            const char* key = "uris";
            const char* uri = uri_.c_str();
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            // The value is a variant holding an array of strings. Containers have to be closed in
            // the reverse order of opening, or the message is malformed.
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &v);
            dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &list);
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &uri);
            dbus_message_iter_close_container(&v, &list);
            dbus_message_iter_close_container(&entry, &v);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&s, &dict);
        dbus_connection_send(conn_, signal, nullptr);
        dbus_message_unref(signal);
    }

    // An argument of another type yields "?", so a wrong signature shows up as a failed
    // comparison. The text is copied because libdbus returns a pointer into the message.
    static std::string stringAt(DBusMessageIter* it) {
        if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING) return "?";
        const char* s = nullptr;
        dbus_message_iter_get_basic(it, &s);
        return s ? s : "";
    }

    // Walks the array of key and variant pairs; unknown keys are passed over. The loop ends when
    // the iterator no longer stands on an entry.
    static void readOptions(DBusMessageIter* it, Call& call) {
        DBusMessageIter entries;
        dbus_message_iter_recurse(it, &entries);
        while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter e, v;
            dbus_message_iter_recurse(&entries, &e);
            const std::string key = stringAt(&e);
            dbus_message_iter_next(&e);
            dbus_message_iter_recurse(&e, &v);
            if (key == "handle_token" || key == "current_name") {
                (key == "handle_token" ? call.token : call.currentName) = stringAt(&v);
            } else if (key == "modal") {
                // libdbus writes a 32-bit dbus_bool_t, so a plain bool would be too small to
                // receive it.
                dbus_bool_t b = false;
                dbus_message_iter_get_basic(&v, &b);
                call.modal = b;
            } else if (key == "current_folder") {
                DBusMessageIter bytes;
                dbus_message_iter_recurse(&v, &bytes);
                const char* data = nullptr;
                int n = 0;
                // The folder travels as an array of bytes, not as a string. This call gives a
                // pointer into the message and the length.
                dbus_message_iter_get_fixed_array(&bytes, &data, &n);
                call.currentFolder.assign(data, static_cast<size_t>(n)); // zero included, checked by the test
            } else if (key == "current_filter") {
                // The filter is a structure whose first member is its name; the patterns behind it
                // are not recorded.
                DBusMessageIter st;
                dbus_message_iter_recurse(&v, &st);
                call.currentFilter = stringAt(&st);
            } else if (key == "filters") {
                DBusMessageIter list;
                dbus_message_iter_recurse(&v, &list);
                // Starting from 0 separates an empty list from a missing option.
                call.filters = 0;
                while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
                    ++call.filters;
                    dbus_message_iter_next(&list);
                }
            }
            dbus_message_iter_next(&entries);
        }
    }

    unsigned version_;
    Answer answer_;
    std::string uri_;
    DBusConnection* conn_ = nullptr;
    bool owned_ = false;
    // Atomic because the test's thread sets it while the serving thread polls it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards calls_, the one member both threads use while requests are being served.
    std::mutex mutex_;
    std::vector<Call> calls_;
};

FileDialogRequest bankRequest(FileDialogRequest::Kind kind) {
    FileDialogRequest r;
    r.kind = kind;
    r.title = kind == FileDialogRequest::Kind::Open ? "Select bank to load..." : "Save bank as...";
    r.filters = {{"All Files", "*.*"}, {"Vesk Banks", "*.vkb"}};
    r.selectedFilter = 1;
    r.defaultExtension = "vkb";
    r.initialDirectory = "/home/user/banks/";
    r.initialName = "Live.vkb";
    // The tests expect this owner as the parent "x11:3c00007", in hexadecimal without a prefix.
    r.ownerWindow = 0x3c00007;
    return r;
}

class PortalTest : public ::testing::Test {
protected:
    // The check sits in SetUp because GoogleTest skips the test body after a fatal failure there,
    // so no test runs against an empty address.
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon could not be started"; }
    // Every test gets a daemon of its own, and as a fixture member it outlives the portal and
    // dialog objects in the test body.
    PrivateBus bus;
};

TEST_F(PortalTest, OpenSendsTitleFiltersFolderAndParentAndReturnsTheDecodedPath) {
    StandInPortal portal(bus.address(), 4, StandInPortal::Answer::Uri, "file:///tmp/My%20Banks/Live.vkb");
    ASSERT_TRUE(portal.ready());
    PortalFileDialog dialog(bus.address());
    std::string path;
    EXPECT_EQ(dialog.ask(bankRequest(FileDialogRequest::Kind::Open), path),
              PortalFileDialog::Outcome::Chosen);
    EXPECT_EQ(path, "/tmp/My Banks/Live.vkb");
    const auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Select bank to load...");
    EXPECT_EQ(calls[0].parent, "x11:3c00007");
    EXPECT_EQ(calls[0].filters, 2);
    EXPECT_EQ(calls[0].currentFilter, "Vesk Banks");
    // The folder is sent with a terminating zero byte, so the expected text needs one appended.
    EXPECT_EQ(calls[0].currentFolder, std::string("/home/user/banks/") + '\0');
    EXPECT_TRUE(calls[0].modal);
    EXPECT_FALSE(calls[0].token.empty());
}

TEST_F(PortalTest, SaveProposesTheNameAndGetsTheDefaultExtension) {
    StandInPortal portal(bus.address(), 3, StandInPortal::Answer::Uri, "file:///tmp/Set");
    ASSERT_TRUE(portal.ready());
    PortalFileDialog dialog(bus.address());
    std::string path;
    EXPECT_EQ(dialog.ask(bankRequest(FileDialogRequest::Kind::Save), path),
              PortalFileDialog::Outcome::Chosen);
    // The portal answered "/tmp/Set" without an extension, so the default one is added for a save.
    EXPECT_EQ(path, "/tmp/Set.vkb");
    const auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "SaveFile");
    EXPECT_EQ(calls[0].currentName, "Live.vkb");
    // A version 3 portal still gets the folder on a save; only opening depends on the higher
    // version.
    EXPECT_EQ(calls[0].currentFolder, std::string("/home/user/banks/") + '\0');
}

TEST_F(PortalTest, OpenOnAVersion3PortalSendsNoFolder) {
    StandInPortal portal(bus.address(), 3, StandInPortal::Answer::Uri, "file:///tmp/a.vkb");
    ASSERT_TRUE(portal.ready());
    PortalFileDialog dialog(bus.address());
    std::string path;
    EXPECT_EQ(dialog.ask(bankRequest(FileDialogRequest::Kind::Open), path),
              PortalFileDialog::Outcome::Chosen);
    ASSERT_EQ(portal.calls().size(), 1u);
    // The recorded folder is empty unless the option was sent, so this shows it was left out.
    EXPECT_EQ(portal.calls()[0].currentFolder, "");
}

TEST_F(PortalTest, CancelAndAVanishingPortalChooseNothing) {
    for (auto answer : {StandInPortal::Answer::Cancel, StandInPortal::Answer::Vanish}) {
        StandInPortal portal(bus.address(), 4, answer, "");
        ASSERT_TRUE(portal.ready());
        PortalFileDialog dialog(bus.address());
        std::string path = "unchanged";
        // A portal that disappears in the middle of a request counts as cancelled, not as
        // unavailable, and the output path is left alone in both cases.
        EXPECT_EQ(dialog.ask(bankRequest(FileDialogRequest::Kind::Open), path),
                  PortalFileDialog::Outcome::Cancelled);
        EXPECT_EQ(path, "unchanged");
    }
}

TEST_F(PortalTest, NoChooserOrNoBusIsUnavailable) {
    {
        // The name has an owner but no chooser answers the version query. The empty call list
        // shows that the dialog did not go on to OpenFile.
        StandInPortal portal(bus.address(), 0, StandInPortal::Answer::Uri, "file:///tmp/a.vkb");
        ASSERT_TRUE(portal.ready());
        std::string path;
        EXPECT_EQ(PortalFileDialog(bus.address()).ask(bankRequest(FileDialogRequest::Kind::Open), path),
                  PortalFileDialog::Outcome::Unavailable);
        EXPECT_TRUE(portal.calls().empty());
    }
    std::string path;
    // Nobody owns the portal name on this bus now.
    EXPECT_EQ(PortalFileDialog(bus.address()).ask(bankRequest(FileDialogRequest::Kind::Open), path),
              PortalFileDialog::Outcome::Unavailable);
    EXPECT_EQ(PortalFileDialog("unix:path=/nonexistent/ferrox-bus")
                  .ask(bankRequest(FileDialogRequest::Kind::Open), path),
              PortalFileDialog::Outcome::Unavailable);
}

// Without a portal the desktop dialog runs the dialog programs.
TEST_F(PortalTest, DesktopDialogFallsBackToTheDialogPrograms) {
    char pattern[] = "/tmp/ferrox-portal-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string tool = dir + "/tool";
    // The temporary stream is destroyed at the end of this statement, so the script is completely
    // written and closed before the dialog starts it.
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' '/tmp/from-tool.vkb'\n";
    chmod(tool.c_str(), 0755);
    DesktopFileDialog dialog(bus.address(), {{ProcessFileDialog::Tool::Zenity, tool}}, nullptr);
    std::string path;
    EXPECT_TRUE(dialog.choose(bankRequest(FileDialogRequest::Kind::Open), path));
    EXPECT_EQ(path, "/tmp/from-tool.vkb");
    unlink(tool.c_str());
    rmdir(dir.c_str());
}

TEST(PortalUris, OnlyLocalFileUrisBecomePaths) {
    struct Case {
        const char* uri;
        bool ok;
        const char* path;
    };
    // An empty host and "localhost" are local, any other host is refused. Escapes are decoded to
    // raw bytes, so "%C3%A9" gives the two bytes of one UTF-8 letter, while an encoded zero, bad
    // digits or a cut-off escape refuse the whole URI.
    const Case cases[] = {
        {"file:///home/u/Live%20Set.vkb", true, "/home/u/Live Set.vkb"},
        {"file://localhost/x.vkb", true, "/x.vkb"},
        {"file:///a%2fb%C3%A9", true, "/a/b\xC3\xA9"},
        {"file://server/share/x.vkb", false, ""},
        {"https://example.org/x.vkb", false, ""},
        {"file:///x%00y", false, ""},
        {"file:///x%zz", false, ""},
        {"file:///x%4", false, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(PortalFileDialog::pathFromFileUri(c.uri, path), c.ok) << c.uri;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.uri;
        }
    }
}

} // namespace
} // namespace ferrox
