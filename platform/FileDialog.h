// File dialogs behind a small interface: open or save, with title, filters, default extension and start
// place.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ferrox {

class NoticeService;

struct FileFilter {
    std::string label;   // "Vesk Banks"
    std::string pattern; // "*.vkb"; "*.*" means every file
};

struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    int selectedFilter = 0;       // index into filters: the one in force when the dialog opens
    std::string defaultExtension; // without the dot; added to a saved name that has no extension
    std::string initialDirectory; // where the dialog opens, ending with '/'; empty: the dialog's own choice
    std::string initialName; // proposed file name; a path with a '/' stands for itself, directory included
    std::uintptr_t ownerWindow = 0; // native window the dialog belongs to (X11 window id), 0 for none
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Editor thread; blocks while the dialog is shown. True with the chosen file's absolute path; false when
    // the user cancelled or no dialog could be shown. Open accepts only an existing file; save asks before
    // overwriting one.
    virtual bool choose(const FileDialogRequest& request, std::string& path) = 0;
};

// The desktop's dialog programs, run as child processes with an argument vector (never through a shell), so
// no title, name or path can change what runs. The chosen path comes back on the child's standard output.
class ProcessFileDialog : public FileDialogService {
public:
    enum class Tool { Zenity, Kdialog, Yad };
    struct Candidate {
        Tool tool;
        std::string program; // looked up in PATH unless it holds a '/'
    };

    // zenity, kdialog and yad, with kdialog first on a KDE desktop. Failures are told through `notices` when
    // given (no program could be started at all); a cancelled dialog says nothing.
    explicit ProcessFileDialog(NoticeService* notices = nullptr);
    // Tries the candidates in order until one starts.
    ProcessFileDialog(std::vector<Candidate> candidates, NoticeService* notices);

    bool choose(const FileDialogRequest& request, std::string& path) override;

    // The argument vector for one tool (argv[0] = program), exposed for tests.
    static std::vector<std::string> arguments(Tool tool, const std::string& program,
                                              const FileDialogRequest& request);
    // What the dialog's answer becomes: a saved name without extension gets the default one; an opened name
    // without extension that does not exist gets it when the file with it exists.
    static std::string applyDefaultExtension(const FileDialogRequest& request, const std::string& chosen);

private:
    std::vector<Candidate> candidates_;
    NoticeService* notices_;
};

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session bus). libdbus is
// opened at run time; without it, a session bus or a portal that offers the chooser, the dialog is
// unavailable.
class PortalFileDialog : public FileDialogService {
public:
    enum class Outcome { Chosen, Cancelled, Unavailable };
    // busAddress: empty for the session bus of the environment ($DBUS_SESSION_BUS_ADDRESS or
    // $XDG_RUNTIME_DIR/bus; a bus is never started for this).
    explicit PortalFileDialog(std::string busAddress = std::string());

    // Editor thread; blocks while the dialog is shown.
    Outcome ask(const FileDialogRequest& request, std::string& path);
    bool choose(const FileDialogRequest& request, std::string& path) override;

    // A local "file://" URI as a path (percent escapes decoded); false for any other URI.
    static bool pathFromFileUri(const std::string& uri, std::string& path);

private:
    std::string busAddress_;
};

// What the editor uses: the portal when the desktop offers one, else the dialog programs.
class DesktopFileDialog : public FileDialogService {
public:
    explicit DesktopFileDialog(NoticeService* notices = nullptr);
    // A given bus and dialog programs, for tests.
    DesktopFileDialog(std::string busAddress, std::vector<ProcessFileDialog::Candidate> candidates,
                      NoticeService* notices);
    bool choose(const FileDialogRequest& request, std::string& path) override;

private:
    PortalFileDialog portal_;
    ProcessFileDialog process_;
};

// Answers with queued paths, for tests; remembers every request. A dialog with nothing queued is cancelled.
class FakeFileDialog : public FileDialogService {
public:
    void answer(std::string path) { answers_.push_back(std::move(path)); }
    void cancelNext() { answers_.push_back(std::string()); }

    bool choose(const FileDialogRequest& request, std::string& path) override;

    const std::vector<FileDialogRequest>& requests() const { return requests_; }

private:
    std::deque<std::string> answers_; // empty string: cancel
    std::vector<FileDialogRequest> requests_;
};

} // namespace ferrox
