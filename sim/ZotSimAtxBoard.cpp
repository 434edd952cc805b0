/*
 * Simulates the ATX front panel behind four side pins and drives the simulated target's power
 * state from pin pulses. OnPin either stores a pin's mode and parameters, or sends a pulse on the
 * power or reset pin to the Locked helpers. Those helpers must run with mMutex held; they update
 * the counters, the boot time and the target's screen. PinLevels and Status read that state under
 * the same mutex and derive the LED lines from the power flag and the time since the last boot.
 */
#include "sim/ZotSimAtxBoard.h"

#include "sim/ZotSimEventLog.h"
#include "sim/ZotSimTarget.h"

#include <cstring>
#include <sstream>

using ZoConfig::GpioMode;

namespace {
constexpr uint8_t kResetPin = 0, kHddLedPin = 1, kPowerPin = 2, kPowerLedPin = 3;
constexpr const char* kBootText = "ZotSim BIOS 1.0\n"
                                  "Booting from disk...\n"
                                  "ZotSim OS ready.\n"
                                  "login: ";
} // namespace

ZotSimAtxBoard::ZotSimAtxBoard(ZotSimTarget& target, ZotSimEventLog& log, bool powerOn)
    : mTarget(target), mLog(log), mPowerOn(powerOn) {}

void ZotSimAtxBoard::OnPin(uint8_t pin, GpioMode mode, const uint8_t params[6]) {
    // Pins above 3 are dropped without a log entry.
    if (pin > 3)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mode != GpioMode::Pulse) {
        mPins[pin].mode = mode;
        // Only non-pulse commands change the stored mode, so a pin set up as an input stays
        // readable across pulses.
        std::memcpy(mPins[pin].params, params, 6);
        mLog.Add("side pin %u: mode %u, params %02X %02X %02X %02X %02X %02X", pin, unsigned(mode), params[0],
                 params[1], params[2], params[3], params[4], params[5]);
        return;
    }
    // A pulse leaves the pin at its previous configuration.
    uint32_t width = 0;
    // Bytes 1 to 4 carry the width in milliseconds, copied in host byte order; byte 0 gives the
    // level the pulse goes to.
    std::memcpy(&width, params + 1, 4);
    const bool toHigh = params[0] != 0;
    if (pin != kPowerPin && pin != kResetPin) {
        mLog.Add("side pin %u: pulse %u ms (nothing wired)", pin, width);
        return;
    }
    // A pulse to low, or one shorter than kMinPressMs, is counted as ignored. For example, 10 ms
    // to high falls below the 16 ms minimum.
    if (!toHigh || width < kMinPressMs) {
        ++mIgnoredPresses;
        mLog.Add("%s switch: pulse to %s for %u ms does not register", pin == kPowerPin ? "power" : "reset",
                 toHigh ? "high" : "low", width);
        return;
    }
    if (pin == kPowerPin)
        PressPowerLocked(width);
    else
        PressResetLocked(width);
}

void ZotSimAtxBoard::PressPowerLocked(uint32_t ms) {
    ++mPowerPresses;
    mLog.Add("power switch pressed %u ms", ms);
    // Any registered press boots a powered-off target. On a running target, 5000 ms is logged as
    // forced off and 200 ms as a shutdown, and both power it off.
    if (!mPowerOn)
        BootLocked("power switch");
    else
        PowerOffLocked(ms >= kForceOffMs ? "forced off" : "shut down by the power button");
}

void ZotSimAtxBoard::PressResetLocked(uint32_t ms) {
    ++mResetPresses;
    mLog.Add("reset switch pressed %u ms", ms);
    // A reset with the power off is counted and logged but changes nothing.
    if (mPowerOn)
        BootLocked("reset");
}

void ZotSimAtxBoard::BootLocked(const char* why) {
    mPowerOn = true;
    ++mBoots;
    // The boot time starts the HDD LED's busy window.
    mBootTime = Clock::now();
    mTarget.ReplaceScreen(kBootText);
    mLog.Add("target boots (%s), boot %u", why, mBoots);
}

void ZotSimAtxBoard::PowerOffLocked(const char* why) {
    mPowerOn = false;
    // The console is cleared when the power goes off.
    mTarget.ReplaceScreen("");
    mLog.Add("target powered off (%s)", why);
}

bool ZotSimAtxBoard::DiskBusyLocked() const {
    // Busy only while powered and within kBootDiskMs of the last boot. A board created powered on
    // has had no boot, so it shows an idle disk.
    return mPowerOn && mBoots > 0 && Clock::now() - mBootTime < std::chrono::milliseconds(kBootDiskMs);
}

uint8_t ZotSimAtxBoard::PinLevels() const {
    std::lock_guard<std::mutex> lock(mMutex);
    uint8_t levels = 0;
    for (int p = 0; p < 4; ++p) {
        // Pins not set up as inputs report neither bit.
        if (mPins[p].mode != GpioMode::Input)
            continue;
        bool high = mPins[p].params[1] == 0; // pull-down alone reads low, otherwise the line idles high
        if (p == kPowerLedPin)
            high = !mPowerOn; // LEDs pull their line low when lit
        else if (p == kHddLedPin)
            high = !DiskBusyLocked();
        // Bit 2p+1 marks the pin as valid and bit 2p carries its level. For example, the power LED
        // pin as an input with the power on gives 0x80.
        levels |= uint8_t((1U << (2 * p + 1)) | (high ? 1U << (2 * p) : 0U));
    }
    return levels;
}

bool ZotSimAtxBoard::IsPowerOn() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPowerOn;
}

uint32_t ZotSimAtxBoard::BootCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBoots;
}

std::string ZotSimAtxBoard::Status() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Mode values 0 to 5 index this table; any larger value prints as unknown.
    static const char* kModes[] = {"disabled", "input", "output", "pulse", "mode4", "mode5"};
    std::ostringstream s;
    s << "power: " << (mPowerOn ? "on" : "off") << "\n";
    s << "boots: " << mBoots << "\n";
    s << "presses: power " << mPowerPresses << ", reset " << mResetPresses << ", ignored " << mIgnoredPresses
      << "\n";
    s << "power led: " << (mPowerOn ? "lit" : "dark") << ", hdd led: " << (DiskBusyLocked() ? "lit" : "dark")
      << "\n";
    for (int p = 0; p < 4; ++p) {
        const unsigned mode = unsigned(mPins[p].mode);
        s << "gpio " << p << ": " << (mode < 6 ? kModes[mode] : "unknown") << "\n";
    }
    return s.str();
}
