#pragma once
#include <string>
#include <vector>

// Simulated Tovis announced by tovi-sim in the runtime registry:
//   $XDG_RUNTIME_DIR/zorvanetovi/devices/ID.json  (or /tmp/zorvanetovi-UID/devices/)
// Entries are untrusted (docs/SECURITY.md): the folder must be private to this
// user; an entry must be a small regular file of this user; its process must
// be alive, this user's and the one that wrote it (name and start time); and
// everything it names must belong to this user with no group/other write. A
// scan is skipped while the folder is unchanged.
class ZomSimDeviceRegistry {
public:
    struct Entry {
        std::string id;
        std::string serial;     // pseudo-terminal path
        std::string cameraName; // empty without a camera
        std::string cameraShm;
        std::string audioName; // empty without audio
        std::string audioShm;
        std::string hidSocket; // empty without HID
        int hidVendorId = 0;
        int hidProductId = 0;
        std::string hidSerial;
        std::string control;
        long pid = 0;
        std::string exe;              // the process's name when it wrote the entry
        unsigned long long start = 0; // and its start time (clock ticks after boot)
    };

    // The registry folder (override with ZT_SIM_REGISTRY for tests).
    static std::string GetBaseDir();
    // Live, trusted entries, sorted by id.
    static std::vector<Entry> List();
    // Parses one entry's text; false when it is not a usable entry.
    static bool Parse(const std::string& text, Entry& entry);
    // The process and the objects the entry names are this user's (see above).
    static bool IsTrusted(const Entry& entry, std::string& why);
    // Entry files read by List() since the start (tests, benchmarks).
    static unsigned long long GetFilesRead();
};
