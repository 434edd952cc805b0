// The virtual disk served to a real tovi-sim over its pseudo-terminal, through
// the application's message channel and serial port: the simulated target
// reads and writes the volume with DiskRead10/DiskWrite10 only.
#include "FatTestUtil.h"
#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocCommPort.h"
#include "sim/SimProcess.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocHostFileSystem.h"
#include "vdisk/ZocVirtualDiskTovi.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace FatTestUtil;
namespace Tovi = ZocVirtualDisk::Tovi;

namespace {

// Sector at which the image's volume starts, passed to mtools and fsck.fat so they reach the
// volume inside the partitioned file.
constexpr uint32_t kVolumeSector = 63;

// The application's half: channel, serial port on the simulator, disk handlers.
class Serving {
public:
    // Sets up the message layer before the virtual disk, opens the simulator's serial device, and
    // only then marks the target connected; a failed open is reported but the object is still
    // built.
    Serving(const std::string& serial, const std::string& pref) {
        ZocToviMsg::Initialize();
        ZocVirtualDisk::Initialize(pref);
        EXPECT_TRUE(mPort.Open(serial).success);
        ZocGlobals::toviConnected = true;
    }
    // UnMount runs while the port is still open and the connection flag still set, so the target
    // can still be reached; its result is ignored because a test may already have unmounted.
    ~Serving() {
        (void)Tovi::UnMount();
        ZocGlobals::toviConnected = false;
        mPort.Close();
    }

private:
    ZocCommPort mPort;
};

// Each test gets its own temporary folder and a fixed image path in it; TearDown closes any
// host-side image a test left open.
class VirtualDiskServing : public testing::Test {
protected:
    void SetUp() override {
        AppTestLog::Folder();
        ZocSettings::ResetForTesting();
        image = tmp / "vdisk.img";
    }
    void TearDown() override { ZocHostDiskImage::Close(); }

    // Fills the image on the host side the way the dialog's ">>" button does.
    void CopyIn(const std::string& name, const std::vector<uint8_t>& data) {
        // Creates or opens a 33 MiB image with the engine, then copies the host file in through
        // the host file-system interface.
        ASSERT_TRUE(ZocHostDiskImage::ForceOpen(image, 33));
        WriteHostFile(tmp / name, data);
        ASSERT_TRUE(ZocHostFileSystem::GetInstance()->CopyFileToHere(tmp / name, "/" + name));
        // The host-side image is closed again, so the host engine does not hold the file while the
        // target is served.
        ZocHostDiskImage::Close();
    }
    // Runs the command-line disk tool named by ZT_VDISK_TOOL and returns its combined output; the
    // exit status goes to `status` when one is given.
    std::string Tool(const std::string& args, int* status = nullptr) {
        std::string out;
        int rc = Shell(std::string(ZT_VDISK_TOOL) + " " + args, &out);
        if (status)
            *status = rc;
        return out;
    }

    TempDir tmp;
    std::string image;
};

} // namespace

TEST_F(VirtualDiskServing, TheTargetReadsAndWritesTheImageThroughTheProtocol) {
    const auto data = RandomBytes(20000, 5);
    CopyIn("in.bin", data);
    SimProcess sim;
    sim.Start({"--no-video", "--no-audio"});
    {
        // The scope makes the Serving destructor unmount and close the port before the image is
        // checked from outside.
        Serving app(sim.Entry()["serial"], tmp.Path());
        EXPECT_EQ(sim.Ctl("disk ls /"), "error: no disk is inserted\n");
        ASSERT_TRUE(Tovi::Mount());
        EXPECT_TRUE(Tovi::IsMounted());
        // Mount can return before the target has read the volume, so the test polls the target's
        // status for the boot signature before sending disk commands.
        EXPECT_TRUE(WaitUntil([&] {
            return sim.Ctl("status").find("boot signature present") != std::string::npos;
        })) << sim.Ctl("status");

        // The 20000 random bytes copied in on the host side come back byte for byte through the
        // target's reads.
        const std::string got = sim.Ctl("disk get /in.bin");
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), data);
        EXPECT_EQ(sim.Ctl("disk mkdir /From Target"), "ok\n");
        EXPECT_EQ(sim.Ctl("disk mkdir /From Target/Sub"), "ok\n");
        EXPECT_EQ(sim.Ctl("disk mkdir /Sub"), "ok\n");
        EXPECT_EQ(sim.Ctl("disk put /Sub/note.txt written by the target"), "ok\n");
        EXPECT_EQ(sim.Ctl("disk put /top.txt hello"), "ok\n");
        EXPECT_EQ(sim.Ctl("disk rm /in.bin"), "ok\n");
        // The listing shows the removed file gone and top.txt at 5 bytes, the length of "hello".
        EXPECT_EQ(sim.Ctl("disk ls /"), "<DIR> From Target\n<DIR> Sub\n5 top.txt\n");
        EXPECT_EQ(sim.Ctl("disk ls /From Target"), "<DIR> Sub\n");
        EXPECT_EQ(sim.Ctl("disk get /missing"), "error: /missing: no such file\n");

        EXPECT_TRUE(Tovi::UnMount());
        EXPECT_FALSE(Tovi::IsMounted());
        EXPECT_EQ(sim.Ctl("disk ls /"), "error: no disk is inserted\n");
    }
    // What the target wrote, read back by our tool, by mtools and checked by fsck.
    int rc = 0;
    // Three separate readers check the result: the tool fetches one file, mtools reads another at
    // sector 63, and fsck.fat must find the volume consistent.
    Tool("get " + Quote(image) + " /Sub/note.txt " + Quote(tmp / "note.txt"), &rc);
    EXPECT_EQ(rc, 0);
    const auto note = ReadHostFile(tmp / "note.txt");
    EXPECT_EQ(std::string(note.begin(), note.end()), "written by the target");
    std::string out;
    EXPECT_EQ(Shell("mtype " + MtoolsImage(image, kVolumeSector) + " ::/top.txt", &out), 0) << out;
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(FsckClean(image, kVolumeSector, &out)) << out;
}

// The application's half in a process of its own (this program started again
// with ZT_SERVE_SERIAL set): mounts, reports on ZT_SERVE_FD, then serves until killed.
TEST(VirtualDiskServingChild, ServeUntilKilled) {
    // Only the parent test sets this variable; without it the test skips, so a normal run never
    // blocks in the pause loop.
    const char* serial = std::getenv("ZT_SERVE_SERIAL");
    if (!serial)
        GTEST_SKIP() << "runs only as the child of AnAcknowledgedWriteSurvivesTheApplicationBeingKilled";
    AppTestLog::Folder();
    ZocSettings::ResetForTesting();
    // The pipe's write end is inherited through exec; one byte, 'y' or 'n', reports whether Mount
    // succeeded.
    const int fd = std::atoi(std::getenv("ZT_SERVE_FD"));
    Serving app(serial, std::getenv("ZT_SERVE_PREF"));
    char ok = Tovi::Mount() ? 'y' : 'n';
    (void)!write(fd, &ok, 1);
    // Keeps the process, its port and its mounted disk alive until the parent kills it.
    for (;;)
        pause();
}

TEST_F(VirtualDiskServing, AnAcknowledgedWriteSurvivesTheApplicationBeingKilled) {
    CopyIn("seed.txt", {'s'});
    SimProcess sim;
    sim.Start({"--no-video", "--no-audio"});
    const std::string serial = sim.Entry()["serial"];
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child re-executes this same test program, filtered to ServeUntilKilled, with the serial
    // path, the preference folder and the pipe descriptor in its environment.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // If the test process dies, PDEATHSIG kills the child, so no serving process outlives the
        // test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("ZT_SERVE_SERIAL", serial.c_str(), 1);
        setenv("ZT_SERVE_PREF", tmp.Path().c_str(), 1);
        setenv("ZT_SERVE_FD", std::to_string(ready[1]).c_str(), 1);
        execl("/proc/self/exe", "zt_vdisk_serving_tests",
              "--gtest_filter=VirtualDiskServingChild.ServeUntilKilled", static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit ends the forked copy without running the parent's exit
        // handlers.
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file if the child dies without
    // reporting, so `reported` turns false instead of the read blocking.
    close(ready[1]);
    char ok = 0;
    const bool reported = read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    if (!reported || ok != 'y') {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "the serving process did not mount";
    }
    // The target's "ok" means the write was acknowledged; the SIGKILL right after gives the child
    // no chance to flush or unmount, so finding the file afterwards shows the data was already in
    // the image.
    EXPECT_EQ(sim.Ctl("disk put /after.txt acknowledged before the crash"), "ok\n");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    int rc = 0;
    Tool("get " + Quote(image) + " /after.txt " + Quote(tmp / "after.txt"), &rc);
    EXPECT_EQ(rc, 0);
    const auto after = ReadHostFile(tmp / "after.txt");
    EXPECT_EQ(std::string(after.begin(), after.end()), "acknowledged before the crash");
}

// A Tovi that misses the first request (a busy machine): one Mount call
// asks again and mounts.
TEST_F(VirtualDiskServing, AMountAnsweredOnlyLaterMountsAtOnce) {
    CopyIn("seed.txt", {'s'});
    SimProcess sim;
    sim.Start({"--no-video", "--no-audio"});
    Serving app(sim.Entry()["serial"], tmp.Path());
    // Silent mode makes the simulator ignore requests; a thread ends it after 150 ms, while Mount
    // is still waiting, so Mount must ask again and succeed within the same call.
    EXPECT_EQ(sim.Ctl("silent on"), "ok silent on\n");
    AppTestLog log;
    std::thread wake([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(sim.Ctl("silent off"), "ok silent off\n");
    });
    EXPECT_TRUE(Tovi::Mount()) << log.Since();
    wake.join();
    EXPECT_TRUE(Tovi::IsMounted());
    EXPECT_TRUE(log.Contains("MscDiskInsert: no answer yet, asking again")) << log.Since();
    EXPECT_TRUE(Tovi::UnMount());
}

TEST_F(VirtualDiskServing, AMountThatIsNotAnsweredLeavesTheImageClosed) {
    CopyIn("seed.txt", {'s'});
    SimProcess sim;
    sim.Start({"--no-video", "--no-audio"});
    Serving app(sim.Entry()["serial"], tmp.Path());
    // A Tovi that does not answer, then one that went away during the wait.
    EXPECT_EQ(sim.Ctl("silent on"), "ok silent on\n");
    AppTestLog log;
    // The target stays silent for the whole wait, so Mount gives up with a timeout and nothing is
    // mounted.
    EXPECT_FALSE(Tovi::Mount());
    EXPECT_FALSE(Tovi::IsMounted());
    EXPECT_TRUE(log.Contains("MscDiskInsert: Timed out")) << log.Since();
    EXPECT_EQ(sim.Ctl("silent off"), "ok silent off\n");

    // The connection flag is cleared 3 ms into the second Mount, while the target is silent, so
    // Mount sees the target vanish during its wait.
    std::thread unplug([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ZocGlobals::toviConnected = false;
    });
    EXPECT_EQ(sim.Ctl("silent on"), "ok silent on\n");
    EXPECT_FALSE(Tovi::Mount());
    unplug.join();
    EXPECT_FALSE(Tovi::IsMounted());
    // The image is untouched and still opens on the host side.
    bool labelFailed = false;
    // OpenAndVerify succeeding shows that the failed mounts neither altered the image nor kept it
    // open.
    EXPECT_TRUE(ZocHostDiskImage::OpenAndVerify(image, labelFailed));
}
