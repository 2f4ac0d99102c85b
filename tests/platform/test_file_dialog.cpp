// Tests of the process file dialog: argument vectors, a stand-in dialog program run for real, fallbacks.
#include "platform/FileDialog.h"
#include "platform/Notice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ferrox {
namespace {

using Tool = ProcessFileDialog::Tool;

// Checks how a file dialog request becomes a command line and how the program's answer becomes a
// chosen path. The first tests only build argument vectors and compare them with literal ones. The
// fixture tests then run a small shell script in the place of a dialog program: it writes its
// arguments to a file, prints a fixed answer and exits with a fixed code, so both directions can
// be inspected. A last test covers the scripted fake. They all start from the request built here
// and change a copy of it.
FileDialogRequest bankRequest(FileDialogRequest::Kind kind) {
    FileDialogRequest r;
    r.kind = kind;
    r.title = kind == FileDialogRequest::Kind::Open ? "Select bank to load..." : "Save bank as...";
    r.filters = {{"All Files", "*.*"}, {"Vesk Banks", "*.vkb"}};
    r.selectedFilter = 1;
    r.defaultExtension = "vkb";
    r.initialDirectory = "/home/user/banks/";
    r.initialName = "Live.vkb";
    return r;
}

// Both requests select filter 1, so the bank filter is expected ahead of "All Files" although it
// is listed second, and the pattern "*.*" is expected as a plain "*".
TEST(ProcessFileDialog, ArgumentVectorsPerTool) {
    using V = std::vector<std::string>;
    const auto open = bankRequest(FileDialogRequest::Kind::Open);
    auto save = bankRequest(FileDialogRequest::Kind::Save);
    // Only the save request has an owner window. Kdialog gets it in decimal after --attach, while
    // the zenity save case has the same owner and expects no argument for it.
    save.ownerWindow = 0x3c00007;
    struct Case {
        Tool tool;
        const FileDialogRequest* request;
        V expected;
    };
    const Case cases[] = {
        {Tool::Zenity, &open,
         V{"zenity", "--file-selection", "--title=Select bank to load...",
           "--filename=/home/user/banks/Live.vkb", "--file-filter=Vesk Banks | *.vkb",
           "--file-filter=All Files | *"}},
        {Tool::Zenity, &save,
         V{"zenity", "--file-selection", "--title=Save bank as...", "--filename=/home/user/banks/Live.vkb",
           "--file-filter=Vesk Banks | *.vkb", "--file-filter=All Files | *", "--save",
           "--confirm-overwrite"}},
        {Tool::Yad, &open,
         V{"yad", "--file", "--title=Select bank to load...", "--filename=/home/user/banks/Live.vkb",
           "--file-filter=Vesk Banks | *.vkb", "--file-filter=All Files | *"}},
        {Tool::Kdialog, &open,
         V{"kdialog", "--title", "Select bank to load...", "--getopenfilename", "/home/user/banks/Live.vkb",
           "Vesk Banks (*.vkb)\nAll Files (*)"}},
        {Tool::Kdialog, &save,
         V{"kdialog", "--attach", std::to_string(0x3c00007), "--title", "Save bank as...",
           "--getsavefilename", "/home/user/banks/Live.vkb", "Vesk Banks (*.vkb)\nAll Files (*)"}},
    };
    // The program name is taken from the expected vector itself, so element 0 checks that the
    // given name is passed through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(ProcessFileDialog::arguments(c.tool, c.expected[0], *c.request), c.expected);
}

TEST(ProcessFileDialog, StartPathIsAFullPathGivenAsNameOrNeverLooksLikeAnOption) {
    auto r = bankRequest(FileDialogRequest::Kind::Open);
    r.initialName = "/elsewhere/Old.vkb";
    // Index 4 is the start path because the request has no owner window: kdialog, --title, the
    // title, --getopenfilename, path. An --attach pair would move it to index 6.
    EXPECT_EQ(ProcessFileDialog::arguments(Tool::Kdialog, "kdialog", r)[4], "/elsewhere/Old.vkb");
    r.initialDirectory = "";
    r.initialName = "-rf.vkb";
    // Without a directory the name would begin with a dash and be read as an option; the "./" in
    // front keeps it a path.
    EXPECT_EQ(ProcessFileDialog::arguments(Tool::Kdialog, "kdialog", r)[4], "./-rf.vkb");
    r.initialName = "";
    EXPECT_EQ(ProcessFileDialog::arguments(Tool::Zenity, "zenity", r)[3], "--filename=./");
}

// Gives each test a fresh directory holding the script, the record of its arguments and whatever
// the test creates. Calling makeTool again in one test overwrites the same script.
class StandInDialog : public ::testing::Test {
protected:
    StandInDialog() {
        // mkdtemp fills in the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/ferrox-dialog-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~StandInDialog() override {
        // rmdir removes only an empty directory, so a test that creates a file under a new name
        // must add it to this list. Names that were not created just fail to unlink.
        for (const char* name : {"tool", "args", "pwned", "Live.vkb"})
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    // A stand-in dialog program: records its arguments (NUL-separated) and answers with a line and a code.
    std::string makeTool(const std::string& answer, int exitCode) {
        const std::string tool = dir + "/tool";
        std::ofstream script(tool);
        // Each argument is ended by a zero byte, which no argument can contain, so quotes, blanks
        // and line breaks are recorded exactly. The answer and the directory stand between single
        // quotes in the script and must not contain one.
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << dir << "/args'\n"
               << "printf '%s\\n' '" << answer << "'\n"
               << "exit " << exitCode << "\n";
        // Closing writes out the buffered script before anything runs it, and Linux may refuse to
        // execute a file that is still open for writing.
        script.close();
        chmod(tool.c_str(), 0755);
        return tool;
    }
    // Splits the record at its zero bytes, so the bytes "a", 0, 0 give "a" and an empty argument.
    // The script's "$@" leaves out the program name, which is why comparisons skip the first
    // expected element.
    std::vector<std::string> recordedArgs() const {
        std::ifstream in(dir + "/args", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == '\0') {
                args.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        return args;
    }
    std::string dir;
};

// Titles and paths reach the program as they are: nothing in them is run.
TEST_F(StandInDialog, ChosenPathComesBackAndArgumentsArriveVerbatim) {
    const std::string tool = makeTool(dir + "/Live", 0);
    auto r = bankRequest(FileDialogRequest::Kind::Save);
    // If a shell ever interpreted this title, either form of command substitution would create the
    // file "pwned", whose absence is checked below.
    r.title = "$(touch " + dir + "/pwned); `touch " + dir + "/pwned` | ; & \" '";
    r.initialDirectory = dir + "/";
    RecordingNotice notices;
    ProcessFileDialog dialog({{Tool::Zenity, tool}}, &notices);
    std::string path;
    ASSERT_TRUE(dialog.choose(r, path));
    EXPECT_EQ(path, dir + "/Live.vkb"); // the default extension joins a saved name without one
    const auto args = recordedArgs();
    const auto expected = ProcessFileDialog::arguments(Tool::Zenity, tool, r);
    EXPECT_EQ(args, std::vector<std::string>(expected.begin() + 1, expected.end()));
    struct stat st;
    EXPECT_NE(stat((dir + "/pwned").c_str(), &st), 0);
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(StandInDialog, CancelAndAnswersThatAreNoPathChooseNothing) {
    struct Case {
        std::string answer;
        int code;
    };
    // A non-zero exit code discards even a good absolute path, and exit code 0 does not help an
    // answer that is relative or empty.
    const Case cases[] = {{"/tmp/x.vkb", 1}, {"/tmp/x.vkb", 5}, {"relative.vkb", 0}, {"", 0}};
    for (const Case& c : cases) {
        ProcessFileDialog dialog({{Tool::Zenity, makeTool(c.answer, c.code)}}, nullptr);
        std::string path = "unchanged";
        EXPECT_FALSE(dialog.choose(bankRequest(FileDialogRequest::Kind::Open), path))
            << c.answer << " " << c.code;
        EXPECT_EQ(path, "unchanged");
    }
}

TEST_F(StandInDialog, MissingProgramsAreSkippedAndNoneAtAllIsTold) {
    const std::string tool = makeTool(dir + "/Live.vkb", 0);
    RecordingNotice notices;
    // The first program does not exist, so the second one has to be started.
    ProcessFileDialog fallback({{Tool::Zenity, dir + "/no-such-zenity"}, {Tool::Yad, tool}}, &notices);
    std::string path;
    ASSERT_TRUE(fallback.choose(bankRequest(FileDialogRequest::Kind::Open), path));
    EXPECT_EQ(path, dir + "/Live.vkb");
    EXPECT_EQ(recordedArgs()[0], "--file"); // yad's form
    ProcessFileDialog none(
        {{Tool::Zenity, dir + "/no-such-zenity"}, {Tool::Kdialog, "ferrox-no-such-kdialog"}}, &notices);
    EXPECT_FALSE(none.choose(bankRequest(FileDialogRequest::Kind::Open), path));
    // The recorder served both dialogs, so a count of one also shows that the successful fallback
    // reported nothing.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.entries()[0].caption, "Error...");
}

TEST_F(StandInDialog, DefaultExtensionRules) {
    const auto open = bankRequest(FileDialogRequest::Kind::Open);
    const auto save = bankRequest(FileDialogRequest::Kind::Save);
    // An open request gets the extension only when the extended name exists: "Live" becomes
    // "Live.vkb" because of this file, while "Other" stays as it is. Save requests need no such
    // file.
    std::ofstream(dir + "/Live.vkb") << "x";
    EXPECT_EQ(ProcessFileDialog::applyDefaultExtension(save, dir + "/Set"), dir + "/Set.vkb");
    EXPECT_EQ(ProcessFileDialog::applyDefaultExtension(save, dir + "/Set.bank"), dir + "/Set.bank");
    // A leading dot marks a hidden file and does not count as the start of an extension.
    EXPECT_EQ(ProcessFileDialog::applyDefaultExtension(save, dir + "/.hidden"), dir + "/.hidden.vkb");
    EXPECT_EQ(ProcessFileDialog::applyDefaultExtension(open, dir + "/Live"), dir + "/Live.vkb");
    EXPECT_EQ(ProcessFileDialog::applyDefaultExtension(open, dir + "/Other"), dir + "/Other");
}

TEST(FakeFileDialog, AnswersInOrderThenCancels) {
    FakeFileDialog fake;
    fake.answer("/a.vkb");
    fake.cancelNext();
    std::string path;
    const auto r = bankRequest(FileDialogRequest::Kind::Open);
    EXPECT_TRUE(fake.choose(r, path));
    EXPECT_EQ(path, "/a.vkb");
    EXPECT_FALSE(fake.choose(r, path));
    // The queue held one answer and one cancel. The third call finds it empty and counts as
    // cancelled too, yet all three requests are recorded.
    EXPECT_FALSE(fake.choose(r, path));
    ASSERT_EQ(fake.requests().size(), 3u);
    EXPECT_EQ(fake.requests()[0].title, "Select bank to load...");
}

} // namespace
} // namespace ferrox
