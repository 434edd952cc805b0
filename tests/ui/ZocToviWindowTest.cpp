/*
 * Tests the Tovi settings window's static rules and its apply path without drawing anything. They
 * cover which virtual-port modes, ATX control and GPIO columns exclude each other, how
 * out-of-range pulse widths are refused and throttled through queued modal dialogs, and what
 * "Apply Settings" sends to an in-process simulated device over a loopback port. A last test
 * checks that a firmware offer made off the main thread only queues a dialog. The tests share
 * global state (the modal dialog queue, the settings singleton, device hooks, the message port),
 * and each clears or restores what it set so the next one starts from defaults.
 */
#include "ui/ZocToviWindow.h"

#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/SimLoopbackPort.h"
#include "device/firmware/ZocFirmware.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"
#include "ui/ZocFirmwareWindow.h"
#include "ui/ZocModalDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using ZoConfig::VPortMode;
using Staged = ZocToviWindow::Staged;

// Each case sets both virtual-port modes and the ATX flag, then expects all four rules; for
// example, the third case (vComm on the side UART) leaves vTerm unable to take the UART, forbids
// ATX, and blocks GPIO columns 0 and 1 while column 2 stays free.
TEST(ToviWindowRules, SideUartAtxAndGpioTableExcludeEachOther) {
    struct Case {
        VPortMode vComm, vTerm;
        bool atx;
        bool vCommUart, vTermUart, atxAllowed, gpio0Blocked;
    };
    const VPortMode D = VPortMode::Disabled, U = VPortMode::SideUart, C = VPortMode::UsbCdc;
    for (const Case& c :
         {Case{D, D, false, true, true, true, false}, Case{D, D, true, false, false, true, false},
          Case{U, D, false, true, false, false, true}, Case{D, U, false, false, true, false, true},
          Case{C, D, false, true, true, true, false}}) {
        Staged s;
        s.vCommMode = c.vComm;
        s.vTermMode = c.vTerm;
        s.atxEnabled = c.atx;
        // Printed with each failing expectation as vComm mode, vTerm mode and ATX flag in numbers,
        // so a failure names its case.
        const std::string what =
            std::to_string(int(c.vComm)) + "/" + std::to_string(int(c.vTerm)) + "/" + std::to_string(c.atx);
        EXPECT_EQ(ZocToviWindow::IsVCommSideUartAllowed(s), c.vCommUart) << what;
        EXPECT_EQ(ZocToviWindow::IsVTermSideUartAllowed(s), c.vTermUart) << what;
        EXPECT_EQ(ZocToviWindow::IsAtxAllowed(s), c.atxAllowed) << what;
        // Columns 0 and 1 share one expected value, and column 2 is free in every case.
        EXPECT_EQ(ZocToviWindow::IsGpioColumnBlocked(0, s), c.gpio0Blocked) << what;
        EXPECT_EQ(ZocToviWindow::IsGpioColumnBlocked(1, s), c.gpio0Blocked) << what;
        EXPECT_FALSE(ZocToviWindow::IsGpioColumnBlocked(2, s)) << what;
    }
    // The note depends only on its two flags: one note for ATX use, another for the firmware
    // requirement, and none when neither is set.
    EXPECT_STREQ(ZocToviWindow::GpioTableBlockedNote(true, false), "(the port are used by ATX control)");
    EXPECT_STREQ(ZocToviWindow::GpioTableBlockedNote(false, true), "(1.16+ firmware is required)");
    EXPECT_STREQ(ZocToviWindow::GpioTableBlockedNote(false, false), "");
}

// The second argument is the current time. Widths 1 and 500 are accepted silently. 0 at 10000
// raises one dialog. 501 at 10300 and -5 at 10499 fall within half a second of it and are only
// logged. 9999 at 10500 raises the second dialog.
TEST(ToviWindowRules, PulseWidthOutsideRangeAsksAtMostTwicePerSecond) {
    // Pending counts below are absolute, so the queue must start empty.
    ZocUi::ModalDialog::Clear();
    AppTestLog log;
    EXPECT_TRUE(ZocToviWindow::AcceptPulseWidth(1, 1000));
    EXPECT_TRUE(ZocToviWindow::AcceptPulseWidth(500, 1000));
    EXPECT_FALSE(ZocToviWindow::AcceptPulseWidth(0, 10000));
    EXPECT_FALSE(ZocToviWindow::AcceptPulseWidth(501, 10300));
    EXPECT_FALSE(ZocToviWindow::AcceptPulseWidth(-5, 10499));
    EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), 1u);
    EXPECT_FALSE(ZocToviWindow::AcceptPulseWidth(9999, 10500));
    EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), 2u);
    // Both suppressed calls must have logged, so the message is searched for twice, the second
    // search starting past the first hit.
    const std::string lines = log.Since();
    const std::string ignored = "Ignore repeated puls width range dialog in short period";
    const size_t first = lines.find(ignored);
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_NE(lines.find(ignored, first + 1), std::string::npos) << lines;
    ZocUi::ModalDialog::Clear();
}

// The width is taken as it is typed, so "Apply" right after typing (no
// Enter) sends it; leaving the field out of range asks and puts the old one
// back.
TEST(ToviWindowRules, PulseWidthIsTakenWhileTypedAndRestoredWhenOutOfRange) {
    // Each case types values one call at a time, then ends the edit with a null value and whether
    // anything was typed. 3, 30, 300 ends in range, keeping 300 without a dialog. 6, 60, 600 and a
    // lone 0 end out of range: one dialog, and the width returns to widthBeforeEdit, 100. No
    // typing asks nothing.
    ZocUi::ModalDialog::Clear();
    struct Case {
        std::vector<int> typed;
        uint32_t width;
        size_t dialogs;
    } cases[] = {
        {{3, 30, 300}, 300, 0},
        {{6, 60, 600}, 100, 1},
        {{0}, 100, 1},
        {{}, 100, 0},
    };
    uint64_t now = 100000;
    for (const Case& c : cases) {
        ZocToviWindow::PinUi pin;
        pin.params.pulseWidth = 100;
        pin.widthBeforeEdit = 100;
        for (int typed : c.typed)
            ZocToviWindow::EditPulseWidth(pin, &typed, false, now);
        ZocToviWindow::EditPulseWidth(pin, nullptr, !c.typed.empty(), now);
        EXPECT_EQ(pin.params.pulseWidth, c.width) << c.typed.size();
        EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), c.dialogs);
        ZocUi::ModalDialog::Clear();
        // A full second between cases keeps one case's dialog throttle from hiding the next case's
        // dialog.
        now += 1000;
    }
}

// "Apply Settings" against an in-process simulated Tovi.
TEST(ToviWindowApply, WritesSettingsSendsConfigurationAndSetsUpPins) {
    // The window's messages reach the simulated device through this loopback port. The hook
    // records each request to open or close the virtual comm port.
    SimLoopbackPort port;
    ZocToviMsg::SetCommPort(&port);
    ZocToviMsg::Initialize();
    std::vector<bool> vcomm;
    ZocToviDevice::hooks.setVirtualCommPort = [&](bool open) { vcomm.push_back(open); };

    Staged s;
    s.vTermMode = VPortMode::Disabled;
    s.vCommMode = VPortMode::UsbCdc;
    s.atxEnabled = true;
    s.resetButton = true;
    // The first apply turns ATX, the reset switch and the USB virtual comm port on; the second
    // turns ATX and the comm port off.
    ZocToviWindow::ApplyConnectionSettings(s);
    s.atxEnabled = false; // turning ATX off also turns the reset switch off
    s.vCommMode = VPortMode::Disabled;
    ZocToviWindow::ApplyConnectionSettings(s);

    // Waits up to about a second (200 rounds of 5 ms) for five messages, then 30 ms more so that
    // any extra message would show in the comparison.
    for (int i = 0; i < 200 && port.Received().size() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::vector<uint16_t> types;
    for (const auto& m : port.Received())
        types.push_back(m.type);
    // The two applies together must produce exactly this sequence of message types, nothing more.
    EXPECT_EQ(types, (std::vector<uint16_t>{120, 551, 551, 551, 120}));
    // The comm port is opened by the first apply and closed by the second.
    EXPECT_EQ(vcomm, (std::vector<bool>{true, false}));
    const ZocSettings& settings = ZocSettings::Instance();
    EXPECT_FALSE(settings.atxControl.enabled);
    EXPECT_FALSE(settings.atxControl.resetButton);
    EXPECT_EQ(settings.toviConfig.features.vCommMode, VPortMode::Disabled);
    // The simulator's ATX status must show how the pins were set up: GPIO 0 as output, GPIO 3 as
    // input.
    const std::string atx = port.link.Atx().Status();
    EXPECT_NE(atx.find("gpio 0: output"), std::string::npos) << atx;
    EXPECT_NE(atx.find("gpio 3: input"), std::string::npos) << atx;

    // The message thread is stopped and awaited before the port, which lives on this stack frame,
    // is detached; hooks and settings are then reset for later tests.
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocToviMsg::SetCommPort(nullptr);
    ZocToviDevice::hooks = {};
    ZocSettings::Instance().toviConfig = {};
    ZocSettings::Instance().atxControl = {};
}

// The offer is asked on the main thread: the thread that reads the Tovi only queues the question.
TEST(FirmwareWindow, OfferNeverBlocksTheReadingThread) {
    ZocUi::ModalDialog::Clear();
    ZocFirmwareWindow::InstallHooks();
    auto image = std::make_shared<ZocFirmwareImage>();
    const auto file = ZocFirmwareImage::MakeFile(1, 24, 1, 512);
    ASSERT_EQ(image->Parse(file.data(), file.size()), ZocFirmwareImage::Check::Ok);
    ZocFirmware::SetEmbeddedImagesForTesting({image});
    ZocGlobals::toviInfo.Set({});
    // A connected device of sku 1 reporting firmware 1.20, with default update settings, so the
    // embedded image is checked against it.
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) {
        info.sku = 1;
        info.firmwareVersionMajor = 1;
        info.firmwareVersionMinor = 20;
    });
    ZocSettings::Instance().update = {};

    // The check runs on another thread standing in for the reading thread. It must return within
    // five seconds, having queued exactly one dialog that nobody answers here.
    auto offered = std::async(std::launch::async, [] { ZocFirmware::CheckUpdateFromEmbedded(); });
    ASSERT_EQ(offered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), 1u);

    // Clears the dialog, hooks, firmware state and device info this test set.
    ZocUi::ModalDialog::Clear();
    ZocFirmware::hooks = {};
    ZocFirmware::ResetForTesting();
    ZocGlobals::toviInfo.Set({});
}

} // namespace
