#pragma once
#include "device/protocol/ZoConfig.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class ZotSimTarget;
class ZotSimEventLog;

// The target computer's ATX front panel wired to the Tovi's side pins:
// GPIO 0 the reset switch, GPIO 1 the HDD LED, GPIO 2 the power switch,
// GPIO 3 the power LED. Switches are pressed by a pulse to high; the LEDs
// are active low and read only on pins configured as inputs.
//
// A press shorter than kMinPressMs does not register. With the power off a
// press boots the target; with the power on a press shuts it down (the
// operating system's reaction to the power button), as does a press of
// kForceOffMs or more. Reset reboots a running target. The HDD LED is lit
// for kBootDiskMs after each boot. The target's console shows each step.
// Thread-safe (one mutex).
class ZotSimAtxBoard {
public:
    static constexpr uint32_t kMinPressMs = 16;
    static constexpr uint32_t kForceOffMs = 4000;
    static constexpr int kBootDiskMs = 1500;

    ZotSimAtxBoard(ZotSimTarget& target, ZotSimEventLog& log, bool powerOn);

    // A pin command (SideGpio, or one entry of SidePorts).
    void OnPin(uint8_t pin, ZoConfig::GpioMode mode, const uint8_t params[6]);
    // The ToviState pin byte: two bits per input pin (valid, level).
    uint8_t PinLevels() const;
    bool IsPowerOn() const;
    uint32_t BootCount() const;
    // Status lines for the control command `atx`.
    std::string Status() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Pin {
        ZoConfig::GpioMode mode = ZoConfig::GpioMode::Disabled;
        uint8_t params[6] = {};
    };

    void PressPowerLocked(uint32_t ms);
    void PressResetLocked(uint32_t ms);
    void BootLocked(const char* why);
    void PowerOffLocked(const char* why);
    bool DiskBusyLocked() const;

    ZotSimTarget& mTarget;
    ZotSimEventLog& mLog;
    mutable std::mutex mMutex;
    Pin mPins[4];
    bool mPowerOn;
    uint32_t mBoots = 0;
    uint32_t mPowerPresses = 0, mResetPresses = 0, mIgnoredPresses = 0;
    Clock::time_point mBootTime{};
};
