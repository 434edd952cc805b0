// Mutated disk images through the FAT engine: mount, walk every folder, read
// every file, then create, write, delete and relabel. The image is untrusted
// input (the target writes it): nothing may crash, hang or touch a sector
// outside the device.
//
// Input: records of a u32 sector number (little-endian) followed by the
// sector's 512 bytes; every other sector of the 70,000-sector device reads as
// zeros. This keeps seeds of FAT32 volumes a few kilobytes small.
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSectors = 70000;

struct Sector {
    uint8_t data[512];
};
using Disk = std::map<uint32_t, Sector>;

DRESULT Read(void* context, uint8_t* buffer, uint32_t sector, uint32_t count) {
    const Disk& disk = *static_cast<Disk*>(context);
    if (uint64_t(sector) + count > kSectors)
        return RES_ERROR;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = disk.find(sector + i);
        if (it == disk.end())
            std::memset(buffer + i * 512, 0, 512);
        else
            std::memcpy(buffer + i * 512, it->second.data, 512);
    }
    return RES_OK;
}

DRESULT Write(void* context, const uint8_t* data, uint32_t sector, uint32_t count) {
    Disk& disk = *static_cast<Disk*>(context);
    if (uint64_t(sector) + count > kSectors)
        return RES_ERROR; // beyond the device: refused (and never reached by a sound engine path)
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(disk[sector + i].data, data + i * 512, 512);
    return RES_OK;
}

int g_budget; // entries visited; bounds the walk on huge looping trees

void Walk(const std::string& path, int depth, std::vector<std::string>& files) {
    FF_DIR d;
    if (f_opendir(&d, path.c_str()) != FR_OK)
        return;
    FILINFO fi;
    std::vector<std::string> dirs;
    while (--g_budget > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        std::string name = fi.fname;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            std::abort(); // the engine must never hand out such a name
        std::string child = path + (path == "/" ? "" : "/") + name;
        if (fi.fattrib & AM_DIR) {
            if (depth < 3)
                dirs.push_back(child);
        } else if (files.size() < 16) {
            files.push_back(child);
        }
    }
    (void)f_closedir(&d);
    for (const auto& dir : dirs)
        Walk(dir, depth + 1, files);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Disk disk;
    for (size_t at = 0; at + 4 + 512 <= size && disk.size() < 4096; at += 4 + 512) {
        uint32_t sector;
        std::memcpy(&sector, data + at, 4);
        std::memcpy(disk[sector % kSectors].data, data + at + 4, 512);
    }
    const FatMedia media{&disk, kSectors, Read, Write};
    f_setmedia(&media);
    FATFS fs;
    if (f_mount(&fs, "/", 1) == FR_OK) {
        char label[40];
        uint32_t vsn, nclst;
        FATFS* vol;
        (void)f_getlabel("/", label, &vsn);
        (void)f_getfree("/", &nclst, &vol);

        g_budget = 4000;
        std::vector<std::string> files;
        Walk("/", 0, files);
        static uint8_t buf[65536];
        for (const auto& path : files) {
            FIL f;
            if (f_open(&f, path.c_str(), FA_READ) == FR_OK) {
                uint32_t n = 0;
                for (int i = 0; i < 4 && f_read(&f, buf, sizeof buf, &n) == FR_OK && n > 0; ++i) {
                }
                (void)f_close(&f);
            }
        }

        FIL f;
        if (f_open(&f, "/Fuzz written file with a long name.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            uint32_t n;
            std::memset(buf, 'x', 3000);
            (void)f_write(&f, buf, 3000, &n);
            (void)f_close(&f);
        }
        (void)f_mkdir("/new folder");
        if (f_open(&f, "/new folder/inner.bin", FA_WRITE | FA_CREATE_NEW) == FR_OK) {
            uint32_t n;
            (void)f_write(&f, buf, 700, &n);
            (void)f_close(&f);
        }
        if (!files.empty())
            (void)f_unlink(files.front().c_str());
        (void)f_unlink("/new folder/inner.bin");
        (void)f_unlink("/new folder");
        (void)f_setlabel("FUZZ");
    }
    (void)f_mount(nullptr, "/", 0);
    f_setmedia(nullptr);
    return 0;
}
