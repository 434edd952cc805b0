/*
 * Tests the screenshot feature: converting YUY2 frames to RGBA, saving PNG files and the texts for
 * the result codes, and the cycle of arming, capturing and cooling down through a fake video
 * capture. TakeSnapshot registers one consumer, and the first frame delivered is converted and
 * saved. The consumer is then unregistered, and the feature stays busy before it can be armed
 * again. The tests poll with WaitUntil instead of expecting results when Deliver returns. The
 * fixture points the pictures folder at a temporary folder, marks the Tovi connected and installs
 * the capture; TearDown reverses all three.
 */
#include "media/ZocScreenSnapshot.h"

#include "FakeCaptures.h"
#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
// Checks done first, so a condition that is already true returns at once. Otherwise it polls every
// 10 ms and returns false once ms milliseconds, 5 seconds by default, have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Lists only the top level of the folder, keeping files with a .png extension.
std::vector<std::string> Pngs(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            files.push_back(entry.path().string());
    return files;
}

// A 2 × 2 YUY2 frame with padded rows: a white pixel and a black one, then
// two full-range red ones (Y 76, U 85, V 255).
struct TwoByTwo {
    uint8_t pixels[8 + 8] = {255, 128, 0, 128, 9, 9, 9, 9, 76, 85, 76, 255, 9, 9, 9, 9};
    ZomCameraFrame frame;
    // Another format makes the frame one the converter rejects.
    TwoByTwo(uint32_t format = 0x32595559) {
        frame.pixels = pixels;
        frame.pitch = 8; // 4 bytes of row padding
        frame.width = 2;
        frame.height = 2;
        frame.format = format;
    }
};
} // namespace

TEST(ZocScreenSnapshotConvert, YuyvBecomesRgbaAndOtherFormatsFail) {
    TwoByTwo yuy2;
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(ZocScreenSnapshot::ConvertToRgba(yuy2.frame, rgba, error)) << error;
    // 2 × 2 pixels × 4 bytes: the padding bytes of 9 are left out.
    ASSERT_EQ(rgba.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    // Checked against bounds, not exact values, because the colour conversion can round.
    EXPECT_GT(rgba[8], 240);  // R
    EXPECT_LT(rgba[9], 16);   // G
    EXPECT_LT(rgba[10], 16);  // B
    EXPECT_EQ(rgba[11], 255); // A

    TwoByTwo nv12(0x3231564E);
    EXPECT_FALSE(ZocScreenSnapshot::ConvertToRgba(nv12.frame, rgba, error));
    EXPECT_FALSE(error.empty());
}

TEST(ZocScreenSnapshotSave, PngRoundTripAndErrorTexts) {
    TempFolder folder;
    std::vector<uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 128};
    std::string path = folder.File("a.png");
    ASSERT_EQ(ZocScreenSnapshot::SavePng(path, rgba, 2, 1), 0u);
    unsigned char* decoded = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&decoded, &w, &h, path.c_str()), 0u);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 8), rgba);
    free(decoded);
    // Saving into a folder that does not exist gives error 79, which ResultText turns into the
    // file error text.
    EXPECT_EQ(ZocScreenSnapshot::SavePng(folder.File("missing/a.png"), rgba, 2, 1), 79u);

    // Code 0 names the file, 79 names the folder in a file error, and any other code, such as 83,
    // gets the plain error text.
    EXPECT_EQ(ZocScreenSnapshot::ResultText(0, "/p/x.png", "/p"), "Screenshot: /p/x.png");
    EXPECT_EQ(ZocScreenSnapshot::ResultText(79, "/p/x.png", "/p"),
              "File Error (79) saving screenshot. Can you write to: '/p' ?");
    EXPECT_EQ(ZocScreenSnapshot::ResultText(83, "/p/x.png", "/p"), "Error (83) saving screenshot.");
}

class ZocScreenSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTestLog::Folder();
        ZocSettings::Instance().path.picturesFolder = folder.Path();
        // TakeSnapshot does nothing unless this global is true, as the disconnected case at 794
        // shows.
        ZocGlobals::toviConnected = true;
        ZocScreenSnapshot::SetVideoCapture(&video);
    }
    void TearDown() override {
        ZocScreenSnapshot::Finalize();
        ZocScreenSnapshot::SetVideoCapture(nullptr);
        ZocGlobals::toviConnected = false;
    }
    TempFolder folder;
    FakeVideoCapture video;
};

TEST_F(ZocScreenSnapshotTest, OneFrameOneFileThenACoolDown) {
    AppTestLog log;
    ZocGlobals::toviConnected = false;
    ZocScreenSnapshot::TakeSnapshot(); // disconnected: nothing happens
    EXPECT_EQ(video.ConsumerCount(), 0u);
    ZocGlobals::toviConnected = true;

    ZocScreenSnapshot::TakeSnapshot();
    EXPECT_EQ(video.ConsumerCount(), 1u);
    // The second press does not register a second consumer.
    ZocScreenSnapshot::TakeSnapshot(); // armed: a second press does nothing
    EXPECT_EQ(video.ConsumerCount(), 1u);

    TwoByTwo yuy2;
    video.Deliver(yuy2.frame);
    video.Deliver(yuy2.frame); // a later frame before the unregistration is ignored
    // Waits for both the unregistration and a file; the second frame adds no file, as 813 checks.
    ASSERT_TRUE(WaitUntil([&] { return video.ConsumerCount() == 0 && !Pngs(folder.Path()).empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Screenshot saved: "); }));
    // A press during the cool-down registers nothing.
    ZocScreenSnapshot::TakeSnapshot(); // busy until a second after the notification
    EXPECT_EQ(video.ConsumerCount(), 0u);
    ASSERT_TRUE(WaitUntil([] { return !ZocScreenSnapshot::IsBusy(); }));
    auto files = Pngs(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string().rfind("ToviScreen-", 0), 0u);
    unsigned char* decoded = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&decoded, &w, &h, files[0].c_str()), 0u);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(decoded[0], 255);
    free(decoded);

    ZocScreenSnapshot::TakeSnapshot(); // idle again
    EXPECT_EQ(video.ConsumerCount(), 1u);
}

TEST_F(ZocScreenSnapshotTest, FailuresReturnToIdle) {
    // A frame that cannot be converted: reported, and the facility is usable again.
    AppTestLog log;
    ZocScreenSnapshot::TakeSnapshot();
    TwoByTwo nv12(0x3231564E);
    video.Deliver(nv12.frame);
    // The conversion failure is in the log as soon as Deliver returns.
    EXPECT_TRUE(log.Contains("Failed to convert pixel format to save screenshot, error: "));
    ASSERT_TRUE(WaitUntil([] { return !ZocScreenSnapshot::IsBusy(); }));
    EXPECT_EQ(video.ConsumerCount(), 0u);
    EXPECT_TRUE(Pngs(folder.Path()).empty());

    // Pictures folders that cannot take the file: the notification says why.
    std::vector<std::string> toasts;
    // The handler and the test both lock toastMutex, so appending and reading toasts never
    // overlap.
    std::mutex toastMutex;
    ZocNotice::Install({.dialog = {}, .toast = [&](ZocNotice::Kind, int, const std::string& text) {
                            std::lock_guard lock(toastMutex);
                            toasts.push_back(text);
                        }});
    struct Case {
        std::string folder, logLine, toast;
    } cases[] = {
        {"/proc", "Unable to save screenshot /proc/ToviScreen-",
         "File Error (79) saving screenshot. Can you write to: '/proc' ?"},
        {folder.File("gone"), "Unable to save screenshot " + folder.File("gone") + "/ToviScreen-",
         "Screenshot not saved: The folder '" + folder.File("gone") + "' does not exist"},
    };
    TwoByTwo yuy2;
    for (const Case& c : cases) {
        ZocSettings::Instance().path.picturesFolder = c.folder;
        ZocScreenSnapshot::TakeSnapshot();
        // Arming only works because the previous case waited until the feature was no longer busy.
        ASSERT_EQ(video.ConsumerCount(), 1u);
        video.Deliver(yuy2.frame);
        ASSERT_TRUE(WaitUntil([] { return !ZocScreenSnapshot::IsBusy(); }));
        EXPECT_TRUE(log.Contains(c.logLine)) << log.Since();
        std::lock_guard lock(toastMutex);
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back(), c.toast);
    }
    // A missing custom pictures folder is reported, not created.
    EXPECT_FALSE(std::filesystem::exists(folder.File("gone")));
    ZocNotice::Install({});

    // After the failures, an ordinary folder saves one file again.
    ZocSettings::Instance().path.picturesFolder = folder.Path();
    ZocScreenSnapshot::TakeSnapshot();
    video.Deliver(yuy2.frame);
    ASSERT_TRUE(WaitUntil([&] { return Pngs(folder.Path()).size() == 1; }));
}

TEST_F(ZocScreenSnapshotTest, MissingDefaultPicturesFolderIsCreated) {
    const std::string home = folder.File("home");
    std::filesystem::create_directory(home);
    ScopedEnv homeEnv("HOME", home);
    // With HOME and XDG_CONFIG_HOME set like this, home/Pictures counts as the default folder,
    // which is created when missing.
    ScopedEnv configEnv("XDG_CONFIG_HOME", folder.File("no-config")); // no user-dirs.dirs
    ZocSettings::Instance().path.picturesFolder = home + "/Pictures";
    ZocScreenSnapshot::TakeSnapshot();
    TwoByTwo yuy2;
    video.Deliver(yuy2.frame);
    ASSERT_TRUE(WaitUntil([] { return !ZocScreenSnapshot::IsBusy(); }));
    ASSERT_TRUE(std::filesystem::is_directory(home + "/Pictures"));
    EXPECT_EQ(Pngs(home + "/Pictures").size(), 1u);
}

// A screenshot armed when the Tovi goes away is dropped, not taken from the
// first frame after the next connect.
TEST_F(ZocScreenSnapshotTest, DisconnectCancelsAnArmedScreenshot) {
    ZocScreenSnapshot::TakeSnapshot();
    ASSERT_EQ(video.ConsumerCount(), 1u);
    // Cancelling unregisters the consumer and leaves the feature idle, with no cool-down.
    ZocScreenSnapshot::CancelArmed();
    EXPECT_EQ(video.ConsumerCount(), 0u);
    EXPECT_FALSE(ZocScreenSnapshot::IsBusy());
    TwoByTwo yuy2;
    video.Deliver(yuy2.frame); // no one takes it
    EXPECT_FALSE(ZocScreenSnapshot::IsBusy());
    EXPECT_TRUE(Pngs(folder.Path()).empty());
    ZocScreenSnapshot::CancelArmed();  // nothing armed: nothing happens
    ZocScreenSnapshot::TakeSnapshot(); // and a new one can be armed at once
    EXPECT_EQ(video.ConsumerCount(), 1u);
}
