// The f_ operations: volume registration and mounting, path resolution,
// files and folders. See ZotFatFs.h for the layers underneath.
#include "vdisk/fatfs/ZotFatFs.h"

#include "vdisk/fatfs/ZotFatDirectory.h"
#include "vdisk/fatfs/ZotFatFormat.h"
#include "vdisk/fatfs/ZotFatLayout.h"
#include "vdisk/fatfs/ZotFatName.h"
#include "vdisk/fatfs/ZotFatPartition.h"
#include "vdisk/fatfs/ZotFatTable.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using Dir = ZotFatDirectory;
using Table = ZotFatTable;
namespace LE = ZotLittleEndian;
namespace DE = ZotFatLayout::Dir;
namespace Boot = ZotFatLayout::Boot;
namespace FsInfo = ZotFatLayout::FsInfo;
using ZotFatLayout::kSignature;
using ZotFatLayout::kSignatureValue;

// The one registered media and volume; every operation below reads them, so only one drive ("0")
// is supported at a time.
const FatMedia* g_media = nullptr;
FATFS* g_fs = nullptr;
// Bumped on each successful mount and copied into FF_DIR and FIL objects, so Validate can reject
// handles opened before a remount.
uint16_t g_mountId = 0;

// Set in FIL::flag beside FA_READ and FA_WRITE when the file's entry (start cluster, size) needs
// rewriting; f_sync clears it.
constexpr uint8_t kFileDirty = 0x80;
using ZotFatLayout::kSectorSize;

// Table routines return Table::kDiskError for I/O failures; any other value reaching here (0 or 1
// from a chain walk) means a broken FAT, reported as FR_INT_ERR.
FRESULT FromTable(uint32_t v) {
    return v == Table::kDiskError ? FR_DISK_ERR : FR_INT_ERR;
}

uint8_t MediaStatus() {
    // A media without a status callback counts as ready and writable.
    return g_media->status ? g_media->status(g_media->context) : 0;
}

uint32_t Now() {
    // Fallback FAT time stamp when the media gives no clock: year offset from 1980 in bits 25 and
    // up, month 1 in bits 21 to 24, day 1 in bits 16 to 20, and a zero time half.
    return g_media && g_media->fattime ? g_media->fattime() : ((2020u - 1980u) << 25 | 1u << 21 | 1u << 16);
}

// ---- Mounting ----------------------------------------------------------------

// Reads the boot sector at `bsect` into `fs`; every field is checked.
FRESULT LoadVolume(FATFS* fs, uint32_t bsect) {
    // The boot sector goes through the sector cache, so the fields below are read in place and not
    // copied.
    const uint8_t* b = fs->cache.Get(bsect);
    if (!b)
        return FR_DISK_ERR;
    uint64_t csize = b[Boot::kSectorsPerCluster];
    uint64_t rsv = LE::Load16(b + Boot::kReservedSectors);
    uint64_t nfats = b[Boot::kFatCount];
    uint64_t nroot = LE::Load16(b + Boot::kRootEntries);
    // The 16-bit total and FAT-size fields take priority; zero in them means the 32-bit field
    // holds the value, as on larger and FAT32 volumes.
    uint64_t tsect = LE::Load16(b + Boot::kTotalSectors16) ? LE::Load16(b + Boot::kTotalSectors16)
                                                           : LE::Load32(b + Boot::kTotalSectors32);
    uint64_t fatsz = LE::Load16(b + Boot::kFatSize16) ? LE::Load16(b + Boot::kFatSize16)
                                                      : LE::Load32(b + Boot::kFatSize32);
    // 16 root entries fill one 512-byte sector, so a root count that is not a multiple of 16
    // cannot describe whole sectors.
    if (fatsz == 0 || nroot % 16 != 0)
        return FR_NO_FILESYSTEM;
    // Sectors before the data area: reserved, all FAT copies and the fixed root folder. A 1440 KiB
    // floppy with rsv 1, fatsz 9, nfats 2 and nroot 224 gives 1 + 18 + 14 = 33.
    uint64_t sysect = rsv + fatsz * nfats + nroot / 16;
    // The volume must hold data sectors after its system area, and its last sector must still be
    // addressable with 32-bit sector numbers.
    if (tsect <= sysect || bsect + tsect > 0xFFFFFFFFull)
        return FR_NO_FILESYSTEM;
    // Continuing the floppy example: tsect 2880, csize 1 gives (2880 - 33) / 1 = 2847 clusters.
    uint64_t nclst = (tsect - sysect) / csize;
    if (nclst == 0)
        return FR_NO_FILESYSTEM;
    // The FAT type follows from the cluster count alone, never from the type string in the boot
    // sector; 2847 clusters makes the example FAT12.
    uint8_t type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    if (nclst > 0x0FFFFFF5)
        return FR_NO_FILESYSTEM;
    // FAT entries 0 and 1 are reserved, so data clusters are numbered 2 to nclst + 1 and the table
    // needs nclst + 2 entries.
    uint64_t entries = nclst + 2;
    // FAT12 packs two entries into three bytes; the example needs (2849 * 3 + 1) / 2 = 4274 bytes,
    // which the 9 * 512 = 4608 bytes of one FAT copy hold.
    uint64_t fatBytes = type == FS_FAT32   ? entries * 4
                        : type == FS_FAT16 ? entries * 2
                                           : (entries * 3 + 1) / 2;
    if (fatsz * kSectorSize < fatBytes)
        return FR_NO_FILESYSTEM;
    // FAT32 keeps its root as a cluster chain, so it must have no fixed root area and no 16-bit
    // FAT size, and the root cluster must lie within the table.
    if (type == FS_FAT32) {
        if (nroot != 0 || LE::Load16(b + Boot::kFatSize16) != 0)
            return FR_NO_FILESYSTEM;
        uint32_t root = LE::Load32(b + Boot::kRootCluster32) & 0x0FFFFFFF;
        if (root < 2 || root >= entries)
            return FR_NO_FILESYSTEM;
        fs->dirbase = root;
        uint32_t fsi = LE::Load16(b + Boot::kFsInfo32);
        // The FSInfo sector has to sit inside the reserved area and not on the boot sector itself;
        // otherwise FSInfo is ignored (fsinfo 0).
        fs->fsinfo = (fsi >= 1 && fsi < rsv) ? bsect + fsi : 0;
    } else {
        if (nroot == 0)
            return FR_NO_FILESYSTEM;
        // On FAT12/16 dirbase is a sector number (the fixed root after the FATs), while on FAT32
        // it is the root's cluster number.
        fs->dirbase = uint32_t(bsect + rsv + fatsz * nfats);
        fs->fsinfo = 0;
    }
    fs->csize = uint16_t(csize);
    fs->n_fats = uint8_t(nfats);
    fs->n_rootdir = uint16_t(nroot);
    fs->n_fatent = uint32_t(entries);
    fs->fsize = uint32_t(fatsz);
    fs->volbase = bsect;
    fs->volsize = uint32_t(tsect);
    fs->fatbase = uint32_t(bsect + rsv);
    fs->database = uint32_t(bsect + sysect);
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0;
    fs->fsi_dirty = 0;
    // The next-free hint is only trusted when both FSInfo signatures match and it names a real
    // cluster.
    if (fs->fsinfo) {
        const uint8_t* f = fs->cache.Get(fs->fsinfo);
        if (f && LE::Load32(f + FsInfo::kLeadSignature) == FsInfo::kLeadValue &&
            LE::Load32(f + FsInfo::kStructSignature) == FsInfo::kStructValue) {
            uint32_t next = LE::Load32(f + FsInfo::kNextFree);
            // last_clst holds one less than the stored hint; SyncVolume writes last_clst + 1 back,
            // so the value survives a round trip.
            if (next >= 2 && next < fs->n_fatent)
                fs->last_clst = next - 1;
        }
    }
    // Hands the cache the FAT area's first sector, its size per copy and the number of copies.
    fs->cache.SetFatMirror(fs->fatbase, fs->fsize, fs->n_fats);
    fs->id = ++g_mountId;
    // fs_type is set last because a nonzero fs_type is what FindVolume and Validate treat as
    // mounted; every failure return above leaves it 0, as Mount set it.
    fs->fs_type = type;
    return FR_OK;
}

FRESULT Mount(FATFS* fs, bool write) {
    // Cleared first so that any failure below leaves the volume unmounted and the next call
    // retries the mount.
    fs->fs_type = 0;
    // Empties the sector cache and binds it to the current media, so sectors read from an earlier
    // device or mount are not reused.
    fs->cache.Reset(g_media);
    uint8_t st = MediaStatus();
    if (st & STA_NOINIT)
        return FR_NOT_READY;
    if (write && (st & STA_PROTECT))
        return FR_WRITE_PROTECTED;

    // The partition locator reads whole sectors through this callback; a false return (cache read
    // failed) comes back as Status::DiskError.
    ZotFatPartition::Result where = ZotFatPartition::Locate([fs](uint32_t sector, uint8_t* out) {
        const uint8_t* p = fs->cache.Get(sector);
        if (p)
            std::memcpy(out, p, kSectorSize);
        return p != nullptr;
    });
    if (where.status == ZotFatPartition::Status::DiskError)
        return FR_DISK_ERR;
    if (where.status != ZotFatPartition::Status::Found)
        return FR_NO_FILESYSTEM;
    return LoadVolume(fs, where.startSector);
}

// The registered volume, mounted when it is not (or the device was reset).
FRESULT FindVolume(FATFS** out, bool write) {
    // *out is set before any check so callers always get the registered volume pointer, even on
    // error.
    FATFS* fs = g_fs;
    *out = fs;
    if (!fs)
        return FR_NOT_ENABLED;
    if (!g_media)
        return FR_NOT_READY;
    // A mounted volume is reused as long as the media does not report STA_NOINIT; a reset device
    // forces a full remount below.
    if (fs->fs_type) {
        uint8_t st = MediaStatus();
        if (!(st & STA_NOINIT)) {
            if (write && (st & STA_PROTECT))
                return FR_WRITE_PROTECTED;
            return FR_OK;
        }
    }
    return Mount(fs, write);
}

FRESULT SyncVolume(FATFS* fs) {
    // Pending sector writes go out first; the FSInfo update is only attempted when that succeeded.
    bool ok = fs->cache.Flush();
    if (ok && fs->fs_type == FS_FAT32 && fs->fsinfo && fs->fsi_dirty) {
        // The free count is recounted from the FAT at each sync rather than kept up to date during
        // allocation, so one sync scans the whole table.
        uint32_t free = Table::CountFree(fs);
        uint8_t* f = fs->cache.GetForWrite(fs->fsinfo);
        if (free == Table::kDiskError || !f) {
            ok = false;
        } else {
            // A sector without both signatures is rebuilt from zeros before the counts are stored,
            // so the written FSInfo is always well formed.
            if (LE::Load32(f + FsInfo::kLeadSignature) != FsInfo::kLeadValue ||
                LE::Load32(f + FsInfo::kStructSignature) != FsInfo::kStructValue) {
                std::memset(f, 0, kSectorSize);
                LE::Store32(f + FsInfo::kLeadSignature, FsInfo::kLeadValue);
                LE::Store32(f + FsInfo::kStructSignature, FsInfo::kStructValue);
                LE::Store32(f + FsInfo::kTrailSignature, FsInfo::kTrailValue);
            }
            LE::Store32(f + FsInfo::kFreeCount, free);
            // 0xFFFFFFFF is stored when no allocation hint is known (last_clst below 2).
            LE::Store32(f + FsInfo::kNextFree, fs->last_clst >= 2 ? fs->last_clst + 1 : 0xFFFFFFFF);
            // The second flush writes the FSInfo sector just changed; fsi_dirty is cleared even
            // when this flush fails.
            ok = fs->cache.Flush();
            fs->fsi_dirty = 0;
        }
    }
    // The media's own sync runs last, after all sectors have been handed to it.
    if (g_media->sync && g_media->sync(g_media->context) != RES_OK)
        ok = false;
    return ok ? FR_OK : FR_DISK_ERR;
}

// ---- Paths -------------------------------------------------------------------

struct Segment {
    // One path component as UTF-16, limited to FF_LFN_MAX code units; len counts the units used.
    char16_t name[FF_LFN_MAX];
    size_t len;
};

// Splits a path into names: "0:" prefix allowed, '/' or '\' separators, "."
// dropped, ".." going up (not above the root), trailing dots and spaces of a
// name dropped.
FRESULT ParsePath(const char* path, std::vector<Segment>& out) {
    if (!path)
        return FR_INVALID_PARAMETER;
    std::string_view p(path);
    size_t colon = p.find(':');
    // A drive prefix is only recognised when the colon comes before the first separator (npos
    // counts as after), so a colon inside a later component stays part of that name.
    if (colon != std::string_view::npos && p.find_first_of("/\\") > colon) {
        // Only drive "0" exists; "0:" and "0:/x" pass, "1:x" gives FR_INVALID_DRIVE.
        if (p.substr(0, colon) != "0")
            return FR_INVALID_DRIVE;
        p.remove_prefix(colon + 1);
    }
    while (!p.empty()) {
        size_t sep = p.find_first_of("/\\");
        std::string_view part = p.substr(0, sep);
        // sep is npos for the last component, which consumes the rest of the string.
        p.remove_prefix(sep == std::string_view::npos ? p.size() : sep + 1);
        // Empty parts come from doubled or leading separators and are skipped like ".". For
        // example "/a/./b/../c" yields the segments "a" and "c".
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // ".." at the root is ignored instead of failing, so "../x" names "x" in the root.
            if (!out.empty())
                out.pop_back();
            continue;
        }
        // Trailing dots and spaces are stripped after the "." and ".." checks, so "name. " becomes
        // "name" and a part such as "..." becomes empty and is rejected as FR_INVALID_NAME.
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.remove_suffix(1);
        Segment seg;
        if (part.empty() || !ZotFatName::Utf8ToUtf16(part.data(), part.size(), seg.name, FF_LFN_MAX, seg.len))
            return FR_INVALID_NAME;
        for (size_t i = 0; i < seg.len; ++i) {
            if (!ZotFatName::IsValidLongChar(seg.name[i]))
                return FR_INVALID_NAME;
        }
        out.push_back(seg);
    }
    return FR_OK;
}

// The result of resolving a path.
struct Resolved {
    // On success the cursor rests on the object's short entry; on FR_NO_FILE it is in the folder
    // where the missing name would go, which f_mkdir and f_open pass to Dir::Register.
    FF_DIR dir;          // the containing folder, cursor on the object's entry
    Dir::EntrySet set;   // the object's entry set (not for the root)
    bool isRoot = false; // the path names the root folder
    // Filled for the last segment both when it is found and when it is missing.
    Segment last;        // the last name (for creation)
};

// Resolves `path` on `fs`. FR_NO_FILE: the last name is missing (dir is its
// folder); FR_NO_PATH: a folder on the way is missing.
FRESULT FollowPath(FATFS* fs, const char* path, Resolved& r) {
    std::vector<Segment> segs;
    FRESULT res = ParsePath(path, segs);
    if (res != FR_OK)
        return res;
    // Resolution always starts at the root; there is no current-folder state.
    r.dir = FF_DIR{};
    r.dir.fs = fs;
    r.dir.id = fs->id;
    r.dir.sclust = Dir::RootCluster(fs);
    // An empty path or one that reduces to nothing (such as "0:/" or "a/..") names the root, which
    // has no entry set.
    if (segs.empty()) {
        r.isRoot = true;
        return FR_OK;
    }
    for (size_t i = 0; i < segs.size(); ++i) {
        res = Dir::Find(&r.dir, segs[i].name, segs[i].len, r.set);
        bool last = i + 1 == segs.size();
        if (res == FR_NO_FILE) {
            if (last)
                r.last = segs[i];
            // A missing last name is FR_NO_FILE with r.dir left in its folder; a missing
            // intermediate name is FR_NO_PATH.
            return last ? FR_NO_FILE : FR_NO_PATH;
        }
        if (res != FR_OK)
            return res;
        if (last) {
            r.last = segs[i];
            return FR_OK;
        }
        // An intermediate name that is a file cannot be descended into, so the path is reported as
        // missing.
        if (!(r.set.sfn[DE::kAttr] & AM_DIR))
            return FR_NO_PATH;
        uint32_t c = Dir::EntryCluster(fs, r.set.sfn);
        // A folder entry whose cluster is 0 is taken as the root, the same convention f_mkdir uses
        // when writing ".." for a root parent.
        if (c == 0)
            c = Dir::RootCluster(fs);
        else if (!Table::IsValidCluster(fs, c))
            return FR_INT_ERR;
        r.dir.sclust = c;
    }
    return FR_OK;
}

void FillInfo(const Dir::EntrySet& set, FILINFO* fno) {
    // Folders always report size 0 whatever their entry holds.
    fno->fsize = (set.sfn[DE::kAttr] & AM_DIR) ? 0 : LE::Load32(set.sfn + DE::kFileSize);
    fno->ftime = LE::Load16(set.sfn + DE::kWriteTime);
    fno->fdate = LE::Load16(set.sfn + DE::kWriteDate);
    // Only the six standard attribute bits are returned.
    fno->fattrib = set.sfn[DE::kAttr] & 0x3F;
    char16_t name[FF_LFN_MAX + 1];
    size_t n = ZotFatName::ShortNameToUtf16(set.sfn, 0, name);
    // An empty short name is shown as "_" so altname is never empty.
    if (n == 0)
        name[n++] = '_';
    ZotFatName::Utf16ToUtf8(name, n, fno->altname, sizeof fno->altname);
    // name is reused for the display name; DisplayName fills it from the whole entry set.
    n = Dir::DisplayName(set, name);
    ZotFatName::Utf16ToUtf8(name, n, fno->fname, sizeof fno->fname);
}

template <typename Obj> FRESULT Validate(Obj* obj) {
    // A handle is live only if it points at the registered volume, that volume is mounted and its
    // mount id still matches; a remount or f_setmedia invalidates older handles.
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id || obj->fs != g_fs || !g_media)
        return FR_INVALID_OBJECT;
    if (MediaStatus() & STA_NOINIT)
        return FR_NOT_READY;
    return FR_OK;
}

void StampEntry(uint8_t* e, uint32_t time) {
    // The low half of a FAT time stamp is the time field and the high half the date; the
    // last-access field takes the same date.
    LE::Store16(e + DE::kWriteTime, uint16_t(time));
    LE::Store16(e + DE::kWriteDate, uint16_t(time >> 16));
    LE::Store16(e + DE::kAccessDate, uint16_t(time >> 16));
}

// Keeps the label copy of the boot sector (and of its FAT32 backup) in step
// with the root folder's label entry.
bool StoreBootLabel(FATFS* fs, const uint8_t name[DE::kAttr]) {
    // FAT32 and FAT12/16 keep the boot-sector label at different offsets.
    uint32_t at = fs->fs_type == FS_FAT32 ? Boot::kVolumeLabel32 : Boot::kVolumeLabel16;
    uint8_t* b = fs->cache.GetForWrite(fs->volbase);
    if (!b)
        return false;
    // The extended boot signature byte is found by moving the FAT12/16 signature offset by the
    // same amount as the label offset, so the one expression serves both layouts.
    if (b[at - Boot::kVolumeLabel16 + Boot::kBootSignature16] != Boot::kExtendedSignature)
        return true; // no extended boot record: nowhere to keep it
    std::memcpy(b + at, name, 11);
    if (fs->fs_type == FS_FAT32) {
        uint32_t backup = LE::Load16(b + Boot::kBackupBoot32);
        uint32_t reserved = LE::Load16(b + Boot::kReservedSectors);
        // The backup boot sector is updated only when it is named and lies within the reserved
        // sectors; its label changes only if it too has the extended signature.
        if (backup != 0 && backup < reserved) {
            uint8_t* k = fs->cache.GetForWrite(fs->volbase + backup);
            if (!k)
                return false;
            if (k[at - Boot::kVolumeLabel16 + Boot::kBootSignature16] == Boot::kExtendedSignature)
                std::memcpy(k + at, name, 11);
        }
    }
    return true;
}

} // namespace

// ---- Operations ------------------------------------------------------------------

const char* f_resulttext(FRESULT r) {
    // Indexed by FRESULT value, so the order of these strings must follow the enum's order.
    static const char* const texts[] = {
        "succeeded",
        "disk I/O error",
        "volume structure is damaged",
        "device not ready",
        "no such file",
        "no such folder",
        "invalid name",
        "access denied (folder not empty, read-only, or volume or folder full)",
        "already exists",
        "invalid object",
        "device is write-protected",
        "invalid volume",
        "no volume registered",
        "no FAT volume found",
        "cannot format with these options",
        "timeout",
        "locked",
        "work buffer too small",
        "too many open files",
        "invalid parameter",
    };
    // Values outside the table, negative or too large, give "unknown error" instead of reading
    // past it.
    return (r >= 0 && r < int(sizeof texts / sizeof texts[0])) ? texts[r] : "unknown error";
}

void f_setmedia(const FatMedia* media) {
    g_media = media;
    // Unmounting the registered volume makes the next operation mount from the new media.
    if (g_fs)
        g_fs->fs_type = 0;
}

FRESULT f_mount(FATFS* fs, const char* path, uint8_t opt) {
    std::vector<Segment> segs;
    // The path is parsed only to validate the drive prefix; its segments are not used.
    FRESULT res = ParsePath(path ? path : "", segs);
    if (res != FR_OK)
        return res;
    // The previously registered volume is marked unmounted, so handles opened on it fail Validate.
    if (g_fs)
        g_fs->fs_type = 0;
    g_fs = fs;
    if (!fs)
        return FR_OK;
    fs->fs_type = 0;
    // Any option other than 1 defers mounting to the first operation that calls FindVolume.
    if (opt != 1)
        return FR_OK;
    FATFS* vol;
    return FindVolume(&vol, false);
}

FRESULT f_mkfs(const char* path, const MKFS_PARM* opt, void* work, uint32_t len) {
    std::vector<Segment> segs;
    FRESULT res = ParsePath(path ? path : "", segs);
    if (res != FR_OK)
        return res;
    if (!g_media)
        return FR_NOT_READY;
    // The volume is unmounted before formatting so its cached layout is not used afterwards; the
    // next access mounts the new file system.
    if (g_fs)
        g_fs->fs_type = 0;
    MKFS_PARM defaults;
    // Now() supplies the time stamp used for the new volume's serial number.
    return ZotFatFormat::Run(*g_media, opt ? *opt : defaults, static_cast<uint8_t*>(work), len, Now());
}

FRESULT f_getlabel(const char* path, char* label, uint32_t* vsn) {
    std::vector<Segment> segs;
    FRESULT res = ParsePath(path ? path : "", segs);
    if (res != FR_OK)
        return res;
    FATFS* fs;
    res = FindVolume(&fs, false);
    if (res != FR_OK)
        return res;
    if (label) {
        label[0] = '\0';
        FF_DIR d;
        d.fs = fs;
        d.sclust = Dir::RootCluster(fs);
        // The label is the first live, non-long-name entry with AM_VOL in the root folder; the
        // scan stops at the end mark.
        res = Dir::Seek(&d, 0);
        while (res == FR_OK) {
            const uint8_t* e = Dir::Entry(&d);
            if (!e)
                return FR_DISK_ERR;
            if (e[DE::kName] == DE::kEndMark)
                break;
            // Long-name entries carry the volume bit among their attribute bits, so they are
            // excluded by their full attribute pattern before AM_VOL is tested.
            if (e[DE::kName] != DE::kFreeMark && (e[DE::kAttr] & 0x3F) != DE::kAttrLongName &&
                (e[DE::kAttr] & AM_VOL)) {
                char16_t text[11];
                size_t n = 11;
                // Labels are space-padded to 11 bytes; the padding is trimmed before conversion.
                while (n > 0 && e[n - 1] == ' ')
                    --n;
                for (size_t i = 0; i < n; ++i)
                    text[i] = ZotFatName::OemToUnicode(e[i]);
                // The caller's buffer is written with up to 34 bytes of UTF-8.
                ZotFatName::Utf16ToUtf8(text, n, label, 34);
                break;
            }
            res = Dir::Next(&d, false);
        }
        // FR_NO_FILE only means the folder ended without a label, which leaves label empty and is
        // not an error.
        if (res != FR_OK && res != FR_NO_FILE)
            return res;
    }
    if (vsn) {
        const uint8_t* b = fs->cache.Get(fs->volbase);
        if (!b)
            return FR_DISK_ERR;
        *vsn = LE::Load32(b + (fs->fs_type == FS_FAT32 ? Boot::kVolumeId32 : Boot::kVolumeId16));
    }
    return FR_OK;
}

FRESULT f_setlabel(const char* label) {
    if (!label)
        return FR_INVALID_PARAMETER;
    std::string_view text(label);
    // Only "0:" may prefix a label; other drive letters are rejected.
    if (text.size() >= 2 && text[1] == ':') {
        if (text[0] != '0')
            return FR_INVALID_DRIVE;
        text.remove_prefix(2);
    }
    char16_t wide[64];
    size_t n = 0;
    // At most 44 bytes of UTF-8 are accepted before conversion.
    if (text.size() > 44 || !ZotFatName::Utf8ToUtf16(text.data(), text.size(), wide, 64, n))
        return FR_INVALID_NAME;
    uint8_t name[DE::kAttr];
    std::memset(name, ' ', 11);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = ZotFatName::ToUpper(wide[i]);
        uint8_t b = ZotFatName::UnicodeToOem(c);
        // Each character is uppercased and mapped to one OEM byte; unmappable characters, control
        // codes, the listed punctuation and a twelfth byte all give FR_INVALID_NAME. For example
        // "0:my disk" becomes "MY DISK" padded to 11 bytes, with at = 7.
        if (b == 0 || c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\"*+,./:;<=>?[\\]|", c)) || at >= 11)
            return FR_INVALID_NAME;
        name[at++] = b;
    }
    // at becomes the length without trailing spaces; 0 means the label is blank and is to be
    // removed.
    while (at > 0 && name[at - 1] == ' ')
        --at;
    // A label may not begin with a space.
    if (at > 0 && name[0] == ' ')
        return FR_INVALID_NAME;

    FATFS* fs;
    FRESULT res = FindVolume(&fs, true);
    if (res != FR_OK)
        return res;
    FF_DIR d;
    d.fs = fs;
    d.sclust = Dir::RootCluster(fs);
    // Existing label entry, else the first free slot.
    bool found = false;
    res = Dir::Seek(&d, 0);
    while (res == FR_OK) {
        const uint8_t* e = Dir::Entry(&d);
        if (!e)
            return FR_DISK_ERR;
        if (e[DE::kName] == DE::kEndMark)
            break;
        if (e[DE::kName] != DE::kFreeMark && (e[DE::kAttr] & 0x3F) != DE::kAttrLongName &&
            (e[DE::kAttr] & AM_VOL)) {
            found = true;
            break;
        }
        res = Dir::Next(&d, false);
    }
    if (res != FR_OK && res != FR_NO_FILE)
        return res;
    // A blank label removes the existing label entry, if any, and puts "NO NAME" in the boot
    // sector.
    if (at == 0) {
        if (!found)
            return FR_OK;
        uint8_t* e = Dir::EntryForWrite(&d);
        if (!e)
            return FR_DISK_ERR;
        e[DE::kName] = DE::kFreeMark;
        if (!StoreBootLabel(fs, reinterpret_cast<const uint8_t*>("NO NAME    ")))
            return FR_DISK_ERR;
        return SyncVolume(fs);
    }
    if (!found) {
        // A second scan looks for the first free or end slot; stretching in Next lets the folder
        // grow when it is full, and failure to grow is returned as is.
        res = Dir::Seek(&d, 0);
        while (res == FR_OK) {
            const uint8_t* e = Dir::Entry(&d);
            if (!e)
                return FR_DISK_ERR;
            if (e[DE::kName] == DE::kEndMark || e[DE::kName] == DE::kFreeMark)
                break;
            res = Dir::Next(&d, true);
        }
        if (res != FR_OK)
            return res;
    }
    uint8_t* e = Dir::EntryForWrite(&d);
    if (!e)
        return FR_DISK_ERR;
    // The whole 32-byte entry is cleared so no fields of a reused slot survive.
    std::memset(e, 0, 32);
    std::memcpy(e, name, 11);
    e[DE::kAttr] = AM_VOL | AM_ARC;
    StampEntry(e, Now());
    if (!StoreBootLabel(fs, name))
        return FR_DISK_ERR;
    return SyncVolume(fs);
}

FRESULT f_stat(const char* path, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = FindVolume(&fs, false);
    if (res != FR_OK)
        return res;
    Resolved r;
    res = FollowPath(fs, path, r);
    if (res != FR_OK)
        return res;
    // The root has no directory entry, so there is nothing to report for it.
    if (r.isRoot)
        return FR_INVALID_NAME;
    if (fno)
        FillInfo(r.set, fno);
    return FR_OK;
}

FRESULT f_opendir(FF_DIR* dp, const char* path) {
    if (!dp)
        return FR_INVALID_OBJECT;
    // Cleared first so a failed open leaves a handle that Validate rejects.
    dp->fs = nullptr;
    FATFS* fs;
    FRESULT res = FindVolume(&fs, false);
    if (res != FR_OK)
        return res;
    Resolved r;
    res = FollowPath(fs, path, r);
    // For opening a folder, a missing last name is reported the same as a missing folder on the
    // way.
    if (res == FR_NO_FILE)
        return FR_NO_PATH;
    if (res != FR_OK)
        return res;
    uint32_t sclust = Dir::RootCluster(fs);
    if (!r.isRoot) {
        if (!(r.set.sfn[DE::kAttr] & AM_DIR))
            return FR_NO_PATH;
        uint32_t c = Dir::EntryCluster(fs, r.set.sfn);
        // A folder entry with cluster 0 stands for the root, so sclust keeps the root cluster.
        if (c != 0) {
            if (!Table::IsValidCluster(fs, c))
                return FR_INT_ERR;
            sclust = c;
        }
    }
    *dp = FF_DIR{};
    dp->fs = fs;
    dp->id = fs->id;
    dp->sclust = sclust;
    res = Dir::Seek(dp, 0);
    if (res != FR_OK)
        dp->fs = nullptr;
    return res;
}

FRESULT f_readdir(FF_DIR* dp, FILINFO* fno) {
    FRESULT res = Validate(dp);
    if (res != FR_OK)
        return res;
    // A null fno rewinds the listing to the first entry.
    if (!fno)
        return Dir::Seek(dp, 0);
    fno->fname[0] = '\0';
    // kMaxEntries in index marks a finished listing; later calls return FR_OK with an empty fname.
    if (dp->index >= ZotFatDirectory::kMaxEntries)
        return FR_OK;
    Dir::EntrySet set;
    res = Dir::ReadSet(dp, set);
    if (res == FR_NO_FILE) {
        dp->index = ZotFatDirectory::kMaxEntries;
        return FR_OK;
    }
    if (res != FR_OK)
        return res;
    FillInfo(set, fno);
    // The cursor moves past the set just read, so the next call returns the following object.
    res = Dir::Next(dp, false);
    if (res == FR_NO_FILE) {
        dp->index = ZotFatDirectory::kMaxEntries;
        res = FR_OK;
    }
    return res;
}

FRESULT f_closedir(FF_DIR* dp) {
    FRESULT res = Validate(dp);
    if (res == FR_OK)
        dp->fs = nullptr;
    return res;
}

FRESULT f_mkdir(const char* path) {
    FATFS* fs;
    FRESULT res = FindVolume(&fs, true);
    if (res != FR_OK)
        return res;
    Resolved r;
    res = FollowPath(fs, path, r);
    // The path must end in a missing name inside an existing folder.
    if (res == FR_OK)
        return FR_EXIST;
    if (res != FR_NO_FILE)
        return res;
    uint32_t time = Now();
    // CreateChain returns 0 when the volume is full, 1 for a broken FAT and kDiskError for I/O
    // errors; anything else is the new cluster.
    uint32_t dcl = Table::CreateChain(fs, 0);
    if (dcl == 0)
        return FR_DENIED;
    if (dcl == 1 || dcl == Table::kDiskError)
        return FromTable(dcl);
    uint32_t sect = Table::ClusterToSector(fs, dcl);
    // The whole cluster is zeroed so the new folder ends right after its "." and ".." entries.
    if (!fs->cache.WriteZeros(sect, fs->csize))
        return FR_DISK_ERR;
    uint8_t* b = fs->cache.GetForWrite(sect);
    if (!b)
        return FR_DISK_ERR;
    // A parent that is the root is recorded as cluster 0 in "..", which FollowPath and f_opendir
    // map back to the root.
    uint32_t parent = r.dir.sclust == Dir::RootCluster(fs) ? 0 : r.dir.sclust;
    for (int k = 0; k < 2; ++k) {
        uint8_t* e = b + DE::kEntrySize * k;
        std::memset(e, ' ', 11);
        e[0] = '.';
        if (k == 1)
            e[1] = '.';
        e[DE::kAttr] = AM_DIR;
        LE::Store16(e + DE::kCreateTime, uint16_t(time));
        LE::Store16(e + DE::kCreateDate, uint16_t(time >> 16));
        StampEntry(e, time);
        // "." points at the new folder's own cluster, ".." at its parent.
        Dir::SetEntryCluster(e, k == 0 ? dcl : parent);
    }
    res = Dir::Register(&r.dir, r.last.name, r.last.len, AM_DIR, dcl, time);
    // If the entry cannot be registered the new cluster chain is freed again so it is not left
    // allocated without an owner.
    if (res != FR_OK) {
        Table::RemoveChain(fs, dcl, 0);
        SyncVolume(fs);
        return res;
    }
    return SyncVolume(fs);
}

FRESULT f_unlink(const char* path) {
    FATFS* fs;
    FRESULT res = FindVolume(&fs, true);
    if (res != FR_OK)
        return res;
    Resolved r;
    res = FollowPath(fs, path, r);
    if (res != FR_OK)
        return res;
    if (r.isRoot)
        return FR_INVALID_NAME;
    if (r.set.sfn[DE::kAttr] & AM_RDO)
        return FR_DENIED;
    uint32_t c = Dir::EntryCluster(fs, r.set.sfn);
    if (r.set.sfn[DE::kAttr] & AM_DIR) {
        // A folder entry pointing at cluster 0 or at the root would free the root's chain, so it
        // is refused.
        if (c == 0 || c == Dir::RootCluster(fs))
            return FR_INT_ERR;
        if (!Table::IsValidCluster(fs, c))
            return FR_INT_ERR;
        // Only empty folders may be removed.
        res = Dir::CheckEmpty(fs, c);
        if (res != FR_OK)
            return res;
    }
    // The entry goes before its clusters, so a failure in between leaves no entry naming freed
    // clusters.
    res = Dir::RemoveSet(&r.dir);
    if (res != FR_OK)
        return res;
    if (c != 0 && Table::IsValidCluster(fs, c)) {
        uint32_t v = Table::RemoveChain(fs, c, 0);
        if (v != 0)
            return FromTable(v);
    }
    return SyncVolume(fs);
}

FRESULT f_open(FIL* fp, const char* path, uint8_t mode) {
    if (!fp)
        return FR_INVALID_OBJECT;
    fp->fs = nullptr;
    // Unknown mode bits are dropped before any test.
    mode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    bool creating = mode & (FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS);
    FATFS* fs;
    // Any flag that may create or change the file asks FindVolume for a writable volume.
    FRESULT res = FindVolume(&fs, mode & (FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS));
    if (res != FR_OK)
        return res;
    Resolved r;
    res = FollowPath(fs, path, r);
    if (res == FR_OK && r.isRoot)
        return FR_INVALID_NAME;
    uint32_t time = Now();
    if (creating) {
        if (res == FR_NO_FILE) {
            // A new file gets cluster 0 (no data yet) and the archive bit.
            res = Dir::Register(&r.dir, r.last.name, r.last.len, AM_ARC, 0, time);
            if (res != FR_OK)
                return res;
            res = SyncVolume(fs);
            if (res != FR_OK)
                return res;
            // The short entry at the cursor Register left is copied into r.set so the code below
            // reads the new file's fields.
            const uint8_t* e = Dir::Entry(&r.dir);
            if (!e)
                return FR_DISK_ERR;
            std::memcpy(r.set.sfn, e, 32);
        } else if (res != FR_OK) {
            return res;
        } else if (mode & FA_CREATE_NEW) {
            return FR_EXIST;
        } else if (r.set.sfn[DE::kAttr] & (AM_RDO | AM_DIR)) {
            return FR_DENIED;
        } else if (mode & FA_CREATE_ALWAYS) {
            uint32_t c = Dir::EntryCluster(fs, r.set.sfn);
            uint8_t* e = Dir::EntryForWrite(&r.dir);
            if (!e)
                return FR_DISK_ERR;
            // Truncation clears the entry's cluster and size before the old chain is freed, so the
            // entry never names freed clusters.
            Dir::SetEntryCluster(e, 0);
            LE::Store32(e + DE::kFileSize, 0);
            e[DE::kAttr] |= AM_ARC;
            StampEntry(e, time);
            std::memcpy(r.set.sfn, e, 32);
            if (c != 0 && Table::IsValidCluster(fs, c)) {
                uint32_t v = Table::RemoveChain(fs, c, 0);
                if (v != 0)
                    return FromTable(v);
            }
            res = SyncVolume(fs);
            if (res != FR_OK)
                return res;
        }
    } else {
        if (res != FR_OK)
            return res;
        if (r.set.sfn[DE::kAttr] & AM_DIR)
            return FR_NO_FILE;
        if ((mode & FA_WRITE) && (r.set.sfn[DE::kAttr] & AM_RDO))
            return FR_DENIED;
    }
    *fp = FIL{};
    fp->fs = fs;
    fp->id = fs->id;
    fp->flag = mode & (FA_READ | FA_WRITE);
    fp->attr = r.set.sfn[DE::kAttr];
    fp->sclust = Dir::EntryCluster(fs, r.set.sfn);
    fp->fsize = LE::Load32(r.set.sfn + DE::kFileSize);
    if (fp->sclust != 0) {
        // A chain that comes back to one of its clusters would hand out the
        // same data twice and, written to, overwrite the file itself.
        bool loops = false;
        // The chain walk is limited to the volume's entry count, so a looping chain is detected
        // instead of walked forever.
        uint32_t span = Table::ChainSpan(fs, fp->sclust, fs->n_fatent, loops);
        if (span == Table::kDiskError || loops) {
            fp->fs = nullptr;
            return span == Table::kDiskError ? FR_DISK_ERR : FR_INT_ERR;
        }
    }
    fp->dir_sect = r.dir.sect;
    // 16 entries of 32 bytes fill one 512-byte sector; entry index 37 lies at offset (37 % 16) *
    // 32 = 160 in dir_sect. f_sync rewrites the entry there.
    fp->dir_ofs = uint16_t((r.dir.index % 16) * 32);
    // All bits of FA_OPEN_APPEND must be present; the seek to the end goes through f_lseek.
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) {
        res = f_lseek(fp, fp->fsize);
        if (res != FR_OK) {
            fp->fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

namespace {

// Moves fp->clust to the cluster holding the byte at fp->fptr (the position
// is at a cluster boundary). With `alloc`, a missing cluster is allocated;
// returns FR_DENIED when the volume is full.
FRESULT AdvanceCluster(FIL* fp, bool alloc) {
    FATFS* fs = fp->fs;
    // Bytes per cluster; with csize 8 this is 4096.
    uint32_t bcs = uint32_t(fs->csize) * kSectorSize;
    // A chain cannot hold more clusters than the volume: a longer walk loops.
    if (fp->fptr / bcs >= fs->n_fatent - 2)
        return alloc ? FR_DENIED : FR_INT_ERR;
    uint32_t c;
    // Position 0 starts at the file's first cluster; an empty file gets one allocated on write,
    // and the dirty flag makes f_sync store the new start cluster.
    if (fp->fptr == 0) {
        c = fp->sclust;
        if (c == 0) {
            if (!alloc)
                return FR_INT_ERR;
            c = Table::CreateChain(fs, 0);
            if (c == 0)
                return FR_DENIED;
            if (c == 1 || c == Table::kDiskError)
                return FromTable(c);
            fp->sclust = c;
            fp->flag |= kFileDirty;
        }
    } else {
        // Any later cluster boundary follows the FAT link from the current cluster, which f_lseek
        // and earlier transfers left in fp->clust.
        c = Table::Get(fs, fp->clust);
        // 0 and 1 are not valid links inside a chain and report as FR_INT_ERR through FromTable.
        if (c == Table::kDiskError || c < 2)
            return FromTable(c);
        // A link at or beyond n_fatent is an end-of-chain mark: reading stops with an error,
        // writing appends a cluster.
        if (c >= fs->n_fatent) {
            if (!alloc)
                return FR_INT_ERR;
            c = Table::CreateChain(fs, fp->clust);
            if (c == 0)
                return FR_DENIED;
            if (c == 1 || c == Table::kDiskError)
                return FromTable(c);
        }
    }
    if (!Table::IsValidCluster(fs, c))
        return FR_INT_ERR;
    fp->clust = c;
    return FR_OK;
}

// Number of whole sectors from fp->sect on that lie in contiguous clusters,
// at most `want`; moves fp->clust to the cluster of the last one. With
// `alloc` the chain is extended (contiguously when the next cluster is free).
FRESULT ContiguousRun(FIL* fp, uint32_t want, bool alloc, uint32_t& run) {
    FATFS* fs = fp->fs;
    // The sector index within the cluster; masking with csize - 1 requires csize to be a power of
    // two.
    uint32_t csect = (fp->fptr / kSectorSize) & (fs->csize - 1u);
    // Example: csize 8 and fptr in sector 13 give csect 5 and run 3; with want 20, two contiguous
    // clusters raise run to 11 and then 19, a third to 27, and the result is capped at 20.
    run = fs->csize - csect;
    while (run < want) {
        uint32_t next = Table::Get(fs, fp->clust);
        if (next == Table::kDiskError)
            return FR_DISK_ERR;
        if (next >= fs->n_fatent && alloc) {
            next = Table::CreateChain(fs, fp->clust);
            if (next == Table::kDiskError)
                return FR_DISK_ERR;
            if (next < 2)
                break; // full (or broken): the caller writes what fits
        }
        // Only physically adjacent clusters extend the run, because one device call covers a range
        // of consecutive sectors.
        if (next != fp->clust + 1)
            break;
        fp->clust = next;
        run += fs->csize;
    }
    if (run > want)
        run = want;
    return FR_OK;
}

// The body of f_read (Byte = uint8_t) and f_write (Byte = const uint8_t):
// moves `len` bytes between `data` and the file at fp->fptr, following the
// cluster chain (growing it on writes). Whole sectors go straight between the
// device and `data`, in runs of contiguous clusters; partial sectors go
// through the sector cache. `done` counts the bytes moved; a full volume ends
// a write early with FR_OK.
template <typename Byte> FRESULT Transfer(FIL* fp, Byte* data, uint32_t len, uint32_t& done) {
    constexpr bool write = std::is_const_v<Byte>;
    FATFS* fs = fp->fs;
    const FatMedia& media = *g_media;
    while (len > 0) {
        // Offset within the current sector; 0 means fp->sect must be recomputed for a new sector.
        const uint32_t inSector = fp->fptr % kSectorSize;
        if (inSector == 0) {
            uint32_t csect = (fp->fptr / kSectorSize) & (fs->csize - 1u);
            // At a cluster boundary the next cluster is fetched first, and allocated when writing.
            if (csect == 0) {
                FRESULT res = AdvanceCluster(fp, write);
                // A full volume ends a write without error; done holds the bytes written so far.
                if (write && res == FR_DENIED)
                    break; // volume full: a short count
                if (res != FR_OK)
                    return res;
            }
            uint32_t base = Table::ClusterToSector(fs, fp->clust);
            if (base == 0)
                return FR_INT_ERR;
            fp->sect = base + csect;
        }
        uint32_t n;
        // Whole sectors at a sector boundary bypass the cache and move in runs of contiguous
        // clusters.
        if (inSector == 0 && len >= kSectorSize) {
            uint32_t first = fp->sect, run;
            FRESULT res = ContiguousRun(fp, len / kSectorSize, write, run);
            if (res != FR_OK)
                return res;
            if constexpr (write) {
                // Cached copies of the sectors about to be overwritten are dropped so the cache
                // cannot later return or write back older data.
                fs->cache.Discard(first, run);
                if (media.write(media.context, data, first, run) != RES_OK)
                    return FR_DISK_ERR;
            } else {
                // Pending cached writes in the range reach the device before it is read directly.
                if (!fs->cache.FlushRange(first, run) ||
                    media.read(media.context, data, first, run) != RES_OK)
                    return FR_DISK_ERR;
            }
            // fp->sect is not advanced here: n is a whole number of sectors, so the next pass
            // starts at a sector boundary and recomputes it from fp->clust, which ContiguousRun
            // left on the last cluster used.
            n = run * kSectorSize;
        } else {
            // Partial sectors are copied through the cache, up to the end of the sector or of the
            // request.
            n = std::min(kSectorSize - inSector, len);
            if constexpr (write) {
                // A sector wholly beyond the end need not be read.
                uint8_t* p = fs->cache.GetForWrite(fp->sect, inSector == 0 && fp->fptr >= fp->fsize);
                if (!p)
                    return FR_DISK_ERR;
                std::memcpy(p + inSector, data, n);
            } else {
                const uint8_t* p = fs->cache.Get(fp->sect);
                if (!p)
                    return FR_DISK_ERR;
                std::memcpy(data, p + inSector, n);
            }
        }
        fp->fptr += n;
        data += n;
        done += n;
        len -= n;
        if constexpr (write) {
            // The file only grows when writing passes its current size; both changes wait for
            // f_sync to reach the entry.
            if (fp->fptr > fp->fsize)
                fp->fsize = fp->fptr;
            fp->flag |= kFileDirty;
        }
    }
    return FR_OK;
}

} // namespace

FRESULT f_read(FIL* fp, void* buff, uint32_t btr, uint32_t* br) {
    if (br)
        *br = 0;
    FRESULT res = Validate(fp);
    if (res != FR_OK)
        return res;
    if (!(fp->flag & FA_READ) || !buff || !br)
        return FR_DENIED;
    // Reads are clamped to the bytes left before the end of the file; at or past the end nothing
    // is read.
    const uint32_t remain = fp->fptr < fp->fsize ? fp->fsize - fp->fptr : 0;
    return Transfer(fp, static_cast<uint8_t*>(buff), std::min(btr, remain), *br);
}

FRESULT f_write(FIL* fp, const void* buff, uint32_t btw, uint32_t* bw) {
    if (bw)
        *bw = 0;
    FRESULT res = Validate(fp);
    if (res != FR_OK)
        return res;
    if (!(fp->flag & FA_WRITE) || !buff || !bw)
        return FR_DENIED;
    // Sizes are 32-bit, so a write is shortened to end at 0xFFFFFFFF; fptr 0xFFFFFF00 with btw
    // 0x200 writes 0xFF bytes.
    if (uint64_t(fp->fptr) + btw > 0xFFFFFFFFull)
        btw = 0xFFFFFFFFu - fp->fptr;
    return Transfer(fp, static_cast<const uint8_t*>(buff), btw, *bw);
}

FRESULT f_lseek(FIL* fp, uint32_t ofs) {
    FRESULT res = Validate(fp);
    if (res != FR_OK)
        return res;
    if (ofs > fp->fsize)
        ofs = fp->fsize; // no growing by seeking
    FATFS* fs = fp->fs;
    uint32_t bcs = uint32_t(fs->csize) * kSectorSize;
    // The position is reset first so an error below leaves the file at 0.
    fp->fptr = 0;
    fp->clust = 0;
    if (ofs == 0)
        return FR_OK;
    // Walk to the cluster holding byte ofs - 1.
    uint32_t c = fp->sclust;
    if (!Table::IsValidCluster(fs, c))
        return FR_INT_ERR;
    // The walk targets byte ofs - 1, so at a cluster boundary fp->clust is the cluster before it
    // and Transfer's AdvanceCluster steps forward. With 4096-byte clusters, ofs 8192 gives 8191 /
    // 4096 = 1 step.
    uint32_t steps = (ofs - 1) / bcs;
    // A chain longer than the volume's cluster count must loop, so such offsets are refused.
    if (steps >= fs->n_fatent - 2)
        return FR_INT_ERR;
    for (uint32_t i = 0; i < steps; ++i) {
        c = Table::Get(fs, c);
        if (!Table::IsValidCluster(fs, c))
            return FromTable(c);
    }
    fp->clust = c;
    fp->fptr = ofs;
    // At a sector boundary fp->sect is left alone because Transfer recomputes it; mid-sector it
    // must point at the sector holding ofs.
    if (ofs % kSectorSize)
        fp->sect = Table::ClusterToSector(fs, c) + (ofs / kSectorSize) % fs->csize;
    return FR_OK;
}

FRESULT f_sync(FIL* fp) {
    FRESULT res = Validate(fp);
    if (res != FR_OK)
        return res;
    FATFS* fs = fp->fs;
    if (fp->flag & kFileDirty) {
        // The file's entry is patched in place through the sector and offset saved by f_open.
        uint8_t* p = fs->cache.GetForWrite(fp->dir_sect);
        if (!p)
            return FR_DISK_ERR;
        uint8_t* e = p + fp->dir_ofs;
        e[DE::kAttr] |= AM_ARC;
        Dir::SetEntryCluster(e, fp->sclust);
        LE::Store32(e + DE::kFileSize, fp->fsize);
        StampEntry(e, Now());
        fp->flag &= uint8_t(~kFileDirty);
    }
    // Even a file with no pending entry change flushes the cache and media.
    return SyncVolume(fs);
}

FRESULT f_close(FIL* fp) {
    FRESULT res = FR_OK;
    // Only writable files need syncing; others are just validated.
    if (fp && (fp->flag & FA_WRITE))
        res = f_sync(fp);
    else
        res = Validate(fp);
    // The handle is released on success or disk error; other errors leave it as it was.
    if (res == FR_OK || res == FR_DISK_ERR)
        fp->fs = nullptr;
    return res;
}

FRESULT f_getfree(const char* path, uint32_t* nclst, FATFS** fatfs) {
    std::vector<Segment> segs;
    FRESULT res = ParsePath(path ? path : "", segs);
    if (res != FR_OK)
        return res;
    FATFS* fs;
    res = FindVolume(&fs, false);
    if (res != FR_OK)
        return res;
    // The free count is recounted from the FAT on every call.
    uint32_t n = Table::CountFree(fs);
    if (n == Table::kDiskError)
        return FR_DISK_ERR;
    if (nclst)
        *nclst = n;
    if (fatfs)
        *fatfs = fs;
    return FR_OK;
}
