#pragma once
#include <cstdint>
#include <string>

// The "About..." dialog: the project's links, the application's version, the
// connected Tovi's firmware, SKU and serial number, the firmware update
// section and where the log is kept. Main thread only.
class ZocAboutDialog {
public:
    // The project's own pages; one base address, the pages below it.
    static constexpr const char* kProjectHome = "https://zorvanetovi.org/";
    static constexpr const char* kDownloadsPage = "https://zorvanetovi.org/download/";
    static constexpr const char* kDocumentsPage = "https://zorvanetovi.org/docs/";
    static constexpr const char* kSupportContact = "developers@zorvanetovi.org";

    // Queues the modal dialog "About...".
    static void ShowDialog();
    // Its contents; always true (the close box ends it).
    static bool ShowDialogContents(bool firstFrame);

    // The name shown for a Tovi's SKU value: "" for 0, "?" above 2.
    static const char* SkuName(unsigned sku);
    // The identity lines: firmware, SKU and serial number of the connected
    // Tovi, or the placeholder when no information report has arrived.
    static std::string IdentityText();
};
