/*
 * Maps a shared-memory media ring written by another process and reads frames or blocks out of it
 * without trusting that process. Open checks the object's owner, permissions and size, maps it and
 * passes it to Attach. Attach reads each header field once, checks geometry and format limits, and
 * keeps only those copies for later use. ReadInto picks the next sequence number still safely in
 * the ring, checks the slot's seq before and after the consumer runs, and counts skipped or
 * overwritten frames in mMissed. WaitForNew sleeps on the header's futex word up to a deadline,
 * and RequestFormat and RequestState pass packed format requests through the header.
 */
#include "sim/ZotSimMediaReader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace ZotSimMedia;

ZotSimMediaReader::~ZotSimMediaReader() {
    Close();
}

namespace {
// No stream of this program needs more; a larger object is refused before mapping.
constexpr uint64_t kMaxObjectSize = uint64_t(1) << 30;
} // namespace

bool ZotSimMediaReader::Open(const std::string& name, Kind kind, std::string& error) {
    // Any earlier stream is released first, so a failed Open leaves the reader closed rather than
    // still on the old stream.
    Close();
    // glibc's shm_open adds O_NOFOLLOW and O_CLOEXEC.
    int fd = shm_open(name.c_str(), O_RDWR | O_NONBLOCK, 0);
    if (fd < 0) {
        error = "shm_open " + name + ": " + strerror(errno);
        return false;
    }
    struct stat st {};
    const char* bad = nullptr;
    // The object must be a regular file owned by the calling user with no group or other write
    // bits (0022), and its size must hold the header and stay within kMaxObjectSize, checked
    // before anything is mapped.
    if (fstat(fd, &st) != 0)
        bad = "cannot be examined";
    else if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0022) != 0)
        bad = "is not a private object of this user";
    else if (st.st_size < off_t(kHeaderSize) || uint64_t(st.st_size) > kMaxObjectSize)
        bad = "has an impossible size";
    if (bad != nullptr) {
        error = "shared memory " + name + " " + bad;
        close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (base == MAP_FAILED) {
        error = "mmap " + name + ": " + strerror(errno);
        return false;
    }
    // Attach calls Close and clears mMapped, so mMapped is set only after it succeeds; on failure
    // the mapping is still Open's and is unmapped here.
    if (!Attach(base, size, kind, error)) {
        munmap(base, size);
        error = "shared memory " + name + ": " + error;
        return false;
    }
    mMapped = true;
    return true;
}

bool ZotSimMediaReader::Attach(void* base, size_t size, Kind kind, std::string& error) {
    Close();
    // 8-byte alignment keeps the header's and slot headers' 64-bit atomics aligned.
    if (base == nullptr || size < kHeaderSize || reinterpret_cast<uintptr_t>(base) % 8 != 0) {
        error = "too small";
        return false;
    }
    // Each field is read once: the producer may change them under us.
    const auto* h = static_cast<const volatile Header*>(base);
    const uint32_t magic = h->magic, version = h->version, headerKind = h->kind, headerSize = h->headerSize;
    const uint32_t slotCount = h->slotCount, stride = h->slotStride;
    const uint64_t slotsOffset = h->slotsOffset, totalSize = h->totalSize;
    // Limits are filled in a local and stored in mLimits only if every check passes.
    Limits limits;
    limits.kind = kind;
    limits.maxWidth = h->maxWidth;
    limits.maxHeight = h->maxHeight;
    limits.sampleRate = h->sampleRate;
    limits.channels = h->channels;
    limits.bitsPerSample = h->bitsPerSample;
    limits.framesPerBlock = h->framesPerBlock;
    limits.producerPid = h->producerPid;

    uint64_t slotsBytes = 0;
    const char* bad = nullptr;
    // slotsOffset <= size is checked before size - slotsOffset is used, so that subtraction cannot
    // wrap. Example: size 4096, slotsOffset 256, stride 512, slotCount 8 gives 4096 slot bytes,
    // more than 3840, so the sizes are refused.
    if (magic != kMagic || version != kVersion)
        bad = "unknown format";
    else if (headerKind != uint32_t(kind))
        bad = "wrong stream kind";
    else if (headerSize != kHeaderSize || slotCount < 2 || slotCount > 4096 || stride <= kSlotHeaderSize ||
             stride % 8 != 0 || slotsOffset < kHeaderSize || slotsOffset % 8 != 0 || slotsOffset > size ||
             __builtin_mul_overflow(uint64_t(stride), uint64_t(slotCount), &slotsBytes) ||
             slotsBytes > size - slotsOffset || totalSize > size)
        bad = "inconsistent sizes";
    // Payload bytes per slot; stride > kSlotHeaderSize makes it positive whenever the checks above
    // passed.
    const uint64_t capacity = uint64_t(stride) - kSlotHeaderSize;
    // YUY2 takes two bytes per pixel, so 640 x 480 needs 614400 bytes of slot capacity.
    if (bad == nullptr && kind == Kind::Video) {
        // Largest frame: maxWidth * 2 bytes a line, maxHeight lines.
        if (limits.maxWidth == 0 || limits.maxHeight == 0 || limits.maxWidth > 0xFFFF ||
            limits.maxHeight > 0xFFFF || uint64_t(limits.maxWidth) * 2 * limits.maxHeight > capacity)
            bad = "impossible frame limits";
    } else if (bad == nullptr) {
        // 480 frames x 2 channels x 2 bytes gives a 1920-byte block. The bounds keep it at most
        // 2^20 x 64 x 8 = 2^29, so it fits blockBytes.
        uint64_t block = uint64_t(limits.framesPerBlock) * limits.channels * (limits.bitsPerSample / 8);
        if (limits.channels == 0 || limits.channels > 64 || limits.bitsPerSample == 0 ||
            limits.bitsPerSample % 8 != 0 || limits.bitsPerSample > 64 || limits.framesPerBlock == 0 ||
            limits.framesPerBlock > (1U << 20) || block > capacity)
            bad = "impossible block size";
        else
            limits.blockBytes = uint32_t(block);
    }
    if (bad != nullptr) {
        error = bad;
        return false;
    }
    // mMapped false means Close never unmaps memory the caller attached; mLastSeq 0 makes the
    // first Read take the newest frame.
    mBase = static_cast<uint8_t*>(base);
    mSize = size;
    mMapped = false;
    mLimits = limits;
    mSlotCount = slotCount;
    mStride = stride;
    mSlotsOffset = slotsOffset;
    mLastSeq = 0;
    mMissed = 0;
    mRequestSerial = 0;
    return true;
}

void ZotSimMediaReader::Close() {
    // Only memory Open mapped is unmapped; attached memory stays the caller's.
    if (mBase != nullptr && mMapped)
        munmap(mBase, mSize);
    mBase = nullptr;
    mSize = 0;
    mMapped = false;
}

uint32_t ZotSimMediaReader::GetState() const {
    if (mBase == nullptr)
        return uint32_t(State::Stopped);
    // The raw producer word is returned, which need not be one of the State values.
    return reinterpret_cast<const Header*>(mBase)->state.load(std::memory_order_acquire);
}

bool ZotSimMediaReader::HasNew() const {
    if (mBase == nullptr)
        return false;
    const Header* h = reinterpret_cast<const Header*>(mBase);
    // A stopped producer counts as new, so a waiter wakes and the next Read can report Stopped.
    return h->lastSeq.load(std::memory_order_acquire) > mLastSeq ||
           h->state.load(std::memory_order_acquire) == uint32_t(State::Stopped);
}

bool ZotSimMediaReader::WaitForNew(int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (mBase == nullptr) {
        // A closed reader still sleeps until the deadline, so a caller looping on it does not
        // spin.
        std::this_thread::sleep_until(deadline);
        return false;
    }
    auto* h = reinterpret_cast<Header*>(mBase);
    // The producer is not trusted to wake us, nor to bump the word only when
    // it publishes: every sleep is bounded by the deadline, and a word that
    // keeps changing with nothing new turns the rest into a plain sleep.
    for (int wakes = 0; wakes < 4; ++wakes) {
        // The word is loaded before HasNew: if the producer publishes in between, the word no
        // longer equals seen and FUTEX_WAIT returns at once, so no wakeup is lost.
        const uint32_t seen = h->wakeCount.load(std::memory_order_acquire);
        if (HasNew())
            return true;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        // 1.5 s left becomes {1, 500000000}.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec relative{time_t(ns / 1000000000), long(ns % 1000000000)};
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->wakeCount), FUTEX_WAIT, seen, &relative, nullptr,
                0);
    }
    if (HasNew())
        return true;
    std::this_thread::sleep_until(deadline);
    return HasNew();
}

ZotSimMediaReader::Result ZotSimMediaReader::ReadInto(void (*consume)(void* context, const View& view),
                                                      void* context, bool newestOnly) {
    if (mBase == nullptr)
        return Result::Error;
    const Header* h = reinterpret_cast<const Header*>(mBase);
    const uint64_t newest = h->lastSeq.load(std::memory_order_acquire);
    // Stopped is reported only when nothing unread is left, so frames published before the stop
    // are still delivered.
    if (newest == 0 || newest <= mLastSeq) {
        if (h->state.load(std::memory_order_acquire) == uint32_t(State::Stopped))
            return Result::Stopped;
        return Result::NoFrame;
    }
    // The slot after `newest` may be being written: keep slotCount - 1 frames.
    const uint64_t oldestSafe = newest >= mSlotCount ? newest - mSlotCount + 2 : 1;
    uint64_t want = (mLastSeq == 0 || newestOnly) ? newest : mLastSeq + 1;
    // Example: mLastSeq 3, newest 10, slotCount 4: want 4 < 8, so frames 4 to 7 are counted missed
    // and frame 8 is read. With newestOnly, mLastSeq 5 and newest 10 count 6 to 9.
    if (want < oldestSafe) {
        mMissed += oldestSafe - want;
        want = oldestSafe;
    } else if (newestOnly && mLastSeq != 0) {
        mMissed += newest - mLastSeq - 1;
    }
    auto* slot =
        reinterpret_cast<SlotHeader*>(mBase + mSlotsOffset + uint64_t(mStride) * ((want - 1) % mSlotCount));
    if (slot->seq.load(std::memory_order_acquire) != want) {
        // Overwritten between the two loads: the producer is a whole ring ahead.
        mMissed += 1;
        // mLastSeq moves to want so the next call goes on instead of retrying the same number.
        mLastSeq = want;
        return Result::Torn;
    }
    // Each field is read once and checked against the limits taken at open.
    const volatile SlotHeader* fields = slot;
    View v;
    v.seq = want;
    v.timestampNs = fields->timestampNs;
    v.size = fields->size;
    v.width = fields->width;
    v.height = fields->height;
    v.pitch = fields->pitch;
    v.fps = fields->fps;
    v.fourcc = fields->fourcc;
    // Video needs at least two bytes per pixel in each line and the lines within size; audio needs
    // whole sample frames, for example multiples of 4 bytes with two 16-bit channels. Attach
    // refused zero channels or bits, so the divisor is nonzero.
    const uint32_t capacity = mStride - kSlotHeaderSize;
    bool sane = v.size <= capacity;
    if (mLimits.kind == Kind::Video)
        sane = sane && v.width <= mLimits.maxWidth && v.height <= mLimits.maxHeight &&
               uint64_t(v.pitch) >= uint64_t(v.width) * 2 && uint64_t(v.pitch) * v.height <= v.size;
    else
        sane = sane && v.size <= mLimits.blockBytes &&
               v.size % (mLimits.channels * (mLimits.bitsPerSample / 8)) == 0;
    // Advanced before the sanity result so a malformed slot is skipped, not reread.
    mLastSeq = want;
    if (!sane) {
        mMissed += 1;
        return Result::Torn;
    }
    // The consumer reads shared memory in place, which may change under it; the check after the
    // call decides whether the copy counts.
    v.data = reinterpret_cast<const uint8_t*>(slot) + kSlotHeaderSize;
    consume(context, v);
    // The fence orders the consumer's payload reads before the relaxed reload of seq, pairing with
    // the release fence the writer issues after storing 0 into seq.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot->seq.load(std::memory_order_relaxed) != want) {
        mMissed += 1;
        return Result::Torn;
    }
    return Result::Frame;
}

uint16_t ZotSimMediaReader::RequestFormat(uint16_t width, uint16_t height, uint16_t fps) {
    if (mBase == nullptr)
        return 0;
    auto* h = reinterpret_cast<Header*>(mBase);
    // One past the serial now in the request word; 65535 wraps to 0, which becomes 1, so the
    // serial is never 0.
    uint16_t serial = uint16_t(RequestSerial(h->request.load(std::memory_order_acquire)) + 1);
    if (serial == 0)
        serial = 1;
    mRequestSerial = serial;
    h->request.store(PackRequest(serial, width, height, fps), std::memory_order_release);
    return serial;
}

uint32_t ZotSimMediaReader::RequestState(uint16_t serial) const {
    if (mBase == nullptr)
        return 0;
    const uint64_t done = reinterpret_cast<const Header*>(mBase)->requestDone.load(std::memory_order_acquire);
    // The low 32 bits are the result only when the top 16 bits hold this serial; otherwise 0, the
    // same as pending.
    if (RequestSerial(done) != serial)
        return 0;
    return uint32_t(done & 0xFFFFFFFFU);
}
