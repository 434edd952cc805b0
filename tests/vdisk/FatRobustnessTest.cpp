// Damaged and hostile volumes: chain loops end in an error, names from the
// image never carry path separators, and device failures reach the caller.
#include "FatTestUtil.h"
#include "vdisk/fatfs/ZotFatDirectory.h"
#include "vdisk/fatfs/ZotFatLayout.h"
#include "vdisk/fatfs/ZotFatTable.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FatTestUtil;

namespace {

class FatRobustness : public testing::Test {
protected:
    void SetUp() override {
        image = tmp / "v.img";
        ASSERT_EQ(CreateImage(image, 33, FM_FAT), FR_OK); // FAT16, 4 KiB clusters
        mounted = std::make_unique<Mounted>(image);
        ASSERT_EQ(mounted->Result(), FR_OK);
        fs = &mounted->Fs();
    }
    TempDir tmp;
    std::string image;
    std::unique_ptr<Mounted> mounted;
    FATFS* fs = nullptr;
};

} // namespace

TEST_F(FatRobustness, LoopingFileChainIsRefused) {
    // A chain that comes back to a cluster it passed, within the file's size
    // (so a plain walk would hand out the first cluster twice with success)
    // and far beyond it (a size claiming almost 4 GiB).
    struct Case {
        const char* what;
        int backFrom, backTo; // cluster ordinals (0-based) of the bad link
        uint32_t size;
    };
    const Case cases[] = {
        {"second cluster back to the first, within the size", 1, 0, 3 * 4096},
        {"third cluster back to the second, size as written", 2, 1, 4 * 4096},
        {"third cluster back to the first, size almost 4 GiB", 2, 0, 0xFFFFF000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PutFile("/loop.bin", RandomBytes(4 * 4096, 1)), FR_OK);
        FIL f;
        ASSERT_EQ(f_open(&f, "/loop.bin", FA_READ), FR_OK);
        std::vector<uint32_t> chain{f.sclust};
        for (int i = 0; i < 3; ++i)
            chain.push_back(ZotFatTable::Get(fs, chain.back()));
        ASSERT_TRUE(ZotFatTable::Put(fs, chain[size_t(c.backFrom)], chain[size_t(c.backTo)]));
        uint8_t* sector = fs->cache.GetForWrite(f.dir_sect);
        ZotLittleEndian::Store32(sector + f.dir_ofs + ZotFatLayout::Dir::kFileSize, c.size);
        ASSERT_TRUE(fs->cache.Flush());
        (void)f_close(&f);

        EXPECT_EQ(f_open(&f, "/loop.bin", FA_READ), FR_INT_ERR) << c.what;
        EXPECT_EQ(f_open(&f, "/loop.bin", FA_WRITE | FA_OPEN_APPEND), FR_INT_ERR) << c.what;
        // The damaged file can still be removed (its chain freed once).
        EXPECT_EQ(f_unlink("/loop.bin"), FR_OK) << c.what;
    }
}

TEST_F(FatRobustness, ChainSpanFindsTheFirstRepeatedCluster) {
    ASSERT_EQ(PutFile("/c.bin", RandomBytes(40 * 4096, 2)), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "/c.bin", FA_READ), FR_OK);
    std::vector<uint32_t> chain{f.sclust};
    for (int i = 0; i < 39; ++i)
        chain.push_back(ZotFatTable::Get(fs, chain.back()));
    (void)f_close(&f);
    bool loops = true;
    EXPECT_EQ(ZotFatTable::ChainSpan(fs, chain[0], fs->n_fatent, loops), 40u);
    EXPECT_FALSE(loops);
    EXPECT_EQ(ZotFatTable::ChainSpan(fs, chain[0], 10, loops), 10u);
    // Links back from the last cluster to ordinal `to`: 40 distinct clusters, whatever the loop's length.
    for (int to : {0, 1, 17, 38, 39}) {
        ASSERT_TRUE(ZotFatTable::Put(fs, chain[39], chain[size_t(to)]));
        EXPECT_EQ(ZotFatTable::ChainSpan(fs, chain[0], fs->n_fatent, loops), 40u) << to;
        EXPECT_TRUE(loops) << to;
    }
}

TEST_F(FatRobustness, LoopingFolderChainListsEachEntryOnceAndRefusesNewEntries) {
    ASSERT_EQ(f_mkdir("/d"), FR_OK);
    // 2 dot entries + 254 files fill two 128-entry clusters exactly.
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(PutFile("/d/F" + std::to_string(i), {}), FR_OK) << i;
    FILINFO fi;
    FF_DIR d;
    ASSERT_EQ(f_opendir(&d, "/d"), FR_OK);
    uint32_t c1 = d.sclust, c2 = ZotFatTable::Get(fs, c1);
    ASSERT_TRUE(ZotFatTable::IsValidCluster(fs, c2));
    ASSERT_TRUE(ZotFatTable::Put(fs, c2, c1));
    ASSERT_TRUE(fs->cache.Flush());

    size_t listed = 0;
    FRESULT res;
    while ((res = f_readdir(&d, &fi)) == FR_OK && fi.fname[0])
        ++listed;
    EXPECT_EQ(res, FR_OK);
    EXPECT_EQ(listed, 254u);
    EXPECT_EQ(f_mkdir("/d/more"), FR_INT_ERR);
    EXPECT_EQ(f_stat("/d/F253", &fi), FR_OK);
    EXPECT_EQ(f_stat("/d/nothing", &fi), FR_NO_FILE);
}

TEST_F(FatRobustness, HostileNamesAreReportedAsSafeShortNames) {
    ASSERT_EQ(PutFile("/placeholder name.txt", RandomBytes(10, 2)), FR_OK);
    ASSERT_EQ(PutFile("/X.TXT", RandomBytes(11, 3)), FR_OK);
    // Rewrite the long name to "../" and the short name to "/" + "X.TXT"[1..].
    FF_DIR d;
    d.fs = fs;
    d.sclust = 0;
    ASSERT_EQ(ZotFatDirectory::Seek(&d, 0), FR_OK);
    bool patchedLong = false, patchedShort = false;
    for (;;) {
        const uint8_t* e = ZotFatDirectory::Entry(&d);
        if (e[0] == 0)
            break;
        if (e[11] == 0x0F && !patchedLong) {
            uint8_t* w = ZotFatDirectory::EntryForWrite(&d);
            w[1] = '.', w[3] = '.', w[5] = '/';
            patchedLong = true;
        } else if (std::memcmp(e, "X       TXT", 11) == 0) {
            ZotFatDirectory::EntryForWrite(&d)[0] = '/';
            patchedShort = true;
        }
        if (ZotFatDirectory::Next(&d, false) != FR_OK)
            break;
    }
    ASSERT_TRUE(patchedLong && patchedShort);
    ASSERT_TRUE(fs->cache.Flush());

    auto names = ListNames("/");
    EXPECT_EQ(names, (std::vector<std::string>{"PLACEH~1.TXT", "_.TXT"}));
    std::vector<uint8_t> data;
    EXPECT_EQ(GetFile("/PLACEH~1.TXT", data), FR_OK);
    EXPECT_EQ(data, RandomBytes(10, 2));
    EXPECT_EQ(GetFile("/_.TXT", data), FR_OK); // the reported name opens the file
    EXPECT_EQ(data, RandomBytes(11, 3));
}

namespace {
// A device that fails every transfer once `fail` is set.
struct Failing {
    const FatMedia* real;
    bool fail = false;
};
DRESULT FailingRead(void* c, uint8_t* b, uint32_t s, uint32_t n) {
    auto* f = static_cast<Failing*>(c);
    return f->fail ? RES_ERROR : f->real->read(f->real->context, b, s, n);
}
DRESULT FailingWrite(void* c, const uint8_t* b, uint32_t s, uint32_t n) {
    auto* f = static_cast<Failing*>(c);
    return f->fail ? RES_ERROR : f->real->write(f->real->context, b, s, n);
}
} // namespace

TEST_F(FatRobustness, DeviceFailuresAreReportedNotSwallowed) {
    ASSERT_EQ(PutFile("/a.bin", RandomBytes(100000, 4)), FR_OK);
    Failing device{mounted->Media()};
    const FatMedia failing{&device, device.real->sectors, FailingRead, FailingWrite};
    f_setmedia(&failing);
    device.fail = true;
    std::vector<uint8_t> data;
    EXPECT_EQ(GetFile("/a.bin", data), FR_DISK_ERR);
    EXPECT_EQ(PutFile("/b.bin", RandomBytes(100000, 5)), FR_DISK_ERR);
    EXPECT_EQ(f_mkdir("/c"), FR_DISK_ERR);
    f_setmedia(device.real);
}
