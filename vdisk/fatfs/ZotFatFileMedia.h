#pragma once
#include "vdisk/fatfs/ZotFatFs.h"

#include <string>

// A disk-image file as the FAT engine's block device, through positioned
// reads and writes. For the command-line tool, tests and benchmarks; the
// application has its own block device with locking.
class ZotFatFileMedia {
public:
    ZotFatFileMedia();
    ~ZotFatFileMedia();
    ZotFatFileMedia(const ZotFatFileMedia&) = delete;
    ZotFatFileMedia& operator=(const ZotFatFileMedia&) = delete;

    // Opens an existing image for reading and writing. The sector count is
    // the file size in whole sectors.
    bool Open(const std::string& path);
    // Creates (or truncates) an image of `bytes` bytes that reads as zeros.
    bool Create(const std::string& path, uint64_t bytes);
    void Close();
    // Error text of the last failed Open/Create or device access.
    const std::string& LastError() const { return mError; }
    // The image for f_setmedia (valid as long as this object).
    const FatMedia* Media() const { return &mMedia; }

private:
    static uint8_t Status(void* context);
    static DRESULT Read(void* context, uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT Write(void* context, const uint8_t* data, uint32_t sector, uint32_t count);
    template <typename Byte, typename Call>
    DRESULT Transfer(Byte* bytes, uint32_t sector, uint32_t count, Call call, const char* what);
    bool Adopt(int fd, const std::string& path);
    void SetError(const std::string& what);

    int mFd = -1;
    std::string mError;
    FatMedia mMedia;
};
