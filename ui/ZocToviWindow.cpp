/*
 * Draws the side connector's three-tab modal dialog: a drawn pin diagram, the routing of the
 * virtual serial port and UART terminal together with ATX control, and per-pin GPIO setup.
 * Connection choices sit in one static Staged copy, seeded from settings on the first draw and
 * written back only by "Apply Settings". GPIO columns sit in a static PinUi array and are sent one
 * pin at a time. The allow-checks keep the side-UART routes, ATX control and GPIO 0/1 from
 * colliding. The firmware flag is sampled when the dialog first shows and read by both editing
 * tabs.
 */
#include "ui/ZocToviWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocVersion.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"
#include "ui/ZocModalDialog.h"

#include <SDL.h>
#include <imgui.h>

#include <atomic>

using ZoConfig::GpioMode;
using ZoConfig::VPortMode;
using Atx = ZocToviSideGpio::AtxControl;

namespace {

// Pins 2 and 5 are ground, which is why only four pins get GPIO columns.
constexpr const char* kPinTable =
    " Pin-1: UART Tx; GPIO; ATX Reset Switch\n Pin-2: Ground\n Pin-3: UART Rx; GPIO; ATX "
    "HDD LED\n Pin-4: GPIO; ATX Power Switch\n Pin-5: Ground\n Pin-6: GPIO; ATX Power LED";
// Column gpio+1 is the pin named here: GPIO 0 is Pin-1 and GPIO 3 is Pin-6.
constexpr const char* kColumnNames[4] = {"Pin-1", "Pin-3", "Pin-4", "Pin-6"};

bool UsesSideUart(const ZocToviWindow::Staged& s) {
    return s.vCommMode == VPortMode::SideUart || s.vTermMode == VPortMode::SideUart;
}

// A radio button for one routing mode; disabled when not allowed.
void RadioMode(const char* label, VPortMode& value, VPortMode mode, bool allowed) {
    ImGui::BeginDisabled(!allowed);
    if (ImGui::RadioButton(label, value == mode))
        value = mode;
    ImGui::EndDisabled();
}

} // namespace

// One copy lasts for the program's lifetime, so unapplied choices survive closing the dialog;
// nothing here resets `initialized`, so the settings are read in only once.
ZocToviWindow::Staged& ZocToviWindow::GetStaged() {
    static Staged staged;
    return staged;
}

// Indexed by GPIO number; all columns start Disabled, and nothing here saves them.
ZocToviWindow::PinUi* ZocToviWindow::GetPins() {
    static PinUi pins[ZocToviSideGpio::kPinCount];
    return pins;
}

void ZocToviWindow::Open() {
    ZocUi::ModalDialog::Create("GPIO/Port", nullptr, 0, ImVec2(0, 0), &ShowDialogContents);
}

// Example: with vTermMode on SideUart, or with ATX on, the virtual port's Side UART radio is
// greyed.
bool ZocToviWindow::IsVCommSideUartAllowed(const Staged& s) {
    return !s.atxEnabled && s.vTermMode != VPortMode::SideUart;
}

bool ZocToviWindow::IsVTermSideUartAllowed(const Staged& s) {
    return !s.atxEnabled && s.vCommMode != VPortMode::SideUart;
}

// The terminal has no USB CDC radio here, so this only blocks when the settings already put the
// terminal on USB CDC.
bool ZocToviWindow::IsVCommUsbCdcAllowed(const Staged& s) {
    return s.vTermMode != VPortMode::UsbCdc;
}

// ATX shares Pin-1 and Pin-3 with the UART, so it needs both routes off the side UART.
bool ZocToviWindow::IsAtxAllowed(const Staged& s) {
    return !UsesSideUart(s);
}

// ATX is checked first, so its note wins when both hold; an empty string means the table is not
// blocked.
const char* ZocToviWindow::GpioTableBlockedNote(bool atxEnabled, bool firmwareBefore116) {
    if (atxEnabled)
        return "(the port are used by ATX control)";
    if (firmwareBefore116)
        return "(1.16+ firmware is required)";
    return "";
}

bool ZocToviWindow::IsGpioColumnBlocked(int gpio, const Staged& s) {
    return (gpio == 0 || gpio == 1) && UsesSideUart(s);
}

// Settings are written before PushPacket, so the packet carries the new modes; a failed send is
// only logged, and the new settings stay. The reset switch is kept only while ATX is on, and
// hddLed goes back as it was read, since no control here edits it.
void ZocToviWindow::ApplyConnectionSettings(const Staged& s) {
    ZocSettings& settings = ZocSettings::Instance();
    settings.toviConfig.features.vCommMode = s.vCommMode;
    settings.toviConfig.features.vTermMode = s.vTermMode;
    settings.atxControl.enabled = s.atxEnabled;
    settings.atxControl.resetButton = s.atxEnabled && s.resetButton;
    settings.atxControl.hddLed = s.hddLed;
    // The hook is optional; any mode but Disabled, USB CDC included, asks for the virtual port to
    // be on.
    if (ZocToviDevice::hooks.setVirtualCommPort)
        ZocToviDevice::hooks.setVirtualCommPort(s.vCommMode != VPortMode::Disabled);
    if (!ZocToviMsg::PushPacket(ZoMsg::Type::ToviConfig, settings.toviConfig))
        ZocLog::CommPort().Warn("Failed to send the Tovi configuration");
    Atx::SetupPins();
}

// A blocked column goes out as Disabled whatever mode it shows, with its params unchanged.
bool ZocToviWindow::ApplyPin(int gpio, const PinUi& pin, bool blocked) {
    return ZocToviSideGpio::SetupPin(gpio, blocked ? GpioMode::Disabled : pin.mode, pin.params);
}

// The last-dialog time is shared by all pins. Example: width 0 at 1000 ms shows the dialog; the
// same at 1200 ms only logs; at 1600 ms the dialog shows again.
bool ZocToviWindow::AcceptPulseWidth(int width, uint64_t nowMs) {
    static std::atomic<uint64_t> sLastDialogMs{0};
    if (width >= 1 && width <= 500)
        return true;
    const uint64_t last = sLastDialogMs.load();
    if (last != 0 && nowMs - last < 500) {
        ZocLog::Application().Info("Ignore repeated puls width range dialog in short period");
        return false;
    }
    // Zero means no dialog has been shown yet, so a time of 0 is stored as 1.
    sLastDialogMs = nowMs == 0 ? 1 : nowMs;
    ZocUi::ModalDialog::CreateTextBox("Pulse Options", "The pulse width must be in the range of [1~500]");
    return false;
}

// Example: the width is 100 before the edit and the user types 6, 60, 600. pulseWidth becomes 6,
// then 60, and stays 60 at 600; leaving then fails the check and restores 100, while leaving at 60
// keeps 60.
void ZocToviWindow::EditPulseWidth(PinUi& pin, const int* typed, bool left, uint64_t nowMs) {
    if (typed) {
        pin.typedWidth = *typed;
        if (*typed >= 1 && *typed <= 500)
            pin.params.pulseWidth = uint32_t(*typed);
    }
    if (left && !AcceptPulseWidth(pin.typedWidth, nowMs))
        pin.params.pulseWidth = pin.widthBeforeEdit;
}

bool ZocToviWindow::ShowDialogContents(bool firstShow) {
    if (firstShow)
        sFirmwareBefore116 = ZocVersion::IsFirmwareLessThan(1, 16);
    if (ImGui::BeginTabBar("TabsGpioPort")) {
        if (ImGui::BeginTabItem("Description")) {
            DrawDescription();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Connection & ATX Control")) {
            DrawConnection();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("GPIO")) {
            DrawGpio();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    return true;
}

void ZocToviWindow::DrawDescription() {
    ImGui::TextUnformatted("Side View:");
    // The connector seen from the side: six pins in a row, numbered below their labels.
    static const char* kLabels[6] = {"Tx/IO", "GND", "Rx/IO", "IO", "GND", "IO"};
    // Sizes follow the font: at size 13, cells are 46.8 wide and the frame is 293.8 by 54.6.
    const float unit = ImGui::GetFontSize();
    const float cell = unit * 3.6f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 line = ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddRect(origin, ImVec2(origin.x + cell * 6 + unit, origin.y + unit * 4.2f), line, 4.0f);
    for (int i = 0; i < 6; ++i) {
        const float x = origin.x + unit * 0.5f + cell * float(i);
        const ImVec2 pinMin(x + cell * 0.3f, origin.y + unit * 0.4f);
        draw->AddRectFilled(pinMin, ImVec2(pinMin.x + cell * 0.4f, pinMin.y + unit * 1.2f),
                            ImGui::GetColorU32(ImGuiCol_ButtonActive), 2.0f);
        const ImVec2 labelSize = ImGui::CalcTextSize(kLabels[i]);
        draw->AddText(ImVec2(x + (cell - labelSize.x) * 0.5f, origin.y + unit * 1.8f), line, kLabels[i]);
        char number[4];
        std::snprintf(number, sizeof number, "%d", i + 1);
        const ImVec2 numberSize = ImGui::CalcTextSize(number);
        draw->AddText(ImVec2(x + (cell - numberSize.x) * 0.5f, origin.y + unit * 2.9f), line, number);
    }
    // Draw-list shapes don't move the cursor, so this Dummy reserves the drawing's area, a little
    // taller than the frame, before the pin table.
    ImGui::Dummy(ImVec2(cell * 6 + unit, unit * 4.4f));
    ImGui::TextUnformatted(kPinTable);
}

void ZocToviWindow::DrawConnection() {
    Staged& s = GetStaged();
    // Runs on the first draw ever, not on each opening, so unapplied edits remain when the dialog
    // is reopened.
    if (!s.initialized) {
        const ZocSettings& settings = ZocSettings::Instance();
        s.initialized = true;
        s.vCommMode = settings.toviConfig.features.vCommMode;
        s.vTermMode = settings.toviConfig.features.vTermMode;
        s.atxEnabled = settings.atxControl.enabled;
        s.resetButton = settings.atxControl.resetButton;
        s.hddLed = settings.atxControl.hddLed;
    }
    // Without the device's USB CDC feature bit, the Target Device choice is not drawn at all.
    const bool hasUsbCdc = (ZocGlobals::toviInfo.Get().features & ZoMsg::Body::ToviInfo::kFeatureUsbCdc) != 0;

    ImGui::TextUnformatted("Virtual Serial Port Connection");
    RadioMode("Disabled  ##vcomm", s.vCommMode, VPortMode::Disabled, true);
    if (hasUsbCdc) {
        ImGui::SameLine();
        RadioMode("Target Device  ##vcomm", s.vCommMode, VPortMode::UsbCdc, IsVCommUsbCdcAllowed(s));
    }
    ImGui::SameLine();
    RadioMode("Side UART  ##vcomm", s.vCommMode, VPortMode::SideUart, IsVCommSideUartAllowed(s));
    const std::string portName = hooks.virtualPortName ? hooks.virtualPortName() : std::string();
    ImGui::Text(" - Port Name: %s", portName.c_str());
    ImGui::Separator();

    ImGui::TextUnformatted("UART Terminal Connection");
    RadioMode("Disabled  ##vterm", s.vTermMode, VPortMode::Disabled, true);
    ImGui::SameLine();
    RadioMode("Side UART  ##vterm", s.vTermMode, VPortMode::SideUart, IsVTermSideUartAllowed(s));
    ImGui::Separator();

    ImGui::TextUnformatted("ATX Control");
    ImGui::BeginDisabled(!IsAtxAllowed(s));
    ImGui::Checkbox("Enable ATX Power Switch & LED", &s.atxEnabled);
    ImGui::EndDisabled();
    // Runs every frame, so switching ATX off clears the reset switch, and turning ATX back on
    // starts with the reset switch off.
    if (!s.atxEnabled)
        s.resetButton = false;
    ImGui::BeginDisabled(!s.atxEnabled);
    ImGui::Checkbox("Enable Reset Switch", &s.resetButton);
    ImGui::EndDisabled();
    if (sFirmwareBefore116)
        ImGui::TextUnformatted("(1.16+ firmware is required to enable ATX power LED)");
    ImGui::TextUnformatted("(Please check online document for how to use this feature)");
    ImGui::Spacing();
    if (ImGui::Button("Apply Settings##Connection"))
        ApplyConnectionSettings(s);
}

void ZocToviWindow::DrawGpio() {
    const ZocSettings& settings = ZocSettings::Instance();
    // Built from the applied settings, not the staged ones, so GPIO 0/1 are blocked by what was
    // applied rather than by unapplied radio choices; only the two modes matter here.
    Staged applied;
    applied.vCommMode = settings.toviConfig.features.vCommMode;
    applied.vTermMode = settings.toviConfig.features.vTermMode;
    const char* note = GpioTableBlockedNote(settings.atxControl.enabled, sFirmwareBefore116);
    const bool tableBlocked = note[0] != '\0';
    static const char* kModes[] = {"Disabled", "Input", "Output", "Pulse"};
    PinUi* pins = GetPins();

    ImGui::BeginDisabled(tableBlocked);
    if (ImGui::BeginTable("TableSideGpio", 5, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("");
        for (const char* name : kColumnNames)
            ImGui::TableSetupColumn(name);
        ImGui::TableHeadersRow();
        auto row = [](const char* title) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(title);
        };
        // PushID(gpio) keeps each column's same-labelled widgets, such as "##mode" and Apply,
        // distinct.
        auto forEachPin = [&](const std::function<void(int, PinUi&)>& draw) {
            for (int gpio = 0; gpio < ZocToviSideGpio::kPinCount; ++gpio) {
                ImGui::TableSetColumnIndex(gpio + 1);
                ImGui::PushID(gpio);
                ImGui::BeginDisabled(IsGpioColumnBlocked(gpio, applied));
                draw(gpio, pins[gpio]);
                ImGui::EndDisabled();
                ImGui::PopID();
            }
        };
        row("Mode ");
        forEachPin([&](int, PinUi& pin) {
            int mode = int(pin.mode);
            // Indices past 3 show as Disabled. pin.mode changes only when the user picks, and the
            // index is cast straight to GpioMode, so kModes must follow GpioMode's order.
            if (mode > 3)
                mode = 0;
            ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
            if (ImGui::Combo("##mode", &mode, kModes, 4))
                pin.mode = GpioMode(mode);
        });
        row("Options ");
        forEachPin([&](int, PinUi& pin) {
            // Checkbox needs a bool*, so each field passes through `value` and is written back
            // only on a change.
            bool value;
            switch (pin.mode) {
            case GpioMode::Input:
                value = pin.params.pullUp;
                if (ImGui::Checkbox("Pull Up", &value))
                    pin.params.pullUp = value;
                value = pin.params.pullDown;
                if (ImGui::Checkbox("Pull Down", &value))
                    pin.params.pullDown = value;
                break;
            case GpioMode::Output:
                value = pin.params.outputHigh;
                if (ImGui::Checkbox("To High", &value))
                    pin.params.outputHigh = value;
                break;
            case GpioMode::Pulse: {
                value = pin.params.pulseHigh;
                if (ImGui::Checkbox("To High", &value))
                    pin.params.pulseHigh = value;
                int width = int(pin.params.pulseWidth);
                ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
                const bool edited = ImGui::InputInt("Width(ms)", &width, 0, 0);
                // Taken on the frame the field gains focus, before any keystroke, as the width to
                // restore.
                if (ImGui::IsItemActivated())
                    pin.widthBeforeEdit = pin.params.pulseWidth;
                EditPulseWidth(pin, edited ? &width : nullptr, ImGui::IsItemDeactivatedAfterEdit(),
                               SDL_GetTicks64());
                break;
            }
            default:
                break;
            }
        });
        row("Input Level ");
        forEachPin([&](int gpio, PinUi& pin) {
            if (pin.mode != GpioMode::Input)
                return;
            const int level = ZocToviSideGpio::GetPinLevel(gpio);
            // Any level other than 1 or 0 leaves the cell blank.
            ImGui::TextUnformatted(level == 1 ? "High" : level == 0 ? "Low" : "");
        });
        row("");
        forEachPin([&](int gpio, PinUi& pin) {
            // Sends this column alone; other columns stay local until their own Apply is pressed.
            if (ImGui::Button("Apply##GPIOTab"))
                ApplyPin(gpio, pin, IsGpioColumnBlocked(gpio, applied));
        });
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
    if (tableBlocked)
        ImGui::TextUnformatted(note);
    ImGui::TextUnformatted("(Note: The settings on this page will not be persisted)");
}
