// The desktop portal's file chooser over D-Bus, with libdbus opened at run time (absent library: no portal).
#include "platform/FileDialog.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrox {

namespace {

// The libdbus calls used here, resolved once from libdbus-1.so.3. The plug-in then needs no link-time
// dependency on it: a machine without libdbus simply has no portal.
#define FERROX_DBUS_FUNCTIONS(X)                                                                             \
    X(dbus_error_init)                                                                                       \
    X(dbus_error_free)                                                                                       \
    X(dbus_error_is_set)                                                                                     \
    X(dbus_connection_open_private)                                                                          \
    X(dbus_connection_set_exit_on_disconnect)                                                                \
    X(dbus_connection_close)                                                                                 \
    X(dbus_connection_unref)                                                                                 \
    X(dbus_connection_get_is_connected)                                                                      \
    X(dbus_connection_send_with_reply_and_block)                                                             \
    X(dbus_connection_read_write)                                                                            \
    X(dbus_connection_pop_message)                                                                           \
    X(dbus_bus_register)                                                                                     \
    X(dbus_bus_get_unique_name)                                                                              \
    X(dbus_bus_add_match)                                                                                    \
    X(dbus_message_new_method_call)                                                                          \
    X(dbus_message_unref)                                                                                    \
    X(dbus_message_is_signal)                                                                                \
    X(dbus_message_get_path)                                                                                 \
    X(dbus_message_iter_init)                                                                                \
    X(dbus_message_iter_init_append)                                                                         \
    X(dbus_message_iter_append_basic)                                                                        \
    X(dbus_message_iter_append_fixed_array)                                                                  \
    X(dbus_message_iter_open_container)                                                                      \
    X(dbus_message_iter_close_container)                                                                     \
    X(dbus_message_iter_get_arg_type)                                                                        \
    X(dbus_message_iter_get_basic)                                                                           \
    X(dbus_message_iter_next)                                                                                \
    X(dbus_message_iter_recurse)

// Each listed name becomes a pointer whose type is taken from the declaration in dbus.h, so calls
// through the table are type-checked although nothing links against the library. A further libdbus
// function has to be added to the list above before it can be used through this struct.
struct DBusApi {
#define FERROX_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    FERROX_DBUS_FUNCTIONS(FERROX_DBUS_POINTER)
#undef FERROX_DBUS_POINTER
    bool loaded = false;
};

// Null when libdbus is not installed.
const DBusApi* dbusApi() {
    static DBusApi api;
    static std::once_flag once;
    // The attempt runs once per process and its result is kept: after a failure, later calls
    // return null without searching again. Threads that arrive during the first attempt wait for
    // it to finish.
    std::call_once(once, [] {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols from serving other modules loaded afterwards.
        void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        bool ok = true;
// One missing symbol leaves ok false for good, so the table is all or nothing. Code that got a
// non-null table can call every entry without checking it.
#define FERROX_DBUS_RESOLVE(name)                                                                            \
    api.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name));                                     \
    ok = ok && api.name != nullptr;
        FERROX_DBUS_FUNCTIONS(FERROX_DBUS_RESOLVE)
#undef FERROX_DBUS_RESOLVE
        api.loaded = ok; // the library stays loaded: libdbus keeps global state
    });
    return api.loaded ? &api : nullptr;
}

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
// Limits the wait for a method call's reply, not the time the user may take: the portal replies to
// the chooser call with a request object, and the user's answer arrives later as a signal.
constexpr int kCallTimeoutMs = 5000;

// The session bus of this desktop: $DBUS_SESSION_BUS_ADDRESS, else the per-user socket. Never autolaunched.
std::string sessionBusAddress() {
    // A variable that is set but empty counts as unset and falls through to the socket.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::string();
    // With XDG_RUNTIME_DIR=/run/user/1000 the result is "unix:path=/run/user/1000/bus", but only
    // if that path exists and is a socket. Otherwise the empty result makes ask() report
    // Unavailable.
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::string();
    return "unix:path=" + socket;
}

// One private connection per dialog, closed with the object.
class Connection {
public:
    // conn_ stays null when opening or registering fails, and no exception tells of it. Callers
    // must check get() before they use call() or addMatch(), which pass conn_ on unchecked.
    Connection(const DBusApi& api, const std::string& address) : api_(api) {
        DBusError error;
        api_.dbus_error_init(&error);
        conn_ = api_.dbus_connection_open_private(address.c_str(), &error);
        if (conn_) {
            // With this flag set, libdbus would end the whole process when the bus goes away.
            // Cleared, a lost bus only ends the wait in ask().
            api_.dbus_connection_set_exit_on_disconnect(conn_, false);
            // A connection opened by address has not yet introduced itself to the bus. Registering
            // does that and obtains the unique name from which ask() builds the request path.
            if (!api_.dbus_bus_register(conn_, &error)) release();
        }
        api_.dbus_error_free(&error);
    }
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    DBusConnection* get() const { return conn_; }

    // A method call's reply, or null on error or timeout.
    DBusMessage* call(DBusMessage* message) {
        // Blocks until the reply, an error or the timeout. Signals that arrive meanwhile stay
        // queued in the connection, so a Response that overtakes the reply is still there for the
        // loop in ask(). The caller keeps its reference to the message and owns the returned
        // reply.
        DBusError error;
        api_.dbus_error_init(&error);
        DBusMessage* reply =
            api_.dbus_connection_send_with_reply_and_block(conn_, message, kCallTimeoutMs, &error);
        api_.dbus_error_free(&error);
        return reply;
    }

    void addMatch(const std::string& rule) {
        DBusError error;
        api_.dbus_error_init(&error);
        // Given an error object, libdbus waits for the bus to answer, so the rule is in force when
        // this returns. ask() depends on that when it subscribes before making the call.
        api_.dbus_bus_add_match(conn_, rule.c_str(), &error);
        api_.dbus_error_free(&error);
    }

private:
    // libdbus requires a private connection to be closed before its last reference is dropped.
    // Setting conn_ to null makes the destructor's call harmless after the constructor has already
    // released a connection that failed to register.
    void release() {
        if (!conn_) return;
        api_.dbus_connection_close(conn_);
        api_.dbus_connection_unref(conn_);
        conn_ = nullptr;
    }
    const DBusApi& api_;
    DBusConnection* conn_ = nullptr;
};

// Owns one reference to a message and drops it on every way out of the scope. A null m is allowed,
// so the result of a failed call can be stored first and tested afterwards. Pass it by reference:
// a copy would drop the same reference a second time.
struct Message {
    const DBusApi& api;
    DBusMessage* m;
    ~Message() {
        if (m) api.dbus_message_unref(m);
    }
};

// The FileChooser interface version, 0 when the portal does not offer it.
unsigned chooserVersion(const DBusApi& api, Connection& conn) {
    // Reading a property shows nothing on screen, so a missing chooser is found while the caller
    // can still turn to another dialog. An error reply, a timeout or a value of another type all
    // end as 0.
    Message call{api, api.dbus_message_new_method_call(kPortalService, kPortalPath,
                                                       "org.freedesktop.DBus.Properties", "Get")};
    if (!call.m) return 0;
    DBusMessageIter args;
    api.dbus_message_iter_init_append(call.m, &args);
    // libdbus takes the address of the value, which for a string is the address of a char pointer.
    // That is why the constants go through local variables.
    const char* iface = kChooserInterface;
    const char* property = "version";
    api.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &iface);
    api.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
    Message reply{api, conn.call(call.m)};
    if (!reply.m) return 0;
    DBusMessageIter it, variant;
    if (!api.dbus_message_iter_init(reply.m, &it) ||
        api.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return 0;
    // Get wraps the property in a variant, so the number can be read only after stepping inside
    // it.
    api.dbus_message_iter_recurse(&it, &variant);
    if (api.dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_UINT32) return 0;
    dbus_uint32_t version = 0;
    api.dbus_message_iter_get_basic(&variant, &version);
    return version;
}

// Dictionary entries of an a{sv} being written.
class OptionWriter {
public:
    // Opens the dictionary on the parent iterator. Until close() is called nothing else may be
    // appended to the parent, and the message must not be sent. The destructor does not close it,
    // so the caller has to.
    OptionWriter(const DBusApi& api, DBusMessageIter* parent) : api_(api), parent_(parent) {
        api_.dbus_message_iter_open_container(parent_, DBUS_TYPE_ARRAY, "{sv}", &dict_);
    }
    void close() { api_.dbus_message_iter_close_container(parent_, &dict_); }

    void string(const char* key, const std::string& value) {
        // The lambda captures v by reference. That holds because entry() runs it before returning.
        const char* v = value.c_str();
        entry(key, "s",
              [&](DBusMessageIter* it) { api_.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &v); });
    }
    void boolean(const char* key, bool value) {
        // dbus_bool_t is a 32-bit integer and libdbus reads that many bytes through the pointer,
        // so the address of a C++ bool would not do.
        dbus_bool_t v = value;
        entry(key, "b",
              [&](DBusMessageIter* it) { api_.dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &v); });
    }
    // A path as a byte array with its terminating zero, as the portal expects.
    void bytes(const char* key, const std::string& value) {
        entry(key, "ay", [&](DBusMessageIter* it) {
            DBusMessageIter array;
            api_.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &array);
            const char* data = value.c_str();
            // The length counts the zero that c_str() supplies: "/home/u/" has 8 characters and is
            // sent as 9 bytes.
            api_.dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data,
                                                      static_cast<int>(value.size() + 1));
            api_.dbus_message_iter_close_container(it, &array);
        });
    }
    void filters(const char* key, const std::vector<FileFilter>& list) {
        // The signature reads as an array of structs, each holding a label and an array of (kind,
        // pattern) pairs. The inner open_container call repeats the part after the leading 'a',
        // and the two must stay in step with what filter() appends.
        entry(key, "a(sa(us))", [&](DBusMessageIter* it) {
            DBusMessageIter array;
            api_.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(sa(us))", &array);
            for (const FileFilter& f : list)
                filter(&array, f);
            api_.dbus_message_iter_close_container(it, &array);
        });
    }
    void currentFilter(const char* key, const FileFilter& f) {
        // Uses the same filter() as the list, so the current filter is written exactly like its
        // entry there, with "*.*" turned into "*" in both places.
        entry(key, "(sa(us))", [&](DBusMessageIter* it) { filter(it, f); });
    }

private:
    // Writes one key and its variant, leaving only the variant's content to fill. The signature
    // must describe exactly what fill appends. Containers are closed innermost first, since a
    // parent iterator cannot be used while a child is open.
    template <typename Fill> void entry(const char* key, const char* signature, Fill fill) {
        DBusMessageIter e, v;
        api_.dbus_message_iter_open_container(&dict_, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        api_.dbus_message_iter_append_basic(&e, DBUS_TYPE_STRING, &key);
        api_.dbus_message_iter_open_container(&e, DBUS_TYPE_VARIANT, signature, &v);
        fill(&v);
        api_.dbus_message_iter_close_container(&e, &v);
        api_.dbus_message_iter_close_container(&dict_, &e);
    }
    // (label, [(0 = glob, pattern)]); "*.*" is every file, "*" to a glob.
    void filter(DBusMessageIter* into, const FileFilter& f) {
        // The nesting is s (the filter), patterns (its array) and p (the single pair in it),
        // closed in reverse order. Each FileFilter yields one pair, its pattern passed on as one
        // glob.
        DBusMessageIter s, patterns, p;
        api_.dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &s);
        const char* label = f.label.c_str();
        api_.dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &label);
        api_.dbus_message_iter_open_container(&s, DBUS_TYPE_ARRAY, "(us)", &patterns);
        api_.dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &p);
        dbus_uint32_t glob = 0;
        const std::string pattern = f.pattern == "*.*" ? "*" : f.pattern;
        const char* text = pattern.c_str();
        api_.dbus_message_iter_append_basic(&p, DBUS_TYPE_UINT32, &glob);
        api_.dbus_message_iter_append_basic(&p, DBUS_TYPE_STRING, &text);
        api_.dbus_message_iter_close_container(&patterns, &p);
        api_.dbus_message_iter_close_container(&s, &patterns);
        api_.dbus_message_iter_close_container(into, &s);
    }

    const DBusApi& api_;
    DBusMessageIter* parent_;
    DBusMessageIter dict_;
};

// Accepts both cases, so 'f' and 'F' give 15. The -1 for anything else lets pathFromFileUri reject
// a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the first string of results["uris"] from a Response's a{sv}.
bool firstUri(const DBusApi& api, DBusMessageIter* dict, std::string& uri) {
    // Expects dict to stand on the second argument of the signal. If that argument is absent the
    // type is invalid, which also fails this test.
    if (api.dbus_message_iter_get_arg_type(dict) != DBUS_TYPE_ARRAY) return false;
    DBusMessageIter entries;
    api.dbus_message_iter_recurse(dict, &entries);
    // Past the last entry the type is invalid, which ends the loop. Entries with other keys are
    // skipped, whatever their value.
    while (api.dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter e, v, list;
        api.dbus_message_iter_recurse(&entries, &e);
        const char* key = nullptr;
        if (api.dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_STRING) {
            api.dbus_message_iter_get_basic(&e, &key);
            api.dbus_message_iter_next(&e);
            if (key && std::strcmp(key, "uris") == 0 &&
                api.dbus_message_iter_get_arg_type(&e) == DBUS_TYPE_VARIANT) {
                api.dbus_message_iter_recurse(&e, &v);
                if (api.dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_ARRAY) return false;
                api.dbus_message_iter_recurse(&v, &list);
                // An empty list has no first element, so its type is not a string and the result
                // is false. Only one URI is needed because ask() never requests a multiple
                // selection.
                if (api.dbus_message_iter_get_arg_type(&list) != DBUS_TYPE_STRING) return false;
                const char* first = nullptr;
                api.dbus_message_iter_get_basic(&list, &first);
                if (!first) return false;
                // The pointer refers to memory inside the message, so the text is copied before
                // the message is released.
                uri = first;
                return true;
            }
        }
        api.dbus_message_iter_next(&entries);
    }
    return false;
}

} // namespace

bool PortalFileDialog::pathFromFileUri(const std::string& uri, std::string& path) {
    std::string rest;
    if (uri.compare(0, 8, "file:///") == 0)
        rest = uri.substr(7);
    else if (uri.compare(0, 17, "file://localhost/") == 0)
        rest = uri.substr(16);
    else
        return false;
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        // Both digits must lie inside the string. In "/a%41" the '%' is at index 2 and 4 < 5
        // holds, giving 4 * 16 + 1 = 65, 'A'. In "/a%4" the test 4 < 4 fails and the URI is
        // rejected.
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        const char c = static_cast<char>(hi * 16 + lo);
        // A zero byte would cut the path short wherever it is used as a C string, naming a
        // different file from the one in the URI.
        if (c == '\0') return false;
        out += c;
        // Skips the two digits; the loop's own increment moves past the '%'.
        i += 2;
    }
    path = out;
    return true;
}

PortalFileDialog::PortalFileDialog(std::string busAddress) : busAddress_(std::move(busAddress)) {}

// Unavailable is returned only up to the reply to the chooser call. After that every failure is
// Cancelled, so DesktopFileDialog does not open a second dialog once the portal has accepted the
// request. path is written only for Chosen.
PortalFileDialog::Outcome PortalFileDialog::ask(const FileDialogRequest& request, std::string& path) {
    const DBusApi* api = dbusApi();
    if (!api) return Outcome::Unavailable;
    // The environment is read at each dialog, not when the object is built.
    const std::string address = busAddress_.empty() ? sessionBusAddress() : busAddress_;
    if (address.empty()) return Outcome::Unavailable;
    Connection conn(*api, address);
    if (!conn.get()) return Outcome::Unavailable;
    const unsigned version = chooserVersion(*api, conn);
    if (version == 0) return Outcome::Unavailable;

    // The reply names the request object whose Response signal carries the answer. Subscribing before the
    // call, to the path the portal derives from our name and token, cannot miss an answer that comes fast.
    static std::atomic<unsigned> counter{0};
    // The process id and a running number give each dialog its own token, such as "ferrox4321_0"
    // and then "ferrox4321_1". Only uniqueness matters, so relaxed ordering is enough. The token
    // becomes part of an object path, which allows only letters, digits and underscores in an
    // element.
    const std::string token = "ferrox" + std::to_string(::getpid()) + "_" +
                              std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    std::string sender = api->dbus_bus_get_unique_name(conn.get());
    // A unique name such as ":1.42" becomes "1_42", so the expected path ends in
    // "/request/1_42/ferrox4321_0".
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    const std::string responseRule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='";
    conn.addMatch(responseRule + handle + "'");
    // Without this rule the loop below would wait forever if the portal exited with the dialog
    // open, because no Response would follow.
    conn.addMatch(
        std::string("type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
        kPortalService + "'");

    const bool save = request.kind == FileDialogRequest::Kind::Save;
    Message call{*api, api->dbus_message_new_method_call(kPortalService, kPortalPath, kChooserInterface,
                                                         save ? "SaveFile" : "OpenFile")};
    if (!call.m) return Outcome::Unavailable;
    DBusMessageIter args;
    api->dbus_message_iter_init_append(call.m, &args);
    char parent[32] = "";
    // The window id is written in hexadecimal without "0x": 0x3a00007 gives "x11:3a00007". Even a
    // 64-bit id needs only 4 + 16 characters and the zero, which fits in 32.
    if (request.ownerWindow != 0)
        std::snprintf(parent, sizeof parent, "x11:%lx", static_cast<unsigned long>(request.ownerWindow));
    const char* parentText = parent;
    const char* title = request.title.c_str();
    api->dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parentText);
    api->dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    // The two strings must come first: the method takes parent window, title and options in that
    // order, and the writer occupies args until it is closed.
    OptionWriter options(*api, &args);
    // Asks the portal to use this token in the request path, so that the path matches the one
    // already subscribed to.
    options.string("handle_token", token);
    options.boolean("modal", true);
    if (!request.filters.empty()) options.filters("filters", request.filters);
    // An index outside the list, such as -1, sends no current filter and leaves the choice to the
    // portal. With an empty list no index passes.
    if (request.selectedFilter >= 0 && request.selectedFilter < static_cast<int>(request.filters.size()))
        options.currentFilter("current_filter", request.filters[request.selectedFilter]);
    std::string folder = request.initialDirectory;
    std::string name = request.initialName;
    // A name that contains a directory overrides initialDirectory: "/home/u/a.vkb" splits into
    // folder "/home/u/" and name "a.vkb".
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
        folder = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
    }
    // A relative folder is left out, since the portal is another process with its own working
    // directory. Opening sends the folder only from interface version 4 on; saving sends it at any
    // version.
    if (!folder.empty() && folder[0] == '/' && (save || version >= 4))
        options.bytes("current_folder", folder);
    if (save && !name.empty()) options.string("current_name", name);
    options.close();

    Message reply{*api, conn.call(call.m)};
    if (!reply.m) return Outcome::Unavailable;
    DBusMessageIter it;
    if (api->dbus_message_iter_init(reply.m, &it) &&
        api->dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_OBJECT_PATH) {
        const char* returned = nullptr;
        api->dbus_message_iter_get_basic(&it, &returned);
        // Portals before the handle_token rule answer with a path of their own.
        if (returned && handle != returned) {
            handle = returned;
            conn.addMatch(responseRule + handle + "'");
        }
    }

    // The dialog is modal: wait for its answer, or for the portal to go away.
    for (;;) {
        // Waits up to 250 ms for traffic, then the queue is emptied, so a Response queued during
        // the earlier calls is picked up after at most that wait. There is no overall limit, since
        // the user may take any time. A lost connection ends the wait as a cancelled dialog.
        if (!api->dbus_connection_read_write(conn.get(), 250) ||
            !api->dbus_connection_get_is_connected(conn.get()))
            return Outcome::Cancelled;
        while (DBusMessage* raw = api->dbus_connection_pop_message(conn.get())) {
            // Takes over the popped reference at once, so each continue and return below releases
            // the message.
            Message m{*api, raw};
            if (api->dbus_message_is_signal(m.m, "org.freedesktop.DBus", "NameOwnerChanged")) {
                DBusMessageIter s;
                // The signal carries the name, its old owner and its new owner. The pointers refer
                // into the message and are used only while m holds it.
                const char* names[3] = {nullptr, nullptr, nullptr};
                if (api->dbus_message_iter_init(m.m, &s)) {
                    for (int i = 0; i < 3 && api->dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_STRING;
                         ++i) {
                        api->dbus_message_iter_get_basic(&s, &names[i]);
                        api->dbus_message_iter_next(&s);
                    }
                }
                // An empty new owner means the service has left the bus. If another process takes
                // the name over, the new owner is not empty and the wait goes on.
                if (names[0] && std::strcmp(names[0], kPortalService) == 0 && names[2] && !*names[2])
                    return Outcome::Cancelled;
                continue;
            }
            if (!api->dbus_message_is_signal(m.m, "org.freedesktop.portal.Request", "Response")) continue;
            const char* at = api->dbus_message_get_path(m.m);
            // Only the signal from this dialog's own request object counts; other Responses are
            // passed over.
            if (!at || handle != at) continue;
            DBusMessageIter r;
            if (!api->dbus_message_iter_init(m.m, &r) ||
                api->dbus_message_iter_get_arg_type(&r) != DBUS_TYPE_UINT32)
                return Outcome::Cancelled;
            dbus_uint32_t code = 2;
            api->dbus_message_iter_get_basic(&r, &code);
            api->dbus_message_iter_next(&r);
            std::string uri, chosen;
            // The order matters: results are read only when the code is 0, and the URI is decoded
            // only if one was found. A URI that is not a local file therefore ends as Cancelled
            // and leaves path unchanged.
            if (code != 0 || !firstUri(*api, &r, uri) || !pathFromFileUri(uri, chosen) || chosen.empty() ||
                chosen[0] != '/')
                return Outcome::Cancelled;
            // Applies the same rule as the dialog programs: saving "/home/u/take" with default
            // extension "vkb" yields "/home/u/take.vkb".
            path = ProcessFileDialog::applyDefaultExtension(request, chosen);
            return Outcome::Chosen;
        }
    }
}

// Cancelled and Unavailable both become false here. A caller that wants to fall back to another
// dialog needs ask(), which keeps them apart.
bool PortalFileDialog::choose(const FileDialogRequest& request, std::string& path) {
    return ask(request, path) == Outcome::Chosen;
}

// portal_ is built with its default argument, so it looks for the session bus of the environment.
DesktopFileDialog::DesktopFileDialog(NoticeService* notices) : process_(notices) {}

DesktopFileDialog::DesktopFileDialog(std::string busAddress,
                                     std::vector<ProcessFileDialog::Candidate> candidates,
                                     NoticeService* notices)
    : portal_(std::move(busAddress)), process_(std::move(candidates), notices) {}

bool DesktopFileDialog::choose(const FileDialogRequest& request, std::string& path) {
    const PortalFileDialog::Outcome outcome = portal_.ask(request, path);
    // Both a choice and a cancellation are final. Falling through after a cancellation would show
    // the user a second dialog right after closing the first.
    if (outcome != PortalFileDialog::Outcome::Unavailable)
        return outcome == PortalFileDialog::Outcome::Chosen;
    return process_.choose(request, path);
}

} // namespace ferrox
