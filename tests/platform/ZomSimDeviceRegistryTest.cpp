/*
 * Checks how simulated devices are found through the folder named by ZT_SIM_REGISTRY. Parse turns
 * one JSON entry into a flat Entry. List returns only entries whose file, folder, writing process,
 * serial terminal and shared objects pass its checks. The fixture gives each test process a
 * private folder and writes entries stamped with this process's identity, so a test can spoil one
 * field and see that entry dropped. The last test uses the GetFilesRead counter to show that List
 * reads the folder again only after it changes.
 */
#include "platform/linux/ZomSimDeviceRegistry.h"

#include "sim/ZotSimRegistry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ZomSimDeviceRegistry, ParsesEntriesAndRejectsBadOnes) {
    ZomSimDeviceRegistry::Entry entry;
    const char* full = R"J({"format":1,"id":"1A2B3C4D17","pid":12,"serial":"/dev/pts/5",
        "camera":{"name":"Tovi (1A2B3C4D17)","shm":"/cam"},"audio":{"name":"Tovi (1A2B3C4D17)","shm":"/aud"},
        "hid":{"socket":"/run/x.hid","vendorId":13407,"productId":8496,"serial":"1A2B3C4D17"},
        "control":"/run/x.ctl"})J";
    // The checks take fields from the top level and from the camera, audio and hid objects, so
    // every nested part lands in the flat Entry.
    ASSERT_TRUE(ZomSimDeviceRegistry::Parse(full, entry));
    EXPECT_EQ(entry.id, "1A2B3C4D17");
    EXPECT_EQ(entry.serial, "/dev/pts/5");
    EXPECT_EQ(entry.cameraShm, "/cam");
    EXPECT_EQ(entry.audioName, "Tovi (1A2B3C4D17)");
    EXPECT_EQ(entry.hidVendorId, 13407);
    EXPECT_EQ(entry.pid, 12);

    // Each text fails for its own reason: empty, not JSON, an array instead of an object, no
    // serial, a numeric id, an array serial. So id and serial must both be present as strings.
    const char* bad[] = {"",
                         "not json",
                         "[]",
                         R"({"id":"X"})",
                         R"({"id":5,"serial":"/dev/pts/1"})",
                         R"({"id":"X","serial":["/dev/pts/1"]})"};
    for (const char* text : bad)
        EXPECT_FALSE(ZomSimDeviceRegistry::Parse(text, entry)) << text;
    // Wrong types in optional parts are ignored, not fatal.
    ASSERT_TRUE(ZomSimDeviceRegistry::Parse(
        R"({"id":"X","serial":"/s","camera":"yes","hid":{"vendorId":"x"}})", entry));
    // The camera given as a string leaves its name empty, and a string vendorId leaves it at 0,
    // instead of failing the whole entry.
    EXPECT_TRUE(entry.cameraName.empty());
    EXPECT_EQ(entry.hidVendorId, 0);
}

namespace {
// A private registry folder with entries written as tovi-sim would, plus
// whatever a test plants beside them.
class RegistryFixture {
public:
    RegistryFixture() {
        // The pid in the folder name keeps concurrent test processes apart, and remove_all clears
        // what an earlier run with the same pid left.
        base = fs::temp_directory_path() / ("zt-registry-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "devices");
        // Both levels are private because List refuses a folder others can reach or replace.
        chmod(base.c_str(), 0700);
        chmod((base / "devices").c_str(), 0700);
        setenv("ZT_SIM_REGISTRY", base.c_str(), 1);
        // self holds this process's name and start time, which Entry copies so that each written
        // entry names a live writer.
        ZotSimRegistry::ReadProcessIdentity(getpid(), self);
    }
    ~RegistryFixture() {
        unsetenv("ZT_SIM_REGISTRY");
        fs::remove_all(base);
        for (int fd : ptys)
            close(fd);
    }
    // A pseudo-terminal slave of this user with `mode`.
    std::string Pty(mode_t mode) {
        // The master stays open in ptys until the destructor, so the returned slave path exists
        // for the whole test; mode 0620 is used to test group-writable refusal.
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        ptys.push_back(master);
        char name[128] = {};
        ptsname_r(master, name, sizeof name);
        chmod(name, mode);
        return name;
    }
    // An entry of a live process: this test's, unless changed in `json`.
    nlohmann::json Entry(const std::string& id, const std::string& serial) {
        return {{"id", id}, {"serial", serial}, {"pid", getpid()}, {"exe", self.name}, {"start", self.start}};
    }
    fs::path Write(const std::string& file, const std::string& text, mode_t mode = 0600) {
        fs::path path = base / "devices" / file;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        for (const auto& entry : ZomSimDeviceRegistry::List())
            ids.push_back(entry.id);
        return ids;
    }

    fs::path base;
    ZotSimRegistry::ProcessIdentity self;
    std::vector<int> ptys;
};
} // namespace

TEST(ZomSimDeviceRegistry, ListsOnlyEntriesThatAreTheUsersOwn) {
    RegistryFixture r;
    const std::string pty = r.Pty(0600);
    // B is written before A, yet the expected list is A then B, so List's order does not follow
    // writing order.
    r.Write("B.json", r.Entry("B", pty).dump());
    r.Write("A.json", r.Entry("A", pty).dump());

    // Each entry below differs from a good one in one field: a pid with no process, a later start
    // time, another exe, no exe, pid 1 (alive but not this process), /dev/null, a regular file, a
    // group-writable terminal, an hid socket that is a file, a missing shared object, and a shm
    // name containing "..".
    auto dead = r.Entry("dead", pty);
    dead["pid"] = 999999999;
    auto reused = r.Entry("reused", pty); // same pid, another start time
    reused["start"] = r.self.start + 1;
    auto renamed = r.Entry("renamed", pty);
    renamed["exe"] = "other";
    auto noIdentity = r.Entry("noIdentity", pty);
    noIdentity.erase("exe");
    auto init = r.Entry("init", pty); // alive, not the writer
    init["pid"] = 1;
    auto notPty = r.Entry("notPty", "/dev/null");
    auto file = r.Entry("file", (r.base / "devices/A.json").string());
    auto sharedPty = r.Entry("sharedPty", r.Pty(0620));
    auto hidFile = r.Entry("hidFile", pty);
    hidFile["hid"] = {{"socket", (r.base / "devices/A.json").string()}};
    auto shmMissing = r.Entry("shmMissing", pty);
    shmMissing["camera"] = {{"name", "x"}, {"shm", "/zt-no-such-object"}};
    auto shmPath = r.Entry("shmPath", pty);
    shmPath["audio"] = {{"name", "x"}, {"shm", "/../../etc/passwd"}};
    for (const auto& entry :
         {dead, reused, renamed, noIdentity, init, notPty, file, sharedPty, hidFile, shmMissing, shmPath})
        r.Write(entry["id"].get<std::string>() + ".json", entry.dump());

    // Files that are not plain entries of this user.
    r.Write("groupWritable.json", r.Entry("groupWritable", pty).dump(), 0620);
    // Padding with kMaxEntrySize spaces keeps the JSON valid but pushes the file past the size
    // limit.
    r.Write("huge.json", r.Entry("huge", pty).dump() + std::string(ZotSimRegistry::kMaxEntrySize, ' '));
    r.Write("junk.json", "{");
    // The link targets the accepted A.json, so it is refused for being a link, not for its
    // content.
    fs::create_symlink(r.base / "devices/A.json", r.base / "devices/link.json");
    // Opening a FIFO for reading would wait for a writer forever.
    ASSERT_EQ(mkfifo((r.base / "devices/fifo.json").c_str(), 0600), 0);

    EXPECT_EQ(r.Ids(), (std::vector<std::string>{"A", "B"}));
}

// Each change is undone before the next, so each empty result has one cause: devices open to all,
// base readable by others, base replaced by a symlink.
TEST(ZomSimDeviceRegistry, RefusesAFolderOthersCanReachOrReplace) {
    RegistryFixture r;
    r.Write("A.json", r.Entry("A", r.Pty(0600)).dump());
    ASSERT_EQ(r.Ids(), std::vector<std::string>{"A"});
    chmod((r.base / "devices").c_str(), 0777);
    EXPECT_TRUE(r.Ids().empty());
    chmod((r.base / "devices").c_str(), 0700);
    chmod(r.base.c_str(), 0755);
    EXPECT_TRUE(r.Ids().empty());
    chmod(r.base.c_str(), 0700);
    // A symlink in place of the folder is not followed.
    fs::path real = r.base.string() + "-real";
    fs::rename(r.base, real);
    fs::create_directory_symlink(real, r.base);
    EXPECT_TRUE(r.Ids().empty());
    fs::remove(r.base);
    fs::rename(real, r.base);
    // Restoring the real folder brings A back, so the empty results did not persist.
    EXPECT_EQ(r.Ids(), std::vector<std::string>{"A"});
}

TEST(ZomSimDeviceRegistry, AnUnchangedFolderIsNotReadAgain) {
    RegistryFixture r;
    const std::string pty = r.Pty(0600);
    for (int i = 0; i < 50; ++i)
        r.Write("stale" + std::to_string(i) + ".json", R"({"id":"S","serial":"/s","pid":999999999})");
    r.Write("A.json", r.Entry("A", pty).dump());
    // As if the last change were long ago (a change within the same clock
    // tick as a scan makes the next call scan again).
    auto settle = [&] {
        // Access and modification times go ten seconds back, so the folder looks settled and the
        // first scan's result can be reused.
        timespec past[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (r.base / "devices").c_str(), past, 0), 0);
    };
    settle();
    ASSERT_EQ(r.Ids(), std::vector<std::string>{"A"});
    const auto read = ZomSimDeviceRegistry::GetFilesRead();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(r.Ids(), std::vector<std::string>{"A"});
    EXPECT_EQ(ZomSimDeviceRegistry::GetFilesRead(), read);

    r.Write("B.json", r.Entry("B", pty).dump()); // a new entry changes the folder
    EXPECT_EQ(r.Ids(), (std::vector<std::string>{"A", "B"}));
    // Writing B sets the folder's modification time to now, so List scans again and the count
    // rises.
    EXPECT_GT(ZomSimDeviceRegistry::GetFilesRead(), read);
}
