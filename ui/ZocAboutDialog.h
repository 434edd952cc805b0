#pragma once
// The "About..." dialog: the application's version, the connected Tovi's
// firmware and identity, the firmware update entry points and where the log
// is written. Main thread only.
class ZocAboutDialog {
public:
    // Queues the dialog (closed by its close box).
    static void ShowDialog();
    // Draws the contents; always true.
    static bool ShowDialogContents(bool firstFrame);
    // The name shown for a Tovi's sku: empty for 0, "?" above 2.
    static const char* SkuName(unsigned sku);
};
