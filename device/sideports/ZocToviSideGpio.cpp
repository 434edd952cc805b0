/*
 * Builds the Tovi's side-pin commands and reads pin levels back from the last ToviState report.
 * PackParams turns one mode's parameters into six parameter bytes. SetupPin wraps those bytes into
 * one SideGpio packet and pushes it into the channel's send ring. For firmware before 1.16,
 * PushButtonPre116 fills in one pin of an all-pins SidePorts record instead. Pin levels come from
 * the two-bit-per-pin byte kept in ZocGlobals::toviState. InstallHooks wires SetupPins and
 * UpdateLedStates into the device and channel hooks, replacing whatever those hooks held before.
 */
#include "device/sideports/ZocToviSideGpio.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocVersion.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"

#include <algorithm>
#include <cstring>

using ZoConfig::GpioMode;

void ZocToviSideGpio::PackParams(GpioMode mode, const PinParamsEx& params, uint8_t out[6]) {
    // Zeroing first means every byte a mode does not write goes out as 0, and Disabled sends six
    // zeros.
    std::memset(out, 0, 6);
    switch (mode) {
    case GpioMode::Input:
        out[0] = params.pullUp ? 1 : 0;
        out[1] = params.pullDown ? 1 : 0;
        break;
    case GpioMode::Output:
        out[0] = params.outputHigh ? 1 : 0;
        break;
    // Byte 0 is the polarity and bytes 1..4 are the width in host byte order; for example, high
    // for 100 ms on a little-endian host gives 01 64 00 00 00 00.
    case GpioMode::Pulse:
        out[0] = params.pulseHigh ? 1 : 0;
        std::memcpy(out + 1, &params.pulseWidth, 4);
        break;
    case GpioMode::Mode4:
        std::memcpy(out, &params.mode4Value, 4);
        break;
    // These two values fill all six bytes: four from mode5Value, then two from mode5Value2.
    case GpioMode::Mode5:
        std::memcpy(out, &params.mode5Value, 4);
        std::memcpy(out + 4, &params.mode5Value2, 2);
        break;
    case GpioMode::Disabled:
        break;
    }
}

int ZocToviSideGpio::GetPinLevel(uint8_t pinLevels, int gpio) {
    // Each pin owns two bits: bit 2g+1 marks the level as valid and bit 2g holds it. For gpio 3,
    // 0xC0 gives 1, 0x80 gives 0 and 0x40 gives -1. The range test runs first, so no negative or
    // oversized shift happens.
    if (gpio < 0 || gpio >= kPinCount || ((pinLevels >> (2 * gpio + 1)) & 1) == 0)
        return -1;
    return (pinLevels >> (2 * gpio)) & 1;
}

int ZocToviSideGpio::GetPinLevel(int gpio) {
    return GetPinLevel(ZocGlobals::toviState.Get().pinLevels, gpio);
}

std::string ZocToviSideGpio::GetLevelsString() {
    char text[5];
    ZocToviMsg::GetPinLevelsString(ZocGlobals::toviState.Get().pinLevels, text);
    return text;
}

bool ZocToviSideGpio::SetupPin(int gpio, GpioMode mode, const PinParamsEx& params) {
    ZoMsg::Body::ToviSideGpio command;
    command.pin = uint8_t(gpio);
    command.mode = mode;
    PackParams(mode, params, command.params);
    // True only means the send ring took the command; nothing here waits for the Tovi to apply it.
    const bool ok = ZocToviMsg::PushPacket(ZoMsg::Type::SideGpio, command);
    if (!ok)
        ZocLog::CommPort().Warn("Failed to send side GPIO %d mode %d", gpio, int(mode));
    return ok;
}

uint32_t ZocToviSideGpio::AtxControl::GetButtonDurationMs() {
    // The stored setting is clamped on each read, so 0 becomes 10 and 2000 becomes 500.
    return std::clamp(ZocSettings::Instance().atxControl.buttonDurationMs, kMinButtonMs, kMaxButtonMs);
}

void ZocToviSideGpio::AtxControl::SetupPins() {
    const ZocSettings::AtxControl& atx = ZocSettings::Instance().atxControl;
    if (!atx.enabled)
        return;
    // A default PinParamsEx has outputHigh false, so this drives the switch outputs low.
    PinParamsEx low;
    PinParamsEx pullUp;
    pullUp.pullUp = true;
    // Each pin is a separate packet; a refused one is only logged and the remaining pins are still
    // sent.
    SetupPin(kPowerSwitchGpio, GpioMode::Output, low);
    SetupPin(kPowerLedGpio, GpioMode::Input, pullUp);
    if (atx.resetButton)
        SetupPin(kResetSwitchGpio, GpioMode::Output, low);
    if (atx.hddLed)
        SetupPin(kHddLedGpio, GpioMode::Input, pullUp);
}

bool ZocToviSideGpio::AtxControl::PushPowerButton(uint32_t ms) {
    // The firmware check runs on every press, so a reconnect to other firmware picks the other
    // record type.
    return ZocVersion::IsFirmwareLessThan(1, 16) ? PushButtonPre116(kPowerSwitchGpio, ms)
                                                 : PushButton(kPowerSwitchGpio, ms);
}

uint32_t ZocToviSideGpio::AtxControl::PressMs(uint32_t ms) {
    // Zero takes the configured 10..500 ms. Anything else may exceed 500 up to 10000 ms, so 5
    // gives 10, 3000 stays 3000 and 20000 gives 10000.
    return ms == 0 ? GetButtonDurationMs() : std::clamp(ms, kMinButtonMs, kMaxLongPressMs);
}

bool ZocToviSideGpio::AtxControl::PushResetButton() {
    return ZocVersion::IsFirmwareLessThan(1, 16) ? PushButtonPre116(kResetSwitchGpio)
                                                 : PushButton(kResetSwitchGpio);
}

bool ZocToviSideGpio::AtxControl::PushButton(int gpio, uint32_t ms) {
    PinParamsEx pulse;
    pulse.pulseHigh = true;
    pulse.pulseWidth = PressMs(ms);
    ZocLog::Application().Info("Push side GPIO %d for %u ms", gpio, pulse.pulseWidth);
    return SetupPin(gpio, GpioMode::Pulse, pulse);
}

bool ZocToviSideGpio::AtxControl::PushButtonPre116(int gpio, uint32_t ms) {
    // This guards the pins array index below.
    if (gpio < 0 || gpio >= kPinCount)
        return false;
    ZoMsg::Body::ToviSidePorts ports{}; // packed, every field starts at zero: all 28 bytes are zero
    PinParamsEx pulse;
    pulse.pulseHigh = true;
    pulse.pulseWidth = PressMs(ms);
    // Only the chosen pin's entry is filled; every other entry keeps its zero bytes.
    ports.pins[gpio].mode = GpioMode::Pulse;
    PackParams(GpioMode::Pulse, pulse, ports.pins[gpio].params);
    ZocLog::Application().Info("Push side port %d for %u ms (SidePorts)", gpio, pulse.pulseWidth);
    const bool ok = ZocToviMsg::PushPacket(ZoMsg::Type::SidePorts, ports);
    if (!ok)
        ZocLog::CommPort().Warn("Failed to send side ports");
    return ok;
}

void ZocToviSideGpio::AtxControl::UpdateLedStates() {
    if (!ZocSettings::Instance().atxControl.enabled)
        return;
    const uint8_t levels = ZocGlobals::toviState.Get().pinLevels;
    // Both LEDs are active low, so only a valid 0 counts as on; both 1 and -1 leave the flag
    // false.
    ZocGlobals::atxPowerOn = GetPinLevel(levels, kPowerLedGpio) == 0;
    ZocGlobals::atxHddLedOn = GetPinLevel(levels, kHddLedGpio) == 0;
}

void ZocToviSideGpio::AtxControl::InstallHooks() {
    ZocToviDevice::hooks.setupAtxPins = [] { SetupPins(); };
    ZocToviMsg::hooks.toviStateChanged = [] { UpdateLedStates(); };
}
