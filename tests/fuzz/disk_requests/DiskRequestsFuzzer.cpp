// Read and write requests of the Tovi as arbitrary bytes, served from a real
// image: the reply never carries more than the request asked for or more than
// one message body, and nothing outside the volume is read or written.
//
// Input: records of a type byte (odd: write, even: read), a signed delta
// added to the head's body size, a u16 body length and the body bytes.
#include "vdisk/ZocToviDiskImage.h"
#include "vdisk/fatfs/ZotFatFileMedia.h"
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kImageBytes = 2 << 20;
std::string g_image;

bool MakeImage() {
    char dir[] = "/tmp/zt-disk-requests-XXXXXX";
    if (!mkdtemp(dir))
        return false;
    g_image = std::string(dir) + "/vdisk.img";
    ZotFatFileMedia file;
    if (!file.Create(g_image, kImageBytes))
        return false;
    f_setmedia(file.Media());
    FATFS fs;
    (void)f_mount(&fs, "/", 0);
    std::vector<uint8_t> work(16384);
    MKFS_PARM opt;
    opt.fmt = FM_FAT;
    const bool ok = f_mkfs("/", &opt, work.data(), uint32_t(work.size())) == FR_OK;
    (void)f_mount(nullptr, "/", 0);
    f_setmedia(nullptr);
    file.Close();
    return ok && ZocToviDiskImage::Open(g_image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!MakeImage()) {
        std::fprintf(stderr, "cannot make the image\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t volume = ZocToviDiskImage::VolumeSize();
    std::vector<uint8_t> reply;
    while (size >= 4) {
        const bool write = data[0] & 1;
        const int8_t delta = int8_t(data[1]);
        size_t length = size_t(data[2] | data[3] << 8);
        data += 4;
        size -= 4;
        length = std::min(length, size);
        std::vector<uint8_t> body(data, data + length);
        data += length;
        size -= length;

        ZoMsg::Head head;
        head.type = ZoMsg::ToU16(write ? ZoMsg::Type::DiskWrite10 : ZoMsg::Type::DiskRead10);
        head.seq = 1;
        head.size = uint16_t(int(body.size()) + delta);
        const int32_t result = ZocToviDiskImage::Serve(head, body, reply);
        if (result >= 0) {
            uint32_t offset = 0, want = 0;
            std::memcpy(&offset, body.data(), 4);
            std::memcpy(&want, body.data() + 4, 4);
            if (uint32_t(result) != want || uint64_t(offset) + want > volume)
                std::abort(); // served something it was not asked for, or beyond the volume
            if (write ? !reply.empty() || body.size() != 8 + want
                      : reply.size() != want || want > ZocToviDiskImage::kMaxReadLength)
                std::abort();
        } else if (!reply.empty()) {
            std::abort(); // a refusal carries no data
        }
    }
    struct stat st {};
    if (stat(g_image.c_str(), &st) != 0 || uint64_t(st.st_size) != kImageBytes)
        std::abort(); // a write went past the image
    return 0;
}
