// The zt-vdisk command-line tool: exit codes, messages, and that it never
// replaces an existing image unasked.
#include "FatTestUtil.h"
#include "vdisk/fatfs/ZotFatTable.h"

#include <gtest/gtest.h>

using namespace FatTestUtil;

namespace {
// Joins the tool's path and the arguments into one shell command; callers quote paths themselves,
// since the string goes to the shell as it is.
std::string Tool(const std::string& args) {
    return std::string(ZT_VDISK_TOOL) + " " + args;
}
} // namespace

// Runs every subcommand against one FAT16 image and checks the exit code and the wording of the
// output for each.
TEST(ZtVdiskTool, CreatePutGetListRemove) {
    TempDir tmp;
    std::string img = Quote(tmp / "v.img"), out;
    ASSERT_EQ(Shell(Tool("create " + img + " --size 8 --fat16"), &out), 0) << out;
    ASSERT_EQ(Shell(Tool("info " + img), &out), 0) << out;
    EXPECT_NE(out.find("type: FAT16"), std::string::npos) << out;
    EXPECT_NE(out.find("label: ZOT-VDISK"), std::string::npos) << out;

    // At 300000 bytes the file is larger than the tool's 256 KiB copy chunk, so both put and get
    // go round their loops more than once.
    auto data = RandomBytes(300000, 9);
    WriteHostFile(tmp / "in.bin", data);
    ASSERT_EQ(Shell(Tool("mkdir " + img + " '/My Folder'"), &out), 0) << out;
    // With the trailing slash, put appends the host file's base name, so the file lands at '/My
    // Folder/in.bin'.
    ASSERT_EQ(Shell(Tool("put " + img + " " + Quote(tmp / "in.bin") + " '/My Folder/'"), &out), 0) << out;
    ASSERT_EQ(Shell(Tool("ls " + img + " '/My Folder'"), &out), 0) << out;
    EXPECT_NE(out.find("300000 in.bin"), std::string::npos) << out;
    ASSERT_EQ(Shell(Tool("get " + img + " '/My Folder/in.bin' " + Quote(tmp / "back.bin")), &out), 0) << out;
    EXPECT_EQ(ReadHostFile(tmp / "back.bin"), data);

    // A directory that still holds a file cannot be unlinked: the engine refuses, and the tool
    // exits with 1 and "access denied".
    EXPECT_EQ(Shell(Tool("rm " + img + " '/My Folder'"), &out), 1); // not empty
    EXPECT_NE(out.find("access denied"), std::string::npos) << out;
    EXPECT_EQ(Shell(Tool("rm " + img + " '/My Folder/in.bin'"), &out), 0) << out;
    EXPECT_EQ(Shell(Tool("rm " + img + " '/My Folder'"), &out), 0) << out;
    EXPECT_EQ(Shell(Tool("get " + img + " /missing " + Quote(tmp / "x")), &out), 1);
    EXPECT_NE(out.find("no such file"), std::string::npos) << out;
    // An unknown command is a usage error, which has exit code 2, not 1.
    EXPECT_EQ(Shell(Tool("frobnicate " + img), &out), 2);
}

// A plain create must refuse an existing file and leave its three bytes as they were; only --force
// replaces it.
TEST(ZtVdiskTool, CreateKeepsAnExistingFileAndPutCleansUpWhenFull) {
    TempDir tmp;
    std::string img = Quote(tmp / "v.img"), out;
    WriteHostFile(tmp / "v.img", {1, 2, 3});
    EXPECT_EQ(Shell(Tool("create " + img), &out), 1);
    EXPECT_EQ(ReadHostFile(tmp / "v.img"), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(Shell(Tool("create " + img + " --size 1 --force"), &out), 0) << out;
    // An explicit --fat32 gets no fallback to the engine's choice, so a 1 MiB image fails instead
    // of being formatted as another type.
    EXPECT_EQ(Shell(Tool("create " + Quote(tmp / "w.img") + " --size 1 --fat32"), &out),
              1); // too small for FAT32

    // 2 << 20 is 2 MiB, more than a 1 MiB volume can hold, so the tool's write comes up short.
    WriteHostFile(tmp / "big.bin", RandomBytes(2 << 20, 1));
    EXPECT_EQ(Shell(Tool("put " + img + " " + Quote(tmp / "big.bin") + " /big.bin"), &out), 1);
    EXPECT_NE(out.find("volume is full"), std::string::npos) << out;
    // After the failed put, the partial file must be gone and the volume must still pass the
    // check.
    ASSERT_EQ(Shell(Tool("ls " + img), &out), 0);
    EXPECT_EQ(out.find("big.bin"), std::string::npos) << out;
    EXPECT_TRUE(FsckClean(tmp / "v.img", 63, &out)) << out;
}

// Points the FAT entry of the file's second cluster back at its first cluster, so the chain never
// ends; get must then stop with an error and not read forever.
TEST(ZtVdiskTool, GetOfALoopingChainFails) {
    TempDir tmp;
    std::string img = Quote(tmp / "v.img"), out;
    ASSERT_EQ(Shell(Tool("create " + img + " --size 8 --fat16"), &out), 0) << out;
    {
        Mounted m(tmp / "v.img");
        ASSERT_EQ(PutFile("/loop.bin", RandomBytes(3 * 2048, 3)), FR_OK);
        FIL f;
        ASSERT_EQ(f_open(&f, "/loop.bin", FA_READ), FR_OK);
        uint32_t second = ZotFatTable::Get(&m.Fs(), f.sclust);
        (void)f_close(&f);
        ASSERT_TRUE(ZotFatTable::Put(&m.Fs(), second, f.sclust));
        // Writes the cached FAT change to the image before the tool opens the image in another
        // process.
        ASSERT_TRUE(m.Fs().cache.Flush());
    }
    EXPECT_EQ(Shell(Tool("get " + img + " /loop.bin " + Quote(tmp / "out.bin")), &out), 1);
    EXPECT_NE(out.find("volume structure is damaged"), std::string::npos) << out;
}
