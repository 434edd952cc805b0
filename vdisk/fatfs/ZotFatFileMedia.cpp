/*
 * Serves an image file as the FAT engine's block device. The constructor points the FatMedia
 * callbacks at static functions with this object as context. Open and Create hand a descriptor to
 * Adopt, which checks it and records the sector count. Every read and write goes through Transfer,
 * bounded by that count, and failures leave a message in mError.
 */
#include "vdisk/fatfs/ZotFatFileMedia.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Packs the current UTC time as a FAT stamp: years past tm_year 80 from bit 25, then month at 21,
// day at 16, hour at 11, minute at 5, and seconds halved. For example, 14:05:30 gives 28847 in the
// low half. An earlier clock yields year offset 0, month 1, day 1.
uint32_t FatTime() {
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    if (t.tm_year < 80)
        return 0x00210000;
    return uint32_t(t.tm_year - 80) << 25 | uint32_t(t.tm_mon + 1) << 21 | uint32_t(t.tm_mday) << 16 |
           uint32_t(t.tm_hour) << 11 | uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec / 2);
}

} // namespace

ZotFatFileMedia::ZotFatFileMedia() {
    mMedia.context = this;
    mMedia.read = Read;
    mMedia.write = Write;
    mMedia.status = Status;
    mMedia.fattime = FatTime;
}

ZotFatFileMedia::~ZotFatFileMedia() {
    Close();
}

void ZotFatFileMedia::SetError(const std::string& what) {
    mError = what + ": " + std::strerror(errno);
}

// Moves `count` sectors at `sector` between the image and memory, retrying
// short transfers and interrupted calls.
template <typename Byte, typename Call>
DRESULT ZotFatFileMedia::Transfer(Byte* bytes, uint32_t sector, uint32_t count, Call call, const char* what) {
    if (mFd < 0)
        return RES_NOTRDY;
    // The sum is taken in 64 bits so that a range near 2^32 sectors cannot wrap past the check.
    if (uint64_t(sector) + count > mMedia.sectors)
        return RES_ERROR;
    size_t want = size_t(count) * 512, done = 0;
    off_t at = off_t(sector) * 512;
    while (done < want) {
        ssize_t n = call(mFd, bytes + done, want - done, at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return, which is end of file on a read, would otherwise loop forever, so it fails
        // like an error.
        if (n <= 0) {
            SetError(what);
            return RES_ERROR;
        }
        done += size_t(n);
    }
    return RES_OK;
}

uint8_t ZotFatFileMedia::Status(void* context) {
    return static_cast<ZotFatFileMedia*>(context)->mFd >= 0 ? 0 : STA_NOINIT;
}

DRESULT ZotFatFileMedia::Read(void* context, uint8_t* buffer, uint32_t sector, uint32_t count) {
    return static_cast<ZotFatFileMedia*>(context)->Transfer(buffer, sector, count, ::pread, "read");
}

DRESULT ZotFatFileMedia::Write(void* context, const uint8_t* data, uint32_t sector, uint32_t count) {
    return static_cast<ZotFatFileMedia*>(context)->Transfer(data, sector, count, ::pwrite, "write");
}

bool ZotFatFileMedia::Adopt(int fd, const std::string& path) {
    struct stat st;
    // Adopt takes over fd and closes it on each failure.
    if (fstat(fd, &st) != 0) {
        SetError(path);
        close(fd);
        return false;
    }
    // The sector count must fit in 32 bits, and a trailing partial sector is ignored; for example,
    // 1000 bytes give 1 sector.
    if (!S_ISREG(st.st_mode) || st.st_size / 512 > 0xFFFFFFFFll) {
        mError = path + ": not a regular file of at most 2 TiB";
        close(fd);
        return false;
    }
    // The previous image is closed only after the new one passes its checks, so a failed Open or
    // Create keeps it.
    Close();
    mFd = fd;
    mMedia.sectors = uint32_t(st.st_size / 512);
    return true;
}

bool ZotFatFileMedia::Open(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SetError(path);
        return false;
    }
    return Adopt(fd, path);
}

bool ZotFatFileMedia::Create(const std::string& path, uint64_t bytes) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(path);
        return false;
    }
    // ftruncate extends the empty file so that it reads as zeros without writing them.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        SetError(path);
        close(fd);
        return false;
    }
    return Adopt(fd, path);
}

void ZotFatFileMedia::Close() {
    if (mFd >= 0)
        close(mFd);
    mFd = -1;
    mMedia.sectors = 0;
}
