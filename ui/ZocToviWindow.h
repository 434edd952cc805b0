#pragma once
#include "device/protocol/ZoConfig.h"
#include "device/sideports/ZocToviSideGpio.h"

#include <cstdint>
#include <functional>
#include <string>

// The "GPIO/Port" window: where the side UART is routed (virtual serial
// port or terminal), ATX control, and the four side pins one by one.
// Main thread only.
class ZocToviWindow {
public:
    // The "Connection & ATX Control" tab's values, copied from the settings
    // the first time the tab is shown and edited there until applied.
    struct Staged {
        bool initialized = false;
        ZoConfig::VPortMode vCommMode = ZoConfig::VPortMode::Disabled;
        ZoConfig::VPortMode vTermMode = ZoConfig::VPortMode::Disabled;
        bool atxEnabled = false;
        bool resetButton = false;
        bool hddLed = false;
    };
    // One column of the "GPIO" tab; lives while the program runs.
    struct PinUi {
        ZoConfig::GpioMode mode = ZoConfig::GpioMode::Disabled;
        ZocToviSideGpio::PinParamsEx params;
        // The pulse width field while it is edited.
        int typedWidth = 0;
        uint32_t widthBeforeEdit = 0;
    };

    struct Hooks {
        std::function<std::string()> virtualPortName; // the virtual serial port's device name
    };
    static inline Hooks hooks;

    // Queues the window as a modal dialog.
    static void Open();
    // Draws the window's contents; always true (closed by its close box).
    static bool ShowDialogContents(bool firstShow);

    // What the controls allow, for the staged values.
    static bool IsVCommSideUartAllowed(const Staged& s);
    static bool IsVTermSideUartAllowed(const Staged& s);
    static bool IsVCommUsbCdcAllowed(const Staged& s);
    static bool IsAtxAllowed(const Staged& s);
    // The GPIO tab: why the whole table is disabled (empty when it is not).
    static const char* GpioTableBlockedNote(bool atxEnabled, bool firmwareBefore116);
    // Columns of GPIO 0 and 1 are blocked while the side UART is in use.
    static bool IsGpioColumnBlocked(int gpio, const Staged& s);

    // "Apply Settings": the staged values into the settings, the virtual
    // serial port opened or closed, the configuration sent, the ATX pins set up.
    static void ApplyConnectionSettings(const Staged& s);
    // The GPIO tab's "Apply" for one column.
    static bool ApplyPin(int gpio, const PinUi& pin, bool blocked);
    // A typed pulse width: true when in 1..500. Otherwise the "Pulse Options"
    // dialog, at most once per 500 ms (`nowMs`).
    static bool AcceptPulseWidth(int width, uint64_t nowMs);
    // The pulse width field, once a frame: `typed` is its value when it was
    // edited this frame, `left` whether it was left after an edit. A width
    // in range is taken as it is typed (so "Apply" sends it, Enter or not);
    // leaving it out of range asks (AcceptPulseWidth) and puts back the
    // width from before the edit.
    static void EditPulseWidth(PinUi& pin, const int* typed, bool left, uint64_t nowMs);

    static Staged& GetStaged();
    static PinUi* GetPins();

private:
    static void DrawDescription();
    static void DrawConnection();
    static void DrawGpio();
    static inline bool sFirmwareBefore116 = false;
};
