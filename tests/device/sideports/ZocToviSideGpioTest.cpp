/*
 * Exercises the side GPIO code: the ATX power and reset buttons, pin setup, pin-level decoding and
 * parameter packing. Fixture tests push through the real channel and output thread into a
 * simulated Tovi on a loopback port, then inspect the messages it received and its simulated board
 * state. SetUp sets firmware 1.24 with ATX settings off, and TearDown shuts the channel down and
 * waits before it drops the port. The two plain tests change the global settings and state
 * directly and reset them at the end.
 */
#include "device/sideports/ZocToviSideGpio.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/SimLoopbackPort.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZocToviMsg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using ZoConfig::GpioMode;
using Atx = ZocToviSideGpio::AtxControl;

// The channel's output thread writing into an in-process simulated Tovi.
class SideGpioTest : public testing::Test {
protected:
    void SetUp() override {
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::Initialize();
        ZocGlobals::toviInfo.Set({});
        ZocGlobals::toviState.Set({});
        ZocGlobals::atxPowerOn = false;
        ZocGlobals::atxHddLedOn = false;
        ZocSettings::Instance().atxControl = {};
        // 1.24 is new enough for the single-pin command; tests lower it to reach the older form.
        SetFirmware(1, 24);
    }
    void TearDown() override {
        // Shutdown comes before WaitShutdown, so the output thread has finished with the port
        // before the port is unset.
        ZocToviMsg::Shutdown();
        ZocToviMsg::WaitShutdown();
        ZocToviMsg::SetCommPort(nullptr);
        ZocToviMsg::hooks = {};
        ZocSettings::Instance().atxControl = {};
    }
    static void SetFirmware(uint16_t major, uint16_t minor) {
        ZocGlobals::toviInfo.Update([&](ZoMsg::Body::ToviInfo& info) {
            info.firmwareVersionMajor = major;
            info.firmwareVersionMinor = minor;
        });
    }
    // Waits until the Tovi received `count` messages and returns them.
    std::vector<SimLoopbackPort::Message> WaitReceived(size_t count) {
        // Up to 200 polls of 5 ms each, about a second.
        for (int i = 0; i < 200 && port.Received().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // and nothing more
        return port.Received();
    }
    // Little-endian, the byte order the expected bodies use.
    static Bytes Le32(uint32_t v) {
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }

    SimLoopbackPort port;
};

TEST_F(SideGpioTest, ButtonPressClampsDurationAndPicksCommandByFirmware) {
    struct Case {
        uint32_t setting;
        uint32_t pressed;
    };
    // The setting is clamped to 10 .. 500 ms: 0 and 9 become 10, while 1000 and the largest value
    // become 500.
    for (const Case c : {Case{0, 10}, Case{9, 10}, Case{100, 100}, Case{500, 500}, Case{1000, 500},
                         Case{0xFFFFFFFFu, 500}}) {
        ZocSettings::Instance().atxControl.buttonDurationMs = c.setting;
        EXPECT_EQ(Atx::GetButtonDurationMs(), c.pressed) << c.setting;
    }
    // A script's long press: its own length, clamped to 10 ms .. 10 s; 0 is the setting's.
    ZocSettings::Instance().atxControl.buttonDurationMs = 200;
    for (const Case c : {Case{0, 200}, Case{5, 10}, Case{4500, 4500}, Case{60000, 10000}})
        EXPECT_EQ(Atx::PressMs(c.setting), c.pressed) << c.setting;

    // 1.16 and later: one SideGpio pulse, GPIO 2 to high for the duration.
    ZocSettings::Instance().atxControl.buttonDurationMs = 100;
    SetFirmware(1, 16);
    ASSERT_TRUE(Atx::PushPowerButton());
    // Before 1.16: the all-pins record, zero except entry 2, with its CRC-8 over all 28 bytes.
    SetFirmware(1, 15);
    ASSERT_TRUE(Atx::PushPowerButton());
    SetFirmware(1, 16);
    ASSERT_TRUE(Atx::PushResetButton());
    const auto sent = WaitReceived(3);
    ASSERT_EQ(sent.size(), 3u);

    // The 1.16 body is pin 2, byte 3, pulse-high 1, the 100 ms width little-endian and a trailing
    // 0. After the first two bytes this is the same six-byte layout PackParams gives for Pulse.
    Bytes gpio = {2, 3, 1};
    const Bytes width = Le32(100);
    gpio.insert(gpio.end(), width.begin(), width.end());
    gpio.push_back(0);
    EXPECT_EQ(sent[0].type, 551);
    EXPECT_EQ(sent[0].body, gpio);

    // The older record has four 7-byte entries. Entry 2 starts at 2 × 7 = 14 with 3 and 1, and its
    // width fills bytes 16 .. 19.
    Bytes ports(28, 0);
    ports[14] = 3;
    ports[15] = 1;
    std::copy(width.begin(), width.end(), ports.begin() + 16);
    EXPECT_EQ(sent[1].type, 550);
    EXPECT_EQ(sent[1].body, ports);

    EXPECT_EQ(sent[2].type, 551);
    EXPECT_EQ(sent[2].body[0], 0); // reset switch
    EXPECT_EQ(sent[2].body[1], 3);

    // Both presses reached the simulated board: power toggled twice (on, off, on), reset rebooted it.
    EXPECT_TRUE(port.link.Atx().IsPowerOn());
    EXPECT_EQ(port.link.Atx().BootCount(), 2u);
}

TEST_F(SideGpioTest, SetupPinsFollowsTheAtxSettings) {
    // Disabled: nothing is sent.
    Atx::SetupPins();
    // Waits long enough for any message to arrive before checking that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(port.Received().empty());

    auto& atx = ZocSettings::Instance().atxControl;
    atx.enabled = true;
    Atx::SetupPins();
    // The second SetupPins also sets up the reset switch and the HDD LED, so the two calls give 2
    // + 4 messages.
    atx.resetButton = true;
    atx.hddLed = true;
    Atx::SetupPins();
    const auto sent = WaitReceived(6);
    std::vector<Bytes> bodies;
    for (const auto& m : sent) {
        EXPECT_EQ(m.type, 551);
        bodies.push_back(m.body);
    }
    // Each body is eight bytes: the pin, then a byte that is 2 for the switches and 1 for the
    // LEDs, then six parameter bytes. The power switch is pin 2, power LED pin 3, reset switch pin
    // 0 and HDD LED pin 1; the LEDs carry 1 in the first parameter byte.
    const Bytes powerSwitch = {2, 2, 0, 0, 0, 0, 0, 0}, powerLed = {3, 1, 1, 0, 0, 0, 0, 0},
                resetSwitch = {0, 2, 0, 0, 0, 0, 0, 0}, hddLed = {1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(bodies,
              (std::vector<Bytes>{powerSwitch, powerLed, powerSwitch, powerLed, resetSwitch, hddLed}));
}

// Changes the global settings without a fixture, so it restores them at the end.
TEST(SideGpioDecode, PinLevelsAndLeds) {
    struct Case {
        uint8_t levels;
        const char* text;
        bool powerOn;
        bool hddOn;
    };
    ZocSettings::Instance().atxControl.enabled = true;
    // Each pin takes two bits, valid then level, with pin 3 first in the string. 0x8B is 10 00 10
    // 11: pin 3 low, pin 2 unset, pin 1 low, pin 0 high, so L-LH. A valid low pin 3 means power on
    // and a valid low pin 1 means HDD LED on. 0x40 has pin 3's level bit without its valid bit and
    // shows nothing.
    for (const Case c : {Case{0x80, "L---", true, false}, Case{0xC0, "H---", false, false},
                         Case{0x40, "----", false, false}, Case{0x8B, "L-LH", true, true},
                         Case{0xCC, "H-H-", false, false}, Case{0x00, "----", false, false}}) {
        ZocGlobals::toviState.Update([&](ZoMsg::Body::ToviState& state) { state.pinLevels = c.levels; });
        EXPECT_EQ(ZocToviSideGpio::GetLevelsString(), c.text) << int(c.levels);
        Atx::UpdateLedStates();
        EXPECT_EQ(ZocGlobals::atxPowerOn.load(), c.powerOn) << int(c.levels);
        EXPECT_EQ(ZocGlobals::atxHddLedOn.load(), c.hddOn) << int(c.levels);
    }
    EXPECT_EQ(ZocToviSideGpio::GetPinLevel(0x8B, 0), 1);
    EXPECT_EQ(ZocToviSideGpio::GetPinLevel(0x8B, 1), 0);
    EXPECT_EQ(ZocToviSideGpio::GetPinLevel(0x8B, 2), -1);
    // Pin 4 lies beyond the four pins and also gives -1.
    EXPECT_EQ(ZocToviSideGpio::GetPinLevel(0x8B, 4), -1);

    // With ATX control off the LED states are left alone.
    ZocGlobals::atxPowerOn = true;
    ZocSettings::Instance().atxControl.enabled = false;
    ZocGlobals::toviState.Update([](ZoMsg::Body::ToviState& state) { state.pinLevels = 0xC0; });
    Atx::UpdateLedStates();
    EXPECT_TRUE(ZocGlobals::atxPowerOn.load());
    ZocSettings::Instance().atxControl = {};
    ZocGlobals::toviState.Set({});
}

TEST(SideGpioParams, PackedPerMode) {
    // Every field has a distinct value, so each mode's bytes show which fields it uses.
    ZocToviSideGpio::PinParamsEx p;
    p.pullUp = true;
    p.pullDown = true;
    p.outputHigh = true;
    p.pulseHigh = false;
    p.pulseWidth = 0x01020304;
    p.mode4Value = 0xA1A2A3A4;
    p.mode5Value = 0xB1B2B3B4;
    p.mode5Value2 = 0xC1C2;
    struct Case {
        GpioMode mode;
        Bytes bytes;
    };
    // Input packs pull-up and pull-down, and Output packs the high flag. Pulse packs the high flag
    // and then the width little-endian, Mode4 its 32-bit value, and Mode5 its 32-bit and 16-bit
    // values. Disabled writes zeros.
    for (const Case& c :
         {Case{GpioMode::Disabled, {0, 0, 0, 0, 0, 0}}, Case{GpioMode::Input, {1, 1, 0, 0, 0, 0}},
          Case{GpioMode::Output, {1, 0, 0, 0, 0, 0}}, Case{GpioMode::Pulse, {0, 4, 3, 2, 1, 0}},
          Case{GpioMode::Mode4, {0xA4, 0xA3, 0xA2, 0xA1, 0, 0}},
          Case{GpioMode::Mode5, {0xB4, 0xB3, 0xB2, 0xB1, 0xC2, 0xC1}}}) {
        // Pre-filled with 0xEE, so any byte a mode leaves unused must be written as 0 to match.
        uint8_t out[6];
        std::memset(out, 0xEE, sizeof out);
        ZocToviSideGpio::PackParams(c.mode, p, out);
        EXPECT_EQ(Bytes(out, out + 6), c.bytes) << int(c.mode);
    }
}

} // namespace
