// The device side of the virtual disk: what each read and write request of the
// Tovi is answered, against a real image.
#include "FatTestUtil.h"
#include "app/AppTestLog.h"
#include "vdisk/ZocToviDiskImage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace FatTestUtil;

namespace {

// 63 sectors × 512 = 32256 bytes; a request's volume offset 0 is this file offset.
constexpr uint32_t kPartitionOffset = 63 * 512; // where the formatter puts the volume

class VirtualDiskTovi : public testing::Test {
protected:
    void SetUp() override {
        AppTestLog::Folder();
        image = tmp / "vdisk.img";
        // The image is a fresh 33 MiB one made by the engine; VolumeSize is the FAT volume's size,
        // not the file's, and must exceed 30 MiB.
        ASSERT_EQ(CreateImage(image, 33, FM_FAT), FR_OK);
        ASSERT_TRUE(ZocToviDiskImage::Open(image));
        volume = ZocToviDiskImage::VolumeSize();
        ASSERT_GT(volume, 30u << 20);
    }
    void TearDown() override { ZocToviDiskImage::Close(); }

    // The body is a 4-byte offset and a 4-byte length in host byte order, followed by any data to
    // write.
    static std::vector<uint8_t> Request(uint32_t offset, uint32_t length,
                                        const std::vector<uint8_t>& data = {}) {
        std::vector<uint8_t> body(8);
        std::memcpy(body.data(), &offset, 4);
        std::memcpy(body.data() + 4, &length, 4);
        body.insert(body.end(), data.begin(), data.end());
        return body;
    }
    static int32_t Serve(ZoMsg::Type type, const std::vector<uint8_t>& body, std::vector<uint8_t>& data,
                         int headSizeDelta = 0) {
        ZoMsg::Head head;
        head.type = ZoMsg::ToU16(type);
        head.seq = 7;
        // headSizeDelta lets a case announce a head size that differs from the body actually
        // passed.
        head.size = uint16_t(int(body.size()) + headSizeDelta);
        return ZocToviDiskImage::Serve(head, body, data);
    }

    TempDir tmp;
    std::string image;
    uint32_t volume = 0;
};

} // namespace

TEST_F(VirtualDiskTovi, RequestsAreServedOrRefusedWithTheirCodes) {
    const auto read = ZoMsg::Type::DiskRead10, write = ZoMsg::Type::DiskWrite10;
    struct Case {
        const char* what;
        ZoMsg::Type type;
        std::vector<uint8_t> body;
        int headSizeDelta;
        int32_t result;
        size_t dataBytes;
        const char* logged;
    };
    const std::vector<uint8_t> sector(512, 0xA5);
    // A read returns the bytes served, a length of 0 returns 0, a body or length that does not fit
    // returns -20, and a range outside the volume returns -30. A read from volume − 1023 for 1024
    // bytes ends one byte past the end. 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits and is still
    // refused. 1024 bytes fit in one reply and 2048 do not.
    const Case cases[] = {
        {"read of the boot sector", read, Request(0, 512), 0, 512, 512, nullptr},
        {"read ending at the volume's end", read, Request(volume - 1024, 1024), 0, 1024, 1024, nullptr},
        {"read one byte past the end", read, Request(volume - 1023, 1024), 0, -30, 0,
         "Requested data is out of the range of the virtual disk"},
        {"offset + length wrapping round 32 bits", read, Request(0xFFFFFF00u, 0x200), 0, -30, 0, nullptr},
        {"write wrapping round 32 bits", write, Request(0xFFFFFF00u, 0x200, sector), 0, -30, 0, nullptr},
        {"read of length 0", read, Request(4096, 0), 0, 0, 0, nullptr},
        {"body of 7 bytes", read, std::vector<uint8_t>(7, 0), 0, -20, 0, "requested size 8"},
        {"head announcing 8 while 9 arrived", read, std::vector<uint8_t>(9, 0), -1, -20, 0,
         "head.size 8, dataSize 9, requested size 8"},
        {"read longer than one reply carries", read, Request(0, 2048), 0, -20, 0, nullptr},
        {"write with fewer bytes than its length", write, Request(512, 1024, sector), 0, -20, 0, nullptr},
        {"write with more bytes than its length", write, Request(512, 256, sector), 0, -20, 0, nullptr},
        {"write of one sector", write, Request(512 * 100, 512, sector), 0, 512, 0, nullptr},
    };
    for (const Case& c : cases) {
        AppTestLog log;
        // `data` starts non-empty, which shows that refused requests and writes leave it empty and
        // that a read leaves exactly the bytes served.
        std::vector<uint8_t> data{1, 2, 3};
        EXPECT_EQ(Serve(c.type, c.body, data, c.headSizeDelta), c.result) << c.what;
        EXPECT_EQ(data.size(), c.dataBytes) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.what << "\n" << log.Since();
        }
    }
    // The boot sector read is the volume's, not the partition table's.
    std::vector<uint8_t> boot;
    ASSERT_EQ(Serve(read, Request(0, 512), boot), 512);
    // 0xEB first and 0x55 at byte 510 mark the boot sector at offset 0 of the volume, not the MBR
    // at the start of the file.
    EXPECT_EQ(boot[0], 0xEB);
    EXPECT_EQ(boot[510], 0x55);
    // The write reached the image file at the partition's offset.
    auto bytes = ReadHostFile(image);
    ASSERT_GE(bytes.size(), kPartitionOffset + 512u * 101);
    // The write at volume offset 51200 is found at file offset 32256 + 51200.
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin() + kPartitionOffset + 512 * 100));
}

TEST_F(VirtualDiskTovi, UnmountedAndBeyondTheFile) {
    // Inside the volume but past the end of a shortened file: zeros, full length.
    ASSERT_EQ(truncate(image.c_str(), off_t(kPartitionOffset + 4096)), 0);
    std::vector<uint8_t> data;
    // The file now ends 4096 bytes into the volume. A read from 3840 for 1024 bytes takes 256
    // bytes from the file, returns the other 768 as zeros, and reports the full length.
    ASSERT_EQ(Serve(ZoMsg::Type::DiskRead10, Request(4096 - 256, 1024), data), 1024);
    EXPECT_TRUE(std::all_of(data.begin() + 256, data.end(), [](uint8_t b) { return b == 0; }));

    ZocToviDiskImage::Close();
    AppTestLog log;
    // Once the image is closed, reads and writes return -10 without writing a log line.
    EXPECT_EQ(Serve(ZoMsg::Type::DiskRead10, Request(0, 512), data), -10);
    EXPECT_EQ(Serve(ZoMsg::Type::DiskWrite10, Request(0, 4, {1, 2, 3, 4}), data), -10);
    EXPECT_EQ(log.Since(), "");
}

TEST_F(VirtualDiskTovi, AFailedWriteIsAnErrorAndLeavesLaterRequestsServed) {
    // The file-size limit makes writes beyond 1 MiB fail, as a full disk would.
    struct sigaction ignore {};
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignoring it makes the
    // write return an error instead.
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<uint8_t> data;
    const std::vector<uint8_t> sector(512, 0x5A);
    // A write at 8 MiB lies past the 1 MiB limit and fails. One at volume offset 4096 (file offset
    // 36352) stays under the limit and must still be served.
    const int32_t failed = Serve(ZoMsg::Type::DiskWrite10, Request(8 << 20, 512, sector), data);
    const int32_t inside = Serve(ZoMsg::Type::DiskWrite10, Request(4096, 512, sector), data);
    const int32_t readBack = Serve(ZoMsg::Type::DiskRead10, Request(4096, 512), data);
    // Limit and handler are restored before the expectations are checked, so a failing check
    // cannot leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(failed, ZocToviDiskImage::kIoError);
    EXPECT_EQ(inside, 512);
    EXPECT_EQ(readBack, 512);
    EXPECT_EQ(data, sector);
}

TEST_F(VirtualDiskTovi, AnImageWithoutAFatVolumeDoesNotOpen) {
    ZocToviDiskImage::Close();
    WriteHostFile(tmp / "junk.img", std::vector<uint8_t>(1 << 20, 0));
    AppTestLog log;
    // A 1 MiB file of zeros holds no FAT volume and is refused; a missing file fails to open, with
    // code 2 in the log.
    EXPECT_FALSE(ZocToviDiskImage::Open(tmp / "junk.img"));
    EXPECT_FALSE(ZocToviDiskImage::IsOpen());
    EXPECT_TRUE(log.Contains("Bad format of the virtual disk file")) << log.Since();
    EXPECT_FALSE(ZocToviDiskImage::Open(tmp / "missing.img"));
    EXPECT_TRUE(log.Contains("Not be able to open virtual disk file, code 2")) << log.Since();
}
