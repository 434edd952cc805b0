/*
 * Decides whether the firmware carried in the program should be offered to the connected Tovi,
 * checks images from the program or from a picked file, and drives the update on a worker thread.
 * Every update entry point ends in Start, which refuses a second concurrent run, joins the
 * finished worker and launches DoUpdate. DoUpdate walks begin, erase, write, verify, finish and
 * reboot, each as a request sent through SendAndWait and acknowledged through a scoped message
 * handler. The progress text (sMessage, under sMessageMutex) and sStatus are what the progress
 * window polls. Fail sets both and returns false, so any stage can give up in one statement.
 */
#include "device/firmware/ZocFirmware.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocVersion.h"
#include "device/firmware/ZocFirmwareEmbedded.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZocToviMsg.h"

#include <chrono>
#include <cstring>

namespace {

constexpr const char* kTitle = "Firmware Update";

ZotLogger& Log() {
    return ZocLog::System();
}

// Copies the first two body bytes in host byte order; every caller below checks that the body
// holds at least two bytes first.
uint16_t ReadU16(const std::vector<uint8_t>& body) {
    uint16_t value = 0;
    std::memcpy(&value, body.data(), 2);
    return value;
}

// Negative when a.b is older than c.d, 0 when equal.
int CompareVersions(uint16_t aMajor, uint16_t aMinor, uint16_t bMajor, uint16_t bMinor) {
    // Major decides first and minor only on equal majors, compared as numbers: 1.9 against 2.0
    // gives -1 at the major test, and 1.15 against 1.9 gives 1 because 15 > 9.
    if (aMajor != bMajor)
        return aMajor < bMajor ? -1 : 1;
    if (aMinor != bMinor)
        return aMinor < bMinor ? -1 : 1;
    return 0;
}

void ShowMessage(const std::string& text) {
    // With no hook installed the text is dropped.
    if (ZocFirmware::hooks.showMessage)
        ZocFirmware::hooks.showMessage(kTitle, text);
}

} // namespace

// ---- carried images ----

const std::vector<ZocFirmware::ImagePtr>& ZocFirmware::EmbeddedImages() {
    // Built once, on the first call, under the language's static initialisation rules. An invalid
    // carried blob is logged and left out, and the rest of the list is still used. The test
    // override is read on every call, so SetEmbeddedImagesForTesting takes effect even after this
    // list exists.
    static const std::vector<ImagePtr> images = [] {
        std::vector<ImagePtr> list;
        for (size_t i = 0; i < ZocFirmwareEmbedded::Count(); ++i) {
            const ZocFirmwareEmbedded::Blob blob = ZocFirmwareEmbedded::Get(i);
            auto image = std::make_shared<ZocFirmwareImage>();
            if (image->Parse(blob.data, blob.size) == ZocFirmwareImage::Check::Ok)
                list.push_back(std::move(image));
            else
                Log().Error("Carried firmware image %zu is not valid, ignored", i);
        }
        return list;
    }();
    std::lock_guard<std::mutex> lock(sTestMutex);
    return sUseTestImages ? sTestImages : images;
}

void ZocFirmware::SetEmbeddedImagesForTesting(std::vector<ImagePtr> images) {
    std::lock_guard<std::mutex> lock(sTestMutex);
    sUseTestImages = true;
    sTestImages = std::move(images);
}

void ZocFirmware::ResetForTesting() {
    std::lock_guard<std::mutex> lock(sTestMutex);
    sUseTestImages = false;
    sTestImages.clear();
    sNotified = false;
}

ZocFirmware::ImagePtr ZocFirmware::GetEmbeddedImage() {
    const uint8_t sku = ZocGlobals::toviInfo.Get().sku;
    // A sku of 0 is treated as no known model, so no image is returned for it.
    if (sku == 0)
        return nullptr;
    // Only the image built for this model; never another model's.
    for (const ImagePtr& image : EmbeddedImages()) {
        if (image->Sku() == sku)
            return image;
    }
    return nullptr;
}

// Any version difference counts, older or newer. A Tovi running firmware newer than the carried
// image is therefore also reported as updatable.
bool ZocFirmware::IsEmbeddedUpdatable() {
    const ImagePtr image = GetEmbeddedImage();
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    return image && CompareVersions(info.firmwareVersionMajor, info.firmwareVersionMinor,
                                    image->VersionMajor(), image->VersionMinor()) != 0;
}

void ZocFirmware::CheckUpdateFromEmbedded() {
    const ImagePtr image = GetEmbeddedImage();
    if (!image)
        return;
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    const uint16_t major = info.firmwareVersionMajor;
    const uint16_t minor = info.firmwareVersionMinor;
    const uint16_t availableMajor = image->VersionMajor();
    const uint16_t availableMinor = image->VersionMinor();
    const int difference = CompareVersions(major, minor, availableMajor, availableMinor);
    // Equal versions return before anything is logged.
    if (difference == 0)
        return;
    Log().Info("Firmware version: device %hu.%hu - available %hu.%hu", major, minor, availableMajor,
               availableMinor);
    // A device newer than the carried image is logged but never prompted.
    if (difference > 0)
        return;
    // The version pair last asked about is stored in the settings. A new pair is recorded and
    // askConfirm is called once; for example, after 1.13 to 1.15 was asked, device 1.14 with 1.15
    // available asks again. A pair asked before only gets the toast, at most once per process,
    // because only ResetForTesting clears sNotified.
    auto& prompted = ZocSettings::Instance().update.embed.promptedVersion;
    if (prompted.currentMajor != major || prompted.currentMinor != minor ||
        prompted.availableMajor != availableMajor || prompted.availableMinor != availableMinor) {
        prompted.currentMajor = major;
        prompted.currentMinor = minor;
        prompted.availableMajor = availableMajor;
        prompted.availableMinor = availableMinor;
        // The question is drawn by the main thread; this thread goes on
        // reading the Tovi.
        if (hooks.askConfirm)
            hooks.askConfirm(major, minor, availableMajor, availableMinor);
    } else if (!sNotified.exchange(true)) {
        if (hooks.notify)
            hooks.notify("New firmware available\nOpen <About...> for details");
    }
}

// ---- starting an update ----

bool ZocFirmware::UpdateFromEmbedded() {
    // No version check is made here. The carried image is started even when it equals the device's
    // version, while both file paths pass refuseSameVersion.
    const ImagePtr image = GetEmbeddedImage();
    if (!image) {
        ShowMessage("No firmware for this Tovi is distributed with this application.");
        return false;
    }
    return Start(image);
}

ZocFirmware::ImagePtr ZocFirmware::CheckFile(const std::string& path, std::string& refusal) {
    auto image = std::make_shared<ZocFirmwareImage>();
    // Load makes the structural checks. Only an Ok load goes on to the sku and version checks
    // against the current report, so the refusal text describes the first check that failed.
    ZocFirmwareImage::Check check = image->Load(path);
    if (check == ZocFirmwareImage::Check::Unreadable)
        Log().Error("Failed to open input file [%s], error %d", path.c_str(), errno);
    if (check == ZocFirmwareImage::Check::Ok) {
        const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
        check = image->CheckFor(info.sku, info.firmwareVersionMajor, info.firmwareVersionMinor, true);
    }
    if (check != ZocFirmwareImage::Check::Ok) {
        refusal = ZocFirmwareImage::Describe(check);
        Log().Warn("Firmware file [%s] refused: %s", path.c_str(), refusal.c_str());
        return nullptr;
    }
    // Cleared on success so that a caller reusing the string does not keep an older reason.
    refusal.clear();
    return image;
}

bool ZocFirmware::UpdateFromFile(const std::string& path) {
    std::string refusal;
    const ImagePtr image = CheckFile(path, refusal);
    if (!image) {
        ShowMessage(refusal);
        return false;
    }
    return Start(image);
}

bool ZocFirmware::UpdateFromImage(const ImagePtr& image) {
    // The Tovi may have changed since the file was picked.
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    // A null image is refused as NotValid instead of being dereferenced.
    const ZocFirmwareImage::Check check =
        image ? image->CheckFor(info.sku, info.firmwareVersionMajor, info.firmwareVersionMinor, true)
              : ZocFirmwareImage::Check::NotValid;
    if (check != ZocFirmwareImage::Check::Ok) {
        ShowMessage(ZocFirmwareImage::Describe(check));
        return false;
    }
    return Start(image);
}

bool ZocFirmware::Start(const ImagePtr& image) {
    // sWorkerMutex serialises Start and Finalize. The exchange on sRunning catches a worker that
    // is still inside DoUpdate.
    std::lock_guard<std::mutex> lock(sWorkerMutex);
    if (sRunning.exchange(true)) {
        ShowMessage("A firmware update is already running.");
        return false;
    }
    // The worker clears sRunning only after DoUpdate returns, so a finished thread may still be
    // joinable. Assigning a new thread to a joinable std::thread terminates the program, so it is
    // joined first.
    if (sWorker.joinable())
        sWorker.join(); // the previous update, finished
    // Status and message are reset before the window opens, so the window does not show the
    // previous run's outcome.
    sStatus = Running;
    SetMessage("Starting firmware update...");
    if (hooks.showProgress)
        hooks.showProgress();
    // The lambda captures the shared pointer by value, which keeps the image alive for the whole
    // update even if the caller drops its copy.
    sWorker = std::thread([image] {
        DoUpdate(*image);
        sRunning = false;
    });
    return true;
}

void ZocFirmware::Finalize() {
    std::lock_guard<std::mutex> lock(sWorkerMutex);
    if (sWorker.joinable())
        sWorker.join();
}

// ---- progress ----

std::string ZocFirmware::GetProgressMessage() {
    std::lock_guard<std::mutex> lock(sMessageMutex);
    return sMessage;
}

void ZocFirmware::SetMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(sMessageMutex);
    sMessage = text;
}

bool ZocFirmware::Fail(const std::string& message) {
    SetMessage(message);
    sStatus = Failed;
    return false;
}

void ZocFirmware::OnProgressClosed() {
    // Drops buffered input and starts a long wait for the next information report from now. Only
    // uid is cleared; the stored sku and version stay as they were.
    ZocToviMsg::GetInput().Clear();
    ZocGlobals::longInfoWait = true;
    ZocGlobals::infoRequestTicks = ZocToviMsg::NowTicks();
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.uid = 0; });
}

uint32_t ZocFirmware::GetExtraDelayMs() {
    // Half the transmit frame factor, doubled for firmware before 1.15. For example, a factor of
    // 20 gives 10 ms, or 20 ms on a Tovi running 1.14.
    uint32_t delay = ZocGlobals::txFrameFactor.load() / 2;
    if (ZocVersion::IsFirmwareLessThan(1, 15))
        delay *= 2;
    return delay;
}

void ZocFirmware::Pause() {
    // Every pause is at least 5 ms. sExtraDelayMs is computed once per update in DoUpdate, so a
    // change to txFrameFactor during an update is not seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(sExtraDelayMs.load() + 5));
}

// ---- the driver ----

bool ZocFirmware::DoUpdate(const ZocFirmwareImage& image) {
    using ZoMsg::Type;
    using Clock = std::chrono::steady_clock;
    // Set again so that a direct call, not made through Start, also reports Running.
    sStatus = Running;

    // The image was checked when it was read; the header is checked again
    // here so that nothing malformed can reach the Tovi by another path.
    const ZoFirmwareInfo& header = image.Header();
    const std::vector<uint8_t>& data = image.Data();
    if (!header.HasValidMagic()) {
        Log().Error("Invalid firmware content to update");
        return Fail("The firmware content is not valid");
    }
    const uint32_t length = header.imageLength;
    // These checks repeat Parse's. The image bytes must still be a non-zero multiple of 256 within
    // the flash size, and exactly as long as the header says.
    if (length == 0 || length % ZocFirmwareImage::kBlockSize != 0 || length > ZocFirmwareImage::kFlashSize ||
        data.size() != length) {
        Log().Error("Invalid size of firmware upgrade [%u]", length);
        return Fail("The size of the firmware is not valid");
    }
    if (ZoCrc::Crc32(data.data(), data.size()) != header.imageCrc) {
        Log().Error("The firmware's CRC mismatch");
        return Fail("The CRC of the firmware does not match to the header");
    }

    // Begin.
    SetMessage("Notifing Tovi firmware update begin...");
    sExtraDelayMs = GetExtraDelayMs();
    Log().Info("Firmware update extra time allowance: %u", sExtraDelayMs.load());
    // Zero stands for "no reply yet". The wait ends only on a nonzero sector count, so a reply
    // carrying 0 counts the same as silence.
    std::atomic<uint16_t> sectors{0};
    {
        // The handler captures locals by reference. It belongs to this block and is removed when
        // the block ends, before those locals go away.
        ZocToviMsg::ScopedMessageHandler handler(
            Type::FwUpdateBegin, [&](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
                if (body.size() < 2) {
                    Log().Error("Received tovi fw/upd/begin response, but no data");
                    return;
                }
                sectors = ReadU16(body);
            });
        const bool ok = ZocToviMsg::SendAndWait(
            "NotifyFwUpdateBegin", 5, 100, true,
            [&] { return ZocToviMsg::PushPacket(Type::FwUpdateBegin, length); },
            [&] { return sectors.load() != 0; });
        if (!ok)
            return Fail("Timed out to notify firmware update begin");
    }
    // The count the Tovi returned, not a value derived from length, bounds the erase loop below.
    const uint16_t sectorCount = sectors.load();
    Log().Info("FwUp: Notified update begin, sectors needed %hu", sectorCount);
    Pause();

    // Erase.
    SetMessage("Cleaning up firmware area...");
    {
        // -1 matches no sector number, so an acknowledgement arriving before the first request is
        // ignored. A reply completes the wait only if it echoes the sector being erased now, so a
        // late acknowledgement for sector s-1 cannot complete sector s.
        std::atomic<int> current{-1};
        std::atomic<bool> done{false};
        ZocToviMsg::ScopedMessageHandler handler(Type::EraseFlash,
                                                 [&](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
                                                     if (body.size() >= 2 && ReadU16(body) == current.load())
                                                         done = true;
                                                 });
        // Starts at the clock's epoch, so the first pass always sets a message; after that the
        // text changes at most every 500 ms. For example, sector 30 of 64 shows 46% (3000 / 64 in
        // integer division).
        Clock::time_point shown{};
        for (uint16_t s = 0; s < sectorCount; ++s) {
            if (Clock::now() - shown >= std::chrono::milliseconds(500)) {
                shown = Clock::now();
                SetMessage("Erasing firmware sector (" + std::to_string(s * 100 / sectorCount) + "%)...");
            }
            // current and done are reset before each send, so the predicate sees only this
            // sector's acknowledgement.
            current = s;
            done = false;
            const bool ok = ZocToviMsg::SendAndWait(
                "EraseFlash", 5, 100, s < 10, [&] { return ZocToviMsg::PushPacket(Type::EraseFlash, s); },
                [&] { return done.load(); });
            if (!ok)
                return Fail("Timed out to erase firmware sector " + std::to_string(s));
            Pause();
        }
    }
    Log().Info("Firmware sectors were cleaned");
    Pause();

    // Write.
    SetMessage("Writting firmware data...");
    // Exact, because the length is a multiple of 256. A 64 KiB image gives 256 blocks, and the 1
    // MiB maximum gives 4096, which fits the 16-bit block index.
    const size_t blocks = image.BlockCount();
    {
        std::atomic<int> current{-1};
        std::atomic<bool> done{false};
        ZocToviMsg::ScopedMessageHandler handler(Type::WriteFlash,
                                                 [&](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
                                                     if (body.size() >= 2 && ReadU16(body) == current.load())
                                                         done = true;
                                                 });
        Clock::time_point shown{};
        for (size_t b = 0; b < blocks; ++b) {
            if (Clock::now() - shown >= std::chrono::milliseconds(500)) {
                shown = Clock::now();
                SetMessage("Sending firmware data (" + std::to_string(b * 100 / blocks) + "%)...");
            }
            // Blocks are taken in order from the bytes that passed the checks; block b starts at
            // byte b * 256.
            const uint8_t* block = data.data() + b * ZocFirmwareImage::kBlockSize;
            ZoMsg::Body::FlashData head;
            head.blockIndex = uint16_t(b);
            // Each request carries the CRC-32 of its own 256 bytes together with the block index.
            head.crc32 = ZoCrc::Crc32(block, ZocFirmwareImage::kBlockSize);
            current = int(b);
            done = false;
            const bool ok = ZocToviMsg::SendAndWait(
                "WriteFlash", 5, 20, b < 10,
                [&] {
                    return ZocToviMsg::PushPacketWithBuffer(Type::WriteFlash, nullptr, head,
                                                            ZocFirmwareImage::kBlockSize, block);
                },
                [&] { return done.load(); });
            if (!ok)
                return Fail("Timed out to write firmware");
            Pause();
        }
    }
    Log().Info("New firmware was written, size %zu, blocks %zu", data.size(), blocks);
    Pause();

    // Verify.
    SetMessage("Verifing firmware CRC...");
    {
        // As with the sector count, 0 means "not answered", so the wait ends only on a nonzero
        // CRC.
        std::atomic<uint32_t> crc{0};
        ZocToviMsg::ScopedMessageHandler handler(Type::GetFwCrc,
                                                 [&](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
                                                     if (body.size() >= 4) {
                                                         uint32_t value = 0;
                                                         std::memcpy(&value, body.data(), 4);
                                                         crc = value;
                                                     }
                                                 });
        const bool ok = ZocToviMsg::SendAndWait(
            "GetFwCrc", 5, 150, true, [&] { return ZocToviMsg::PushPacket(Type::GetFwCrc, length); },
            [&] { return crc.load() != 0; });
        if (!ok)
            return Fail("Timed out to get firmware CRC");
        // The CRC the Tovi reports for the written area is compared with the header's CRC, the
        // same value checked against the image bytes above.
        if (crc.load() != header.imageCrc) {
            Log().Error("Failed to verify CRC, 0x%04X <-> 0x%04X", unsigned(header.imageCrc),
                        unsigned(crc.load()));
            return Fail("CRC from Tovi written does not match to the input");
        }
        Log().Info("Firmware CRC was verified");
    }
    Pause();

    // Finish.
    SetMessage("Notifying firmware update finish");
    {
        std::atomic<bool> done{false};
        ZocToviMsg::ScopedMessageHandler handler(
            Type::FwUpdateFinish, [&](const ZoMsg::Head&, const std::vector<uint8_t>&) { done = true; });
        // The finish request carries the whole header.
        const bool ok = ZocToviMsg::SendAndWait(
            "NotifyFwUpdateFinish", 5, 50, true,
            [&] { return ZocToviMsg::PushPacket(Type::FwUpdateFinish, header); },
            [&] { return done.load(); });
        if (!ok)
            return Fail("Timed out to notify firmware update finish");
        Log().Info("Notified firmware update finish");
    }
    Pause();

    // Reboot.
    SetMessage("Firmware update was done, reboot...");
    {
        std::atomic<bool> done{false};
        ZocToviMsg::ScopedMessageHandler handler(
            Type::Reboot, [&](const ZoMsg::Head&, const std::vector<uint8_t>&) { done = true; });
        const bool ok = ZocToviMsg::SendAndWait(
            "RebootTovi", 5, 50, true, [&] { return ZocToviMsg::PushPacket(Type::Reboot); },
            [&] { return done.load(); });
        if (!ok)
            return Fail("Timed out to reboot Tovi");
    }
    Log().Info("Rebooted Tovi after firmware update");
    SetMessage("Firmware update successfully!");
    // Succeeded is set only after the Tovi acknowledged the reboot. Every earlier exit went
    // through Fail.
    sStatus = Succeeded;
    return true;
}
