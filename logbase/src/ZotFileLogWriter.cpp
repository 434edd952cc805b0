/*
 * Appends log text to a file mapped into memory, letting many threads write at once by reserving
 * byte ranges with compare-and-swap on mPosition. The file is sized to mSize, and unused space is
 * zero, so after a reopen SeekLog finds the end at the first zero word. When a write would reach
 * the end, one thread sets the rotation bit and waits until mUsers shows it alone. It then copies
 * the whole mapping into a timestamped archive through RotateLog, clears the mapping and restarts
 * at offset 0 with its own text. After each archive PurgeLogs deletes the oldest one while too
 * many matching names exist.
 */
#include <zotbase/ZotFileLogWriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Largest single write; longer data is cut to this many bytes.
constexpr uint32_t kMaxChunk = 4096;
// Cap on the mapping size (8 MiB); the default below is 2 MiB.
constexpr uint32_t kMaxMapSize = 0x800000;
constexpr uint32_t kDefaultMapSize = 0x200000;
// Poll interval while waiting for a rotation or for other writers to finish.
constexpr uint32_t kSpinSleepUs = 80;

// Loops because write may accept fewer bytes than asked; EINTR retries, any other error gives
// false.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the archive key of `middle` (the text between the base name and the
// extension): the seconds since 1970, and the sequence number that follows an
// underscore when several archives were made within one second.
bool ParseArchiveKey(const std::string& middle, long long& seconds, long long& sequence) {
    const char* text = middle.c_str();
    char* end = nullptr;
    errno = 0;
    // Example: "12_3" gives seconds 12 and sequence 3; an empty or non-numeric middle such as the
    // live file's fails because strtoll consumes nothing.
    seconds = std::strtoll(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    sequence = 0;
    // A missing or non-numeric sequence counts as 0.
    if (*end == '_') {
        char* seqEnd = nullptr;
        long long value = std::strtoll(end + 1, &seqEnd, 10);
        if (seqEnd != end + 1)
            sequence = value;
    }
    return true;
}
} // namespace

ZotFileLogWriter::ZotFileLogWriter() = default;

ZotFileLogWriter::~ZotFileLogWriter() {
    Close();
}

// Counters are reset so that a later OpenLog starts from a fresh state.
void ZotFileLogWriter::Close() {
    if (!mBase)
        return;
    uint8_t* base = mBase;
    mBase = nullptr;
    munlock(base, mSize);
    munmap(base, mSize);
    mPosition.store(0);
    mUsers.store(0);
}

bool ZotFileLogWriter::Init(uint64_t maxSize, const char* folder, const char* name, const char* extension,
                            uint64_t maxFiles) {
    // A second Init on an open writer keeps the first settings, including size and file count.
    if (mBase)
        return true;
    // A maxFiles of 0 means 10.
    mMaxFiles = maxFiles ? uint32_t(maxFiles) : 10;
    // Example: 5000 rounds up to 8192, anything above 8 MiB is capped, and 0 gives the 2 MiB
    // default.
    if (maxSize == 0)
        mSize = kDefaultMapSize;
    else if (maxSize > kMaxMapSize)
        mSize = kMaxMapSize;
    else
        mSize = uint32_t((maxSize + 4095) / 4096 * 4096);
    return OpenLog(folder, name, extension);
}

bool ZotFileLogWriter::OpenLog(const char* folder, const char* name, const char* extension) {
    mFolder = folder ? folder : "";
    mName = name ? name : "";
    mExtension = extension ? extension : "";
    // No folder means the current working directory.
    if (mFolder.empty()) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            return false;
        mFolder = cwd;
    }
    if (mFolder.back() != '/')
        mFolder += '/';
    // Example: extension "log" becomes ".log".
    if (!mExtension.empty() && mExtension.front() != '.')
        mExtension.insert(mExtension.begin(), '.');

    std::string path = mFolder + mName + mExtension;
    uint8_t* mapping = OpenMap(path.c_str());
    if (!mapping)
        return false;

    uint32_t position = SeekLog(mapping);
    if (position >= mSize) {
        // The live file is full: archive it and start an empty one. When the
        // archive cannot be made the text stays; the first write tries again.
        bool archived = false;
        try {
            archived = RotateLog(mapping, mSize);
        } catch (...) {
        }
        if (archived) {
            std::memset(mapping, 0, mSize);
            position = 0;
        } else {
            position = mSize;
        }
    } else if (position != 0 && position < mSize - 1) {
        mapping[position++] = '\n';
    }
    mPosition.store(position);
    mUsers.store(0);
    mBase = mapping;
    return true;
}

uint8_t* ZotFileLogWriter::OpenMap(const char* path) {
    // Never through a symlink, and only a regular file of this user: one
    // planted in the log's place is moved aside and a fresh file made.
    mWarning.clear();
    // O_NOFOLLOW makes open fail with ELOOP on a symlink, and the mode 0600 applies only when the
    // file is created.
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    bool usable = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid();
    // An open file that fails the checks, or a symlink (ELOOP), is renamed aside with the current
    // time appended; any other open error gives up.
    if (!usable && (fd >= 0 || errno == ELOOP)) {
        if (fd >= 0)
            ::close(fd);
        std::string aside = std::string(path) + ".moved-" + std::to_string(time(nullptr));
        if (::rename(path, aside.c_str()) != 0)
            return nullptr;
        mWarning =
            std::string("The log file ") + path + " was not a plain file of this user; moved it to " + aside;
        // O_EXCL makes this open fail, and no mapping is made, if something appeared at the path
        // after the rename.
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return nullptr;
    // Sets 0600 on an existing file whose mode differs.
    fchmod(fd, 0600);
    // An existing longer file is cut to mSize and a shorter one is zero-extended.
    if (ftruncate(fd, off_t(mSize)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // MAP_SHARED writes go to the file, and the mapping stays valid after the descriptor is
    // closed.
    void* mapping = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return nullptr;
    // Keeping the pages resident is best effort: a low memory-lock limit
    // must not cost the log.
    mlock(mapping, mSize);
    return static_cast<uint8_t*>(mapping);
}

uint32_t ZotFileLogWriter::SeekLog(const uint8_t* mapping) const {
    // Scans aligned 4-byte words: text in bytes 0 to 9 with bytes 12 to 15 zero yields 12, since
    // the word at 8 still holds text.
    for (uint32_t offset = 0; offset + 4 <= mSize; offset += 4) {
        uint32_t word;
        std::memcpy(&word, mapping + offset, 4);
        if (word == 0)
            return offset;
    }
    return mSize;
}

bool ZotFileLogWriter::RotateLog(const uint8_t* data, uint32_t size) {
    // An archive never replaces another: a second archive within the same
    // second gets "_1", "_2", ... after the seconds. The number continues
    // after the highest one present, never refilling a purged name, so that
    // names keep sorting (and purging) by age.
    long long now = static_cast<long long>(time(nullptr));
    std::string stamp = std::to_string(now);
    long long first = 0;
    std::vector<std::string> names;
    EnumLogs(names);
    // Finds archives stamped with this same second and starts after the highest sequence among
    // them.
    for (const std::string& file : names) {
        if (file.size() < mName.size() + mExtension.size())
            continue;
        long long seconds, sequence;
        if (ParseArchiveKey(file.substr(mName.size(), file.size() - mName.size() - mExtension.size()),
                            seconds, sequence) &&
            seconds == now && sequence >= first)
            first = sequence + 1;
    }
    int fd = -1;
    // Tries up to 10000 names; EEXIST moves on to the next number, any other open error aborts.
    for (long long sequence = first; sequence < first + 10000 && fd < 0; ++sequence) {
        std::string middle = sequence == 0 ? stamp : stamp + "_" + std::to_string(sequence);
        std::string path = mFolder + mName + middle + mExtension;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The archive holds the whole mapping, zero tail included.
    bool ok = WriteAll(fd, data, size);
    if (::close(fd) != 0)
        ok = false;
    // PurgeLogs' result does not affect whether the rotation counts as done.
    PurgeLogs();
    return ok;
}

void ZotFileLogWriter::EnumLogs(std::vector<std::string>& names) const {
    DIR* dir = opendir(mFolder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string file = entry->d_name;
        // Any entry beginning with mName and ending with mExtension counts, the live file
        // included.
        if (file.compare(0, mName.size(), mName) != 0)
            continue;
        if (!mExtension.empty()) {
            if (file.size() <= mExtension.size() ||
                file.compare(file.size() - mExtension.size(), mExtension.size(), mExtension) != 0)
                continue;
        }
        names.push_back(file);
    }
    closedir(dir);
}

bool ZotFileLogWriter::FindOldestLog(const std::vector<std::string>& names, std::string& oldest) const {
    bool found = false;
    long long bestSeconds = 0, bestSequence = 0;
    for (const std::string& file : names) {
        if (file.size() < mName.size() + mExtension.size())
            continue;
        std::string middle = file.substr(mName.size(), file.size() - mName.size() - mExtension.size());
        long long seconds, sequence;
        if (!ParseArchiveKey(middle, seconds, sequence))
            continue;
        // Oldest means the smallest seconds, then the smallest sequence.
        if (!found || seconds < bestSeconds || (seconds == bestSeconds && sequence < bestSequence)) {
            found = true;
            bestSeconds = seconds;
            bestSequence = sequence;
            oldest = file;
        }
    }
    return found;
}

bool ZotFileLogWriter::PurgeLogs() {
    std::vector<std::string> names;
    EnumLogs(names);
    // Deletes at most one file per call, and only when more than mMaxFiles names match.
    if (names.size() <= mMaxFiles)
        return false;
    std::string oldest;
    if (!FindOldestLog(names, oldest))
        return false;
    return ::unlink((mFolder + oldest).c_str()) == 0;
}

void ZotFileLogWriter::SleepUs(uint32_t microseconds) {
    if (microseconds)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Lets a caller that found no room at `expected` rotate directly; on a lost race it reports retry
// instead of waiting.
bool ZotFileLogWriter::OnWriteMax(uint32_t expected, const void* data, uint32_t length, bool& retry) {
    // The same guards as Write: an open log, a length that fits a chunk, and
    // the rotation bit cleared whatever the archive does.
    retry = false;
    uint8_t* base = mBase;
    // A position with the rotation bit set is refused, because another rotation is under way.
    if (!base || !data || length == 0 || length > kMaxChunk || length >= mSize || (expected & kRotating))
        return false;
    // The user count rises before the swap so that the rotator's wait covers this thread; after a
    // lost swap it is given back.
    mUsers.fetch_add(1);
    if (!mPosition.compare_exchange_strong(expected, length | kRotating)) {
        mUsers.fetch_sub(1);
        retry = true;
        return false;
    }
    // Waits until writers that reserved ranges before the bit was set have finished copying; the
    // rotator's own count is the one left.
    while (mUsers.load() >= 2)
        SleepUs(kSpinSleepUs);
    bool rotated = false;
    try {
        rotated = RotateLog(base, mSize);
    } catch (...) {
    }
    // Zeroing keeps SeekLog able to find the text's end after a reopen.
    if (rotated)
        std::memset(base, 0, mSize);
    // Storing `length` without the bit reserves [0, length) for this data and releases writers
    // spinning on the bit.
    mPosition.store(length);
    std::memcpy(base, data, length);
    mUsers.fetch_sub(1);
    return true;
}

bool ZotFileLogWriter::Write(const void* data, uint64_t length) {
    uint8_t* base = mBase;
    if (length == 0 || !base)
        return false;
    uint32_t n = length > kMaxChunk ? kMaxChunk : uint32_t(length);
    uint32_t start;
    for (;;) {
        uint32_t position = mPosition.load();
        if (position & kRotating) {
            SleepUs(kSpinSleepUs);
            continue;
        }
        // Counted as a user before the swap, so a rotator that wins meanwhile waits for this
        // thread to back out or finish copying.
        mUsers.fetch_add(1);
        // The end must stay below mSize: with mSize 4096, position 4000 and n 96 the sum is 4096,
        // so this write rotates.
        if (position + n < mSize) {
            // The weak swap may fail spuriously; the loop then gives back the count and rereads.
            if (mPosition.compare_exchange_weak(position, position + n)) {
                start = position;
                break;
            }
        } else if (mPosition.compare_exchange_strong(position, n | kRotating)) {
            while (mUsers.load() >= 2)
                SleepUs(kSpinSleepUs);
            bool rotated = false;
            try {
                rotated = RotateLog(base, mSize);
            } catch (...) {
            }
            if (rotated)
                std::memset(base, 0, mSize);
            mPosition.store(n);
            start = 0;
            break;
        }
        // A lost race gives the count back before rereading the position.
        mUsers.fetch_sub(1);
    }
    // Copies run outside the swap, in parallel with other writers' copies into their own separate
    // ranges.
    std::memcpy(base + start, data, n);
    mUsers.fetch_sub(1);
    return true;
}

// Writes go straight into the shared mapping, and this method has nothing to push out.
bool ZotFileLogWriter::Flush() {
    return true;
}
