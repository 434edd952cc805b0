/*
 * Tests the command-line handling and the single-instance lock. Handle writes to the two files it
 * is given, which here are temporary files read back in full. It returns a status where the
 * program should end, or none where it should go on. The lock tests use two lock objects in one
 * process to act as two instances.
 */
#include "app/ZocCommandLine.h"
#include "app/AppTestLog.h"
#include "app/ZocInstanceLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Contents(FILE* file) {
    std::string text;
    // Rewinds first, since Handle left the position at the end of what it wrote.
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    return text;
}

} // namespace

TEST(ZocCommandLine, HelpAndVersionPrintAndEndOtherArgumentsAreRefused) {
    struct Case {
        std::vector<const char*> args;
        std::optional<int> status;
        const char* out; // expected in standard output ("" : nothing written)
        const char* err;
    };
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--version"}, 0, "zorvanetovi (Zorvane Tovi) 1.2.0\n", ""},
        {{"-V"}, 0, "zorvanetovi (Zorvane Tovi) 1.2.0\n", ""},
        {{"--help"}, 0, "Usage: zorvanetovi [--help | --version]", ""},
        {{"-h", "--version"}, 0, "Usage: zorvanetovi", ""},
        {{"--help"}, 0, "zorvanetovi ctl [--json] COMMAND", ""}, // the manual page is made from it
        {{"--verbose"}, 2, "", "unexpected argument '--verbose'"},
        {{"--help", "file.img"}, 2, "", "unexpected argument 'file.img'"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("zorvanetovi")};
        for (const char* arg : c.args)
            argv.push_back(const_cast<char*>(arg));
        // A null entry closes argv as it does for main; the count passed excludes it and includes
        // the program name.
        argv.push_back(nullptr);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        const std::optional<int> status = ZocCommandLine::Handle(int(argv.size() - 1), argv.data(), out, err);
        const std::string outText = Contents(out), errText = Contents(err);
        std::fclose(out);
        std::fclose(err);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(status, c.status) << label;
        // An empty expectation means nothing may be written. Because find("") always matches, only
        // this emptiness check then applies.
        EXPECT_EQ(outText.empty(), *c.out == '\0') << label << ": " << outText;
        EXPECT_NE(outText.find(c.out), std::string::npos) << label << ": " << outText;
        EXPECT_EQ(errText.empty(), *c.err == '\0') << label << ": " << errText;
        EXPECT_NE(errText.find(c.err), std::string::npos) << label << ": " << errText;
    }
}

TEST(ZocInstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    TempFolder folder;
    ZocInstanceLock first, second;
    ASSERT_EQ(first.Acquire(folder.Path()), ZocInstanceLock::Result::Acquired) << first.Error();
    // The lock file holds the holder's process id and a newline.
    EXPECT_EQ(ReadTextFile(folder.File(ZocInstanceLock::kFileName)), std::to_string(getpid()) + "\n");
    // Each Acquire opens the file anew, so a second one in this process is
    // refused just like another process would be.
    ASSERT_EQ(second.Acquire(folder.Path()), ZocInstanceLock::Result::HeldByOther);
    EXPECT_EQ(second.OtherPid(), getpid());

    first.Release();
    EXPECT_EQ(second.Acquire(folder.Path()), ZocInstanceLock::Result::Acquired);
    // The roles swap: the second object now holds the lock, and the first, after its release, is
    // refused.
    EXPECT_EQ(first.Acquire(folder.Path()), ZocInstanceLock::Result::HeldByOther);
}

TEST(ZocInstanceLock, UnusableFolderIsReported) {
    TempFolder folder;
    ZocInstanceLock lock;
    // A folder that does not exist gives Unavailable, and the error names the path.
    EXPECT_EQ(lock.Acquire(folder.File("missing")), ZocInstanceLock::Result::Unavailable);
    EXPECT_NE(lock.Error().find(folder.File("missing")), std::string::npos) << lock.Error();
}
