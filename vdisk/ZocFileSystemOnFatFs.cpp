/*
 * Gives the FAT volume on the disk image the file system interface that the file browsers use,
 * turning each call into FAT engine calls on paths inside the volume. Failures are logged and
 * shown as 4-second toasts, and those calls return false. The two copy methods move a file between
 * a host path and the volume in chunks of kCopyChunk bytes and count each chunk in s_copiedBytes
 * for the progress display. Copying out also requires the host destination to end in a plain name.
 */
#include "vdisk/ZocFileSystemOnFatFs.h"

#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "vdisk/ZocFatFsDiskIo.h"
#include "vdisk/fatfs/ZotFatFs.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

void Toast(ZocNotice::Kind kind, const char* text) {
    ZocNotice::Toast(kind, 4000, text);
}
void ErrorToast(const char* text) {
    Toast(ZocNotice::Kind::Error, text);
}

// A file name taken from the image may only name an entry inside the
// destination folder: not empty, not "." or "..", no separator.
bool IsPlainName(const std::string& name) {
    // Control characters are refused as well. For example, 'a.txt' passes, while 'a/b', '..' and
    // '' fail.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || (unsigned char)c < 0x20)
            return false;
    }
    return true;
}

// No "." or ".." component anywhere in the path, and a plain last name.
bool IsContainedPath(const std::string& path) {
    // Splits the path on '/' and checks each part. For example, '/home/u/a.txt' passes,
    // '/home/u/../x' fails at '..', and '/home/u/' fails because its last part is empty.
    size_t start = 0;
    std::string last;
    for (;;) {
        size_t sep = path.find('/', start);
        std::string part = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (part == "." || part == "..")
            return false;
        if (sep == std::string::npos) {
            last = part;
            break;
        }
        start = sep + 1;
    }
    return IsPlainName(last);
}

} // namespace

int64_t ZocFileSystemOnFatFs::FatTimeToUnix(uint16_t date, uint16_t time) {
    tm t{};
    // Reverses the FAT packing: year since 1980 in bits 9-15, month 5-8 and day 0-4; hour in bits
    // 11-15, minute 5-10 and two-second units 0-4. timegm reads the fields as UTC, matching
    // get_fattime.
    t.tm_year = 1980 + (date >> 9) - 1900;
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    return int64_t(timegm(&t));
}

std::string ZocFileSystemOnFatFs::GetFullPath(const std::string& path) {
    // Makes relative paths absolute in the volume: '' and '.' give '/', and 'a/b' gives '/a/b'.
    if (path.empty() || path == ".")
        return "/";
    if (path[0] == '/')
        return path;
    return "/" + path;
}

bool ZocFileSystemOnFatFs::IsDirectory(const std::string& path) {
    if (path.empty())
        return false;
    // '.', '..' and '/' answer true without asking the engine.
    if (path == "." || path == "..")
        return true;
    if (path.size() == 1 && path[0] == '/')
        return true;
    FILINFO fi;
    FRESULT res = f_stat(path.c_str(), &fi);
    // A missing entry is an ordinary no; any other error is logged and shown before answering no.
    if (res == FR_NO_FILE)
        return false;
    if (res == FR_OK)
        return (fi.fattrib & AM_DIR) != 0;
    ZocLog::System().Error("Failed to test path: %s, fr code %d", path.c_str(), int(res));
    ErrorToast("Failed to test path");
    return false;
}

bool ZocFileSystemOnFatFs::IsDirectoryExist(const std::string& path) {
    return IsDirectory(path);
}

bool ZocFileSystemOnFatFs::IsDirectoryCanBeOpened(const std::string& path) {
    FF_DIR dir;
    if (f_opendir(&dir, path.c_str()) != FR_OK)
        return false;
    (void)f_closedir(&dir);
    return true;
}

bool ZocFileSystemOnFatFs::ParsePathFileName(const std::string& pathFileName, std::string& path,
                                             std::string& fileName) {
    path.clear();
    fileName.clear();
    if (pathFileName.empty())
        return false;
    // An existing directory fills only `path`. Anything else splits at the last '/', so '/a/b.txt'
    // gives '/a' and 'b.txt', and 'b.txt' gives an empty path.
    if (IsDirectory(pathFileName)) {
        path = pathFileName;
        return true;
    }
    size_t slash = pathFileName.rfind('/');
    if (slash == std::string::npos) {
        fileName = pathFileName;
    } else {
        path = pathFileName.substr(0, slash);
        fileName = pathFileName.substr(slash + 1);
    }
    return true;
}

bool ZocFileSystemOnFatFs::CreateDirectory_(const std::string& path) {
    FRESULT res = f_mkdir(path.c_str());
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to create directory: %s, fr code %d", path.c_str(), int(res));
        ErrorToast("Failed to create directory");
        return false;
    }
    return true;
}

bool ZocFileSystemOnFatFs::DeleteDirectory(const std::string& path) {
    // f_unlink removes a file or an empty directory, so RemoveFile goes through here too,
    // including this log and toast text.
    FRESULT res = f_unlink(path.c_str());
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to delete directory: %s, fr code %d", path.c_str(), int(res));
        ErrorToast("Failed to delete directory");
        return false;
    }
    return true;
}

bool ZocFileSystemOnFatFs::RemoveFile(const std::string& path) {
    return DeleteDirectory(path);
}

void ZocFileSystemOnFatFs::ScanDirectory(const std::string& path, const ScanCallback& callback) {
    // A '..' entry is reported first, even when the folder then cannot be opened.
    callback(path, "..", ContentType::Directory, false);
    FF_DIR dir;
    FRESULT res = f_opendir(&dir, path.c_str());
    if (res != FR_OK) {
        ZocLog::System().Warn("Failed to open folder: %s, fr code %d", path.c_str(), int(res));
        ErrorToast("Failed to open directory to scan");
        return;
    }
    FILINFO fi;
    // The scan stops at the first read error or at the empty name that marks the end of the
    // directory.
    while (f_readdir(&dir, &fi) == FR_OK && fi.fname[0])
        callback(path, fi.fname, (fi.fattrib & AM_DIR) ? ContentType::Directory : ContentType::File, false);
    (void)f_closedir(&dir);
}

bool ZocFileSystemOnFatFs::IsFileExist(const std::string& path) {
    FILINFO fi;
    // Any failure, not only a missing file, counts as not existing.
    return f_stat(path.c_str(), &fi) == FR_OK;
}

bool ZocFileSystemOnFatFs::GetFileInfo(const std::string& path, uint64_t& size, int64_t& modified) {
    FILINFO fi;
    if (f_stat(path.c_str(), &fi) != FR_OK)
        return false;
    size = fi.fsize;
    modified = FatTimeToUnix(fi.fdate, fi.ftime);
    return true;
}

bool ZocFileSystemOnFatFs::CopyFileToHere(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) {
        ZocLog::Application().Error("No src or dst path supplied, ignore copy");
        ErrorToast("No source or destinition path supplied");
        return false;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in.is_open()) {
        ZocLog::System().Error("Failed to open source file to copy, %s", source.c_str());
        ErrorToast("Failed to open source file to copy");
        return false;
    }
    // The size is taken once at the start, and the loop copies exactly that many bytes.
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    uint64_t size = length < 0 ? 0 : uint64_t(length);
    if (length < 0 || size > kMaxCopyInSize) {
        ZocLog::Application().Info("The source file is too big to copy, %s", source.c_str());
        ErrorToast("The source file is too big to copy");
        return false;
    }
    uint32_t freeClusters = 0;
    FATFS* fs = nullptr;
    FRESULT res = f_getfree(ZocFatFsDiskIo::VolumePath, &freeClusters, &fs);
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to check the free space on the virtual disk, fr code %d", int(res));
        ErrorToast("Failed to check the free space on the virtual disk");
        return false;
    }
    // Free space is free clusters times sectors per cluster times 512 bytes, with 512 bytes held
    // back. Example: 100 free clusters of 4 sectors give 204800 bytes, so a file of 204288 bytes
    // or more is refused.
    if (!(size + 512 < uint64_t(freeClusters) * fs->csize * 512)) {
        ZocLog::Application().Info("No enough space to copy to the virtual disk");
        Toast(ZocNotice::Kind::Info, "No enough space to copy to the virtual disk");
        return false;
    }
    FIL file;
    // FA_CREATE_ALWAYS replaces an existing file; the dialog asks about overwriting before the
    // copy starts.
    res = f_open(&file, destination.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to open destination file to copy, %s, fr code %d", destination.c_str(),
                               int(res));
        ErrorToast("Failed to open destination file to copy");
        return false;
    }
    char buffer[kCopyChunk];
    // Counted up after each chunk is written; the dialog reads it from the main thread.
    s_copiedBytes = 0;
    for (uint64_t remaining = size; remaining > 0;) {
        uint32_t want = uint32_t(remaining < kCopyChunk ? remaining : kCopyChunk);
        in.read(buffer, want);
        if (in.gcount() != std::streamsize(want)) {
            // The source shrank or failed: a shortened copy is not a success.
            ZocLog::System().Error("Failed to read source file to copy, %s", source.c_str());
            ErrorToast("Failed to read source file to copy");
            (void)f_close(&file); // nothing written through it, or failing already
            return false;
        }
        uint32_t written = 0;
        res = f_write(&file, buffer, want, &written);
        if (res != FR_OK) {
            ZocLog::Application().Error("Failed to wrote to destination, %s, fr code %d", destination.c_str(),
                                        int(res));
            ErrorToast("Failed to wrote to destination");
            (void)f_close(&file); // nothing written through it, or failing already
            return false;
        }
        // A short write without an error means the volume has filled up.
        if (written < want) {
            ZocLog::Application().Warn("Destination disk is full");
            ErrorToast("The virtual disk is full");
            (void)f_close(&file); // nothing written through it, or failing already
            return false;
        }
        remaining -= want;
        s_copiedBytes += want;
    }
    // Closing writes out the last data and the directory entry, so an error here also fails the
    // copy.
    res = f_close(&file);
    if (res != FR_OK) {
        ZocLog::Application().Error("Failed to wrote to destination, %s, fr code %d", destination.c_str(),
                                    int(res));
        ErrorToast("Failed to wrote to destination");
        return false;
    }
    return true;
}

bool ZocFileSystemOnFatFs::CopyFileFromHere(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) {
        ZocLog::Application().Error("No src or dst path supplied, ignore copy");
        ErrorToast("No source or destination path supplied, ignore copy");
        return false;
    }
    // The destination's name comes from the image, which the target wrote.
    if (!IsContainedPath(destination)) {
        ZocLog::System().Error("Refused to copy to a destination outside its folder, %s",
                               destination.c_str());
        ErrorToast("The file name is not safe to copy");
        return false;
    }
    // The source is checked before the destination is touched, so that a
    // failed copy does not empty an existing file.
    FILINFO fi;
    FRESULT res = f_stat(source.c_str(), &fi);
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to get src file info, %s, fr code %d", source.c_str(), int(res));
        ErrorToast("Failed to get source file info");
        return false;
    }
    FIL file;
    res = f_open(&file, source.c_str(), FA_READ);
    if (res != FR_OK) {
        ZocLog::System().Error("Failed to open src file to copy, %s, fr code %d", source.c_str(), int(res));
        ErrorToast("Failed to open srouce file to copy");
        return false;
    }
    // O_NOFOLLOW: a link planted under the image's file name is not followed.
    int fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        ZocLog::System().Error("Failed to open destinition file to copy, %s", destination.c_str());
        ErrorToast("Failed to open destinition file to copy");
        (void)f_close(&file); // nothing written through it, or failing already
        return false;
    }
    bool ok = true;
    char buffer[kCopyChunk];
    s_copiedBytes = 0;
    // The loop is bounded by fi.fsize; a read that returns nothing before that point ends the copy
    // as failed.
    for (uint32_t remaining = fi.fsize; remaining > 0 && ok;) {
        uint32_t got = 0;
        res = f_read(&file, buffer, remaining < kCopyChunk ? remaining : kCopyChunk, &got);
        if (res != FR_OK || got == 0) {
            ZocLog::Application().Error("Failed to read to copy, %s, fr code %d", source.c_str(), int(res));
            ErrorToast("Failed to read source file to copy");
            ok = false;
            break;
        }
        for (uint32_t done = 0; done < got;) {
            ssize_t n = write(fd, buffer + done, got - done);
            // A write interrupted by a signal is retried, and a partial write continues from where
            // it stopped.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ZocLog::System().Error("Failed to write destination file, %s, error %d", destination.c_str(),
                                       errno);
                ErrorToast("Failed to write destination file");
                ok = false;
                break;
            }
            done += uint32_t(n);
        }
        remaining -= got;
        s_copiedBytes += got;
    }
    (void)f_close(&file); // nothing written through it, or failing already
    // close can report a write error that surfaced late; it fails the copy unless an error has
    // already been reported.
    if (close(fd) != 0 && ok) {
        ZocLog::System().Error("Failed to write destination file, %s, error %d", destination.c_str(), errno);
        ErrorToast("Failed to write destination file");
        ok = false;
    }
    return ok;
}
