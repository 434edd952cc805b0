// Interoperability with the Linux FAT tools: what our engine writes must be
// read back identically by mtools and pass fsck.fat, and what mtools writes
// into images made by mkfs.fat must be read identically by our engine.
#include "FatTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace FatTestUtil;

namespace {

// One row per FAT type our formatter is asked for: the image size in MiB, the f_mkfs format flag,
// the fs_type the mount must report, the MBR partition type byte, and the sectors per cluster
// expected in the boot sector.
struct TypeCase {
    const char* name;
    uint32_t mib;
    uint8_t fmt;
    uint8_t fsType;
    uint8_t partitionType;
    uint16_t clusterSectors;
};

// 0x01, 0x06 and 0x0C are the standard MBR type codes for FAT12, FAT16 and FAT32 with LBA. The two
// 33 MiB rows differ only in the format flag, so the size alone does not decide the type.
const TypeCase kTypes[] = {
    {"Fat12", 1, FM_FAT, FS_FAT12, 0x01, 1},
    {"Fat16", 33, FM_FAT, FS_FAT16, 0x06, 8},
    {"Fat32", 33, FM_FAT32, FS_FAT32, 0x0C, 1},
};

// Long, non-ASCII, lossy and alias-needing names, an empty file and files
// spanning many clusters, in nested folders.
std::map<std::string, std::vector<uint8_t>> SampleFiles() {
    // Keys are absolute volume paths, and every helper walks them in sorted key order. Sizes sit
    // on edges: 4097 ends one byte into a new 4 KiB cluster, 513 one byte into a second sector,
    // and 200000 spans hundreds of 512-byte clusters.
    std::map<std::string, std::vector<uint8_t>> files;
    files["/Documents and Settings/A very long file name that keeps going and going.bin"] =
        RandomBytes(200000, 1);
    files["/Documents and Settings/Sub/Deeper/leaf.dat"] = RandomBytes(4097, 2);
    files["/Grüße – ünïcödé ✓.txt"] = RandomBytes(10, 3);
    files["/日本語のファイル.txt"] = RandomBytes(513, 4);
    files["/empty.txt"] = {};
    files["/README.TXT"] = RandomBytes(1, 6);
    files["/lower.txt"] = RandomBytes(2, 7);
    files["/MiXed.Txt"] = RandomBytes(3, 8);
    // '+', ',', ';' and '=' are legal in long names but not in 8.3 names, so this file can only be
    // stored under a generated alias.
    files["/a+b,c;d=e.txt"] /* mtools reads [] as a pattern */ = RandomBytes(4, 9);
    files["/.hidden"] = RandomBytes(5, 10);
    // The twelve names share their leading characters, so alias generation must produce twelve
    // distinct short names for them.
    for (int i = 1; i <= 12; ++i)
        files["/Long name number " + std::to_string(i) + ".txt"] = RandomBytes(100 + i, 20 + i);
    return files;
}

// Creates each ancestor folder in turn, starting the search at index 1 to skip the root slash. For
// "/Documents and Settings/Sub/Deeper/leaf.dat" it makes "/Documents and Settings", then
// ".../Sub", then ".../Deeper". FR_EXIST is accepted because sibling files share parents. A failed
// ASSERT here returns only from this helper, and the caller's PutFile check then reports the path.
void MakeParents(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        FRESULT r = f_mkdir(path.substr(0, at).c_str());
        ASSERT_TRUE(r == FR_OK || r == FR_EXIST) << path << " " << r;
    }
}

// Copies each file out through mcopy, at the partition's byte offset, into one host file that is
// reused for every path, then compares it byte for byte with the expected data.
void ExpectMtoolsReads(const std::string& image, uint32_t sector, const TempDir& tmp,
                       const std::map<std::string, std::vector<uint8_t>>& files) {
    for (const auto& [path, data] : files) {
        std::string host = tmp / "out.bin", report;
        ASSERT_EQ(
            Shell("mcopy -n -o " + MtoolsImage(image, sector) + " " + Quote("::" + path) + " " + Quote(host),
                  &report),
            0)
            << path << ": " << report;
        EXPECT_EQ(ReadHostFile(host), data) << path;
    }
}

class FatTypes : public testing::TestWithParam<TypeCase> {};

} // namespace

// Checks the raw MBR and boot sector that CreateImage writes, then has fsck.fat, mdir and our own
// mount agree on the result.
TEST_P(FatTypes, FormatMatchesTheLayoutAndPassesFsck) {
    const TypeCase& t = GetParam();
    TempDir tmp;
    std::string image = tmp / "v.img";
    ASSERT_EQ(CreateImage(image, t.mib, t.fmt), FR_OK);
    std::vector<uint8_t> bytes = ReadHostFile(image);
    ASSERT_EQ(bytes.size(), size_t(t.mib) << 20);
    // Offset 446 is the first MBR partition entry. Byte 4 is its type, bytes 8–11 the
    // little-endian start LBA, and bytes 12–15 the sector count.
    const uint8_t* pe = bytes.data() + 446;
    EXPECT_EQ(pe[4], t.partitionType);
    EXPECT_EQ(pe[8] | pe[9] << 8 | pe[10] << 16 | pe[11] << 24, 63);
    // The partition fills the rest of the image. For 1 MiB that is 2048 sectors minus the 63
    // before it, which gives 1985.
    EXPECT_EQ(pe[12] | pe[13] << 8 | pe[14] << 16 | pe[15] << 24, int(t.mib * 2048 - 63));
    // The volume's boot sector is the partition's first sector, at 63 × 512 = 32256 bytes.
    const uint8_t* boot = bytes.data() + 63 * 512;
    EXPECT_EQ(boot[13], t.clusterSectors);
    EXPECT_EQ(boot[16], 1); // one FAT
    if (t.fsType != FS_FAT32) {
        // Bytes 17–18 hold the root directory entry count. FAT32 keeps its root in a cluster
        // chain, which is why this check is skipped for it.
        EXPECT_EQ(boot[17] | boot[18] << 8, 512);
    }

    std::string report;
    EXPECT_TRUE(FsckClean(image, 63, &report)) << report;
    ASSERT_EQ(Shell("mdir " + MtoolsImage(image, 63) + " ::/", &report), 0) << report;
    EXPECT_NE(report.find("Volume in drive : is ZOT-VDISK"), std::string::npos) << report;

    Mounted m(image);
    ASSERT_EQ(m.Result(), FR_OK);
    EXPECT_EQ(m.Fs().fs_type, t.fsType);
    char label[40];
    ASSERT_EQ(f_getlabel("/", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "ZOT-VDISK");
}

// After writes, an overwrite, deletes, a non-BMP name and slot reuse, the external tools must see
// exactly the contents the `files` map holds.
TEST_P(FatTypes, OurWritesAndDeletesReadBackByMtoolsAndPassFsck) {
    const TypeCase& t = GetParam();
    TempDir tmp;
    std::string image = tmp / "v.img";
    ASSERT_EQ(CreateImage(image, t.mib, t.fmt), FR_OK);
    auto files = SampleFiles();
    {
        Mounted m(image);
        ASSERT_EQ(m.Result(), FR_OK);
        for (const auto& [path, data] : files) {
            MakeParents(path);
            ASSERT_EQ(PutFile(path, data), FR_OK) << path;
        }
        // Overwrite one file with a shorter one, then delete a few files and a folder tree.
        files["/lower.txt"] = RandomBytes(70000, 99);
        // PutFile opens with FA_CREATE_ALWAYS, so the 2-byte file is truncated and rewritten. The
        // map entry is replaced first so the mtools check expects the new content.
        ASSERT_EQ(PutFile("/lower.txt", files["/lower.txt"]), FR_OK);
        EXPECT_EQ(f_unlink("/Documents and Settings/Sub"), FR_DENIED); // not empty
        for (const char* gone :
             {"/Documents and Settings/Sub/Deeper/leaf.dat", "/Documents and Settings/Sub/Deeper",
              "/Documents and Settings/Sub", "/Long name number 3.txt", "/MiXed.Txt"}) {
            // Deletion goes from the deepest entry up, because a folder can only go once it is
            // empty. Each path is also erased from the map so the mtools check skips it.
            ASSERT_EQ(f_unlink(gone), FR_OK) << gone;
            files.erase(gone);
        }
        // Characters beyond the BMP (surrogate pairs on disk): mtools 4.0 drops
        // them, so only our own engine checks the round trip.
        ASSERT_EQ(PutFile("/emoji 😀 name.txt", RandomBytes(512, 5)), FR_OK);
        auto names = ListNames("/");
        EXPECT_NE(std::find(names.begin(), names.end(), "emoji 😀 name.txt"), names.end());
        // The file is removed through an upper-cased spelling, so this expects name lookup to
        // match case-insensitively even with a surrogate-pair character in the name.
        ASSERT_EQ(f_unlink("/EMOJI 😀 NAME.TXT"), FR_OK);
        // A new name reuses the freed slots and must still get a unique alias.
        files["/Long name number 13.txt"] = RandomBytes(4000, 77);
        ASSERT_EQ(PutFile("/Long name number 13.txt", files["/Long name number 13.txt"]), FR_OK);
    }
    std::string report;
    EXPECT_TRUE(FsckClean(image, 63, &report)) << report;
    ExpectMtoolsReads(image, 63, tmp, files);
    // -a also lists hidden entries. The non-ASCII long name must appear, and the deleted MiXed.Txt
    // must not.
    ASSERT_EQ(Shell("mdir -a " + MtoolsImage(image, 63) + " ::/", &report), 0);
    EXPECT_NE(report.find("Grüße – ünïcödé ✓.txt"), std::string::npos) << report;
    EXPECT_EQ(report.find("MiXed.Txt"), std::string::npos) << report;
}

// Writing 5000 bytes more than the free space must stop at exactly the free capacity without an
// error. After the delete, every cluster must be free again.
TEST_P(FatTypes, NearlyFullVolumeGivesAShortWriteAndStaysConsistent) {
    const TypeCase& t = GetParam();
    TempDir tmp;
    std::string image = tmp / "v.img";
    ASSERT_EQ(CreateImage(image, t.mib, t.fmt), FR_OK);
    std::vector<uint8_t> data;
    uint32_t freeBefore = 0, written = 0;
    {
        Mounted m(image);
        FATFS* fs;
        ASSERT_EQ(f_getfree("/", &freeBefore, &fs), FR_OK);
        // Free space in bytes is free clusters × sectors per cluster × 512.
        uint64_t capacity = uint64_t(freeBefore) * fs->csize * 512;
        data = RandomBytes(size_t(capacity + 5000), 5);
        // PutFile returns FR_OK on a short write and reports the byte count through `written`.
        ASSERT_EQ(PutFile("/fill.bin", data, &written), FR_OK);
        EXPECT_EQ(written, capacity);
        // The nonzero start value makes the check fail if f_getfree never writes the count.
        uint32_t freeNow = 1;
        ASSERT_EQ(f_getfree("/", &freeNow, &fs), FR_OK);
        EXPECT_EQ(freeNow, 0u);
        // A new folder needs a cluster of its own, so on a full volume it is refused.
        EXPECT_EQ(f_mkdir("/no room"), FR_DENIED);
    }
    // Only the bytes that fit reached the disk, so the expected content is cut to that length.
    data.resize(written);
    std::string report;
    EXPECT_TRUE(FsckClean(image, 63, &report)) << report;
    ExpectMtoolsReads(image, 63, tmp, {{"/fill.bin", data}});
    {
        Mounted m(image);
        ASSERT_EQ(f_unlink("/fill.bin"), FR_OK);
        uint32_t freeAfter = 0;
        FATFS* fs;
        ASSERT_EQ(f_getfree("/", &freeAfter, &fs), FR_OK);
        EXPECT_EQ(freeAfter, freeBefore);
    }
    EXPECT_TRUE(FsckClean(image, 63, &report)) << report;
}

// `model` mirrors every byte of /a.bin, and each step checks the file position and size against
// it.
TEST_P(FatTypes, SeeksReadsAndWritesInPlaceMatchAModel) {
    // Two files grown in turns get interleaved cluster chains; the first is
    // then overwritten, extended and read at random offsets and lengths, so
    // transfers start and end inside sectors, cross cluster ends and chain
    // gaps, and mix whole-sector runs with cached partial sectors.
    const TypeCase& t = GetParam();
    TempDir tmp;
    std::string image = tmp / "v.img";
    ASSERT_EQ(CreateImage(image, t.mib, t.fmt), FR_OK);
    std::vector<uint8_t> model;
    std::mt19937 rng(7);
    {
        Mounted m(image);
        FIL a, b;
        ASSERT_EQ(f_open(&a, "/a.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        // b is only grown, never read back. It exists to split a's cluster chain into runs.
        ASSERT_EQ(f_open(&b, "/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        uint32_t n = 0;
        // Even steps write to a and odd steps to b, so their cluster allocations alternate. Only
        // a's chunks are appended to the model.
        for (int i = 0; i < 24; ++i) {
            auto chunk = RandomBytes(rng() % 6000 + 1, rng());
            ASSERT_EQ(f_write(i % 2 ? &b : &a, chunk.data(), uint32_t(chunk.size()), &n), FR_OK);
            if (i % 2 == 0)
                model.insert(model.end(), chunk.begin(), chunk.end());
        }
        // Closing b before the random phase leaves a as the only open file.
        ASSERT_EQ(f_close(&b), FR_OK);
        for (int i = 0; i < 300; ++i) {
            // The offset runs from 0 to the current size inclusive, so some writes start exactly
            // at the end and append.
            const uint32_t at = uint32_t(rng() % (model.size() + 1));
            // Roughly one step in three uses a length up to 19999 bytes, crossing several
            // clusters. The rest stay under 1100 bytes, which exercises partial-sector transfers.
            const uint32_t len = uint32_t(rng() % 3 == 0 ? rng() % 20000 : rng() % 1100);
            ASSERT_EQ(f_lseek(&a, at), FR_OK);
            if (rng() % 2) {
                auto data = RandomBytes(len, rng());
                ASSERT_EQ(f_write(&a, data.data(), len, &n), FR_OK);
                ASSERT_EQ(n, len);
                // A write that runs past the end grows the model first, so the copy never goes out
                // of range.
                model.resize(std::max<size_t>(model.size(), at + len));
                std::copy(data.begin(), data.end(), model.begin() + at);
            } else {
                std::vector<uint8_t> got(len);
                ASSERT_EQ(f_read(&a, got.data(), len, &n), FR_OK);
                // A read near the end returns only the bytes that exist. For example, with a size
                // of 1000, at 900 and len 500 it gives n = 100.
                ASSERT_EQ(n, std::min<size_t>(len, model.size() - at)) << i;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + at)) << i;
            }
            // In both branches the position must advance by exactly n, and the size must track the
            // model.
            ASSERT_EQ(f_tell(&a), at + n) << i;
            ASSERT_EQ(f_size(&a), model.size()) << i;
        }
        ASSERT_EQ(f_close(&a), FR_OK);
    }
    std::string report;
    EXPECT_TRUE(FsckClean(image, 63, &report)) << report;
    ExpectMtoolsReads(image, 63, tmp, {{"/a.bin", model}});
}

// The lambda names each instance after its row, giving test names such as Fat/FatTypes.X/Fat16.
INSTANTIATE_TEST_SUITE_P(Fat, FatTypes, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// Images made by mkfs.fat and filled by mtools.
struct ForeignCase {
    const char* name;
    const char* mkfsArgs;
    // Passed to mkfs.fat as the block count, in KiB, of the image file it creates with -C.
    const char* kib;
    uint8_t fsType;
};

class ForeignImages : public testing::TestWithParam<ForeignCase> {};

// mkfs.fat formats a plain image with no partition table, so every tool here addresses it at
// offset 0.
TEST_P(ForeignImages, MtoolsFilesReadIdenticallyAndOurChangesStayClean) {
    const ForeignCase& c = GetParam();
    TempDir tmp;
    std::string image = tmp / "m.img", report;
    ASSERT_EQ(Shell(std::string("mkfs.fat ") + c.mkfsArgs + " -n FOREIGN -C " + Quote(image) + " " + c.kib,
                    &report),
              0)
        << report;
    std::map<std::string, std::vector<uint8_t>> files = {
        {"/Folder with a long name/nested file with long name.bin", RandomBytes(150000, 41)},
        {"/Folder with a long name/x.txt", RandomBytes(7, 42)},
        {"/Ünïcödé näme.txt", RandomBytes(1000, 43)},
        {"/empty", {}},
        {"/SHORT.TXT", RandomBytes(600, 44)},
    };
    // mtools copies into existing folders only, so the long-named folder is made first.
    ASSERT_EQ(Shell("mmd " + MtoolsImage(image, 0) + " " + Quote("::/Folder with a long name"), &report), 0)
        << report;
    for (const auto& [path, data] : files) {
        // One host file is rewritten for each path before mcopy reads it.
        std::string host = tmp / "in.bin";
        WriteHostFile(host, data);
        ASSERT_EQ(
            Shell("mcopy " + MtoolsImage(image, 0) + " " + Quote(host) + " " + Quote("::" + path), &report),
            0)
            << report;
    }
    {
        Mounted m(image);
        ASSERT_EQ(m.Result(), FR_OK);
        // The FAT type and the FOREIGN label both come from the mkfs.fat arguments, not from our
        // formatter.
        EXPECT_EQ(m.Fs().fs_type, c.fsType);
        char label[40];
        ASSERT_EQ(f_getlabel("/", label, nullptr), FR_OK);
        EXPECT_STREQ(label, "FOREIGN");
        for (const auto& [path, data] : files) {
            std::vector<uint8_t> got;
            ASSERT_EQ(GetFile(path, got), FR_OK) << path;
            EXPECT_EQ(got, data) << path;
        }
        auto names = ListNames("/Folder with a long name");
        // The listing follows directory slot order, which is the order mcopy created the files,
        // and that matches the map's key order.
        EXPECT_EQ(names, (std::vector<std::string>{"nested file with long name.bin", "x.txt"}));
        // Our changes to a foreign image.
        ASSERT_EQ(f_unlink("/Folder with a long name/x.txt"), FR_OK);
        files.erase("/Folder with a long name/x.txt");
        files["/Folder with a long name/ours, with a long name.bin"] = RandomBytes(30000, 45);
        ASSERT_EQ(PutFile("/Folder with a long name/ours, with a long name.bin",
                          files["/Folder with a long name/ours, with a long name.bin"]),
                  FR_OK);
        ASSERT_EQ(f_mkdir("/new folder"), FR_OK);
    }
    // Sector 0 means fsck checks the image directly, with no copying out.
    EXPECT_TRUE(FsckClean(image, 0, &report)) << report;
    ExpectMtoolsReads(image, 0, tmp, files);
}

// Unlike our one-FAT images, these use two FATs (-f 2) or mkfs.fat's default, along with varied
// cluster sizes and, for FAT12, an explicit 224-entry root (-r).
const ForeignCase kForeign[] = {
    {"Fat12", "-F 12 -S 512 -s 4 -r 224", "2048", FS_FAT12},
    {"Fat16", "-F 16 -S 512 -s 4 -f 2", "20000", FS_FAT16},
    {"Fat32", "-F 32 -S 512 -s 1 -f 2", "40000", FS_FAT32},
};

INSTANTIATE_TEST_SUITE_P(Fat, ForeignImages, testing::ValuesIn(kForeign),
                         [](const testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });
