/*
 * Shared helpers for the FAT tests. They cover scratch folders, shell runs of the FAT tools with
 * their output captured, image specs with a partition offset, fsck checks, seeded data, host file
 * I/O, and whole-file work through our engine. Mounted and CreateImage each install their media
 * globally through f_setmedia and clear it when done. So only one image is in use at a time, and
 * CreateImage must not run while a Mounted is alive.
 */
#include "FatTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace FatTestUtil {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the buffer then holds the created path.
    char tmpl[] = "/tmp/zt-fat-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    mPath = tmpl;
}

TempDir::~TempDir() {
    Shell("rm -rf " + Quote(mPath));
}

// Single-quotes a string for the shell. Each embedded quote is closed, escaped and reopened, so
// it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

int Shell(const std::string& command, std::string* out) {
    // The UTF-8 locale lets mtools handle the non-ASCII names. stderr is merged so that failures
    // show up in the captured report.
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out)
        *out = text;
    // Gives the command's exit code, or -1 if popen failed or the command did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MtoolsImage(const std::string& image, uint32_t sector) {
    std::string spec = Quote(image);
    // mtools' "@@" suffix takes a byte offset, so sector 63 becomes image@@32256.
    if (sector)
        spec = Quote(image + "@@" + std::to_string(uint64_t(sector) * 512));
    return "-i " + spec;
}

bool FsckClean(const std::string& image, uint32_t sector, std::string* report) {
    std::string target = image;
    // fsck.fat is given no offset here, so the partition is first copied out to image.part with
    // dd, checked, then removed.
    if (sector) {
        target = image + ".part";
        Shell("dd if=" + Quote(image) + " of=" + Quote(target) + " bs=512 skip=" + std::to_string(sector) +
              " status=none");
    }
    std::string out;
    // -n checks without repairing, and a zero exit code is taken as a clean volume.
    int rc = Shell("fsck.fat -n " + Quote(target), &out);
    if (sector)
        std::remove(target.c_str());
    if (report)
        *report = out;
    return rc == 0;
}

// The same seed always yields the same bytes, so tests regenerate expected content instead of
// storing it.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Mounted::Mounted(const std::string& image) {
    if (!mFile.Open(image))
        return;
    f_setmedia(mFile.Media());
    // Option 1 mounts at once, so Result() reports a bad volume right away.
    mResult = f_mount(&mFs, "/", 1);
}

Mounted::~Mounted() {
    (void)f_mount(nullptr, "/", 0);
    f_setmedia(nullptr);
}

FRESULT PutFile(const std::string& path, const std::vector<uint8_t>& data, uint32_t* written) {
    FIL f;
    FRESULT res = f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK)
        return res;
    uint32_t total = 0;
    size_t at = 0;
    while (at < data.size() && res == FR_OK) {
        // 7000-byte chunks are not a multiple of 512, so successive writes begin and end inside
        // sectors.
        uint32_t chunk = uint32_t(std::min<size_t>(data.size() - at, 7000)), done = 0;
        res = f_write(&f, data.data() + at, chunk, &done);
        total += done;
        at += done;
        // A short write means the volume is full. The loop stops with FR_OK, and the shortfall
        // shows only in `written`.
        if (done < chunk)
            break;
    }
    FRESULT closeRes = f_close(&f);
    if (written)
        *written = total;
    // An error from writing takes precedence over one from closing.
    return res != FR_OK ? res : closeRes;
}

FRESULT GetFile(const std::string& path, std::vector<uint8_t>& data) {
    FIL f;
    data.clear();
    FRESULT res = f_open(&f, path.c_str(), FA_READ);
    if (res != FR_OK)
        return res;
    uint8_t buf[5000];
    for (;;) {
        uint32_t n = 0;
        res = f_read(&f, buf, sizeof buf, &n);
        if (res != FR_OK || n == 0)
            break;
        data.insert(data.end(), buf, buf + n);
    }
    (void)f_close(&f);
    return res;
}

std::vector<std::string> ListNames(const std::string& path) {
    std::vector<std::string> names;
    FF_DIR d;
    if (f_opendir(&d, path.c_str()) != FR_OK)
        return names;
    FILINFO fi;
    // An empty fname marks the end of the folder. A folder that fails to open yields an empty
    // list.
    while (f_readdir(&d, &fi) == FR_OK && fi.fname[0])
        names.push_back(fi.fname);
    (void)f_closedir(&d);
    return names;
}

FRESULT CreateImage(const std::string& image, uint32_t mib, uint8_t fmt) {
    ZotFatFileMedia file;
    if (!file.Create(image, uint64_t(mib) << 20))
        return FR_DISK_ERR;
    f_setmedia(file.Media());
    FATFS fs;
    (void)f_mount(&fs, "/", 0);
    std::vector<uint8_t> work(16384);
    MKFS_PARM opt;
    opt.fmt = fmt;
    FRESULT res = f_mkfs("/", &opt, work.data(), uint32_t(work.size()));
    if (res == FR_OK)
        res = f_setlabel("ZOT-VDISK");
    (void)f_mount(nullptr, "/", 0);
    f_setmedia(nullptr);
    return res;
}

} // namespace FatTestUtil
