/*
 * Tests firmware image parsing on crafted files, the update driver end to end, and the embedding
 * tool. Image checks build a valid file with MakeFile and then corrupt chosen header or image
 * bytes. The update tests run the driver through SimLoopbackPort against an in-process simulated
 * Tovi. The fixture installs that port in ZocToviMsg and marks a Tovi with sku 1 and firmware 1.20
 * as connected. It also swaps the UI hooks for recorders, so tests assert on the exact texts a
 * user would see and on the messages the simulator received. TearDown stops the update and the
 * channel before the port is destroyed.
 */
#include "device/firmware/ZocFirmware.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/SimLoopbackPort.h"
#include "device/protocol/ZocToviMsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;
using Check = ZocFirmwareImage::Check;
namespace fs = std::filesystem;

Bytes MakeFile(uint16_t major, uint16_t minor, uint8_t sku, uint32_t length) {
    return ZocFirmwareImage::MakeFile(major, minor, sku, length);
}

// Offsets into the header.
constexpr size_t kLengthAt = 24, kCrcAt = 28;

// Writes v in host byte order at offset at. The caller must keep at + 4 within the buffer, since
// nothing here checks it.
void Put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// Makes a unique directory under /tmp; the destructor removes it with everything written into it.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/zt-fw-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
    // Returns the full path of the written file, ready to hand to Load or UpdateFromFile.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = (fs::path(path) / name).string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
    std::string path;
};

TEST(FirmwareImage, WholeFileChecks) {
    const Bytes good = MakeFile(1, 30, 1, 4096);
    struct Case {
        const char* name;
        Bytes bytes;
        Check expected;
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, Check::Ok});
    cases.push_back({"empty", {}, Check::NotValid});
    // The header is 128 bytes, so 127 bytes cannot hold one.
    cases.push_back({"127 bytes", Bytes(good.begin(), good.begin() + 127), Check::NotValid});
    Bytes magic = good;
    magic[0] ^= 1;
    cases.push_back({"leading magic", magic, Check::NotValid});
    magic = good;
    // The header carries magic at both ends, byte 0 and byte 127; flipping either one is enough to
    // reject the file.
    magic[127] ^= 0x80;
    cases.push_back({"trailing magic", magic, Check::NotValid});
    magic = good;
    magic[16] = 2;
    cases.push_back({"header format", magic, Check::NotValid});
    Bytes length = MakeFile(1, 30, 1, 256);
    length.resize(128 + 300);
    Put32(length, kLengthAt, 300);
    // The file size here agrees with the length field (128 + 300), so the rejection rests on the
    // value 300 itself.
    cases.push_back({"length 300", length, Check::BadLength});
    length = good;
    Put32(length, kLengthAt, 0);
    cases.push_back({"length 0", Bytes(length.begin(), length.begin() + 128), Check::BadLength});
    length = good;
    // The file is still 4096 bytes of image, so the length check fires before any size comparison.
    Put32(length, kLengthAt, ZocFirmwareImage::kFlashSize + 256);
    cases.push_back({"beyond the flash", length, Check::BadLength});
    Bytes extra = good;
    extra.push_back(0);
    // A length field that disagrees with the actual byte count by one in either direction is
    // SizeMismatch, not BadLength.
    cases.push_back({"one byte more", extra, Check::SizeMismatch});
    cases.push_back({"one byte less", Bytes(good.begin(), good.end() - 1), Check::SizeMismatch});
    Bytes crc = good;
    // Offset 128 + 4000 lands inside the image body; zeroing the header's CRC field fails the same
    // check.
    crc[128 + 4000] ^= 0x10;
    cases.push_back({"image byte", crc, Check::BadCrc});
    crc = good;
    Put32(crc, kCrcAt, 0);
    cases.push_back({"header CRC", crc, Check::BadCrc});

    for (const Case& c : cases) {
        ZocFirmwareImage image;
        EXPECT_EQ(image.Parse(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
        // A failed Parse must leave no data behind, so a rejected image can never be flashed.
        EXPECT_EQ(image.Data().empty(), c.expected != Check::Ok) << c.name;
    }

    ZocFirmwareImage image;
    ASSERT_EQ(image.Parse(good.data(), good.size()), Check::Ok);
    // 4096 bytes give 16 blocks, which is 256 bytes per block; this matches 36 blocks for 9 × 1024
    // bytes below.
    EXPECT_EQ(image.BlockCount(), 16u);
    // The arguments are the device's sku, major and minor, and a flag that enables the
    // same-version refusal. The image is 1.30 for sku 1, so sku 2 gives OtherSku. Device 1.30
    // gives SameVersion only while the flag is true.
    EXPECT_EQ(image.CheckFor(1, 1, 20, true), Check::Ok);
    EXPECT_EQ(image.CheckFor(2, 1, 20, true), Check::OtherSku);
    EXPECT_EQ(image.CheckFor(1, 1, 30, true), Check::SameVersion);
    EXPECT_EQ(image.CheckFor(1, 1, 30, false), Check::Ok);

    TempDir dir;
    EXPECT_EQ(image.Load(dir.path + "/missing.ufw"), Check::Unreadable);
    Bytes huge = MakeFile(1, 30, 1, 256);
    huge.resize(128 + ZocFirmwareImage::kFlashSize + 4096);
    // A file larger than the header plus the whole flash is refused as SizeMismatch at load time.
    EXPECT_EQ(image.Load(dir.Write("huge.ufw", huge)), Check::SizeMismatch);
}

// The channel and the update driver against an in-process simulated Tovi.
class FirmwareUpdateTest : public testing::Test {
protected:
    // The port is set before Initialize, and leftover input is cleared so bytes from an earlier
    // test are not parsed. Tovi info is zeroed first so that only the fields set below are
    // nonzero.
    void SetUp() override {
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::Initialize();
        ZocToviMsg::GetInput().Clear();
        ZocGlobals::toviConnected = true;
        ZocGlobals::txFrameFactor = 0;
        ZocGlobals::toviInfo.Set({});
        ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) {
            info.uid = 0x1234;
            info.sku = 1;
            info.firmwareVersionMajor = 1;
            info.firmwareVersionMinor = 20;
        });
        // Clearing the update settings drops prompted versions stored by earlier tests, which
        // would otherwise suppress offers.
        ZocSettings::Instance().update = {};
        ZocFirmware::ResetForTesting();
        ZocFirmware::hooks.showMessage = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + ": " + text);
        };
        ZocFirmware::hooks.askConfirm = [this](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
            asked.push_back(std::to_string(a) + "." + std::to_string(b) + "->" + std::to_string(c) + "." +
                            std::to_string(d));
        };
        ZocFirmware::hooks.notify = [this](const std::string& text) { notes.push_back(text); };
    }
    // Finalize lets a running update end before the channel shuts down. The port is detached last,
    // because it is a member destroyed after TearDown.
    void TearDown() override {
        ZocFirmware::Finalize();
        ZocToviMsg::Shutdown();
        ZocToviMsg::WaitShutdown();
        ZocToviMsg::SetCommPort(nullptr);
        ZocFirmware::hooks = {};
        ZocFirmware::ResetForTesting();
        ZocGlobals::toviConnected = false;
        ZocGlobals::toviInfo.Set({});
    }
    static ZocFirmware::ImagePtr Image(uint16_t major, uint16_t minor, uint8_t sku, uint32_t length = 4096) {
        auto image = std::make_shared<ZocFirmwareImage>();
        const Bytes file = MakeFile(major, minor, sku, length);
        // A bad file only marks the test failed; the image is still returned, unparsed.
        EXPECT_EQ(image->Parse(file.data(), file.size()), Check::Ok);
        return image;
    }
    std::string SimStatus() { return port.link.Status() + port.link.Flash().Status(); }

    SimLoopbackPort port;
    std::vector<std::string> messages, asked, notes;
};

TEST_F(FirmwareUpdateTest, FlashesVerifiesAndReboots) {
    const auto image = Image(1, 31, 1, 9 * 1024); // 36 blocks, 3 sectors
    ASSERT_TRUE(ZocFirmware::DoUpdate(*image));
    EXPECT_EQ(ZocFirmware::GetStatus(), ZocFirmware::Succeeded);
    EXPECT_EQ(ZocFirmware::GetProgressMessage(), "Firmware update successfully!");
    // Each sector gets one erase and each block one write, and exactly one reboot follows a
    // verified write.
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::EraseFlash), 3u);
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::WriteFlash), 36u);
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::Reboot), 1u);
    const std::string status = SimStatus();
    EXPECT_NE(status.find("firmware: 1.31"), std::string::npos) << status;
    EXPECT_NE(status.find("blocks written 36/36"), std::string::npos) << status;
    EXPECT_NE(status.find("rebooted into 1.31"), std::string::npos) << status;

    // "Close" prepares for the rebooted Tovi's new report.
    ZocGlobals::longInfoWait = false;
    // longInfoWait is cleared first so the check proves OnProgressClosed sets it. The zero uid
    // shows the old Tovi info was dropped.
    ZocFirmware::OnProgressClosed();
    EXPECT_TRUE(ZocGlobals::longInfoWait.load());
    EXPECT_EQ(uint64_t{ZocGlobals::toviInfo.Get().uid}, 0u);
}

TEST_F(FirmwareUpdateTest, InjectedFaultsEndWithTheirMessageAndNoReboot) {
    struct Case {
        ZotSimFlash::Fault fault;
        const char* message;
    };
    const auto image = Image(1, 31, 1, 1024);
    for (const Case& c : {Case{ZotSimFlash::Fault::Crc, "CRC from Tovi written does not match to the input"},
                          Case{ZotSimFlash::Fault::Write, "Timed out to write firmware"},
                          Case{ZotSimFlash::Fault::Erase, "Timed out to erase firmware sector 0"}}) {
        // Received messages are cleared per case, so the counts below belong to this fault alone.
        port.ClearReceived();
        port.link.Flash().SetFault(c.fault);
        EXPECT_FALSE(ZocFirmware::DoUpdate(*image));
        EXPECT_EQ(ZocFirmware::GetStatus(), ZocFirmware::Failed);
        EXPECT_EQ(ZocFirmware::GetProgressMessage(), c.message);
        EXPECT_EQ(port.CountReceived(ZoMsg::Type::FwUpdateFinish), 0u) << c.message;
        EXPECT_EQ(port.CountReceived(ZoMsg::Type::Reboot), 0u) << c.message;
    }
    // The simulator still reports 1.24 rather than the image's 1.31, so no failed run changed its
    // firmware.
    EXPECT_NE(port.link.Status().find("firmware: 1.24"), std::string::npos);
}

TEST_F(FirmwareUpdateTest, BadFilesAreRefusedBeforeAnythingIsSent) {
    TempDir dir;
    Bytes crc = MakeFile(1, 31, 1, 1024);
    crc[128 + 5] ^= 1;
    Bytes magic = MakeFile(1, 31, 1, 1024);
    magic[8] ^= 1;
    Bytes length = MakeFile(1, 31, 1, 256);
    length.resize(128 + 300);
    Put32(length, kLengthAt, 300);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    for (const Case& c :
         {Case{"crc", crc, "The CRC of the firmware does not match to the header"},
          Case{"magic", magic, "The selected file is not valid."},
          Case{"length300", length, "The size of the firmware is not valid"},
          Case{"sku2", MakeFile(1, 31, 2, 1024), "The selected firmware is not for this Tovi."},
          Case{"same", MakeFile(1, 20, 1, 1024), "The selected firmware is the same version."},
          Case{"short", Bytes(100, 0), "The selected file is not valid."}}) {
        messages.clear();
        EXPECT_FALSE(ZocFirmware::UpdateFromFile(dir.Write(std::string(c.name) + ".ufw", c.bytes))) << c.name;
        // Each refusal yields exactly one showMessage call, titled "Firmware Update".
        EXPECT_EQ(messages, (std::vector<std::string>{std::string("Firmware Update: ") + c.message}))
            << c.name;
    }
    messages.clear();
    EXPECT_FALSE(ZocFirmware::UpdateFromFile(dir.path + "/none.ufw"));
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Firmware Update: Failed to open selected firmware file."}));
    // The pause lets any write queued on another thread reach the port before it is checked for
    // emptiness.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(port.Received().empty());

    // A file checked when picked is checked again when the update starts: another Tovi is connected now.
    std::string refusal;
    // CheckFile returns the parsed image, and fills refusal when it returns none.
    const auto picked = ZocFirmware::CheckFile(dir.Write("ok.ufw", MakeFile(1, 31, 1, 1024)), refusal);
    ASSERT_TRUE(picked) << refusal;
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.sku = 2; });
    messages.clear();
    // UpdateFromImage checks the sku again against the now-connected Tovi, so a stale pick is
    // refused without sending anything.
    EXPECT_FALSE(ZocFirmware::UpdateFromImage(picked));
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Firmware Update: The selected firmware is not for this Tovi."}));
    EXPECT_TRUE(port.Received().empty());

    // The same file for the right Tovi goes through, from the bytes read at picking time.
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.sku = 1; });
    bool progress = false;
    ZocFirmware::hooks.showProgress = [&] { progress = true; };
    ASSERT_TRUE(ZocFirmware::UpdateFromImage(picked));
    EXPECT_TRUE(progress);
    // Finalize waits for the background update, so the status read next is final. 1024 bytes give
    // 4 blocks, so 4 writes.
    ZocFirmware::Finalize();
    EXPECT_EQ(ZocFirmware::GetStatus(), ZocFirmware::Succeeded) << ZocFirmware::GetProgressMessage();
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::WriteFlash), 4u);
}

TEST_F(FirmwareUpdateTest, OfferOncePerVersionPairForTheTovisOwnSku) {
    // One carried image per sku: 1.24 for sku 1 and 1.26 for sku 2.
    ZocFirmware::SetEmbeddedImagesForTesting({Image(1, 24, 1), Image(1, 26, 2)});
    // Each connect replaces the reported sku and version, then runs the check a real connection
    // would.
    auto connect = [](uint8_t sku, uint16_t major, uint16_t minor) {
        ZocGlobals::toviInfo.Update([&](ZoMsg::Body::ToviInfo& info) {
            info.sku = sku;
            info.firmwareVersionMajor = major;
            info.firmwareVersionMinor = minor;
        });
        ZocFirmware::CheckUpdateFromEmbedded();
    };
    connect(1, 1, 24); // up to date
    // A sku of 0 means none reported, and no offer is made.
    connect(0, 1, 10); // no sku reported
    EXPECT_TRUE(asked.empty());
    connect(1, 1, 20);
    EXPECT_EQ(asked, (std::vector<std::string>{"1.20->1.24"}));
    const auto& prompted = ZocSettings::Instance().update.embed.promptedVersion;
    EXPECT_EQ(prompted.currentMinor, 20);
    // The offered pair is stored in the settings; a later connect with the same pair is not asked
    // again.
    EXPECT_EQ(prompted.availableMinor, 24);
    // Asked before ("  No  "): one notification in this process, then nothing.
    connect(1, 1, 20);
    connect(1, 1, 20);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(notes, (std::vector<std::string>{"New firmware available\nOpen <About...> for details"}));
    // Another device version is a new pair; another sku gets its own image's version.
    connect(1, 1, 21);
    connect(2, 1, 21);
    // Version 1.21 is a new pair and is asked again. Sku 2 is offered its own image's 1.26, not
    // sku 1's 1.24.
    EXPECT_EQ(asked, (std::vector<std::string>{"1.20->1.24", "1.21->1.24", "1.21->1.26"}));
    // Newer than carried: no offer, but the about window may still offer the carried one.
    connect(1, 2, 0);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(ZocFirmware::IsEmbeddedUpdatable());
    connect(1, 1, 24);
    EXPECT_FALSE(ZocFirmware::IsEmbeddedUpdatable());

    // Only the Tovi's own sku is ever offered or flashed.
    ZocFirmware::SetEmbeddedImagesForTesting({Image(1, 24, 2)});
    connect(1, 1, 10);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(ZocFirmware::IsEmbeddedUpdatable());
    EXPECT_FALSE(ZocFirmware::UpdateFromEmbedded());
    EXPECT_TRUE(port.Received().empty());

    // Without carried images (the normal build here) nothing is offered.
    ZocFirmware::ResetForTesting();
    connect(1, 1, 10);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(ZocFirmware::IsEmbeddedUpdatable());
}

TEST(FirmwareEmbedTool, RefusesAnyMalformedImage) {
    TempDir dir;
    const std::string out = dir.path + "/out.cpp";
    auto run = [&](const std::vector<std::string>& files) {
        // ZT_FWEMBED is the tool's path given at build time. stderr is discarded, and the exit
        // code is decoded with WIFEXITED/WEXITSTATUS.
        std::string command = std::string(ZT_FWEMBED) + " " + out;
        for (const auto& f : files)
            command += " " + f;
        command += " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string sku1 = dir.Write("a.ufw", MakeFile(1, 24, 1, 2048));
    const std::string sku2 = dir.Write("b.ufw", MakeFile(1, 24, 2, 1024));
    // No images at all is accepted (exit 0).
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(run({sku1, sku2}), 0);
    std::ifstream text(out);
    const std::string source((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
    // The generated source is expected to contain "return 2;" for the two images given.
    EXPECT_NE(source.find("return 2;"), std::string::npos);

    Bytes bad = MakeFile(1, 24, 3, 1024);
    // Byte 200 is inside the image body, so only its CRC fails.
    bad[200] ^= 1;
    EXPECT_EQ(run({sku1, dir.Write("crc.ufw", bad)}), 1);
    // 64 bytes is shorter than a header.
    EXPECT_EQ(run({dir.Write("short.ufw", Bytes(64, 0))}), 1);
    EXPECT_EQ(run({sku1, dir.Write("again.ufw", MakeFile(1, 25, 1, 1024))}), 1); // two images for sku 1
}

} // namespace
