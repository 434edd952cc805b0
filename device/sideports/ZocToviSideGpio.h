#pragma once
#include "device/protocol/ZoConfig.h"
#include "device/protocol/ZoMsg.h"

#include <cstdint>
#include <string>

// The Tovi's six-pin side connector: four GPIO lines (index 0..3 on
// connector pins 1, 3, 4 and 6) that can also carry the side UART or be wired
// to the target's ATX front-panel header. Pin commands are fire-and-forget:
// a refused push is only logged.
class ZocToviSideGpio {
public:
    static constexpr int kPinCount = 4;
    static constexpr int kPowerSwitchGpio = 2;
    static constexpr int kPowerLedGpio = 3;
    static constexpr int kResetSwitchGpio = 0;
    static constexpr int kHddLedGpio = 1;

    // One pin's parameters as the user interface keeps them.
    struct PinParamsEx {
        bool pullUp = false;
        bool pullDown = false;
        bool outputHigh = false;
        bool pulseHigh = true;
        uint32_t pulseWidth = 100; // ms
        uint32_t mode4Value = 0;   // passed through
        uint32_t mode5Value = 0;   // passed through
        uint16_t mode5Value2 = 0;
    };

    // The six parameter bytes of a pin command for `mode`; unused bytes 0.
    static void PackParams(ZoConfig::GpioMode mode, const PinParamsEx& params, uint8_t out[6]);

    // Level of `gpio` in a ToviState pin byte: 1 high, 0 low, -1 not valid
    // (the pin is not an input, or no report yet).
    static int GetPinLevel(uint8_t pinLevels, int gpio);
    // The same from the last ToviState report.
    static int GetPinLevel(int gpio);
    // Four characters, GPIO 3 first: 'H', 'L' or '-'.
    static std::string GetLevelsString();

    // Sends one SideGpio command. False when the push was refused.
    static bool SetupPin(int gpio, ZoConfig::GpioMode mode, const PinParamsEx& params);

    // ATX front-panel control on the side pins.
    class AtxControl {
    public:
        static constexpr uint32_t kMinButtonMs = 10;
        static constexpr uint32_t kMaxButtonMs = 500;

        // The configured button press, clamped to 10..500 ms.
        static uint32_t GetButtonDurationMs();
        // Configures the ATX pins when ATX control is enabled: power switch
        // output low, power LED input with pull-up, then the reset switch
        // and HDD LED when those are enabled. Nothing is sent otherwise.
        static void SetupPins();
        // `ms` 0: the configured duration; otherwise that long (a script's
        // long press), clamped to kMinButtonMs..kMaxLongPressMs.
        static bool PushPowerButton(uint32_t ms = 0);
        static bool PushResetButton();
        // A pulse to high of the button duration (or `ms`) on `gpio` (SideGpio).
        static bool PushButton(int gpio, uint32_t ms = 0);
        // The same with the all-pins SidePorts record of firmware before 1.16.
        static bool PushButtonPre116(int gpio, uint32_t ms = 0);
        static constexpr uint32_t kMaxLongPressMs = 10000;
        // The pulse width of a press: the configured one for 0, else `ms` clamped.
        static uint32_t PressMs(uint32_t ms);
        // Power and HDD LED states from the last ToviState (both active low),
        // when ATX control is enabled.
        static void UpdateLedStates();
        // Plugs SetupPins into the session's connect step and UpdateLedStates
        // into the channel's state report handler.
        static void InstallHooks();
    };
};
