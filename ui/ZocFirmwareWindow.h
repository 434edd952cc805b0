#pragma once
#include <cstdint>
#include <string>

// The firmware update's windows: the question offering the firmware carried
// by the application, the progress window of a running update, and the
// update section of the about window (carried image and picked file).
// All of them are drawn by the main thread.
class ZocFirmwareWindow {
public:
    static constexpr const char* kPickerTitle = "Choose a Firmware File";
    static constexpr const char* kPickerKey = "PickUpFirmwareDialog";

    // Plugs the windows into ZocFirmware's hooks.
    static void InstallHooks();
    // Queues "Confirm Updating Firmware"; " Yes " starts the update.
    static void ShowConfirm(uint16_t currentMajor, uint16_t currentMinor, uint16_t availableMajor,
                            uint16_t availableMinor);
    // Queues the progress window; "Close" appears once the update ended.
    static void ShowProgress();
    // Queues a modal "Firmware" window holding DrawUpdateSection.
    static void Open();
    // The update part of the about window: the Tovi's version, the carried
    // image when it applies, a firmware file chosen in a file browser
    // ("Pick a File") and checked when picked; a picked file of the version
    // the Tovi already runs is dropped.
    static void DrawUpdateSection();
};
