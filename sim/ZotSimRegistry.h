#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The runtime registry of simulated Tovis and the folder of their sockets.
//
//   BASE = $XDG_RUNTIME_DIR/zorvanetovi  (or /tmp/zorvanetovi-UID when
//          XDG_RUNTIME_DIR is unset or unusable; both mode 0700, owned by us)
//   BASE/devices/ID.json  one entry per plugged-in simulated Tovi
//   BASE/sim/ID.ctl       its control socket (present while it runs, also unplugged)
//   BASE/sim/ID.hid       its HID endpoint (while plugged in)
//
// Entry fields (JSON object):
//   "format": 1                     entry format version
//   "id": "1A2B3C4D17"              the Tovi id (see ZotSimIdentity)
//   "uid": "0x..."                  the unique id of its ToviInfo report, hexadecimal text
//   "pid": 1234                     the simulator's process id; an entry whose process is gone is stale
//   "exe": "tovi-sim"               that process's name and start time (/proc/PID/stat fields 2 and
//   "start": 123456                 22): a reused pid names another process, and its entry is stale
//   "serial": "/dev/pts/5"          the serial (pseudo-terminal) device to open
//   "camera": {"name": "Tovi (ID)", "shm": "/zorvanetovi-...-camera", "format": "YUY2",
//              "width": 1920, "height": 1080, "fps": 60}   (absent with --no-video)
//   "audio":  {"name": "Tovi (ID)", "shm": "/zorvanetovi-...-audio", "format": "S16LE",
//              "rate": 48000, "channels": 2}               (absent with --no-audio)
//   "hid":    {"socket": "BASE/sim/ID.hid", "vendorId": 13407, "productId": 8496, "serial": "ID"}
//   "control": "BASE/sim/ID.ctl"
// Entries are written whole (temporary file, then rename), so a reader never
// sees half an entry. Readers must treat entries as untrusted input (see
// docs/SECURITY.md): ReadEntryAt and ReadProcessIdentity are the checked ways in.
class ZotSimRegistry {
public:
    static constexpr size_t kMaxEntrySize = 64 * 1024;

    struct ProcessIdentity {
        std::string name;   // the process's name (comm), at most 15 bytes
        uint64_t start = 0; // start time in clock ticks after boot
        uid_t uid = uid_t(-1);
    };

    // Picks BASE (from `override` when not empty) and creates the folders.
    bool Initialize(const std::string& override, std::string& error);

    const std::string& GetBaseDir() const { return mBase; }
    std::string EntryPath(const std::string& id) const { return mBase + "/devices/" + id + ".json"; }
    std::string SocketPath(const std::string& id, const char* suffix) const {
        return mBase + "/sim/" + id + suffix;
    }

    bool Write(const std::string& id, const std::string& json, std::string& error) const;
    void Remove(const std::string& id) const;
    bool Exists(const std::string& id) const;

    // The default BASE for this user.
    static std::string DefaultBaseDir();
    // Removes entries (and sockets) left by simulators that died without
    // cleaning up: their process is gone.
    void RemoveStaleEntries() const;
    // Ids with a control socket in BASE/sim/ (running simulators, possibly stale).
    std::vector<std::string> ListControlIds() const;

    // True when `path` is a folder (not a symlink) of this user that no one
    // else may enter: the registry's trust rests on that.
    static bool IsPrivateDir(const std::string& path, std::string& error);
    // Reads the entry `name` of the folder `dirFd` without following a
    // symlink or blocking on a FIFO: only a regular file of this user that no
    // one else may write, of at most kMaxEntrySize bytes. False otherwise.
    static bool ReadEntryAt(int dirFd, const char* name, std::string& text);
    // The identity of a live process from /proc; false when it is gone.
    static bool ReadProcessIdentity(long pid, ProcessIdentity& identity);

private:
    static bool MakePrivateDir(const std::string& path, std::string& error);

    std::string mBase;
};
