#include "platform/linux/ZomSimDeviceRegistry.h"

#include "app/ZocLog.h"
#include "sim/ZotSimRegistry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
// Pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the seven after it).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

std::string Text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

long Number(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return (it != object.end() && it->is_number_integer()) ? it->get<long>() : 0;
}

// `path` itself (not what a symlink points to) is of `type`, this user's, and
// no one else may write it.
bool OwnedObject(const std::string& path, mode_t type, std::string& why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        why = path + " is missing";
        return false;
    }
    if ((st.st_mode & S_IFMT) != type || st.st_uid != getuid() || (st.st_mode & 0022) != 0) {
        why = path + " is not a private object of this user";
        return false;
    }
    if (type == S_IFCHR &&
        (major(st.st_rdev) < kPtySlaveMajorFirst || major(st.st_rdev) > kPtySlaveMajorLast)) {
        why = path + " is not a pseudo-terminal";
        return false;
    }
    return true;
}

bool OwnedShm(const std::string& name, std::string& why) {
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos || name.size() > 250) {
        why = "invalid shared-memory name";
        return false;
    }
    return OwnedObject("/dev/shm" + name, S_IFREG, why);
}

// The folder's state when it was last scanned, and what the scan found
// before the per-call checks.
struct Cache {
    std::mutex mutex;
    std::string folder;
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    std::vector<ZomSimDeviceRegistry::Entry> parsed;
    std::string lastRefusal; // logged once until it changes
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

std::atomic<unsigned long long> gFilesRead{0};

bool SameState(const Cache& cache, const struct stat& st) {
    return cache.device == st.st_dev && cache.inode == st.st_ino && cache.size == st.st_size &&
           cache.modified.tv_sec == st.st_mtim.tv_sec && cache.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// True when the folder's modification time is far enough in the past that a
// change within the same clock tick cannot have gone unseen.
bool SettledBefore(const struct stat& st, const timespec& scanStart) {
    return st.st_mtim.tv_sec + 1 < scanStart.tv_sec;
}

void Refuse(Cache& cache, const std::string& why) {
    if (cache.lastRefusal == why)
        return;
    cache.lastRefusal = why;
    ZocLog::CommPort().Error("Ignoring the registry of simulated Tovis: %s", why.c_str());
}

bool ProcessMatches(const ZomSimDeviceRegistry::Entry& entry, std::string& why) {
    // Alive and ours: kill() failing with EPERM means another user's process.
    if (entry.pid <= 0 || entry.pid > INT32_MAX || kill(pid_t(entry.pid), 0) != 0) {
        why = "process " + std::to_string(entry.pid) + " is gone or not ours";
        return false;
    }
    // A reused pid names another process: its name or start time differs.
    ZotSimRegistry::ProcessIdentity identity;
    if (!ZotSimRegistry::ReadProcessIdentity(entry.pid, identity) || identity.uid != getuid() ||
        entry.exe.empty() || identity.name != entry.exe || identity.start != entry.start) {
        why = "process " + std::to_string(entry.pid) + " is not the one that wrote the entry";
        return false;
    }
    return true;
}

bool ObjectsOwned(const ZomSimDeviceRegistry::Entry& entry, std::string& why) {
    if (!OwnedObject(entry.serial, S_IFCHR, why))
        return false;
    if (!entry.hidSocket.empty() && !OwnedObject(entry.hidSocket, S_IFSOCK, why))
        return false;
    if (!entry.control.empty() && !OwnedObject(entry.control, S_IFSOCK, why))
        return false;
    if (!entry.cameraShm.empty() && !OwnedShm(entry.cameraShm, why))
        return false;
    if (!entry.audioShm.empty() && !OwnedShm(entry.audioShm, why))
        return false;
    return true;
}

std::vector<ZomSimDeviceRegistry::Entry> Scan(int dirFd) {
    std::vector<ZomSimDeviceRegistry::Entry> entries;
    int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        return entries;
    }
    while (dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        // Skip what cannot be an entry before opening it.
        if (item->d_type != DT_REG && item->d_type != DT_UNKNOWN)
            continue;
        std::string text;
        ++gFilesRead;
        if (!ZotSimRegistry::ReadEntryAt(dirFd, name.c_str(), text))
            continue;
        ZomSimDeviceRegistry::Entry entry;
        if (!ZomSimDeviceRegistry::Parse(text, entry))
            continue;
        // A process that is gone or another one never becomes the writer
        // again: such entries stay out until the folder changes.
        std::string why;
        if (ProcessMatches(entry, why))
            entries.push_back(std::move(entry));
        else
            ZocLog::CommPort().Debug("Skipping simulated Tovi %s: %s", entry.id.c_str(), why.c_str());
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const ZomSimDeviceRegistry::Entry& a, const ZomSimDeviceRegistry::Entry& b) {
                  return a.id < b.id;
              });
    return entries;
}
} // namespace

std::string ZomSimDeviceRegistry::GetBaseDir() {
    if (const char* override = std::getenv("ZT_SIM_REGISTRY"); override && *override)
        return override;
    return ZotSimRegistry::DefaultBaseDir();
}

bool ZomSimDeviceRegistry::Parse(const std::string& text, Entry& entry) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    entry = {};
    entry.id = Text(json, "id");
    entry.serial = Text(json, "serial");
    entry.control = Text(json, "control");
    entry.pid = Number(json, "pid");
    entry.exe = Text(json, "exe");
    if (auto start = json.find("start"); start != json.end() && start->is_number_unsigned())
        entry.start = start->get<unsigned long long>();
    if (entry.id.empty() || entry.serial.empty())
        return false;
    if (auto camera = json.find("camera"); camera != json.end() && camera->is_object()) {
        entry.cameraName = Text(*camera, "name");
        entry.cameraShm = Text(*camera, "shm");
    }
    if (auto audio = json.find("audio"); audio != json.end() && audio->is_object()) {
        entry.audioName = Text(*audio, "name");
        entry.audioShm = Text(*audio, "shm");
    }
    if (auto hid = json.find("hid"); hid != json.end() && hid->is_object()) {
        entry.hidSocket = Text(*hid, "socket");
        entry.hidVendorId = int(Number(*hid, "vendorId"));
        entry.hidProductId = int(Number(*hid, "productId"));
        entry.hidSerial = Text(*hid, "serial");
    }
    return true;
}

bool ZomSimDeviceRegistry::IsTrusted(const Entry& entry, std::string& why) {
    return ProcessMatches(entry, why) && ObjectsOwned(entry, why);
}

std::vector<ZomSimDeviceRegistry::Entry> ZomSimDeviceRegistry::List() {
    std::vector<Entry> entries;
    const std::string base = GetBaseDir();
    const std::string folder = base + "/devices";
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.folder != folder) {
        cache.folder = folder;
        cache.valid = false;
        cache.lastRefusal.clear();
    }
    // No simulated Tovi ever ran (the runtime folder may exist for other
    // things, the control socket among them).
    struct stat baseStat {};
    if ((lstat(base.c_str(), &baseStat) != 0 && errno == ENOENT) ||
        (lstat(folder.c_str(), &baseStat) != 0 && errno == ENOENT)) {
        cache.valid = false;
        return entries;
    }
    std::string error;
    if (!ZotSimRegistry::IsPrivateDir(base, error) || !ZotSimRegistry::IsPrivateDir(folder, error)) {
        cache.valid = false;
        Refuse(cache, error);
        return entries;
    }
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return entries;
    struct stat st {};
    // Checked again through the descriptor: the folder may have been swapped.
    if (fstat(dirFd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        close(dirFd);
        cache.valid = false;
        Refuse(cache, folder + " is not a private folder of this user");
        return entries;
    }
    cache.lastRefusal.clear();
    if (!cache.valid || !SameState(cache, st)) {
        timespec scanStart{};
        clock_gettime(CLOCK_REALTIME, &scanStart);
        cache.parsed = Scan(dirFd);
        // A change in the same clock tick as this scan would leave the
        // folder's time as it is now: keep rescanning until it has settled.
        cache.valid = SettledBefore(st, scanStart);
        cache.device = st.st_dev;
        cache.inode = st.st_ino;
        cache.size = st.st_size;
        cache.modified = st.st_mtim;
    }
    close(dirFd);
    // The few entries left are checked on every call: their process may
    // have ended, and what they name may have changed.
    for (const Entry& entry : cache.parsed) {
        std::string why;
        if (IsTrusted(entry, why))
            entries.push_back(entry);
    }
    return entries;
}

unsigned long long ZomSimDeviceRegistry::GetFilesRead() {
    return gFilesRead.load();
}
