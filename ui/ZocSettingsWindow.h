#pragma once
#include "app/ZocSettings.h"
#include "device/transport/ZocToviDeviceInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The modal "Settings" dialog. Its tabs edit the settings record directly:
// a change takes effect at once in memory, the file is written at exit. It
// holds the hotkey editor and, when the video resolution was changed while
// connected, asks for a reconnect on closing. Main thread only.
class ZocSettingsWindow {
public:
    struct FrameSize {
        int width;
        int height;
        const char* label;
    };
    static const std::array<FrameSize, 6> FrameSizeListNo5x4;
    static const std::array<FrameSize, 7> FrameSizeListWith5x4;
    static constexpr int kRefreshRates[5] = {10, 20, 30, 50, 60};

    // Steps that reach the Tovi or other windows; tests replace them.
    struct Io {
        std::function<bool()> isConnected;
        std::function<void(const ZoMsg::Body::ToviConfig&)> sendToviConfig;
        std::function<void(bool legacy)> sendKeyboardLegacyMode;
        std::function<void(float scale)>
            fontScaleChanged;                        // the terminal window (installed by the application)
        std::function<bool(int scancode)> isKeyDown; // the keyboard state now
    };
    static Io& GetIo();

    // Queues the dialog.
    static void ShowDialog();
    // The dialog's contents: the tab bar; always true.
    static bool ShowDialogContents(bool firstFrame);
    // Runs once after the dialog closed.
    static void OnDialogClosing();
    static bool ShowReconnectDialogContents(bool firstFrame);

    class General {
    public:
        static void ShowTab();
        // The font-scale combo's index (0 ... 4) for a stored value; values
        // outside 8 ... 16 are clamped.
        static int FontScaleIndex(int fontScale10);
        // Stores index `i` (clamped to 0 ... 4) and applies it.
        static void SetFontScaleIndex(int index);
    };

    // The target's keyboard layout: the layout in force, a searchable list
    // of the installed layouts by the names the desktop shows.
    class Keyboard {
    public:
        static void ShowTab();
    };

    class Device {
    public:
        static void ShowTab();
        static void ShowToviSelectionBox(const ZocToviDeviceInfo::ToviInfoList& list);
        // The user chose `tovi` in the combo.
        static void SelectTovi(const ZocToviDeviceInfo::ToviInfo& tovi);
        // Some listed Tovi can follow the target's resolution (A/V firmware
        // 1.7 or newer, read from its id).
        static bool CanSyncTargetResolution(const ZocToviDeviceInfo::ToviInfoList& list);
        // The label of the stored resolution in the current list; "" for none.
        static const char* FrameSizeLabel();
        // Whether the "Friendly Name" field is shown.
        static bool ShowsFriendlyName(size_t listed);
        static void SetFrameSize(int width, int height);
        static const std::string& GetSelected();
        static void Reset(); // forgets the shown Tovi (tests)
    };

    class Macros {
    public:
        static void ShowTab();
    };

    class Hotkeys {
    public:
        static void ShowTab();
        static bool ShowEditHotkeyDialogContent(bool firstFrame);
        // Records the keys held now into `hotkey`; the number held (the four
        // modifiers and at most one of A-Z, 0-9).
        static int UpdateFromKeyboard(ZocSettings::Hotkey& hotkey);
        // Another hotkey (other id) has the same key and modifiers.
        static bool IsHotkeyAlreadyUsed(const ZocSettings::Hotkey& hotkey);
        // Fewer than 2 or more than 3 keys.
        static bool IsInvalid(const ZocSettings::Hotkey& hotkey);
        // Starts editing `id` (the editor dialog is queued).
        static void Edit(int id);
        // The editor's buttons (tests drive them directly).
        static void Deactivate();
        static void Accept();
        static ZocSettings::Hotkey& WorkingCopy();
        static int EditedId();
        static void ResetRecording(); // forgets held keys (a new edit)
    };

    class Folders {
    public:
        static void ShowTab();
        // A button and the current path; the button opens a folder picker.
        static void ShowFolderPickerControl(const char* label, std::string& folder, const char* title,
                                            int picker);
    };

    class Toolbar {
    public:
        static void ShowTab();
    };

    // Whether closing now would show the reconnect notice (tests).
    static bool IsFrameSizeChanged();
};
