/*
 * Keeps the folder of simulator entries and sockets. Initialize picks BASE and creates it and its
 * devices and sim folders as private to this user. Write publishes an entry through a temporary
 * file and a rename, while Remove, Exists and ListControlIds work on the paths that EntryPath and
 * SocketPath build. RemoveStaleEntries reads each entry through ReadEntryAt, which checks type,
 * owner, mode and size before reading, and drops those whose process no longer exists.
 * ReadProcessIdentity gives a process's name, start time and owner from /proc.
 */
#include "sim/ZotSimRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// XDG_RUNTIME_DIR is used only when it is an absolute path to a folder this user owns and may
// write. Otherwise a folder in /tmp is used, whose name carries the uid so users do not share one.
std::string ZotSimRegistry::DefaultBaseDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && access(runtime, W_OK) == 0)
        return std::string(runtime) + "/zorvanetovi";
    return "/tmp/zorvanetovi-" + std::to_string(getuid());
}

bool ZotSimRegistry::MakePrivateDir(const std::string& path, std::string& error) {
    // EEXIST is accepted. Mode 0700 may be narrowed by the umask but never widened, and either way
    // ownership and mode are checked next.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    // In /tmp someone else may have made it first: it must be ours and a real folder.
    return IsPrivateDir(path, error);
}

bool ZotSimRegistry::IsPrivateDir(const std::string& path, std::string& error) {
    struct stat st {};
    // lstat, not stat, so a symlink to a private folder is not S_ISDIR and is refused.
    if (lstat(path.c_str(), &st) != 0) {
        error = "cannot examine " + path + ": " + strerror(errno);
        return false;
    }
    // Any group or other permission bit (mask 0077) fails, not only write.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        error = path + " is not a private folder of this user";
        return false;
    }
    return true;
}

bool ZotSimRegistry::ReadEntryAt(int dirFd, const char* name, std::string& text) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOFOLLOW: a
    // symlink fails with ELOOP. Only then is the object looked at.
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    // Group or other write permission (0022) fails. A negative size is refused before the size_t
    // comparison with kMaxEntrySize.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
              (st.st_mode & 0022) == 0 && st.st_size >= 0 && size_t(st.st_size) <= kMaxEntrySize;
    if (ok) {
        // The file may grow after fstat: read at most one byte more than allowed.
        text.assign(size_t(st.st_size) + 1, '\0');
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 is end of file, and any other error ends the read with what was got so far.
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // This fails only when the file grew past kMaxEntrySize after fstat. `text` still holds
        // the bytes read even when false is returned.
        ok = got <= kMaxEntrySize;
        text.resize(got);
    }
    close(fd);
    return ok;
}

bool ZotSimRegistry::ReadProcessIdentity(long pid, ProcessIdentity& identity) {
    // Zero, negatives and values above INT32_MAX name no process folder.
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat st {};
    // The owner of /proc/PID comes from this stat and becomes identity.uid.
    if (stat(folder.c_str(), &st) != 0)
        return false;
    int fd = open((folder + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = '\0';
    // "PID (NAME) STATE PPID ...": NAME may hold blanks and parentheses.
    char* open = std::strchr(buffer, '(');
    // The last ')' ends the name, so a name such as "a) (b" still parses. identity.name is set
    // even if a later step fails.
    char* close = std::strrchr(buffer, ')');
    if (open == nullptr || close == nullptr || close < open)
        return false;
    identity.name.assign(open + 1, close);
    // Field 22 (start time) is the 20th after the name.
    char* cursor = close + 1;
    // field counts from 0 at the state letter (field 3 of the file), so index 19 is field 22.
    for (int field = 0; field < 20; ++field) {
        while (*cursor == ' ')
            ++cursor;
        if (*cursor == '\0')
            return false;
        if (field == 19) {
            char* end = nullptr;
            identity.start = std::strtoull(cursor, &end, 10);
            if (end == cursor)
                return false;
            break;
        }
        while (*cursor != ' ' && *cursor != '\0')
            ++cursor;
    }
    identity.uid = st.st_uid;
    return true;
}

bool ZotSimRegistry::Initialize(const std::string& override, std::string& error) {
    mBase = override.empty() ? DefaultBaseDir() : override;
    // Trailing slashes are dropped so built paths have single separators, with "/tmp/x//" becoming
    // "/tmp/x". A lone "/" is kept.
    while (mBase.size() > 1 && mBase.back() == '/')
        mBase.pop_back();
    // BASE must exist before its two subfolders. The first failure stops the chain and leaves its
    // message in `error`.
    return MakePrivateDir(mBase, error) && MakePrivateDir(mBase + "/devices", error) &&
           MakePrivateDir(mBase + "/sim", error);
}

bool ZotSimRegistry::Write(const std::string& id, const std::string& json, std::string& error) const {
    const std::string path = EntryPath(id);
    // The temporary file lies in the same folder so rename replaces the entry in one step.
    // O_NOFOLLOW refuses a symlink left at that name.
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + strerror(errno);
        return false;
    }
    const std::string text = json + "\n";
    // A short write counts as failure, and close is checked too because a write error may surface
    // only there.
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void ZotSimRegistry::Remove(const std::string& id) const {
    unlink(EntryPath(id).c_str());
}

bool ZotSimRegistry::Exists(const std::string& id) const {
    return access(EntryPath(id).c_str(), F_OK) == 0;
}

std::vector<std::string> ZotSimRegistry::ListControlIds() const {
    std::vector<std::string> ids;
    DIR* dir = opendir((mBase + "/sim").c_str());
    if (dir == nullptr)
        return ids;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // A file named just ".ctl" is skipped, since the id must be at least one character.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ctl") == 0)
            ids.push_back(name.substr(0, name.size() - 4));
    }
    closedir(dir);
    // Sorted because readdir returns names in no set order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ZotSimRegistry::RemoveStaleEntries() const {
    DIR* dir = opendir((mBase + "/devices").c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        std::string text;
        if (!ReadEntryAt(dirfd(dir), name.c_str(), text))
            continue; // not an entry we wrote (a FIFO must not stall us)
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("pid") || !j["pid"].is_number_integer())
            continue; // not ours to judge
        const long long pid = j["pid"].get<long long>();
        // An entry is stale only when kill reports ESRCH. EPERM means the process lives under
        // another user, and its entry is kept, as is one whose pid now belongs to any live
        // process.
        if (pid > 0 && pid <= INT32_MAX && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(name.substr(0, name.size() - 5));
    }
    closedir(dir);
    // Removal waits until the folder is closed, so the directory is not changed while readdir
    // walks it.
    for (const std::string& id : stale) {
        Remove(id);
        unlink(SocketPath(id, ".hid").c_str());
        unlink(SocketPath(id, ".ctl").c_str());
    }
}
