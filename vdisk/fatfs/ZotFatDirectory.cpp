/*
 * Walks and edits FAT folders one 32-byte entry at a time through an FF_DIR cursor. Seek and Next
 * keep the cursor's index, sector and cluster in step by following the cluster chain; Next with
 * stretch also grows it. A chain that loops is cut at its first repeated cluster, measured at most
 * once per Seek into n_clust. ReadSet groups long-name entries with their short entry and records
 * the set's first index in blk_ofs, which Find, Register and RemoveSet rely on. Entry pointers
 * point into the sector cache, so each loop fetches them again after every Next.
 */
#include "vdisk/fatfs/ZotFatDirectory.h"

#include "vdisk/fatfs/ZotFatLayout.h"
#include "vdisk/fatfs/ZotFatName.h"
#include "vdisk/fatfs/ZotFatTable.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

namespace LE = ZotLittleEndian;
namespace DE = ZotFatLayout::Dir;

// Byte offsets of the 13 UTF-16 units of a long-name entry.
constexpr uint8_t kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
using ZotFatLayout::Dir::kAttrLongName;
// 16 entries of 32 bytes fill one 512-byte sector; an entry's sector and offset come from index /
// 16 and index % 16.
constexpr uint32_t kEntriesPerSector = 16;

FRESULT FromTable(uint32_t v) {
    // The table's disk-error value becomes FR_DISK_ERR; any other unusable link is treated as a
    // broken chain.
    return v == ZotFatTable::kDiskError ? FR_DISK_ERR : FR_INT_ERR;
}

// Clusters of the folder's chain before it comes back to one it passed
// (0xFFFFFFFF when it does not), measured once per positioning.
FRESULT ClusterLimit(FF_DIR* dp, uint32_t& limit) {
    // An n_clust of 0 means not yet measured, and Seek resets it. The walk stops after kMaxEntries
    // / perCluster + 1 clusters, e.g. 1025 with 4 sectors per cluster (64 entries each).
    if (dp->n_clust == 0) {
        bool loops = false;
        uint32_t perCluster = kEntriesPerSector * dp->fs->csize;
        uint32_t span =
            ZotFatTable::ChainSpan(dp->fs, dp->sclust, ZotFatDirectory::kMaxEntries / perCluster + 1, loops);
        if (span == ZotFatTable::kDiskError)
            return FR_DISK_ERR;
        dp->n_clust = loops ? span : 0xFFFFFFFF;
    }
    limit = dp->n_clust;
    return FR_OK;
}

bool IsLabelOrLong(const uint8_t* e) {
    // Only the low six attribute bits decide a long-name entry, the same test ReadSet uses.
    return (e[DE::kAttr] & 0x3F) == kAttrLongName || (e[DE::kAttr] & AM_VOL);
}

} // namespace

uint32_t ZotFatDirectory::RootCluster(const FATFS* fs) {
    return fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
}

uint32_t ZotFatDirectory::EntryCluster(const FATFS* fs, const uint8_t* entry) {
    uint32_t c = LE::Load16(entry + DE::kClusterLow);
    if (fs->fs_type == FS_FAT32)
        c |= uint32_t(LE::Load16(entry + DE::kClusterHigh)) << 16;
    return c;
}

void ZotFatDirectory::SetEntryCluster(uint8_t* entry, uint32_t cluster) {
    LE::Store16(entry + DE::kClusterLow, uint16_t(cluster));
    LE::Store16(entry + DE::kClusterHigh, uint16_t(cluster >> 16));
}

FRESULT ZotFatDirectory::Seek(FF_DIR* dp, uint32_t index) {
    FATFS* fs = dp->fs;
    if (index >= kMaxEntries)
        return FR_INT_ERR;
    dp->index = index;
    dp->clust = dp->sclust;
    // A start cluster of 0 means the fixed root area, which FAT32 lacks. Its sectors follow
    // dirbase directly and are bounded by n_rootdir.
    if (dp->sclust == 0) {
        if (fs->fs_type == FS_FAT32 || index >= fs->n_rootdir)
            return FR_INT_ERR;
        dp->sect = fs->dirbase + index / kEntriesPerSector;
        return FR_OK;
    }
    uint32_t perCluster = kEntriesPerSector * fs->csize;
    uint32_t clst = dp->sclust;
    dp->n_clust = 0;
    if (!ZotFatTable::IsValidCluster(fs, clst))
        return FR_INT_ERR;
    // The chain is measured only when the index lies past the first cluster, so short folders cost
    // no extra table reads.
    if (index >= perCluster) {
        uint32_t limit = 0;
        if (ClusterLimit(dp, limit) != FR_OK)
            return FR_DISK_ERR;
        if (index / perCluster >= limit)
            return FR_INT_ERR;
    }
    // Follows index / perCluster links. With 2 sectors per cluster (32 entries), index 90 takes
    // two links and lands 26 entries in, which is one sector past the cluster's first.
    for (uint32_t n = index / perCluster; n > 0; --n) {
        uint32_t next = ZotFatTable::Get(fs, clst);
        if (!ZotFatTable::IsValidCluster(fs, next))
            return FromTable(next);
        clst = next;
    }
    dp->clust = clst;
    dp->sect = ZotFatTable::ClusterToSector(fs, clst) + (index % perCluster) / kEntriesPerSector;
    return FR_OK;
}

FRESULT ZotFatDirectory::Next(FF_DIR* dp, bool stretch) {
    FATFS* fs = dp->fs;
    uint32_t i = dp->index + 1;
    if (i >= kMaxEntries)
        return stretch ? FR_DENIED : FR_NO_FILE;
    // Only a step onto a new sector needs work; within a sector the sector number stays.
    if (i % kEntriesPerSector == 0) {
        if (dp->sclust == 0) {
            if (i >= fs->n_rootdir)
                return stretch ? FR_DENIED : FR_NO_FILE;
            ++dp->sect;
        } else if ((i / kEntriesPerSector) % fs->csize != 0) {
            ++dp->sect;
        } else {
            // A chain that comes back to a cluster it passed ends there.
            uint32_t limit = 0;
            if (ClusterLimit(dp, limit) != FR_OK)
                return FR_DISK_ERR;
            if (i / (kEntriesPerSector * fs->csize) >= limit)
                return stretch ? FR_INT_ERR : FR_NO_FILE;
            uint32_t next = ZotFatTable::Get(fs, dp->clust);
            if (next == ZotFatTable::kDiskError)
                return FR_DISK_ERR;
            if (next < 2)
                return FR_INT_ERR;
            // A link at or beyond n_fatent ends the chain; a cluster is appended only with
            // stretch.
            if (next >= fs->n_fatent) {
                if (!stretch)
                    return FR_NO_FILE;
                next = ZotFatTable::CreateChain(fs, dp->clust);
                // A result of 0 from CreateChain means no free cluster, which is reported as a
                // full folder.
                if (next == 0)
                    return FR_DENIED;
                if (next == 1 || next == ZotFatTable::kDiskError)
                    return FromTable(next);
                // The new cluster is zeroed so that its first entry reads as the folder's end
                // marker.
                if (!fs->cache.WriteZeros(ZotFatTable::ClusterToSector(fs, next), fs->csize))
                    return FR_DISK_ERR;
            }
            dp->clust = next;
            dp->sect = ZotFatTable::ClusterToSector(fs, next);
        }
    }
    // The index moves only on success, so a failed step leaves the cursor on its last valid entry.
    dp->index = i;
    return FR_OK;
}

const uint8_t* ZotFatDirectory::Entry(FF_DIR* dp) {
    const uint8_t* p = dp->fs->cache.Get(dp->sect);
    return p ? p + (dp->index % kEntriesPerSector) * 32 : nullptr;
}

uint8_t* ZotFatDirectory::EntryForWrite(FF_DIR* dp) {
    uint8_t* p = dp->fs->cache.GetForWrite(dp->sect);
    return p ? p + (dp->index % kEntriesPerSector) * 32 : nullptr;
}

FRESULT ZotFatDirectory::ReadSet(FF_DIR* dp, EntrySet& set) {
    // Room for 20 long-name entries of 13 units each; order numbers above 20 are rejected.
    char16_t lfn[20 * 13];
    int ord = 0; // next expected order number; 0: not collecting
    uint8_t chk = 0;
    uint32_t first = 0;
    for (;;) {
        const uint8_t* e = Entry(dp);
        if (!e)
            return FR_DISK_ERR;
        uint8_t b = e[0];
        if (b == 0)
            return FR_NO_FILE;
        uint8_t attr = e[DE::kAttr] & 0x3F;
        if (b == 0xE5) {
            ord = 0;
        } else if (attr == kAttrLongName) {
            int n = b & 0x3F;
            // The entry flagged 0x40 starts a set and carries its highest order number. For
            // example, a 30-unit name starts with order 3 (0x43) and counts down to 1.
            if (b & 0x40) {
                ord = (n >= 1 && n <= 20) ? n : 0;
                chk = e[DE::kLfnChecksum];
                first = dp->index;
                if (ord)
                    std::fill(std::begin(lfn), std::end(lfn), char16_t(0));
            } else if (ord == 0 || n != ord - 1 || e[DE::kLfnChecksum] != chk) {
                ord = 0;
            } else {
                ord = n;
            }
            if (ord) {
                // Order n fills units from (n - 1) * 13 onward, so entries arriving from last to
                // first still build the name in order.
                for (int k = 0; k < 13; ++k)
                    lfn[(ord - 1) * 13 + k] = char16_t(LE::Load16(e + kLfnOffsets[k]));
            }
        } else if ((attr & AM_VOL) || b == '.') {
            ord = 0;
        } else {
            std::memcpy(set.sfn, e, 32);
            set.hasLfn = false;
            dp->blk_ofs = dp->index;
            // The long name counts only if the set ended on order 1 and its checksum matches this
            // short entry; otherwise blk_ofs stays on the short entry.
            if (ord == 1 && chk == ZotFatName::Checksum(e)) {
                size_t len = 0;
                // The buffer was zeroed at the set's start, so the name ends at its first 0 unit
                // even when no terminator was stored. Names that are too long or unsafe fall back
                // to the short name.
                while (len < 20 * 13 && lfn[len] != 0)
                    ++len;
                if (len <= FF_LFN_MAX && ZotFatName::IsSafeName(lfn, len)) {
                    std::memcpy(set.lfn, lfn, len * sizeof(char16_t));
                    set.lfnLen = len;
                    set.hasLfn = true;
                    dp->blk_ofs = first;
                }
            }
            return FR_OK;
        }
        FRESULT res = Next(dp, false);
        if (res != FR_OK)
            return res;
    }
}

size_t ZotFatDirectory::DisplayName(const EntrySet& set, char16_t* out) {
    if (set.hasLfn) {
        std::memcpy(out, set.lfn, set.lfnLen * sizeof(char16_t));
        return set.lfnLen;
    }
    // Byte 12 of the short entry is passed to ShortNameToUtf16. An empty rendering becomes "_" so
    // that the name is never empty.
    size_t n = ZotFatName::ShortNameToUtf16(set.sfn, set.sfn[12], out);
    if (n == 0)
        out[n++] = '_';
    return n;
}

FRESULT ZotFatDirectory::Find(FF_DIR* dp, const char16_t* name, size_t len, EntrySet& set) {
    FRESULT res = Seek(dp, 0);
    if (res != FR_OK)
        return res;
    char16_t upper[FF_LFN_MAX];
    for (size_t i = 0; i < len; ++i)
        upper[i] = ZotFatName::ToUpper(name[i]);
    auto same = [&](const char16_t* s, size_t n) {
        if (n != len)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (ZotFatName::ToUpper(s[i]) != upper[i])
                return false;
        }
        return true;
    };
    for (;;) {
        res = ReadSet(dp, set);
        if (res != FR_OK)
            return res;
        if (set.hasLfn && same(set.lfn, set.lfnLen))
            return FR_OK;
        char16_t sfn[12];
        size_t n = ZotFatName::ShortNameToUtf16(set.sfn, 0, sfn);
        if (n == 0)
            sfn[n++] = '_';
        if (same(sfn, n))
            return FR_OK;
        res = Next(dp, false);
        if (res != FR_OK)
            return res;
    }
}

FRESULT ZotFatDirectory::PickShortName(FF_DIR* dp, const char16_t* name, size_t len, uint8_t out[11],
                                       bool& needLong, uint8_t& ntCase) {
    ZotFatName::ShortName basis;
    ZotFatName::MakeShortName(name, len, basis);
    needLong = basis.needLong;
    ntCase = basis.ntCase;
    // One pass over the folder: does the basis itself exist, and which tail
    // numbers are taken for it?
    size_t baseLen = ZotFatName::BaseLength(basis.name);
    std::set<uint32_t> taken;
    bool collision = false;
    FRESULT res = Seek(dp, 0);
    while (res == FR_OK) {
        const uint8_t* e = Entry(dp);
        if (!e)
            return FR_DISK_ERR;
        if (e[0] == 0)
            break;
        if (e[0] != 0xE5 && !IsLabelOrLong(e)) {
            if (std::memcmp(e, basis.name, 11) == 0)
                collision = true;
            // Only entries sharing the basis's extension can hold a tail for it. For example, with
            // basis LONGFILE (base length 8) and entry LONGFI~1, the tilde is at 6 with one digit,
            // and keep = min(8, 6) = 6, so 1 is marked taken.
            if (std::memcmp(e + 8, basis.name + 8, 3) == 0) {
                size_t tilde = 0;
                while (tilde < 8 && e[tilde] != '~')
                    ++tilde;
                uint32_t num = 0;
                size_t i = tilde + 1, digits = 0;
                while (i < 8 && e[i] >= '0' && e[i] <= '9' && digits < 7) {
                    num = num * 10 + (e[i] - '0');
                    ++i;
                    ++digits;
                }
                bool rest = true;
                for (size_t k = i; k < 8; ++k)
                    rest = rest && e[k] == ' ';
                size_t keep = baseLen < 7 - digits ? baseLen : 7 - digits;
                if (tilde < 8 && digits > 0 && rest && tilde == keep && std::memcmp(e, basis.name, keep) == 0)
                    taken.insert(num);
            }
        }
        res = Next(dp, false);
    }
    if (res != FR_OK && res != FR_NO_FILE)
        return res;
    // A lossless basis that no entry uses is stored unchanged.
    if (!basis.lossy && !collision) {
        std::memcpy(out, basis.name, 11);
        return FR_OK;
    }
    // Once a tail is added, a long name is always written and the case flags are cleared.
    needLong = true;
    ntCase = 0;
    uint32_t num = 1;
    // The smallest unused number from 1 is chosen; a number above 999999 cannot fit.
    while (taken.count(num))
        ++num;
    if (num > 999999)
        return FR_DENIED;
    ZotFatName::AddTail(basis.name, num, out);
    return FR_OK;
}

FRESULT ZotFatDirectory::Register(FF_DIR* dp, const char16_t* name, size_t len, uint8_t attr,
                                  uint32_t cluster, uint32_t time) {
    uint8_t sfn[11];
    bool needLong;
    uint8_t ntCase;
    FRESULT res = PickShortName(dp, name, len, sfn, needLong, ntCase);
    if (res != FR_OK)
        return res;
    // Each long entry holds 13 units, so a 30-unit name needs 3 long entries plus the short one.
    uint32_t nLong = needLong ? uint32_t((len + 12) / 13) : 0;
    uint32_t total = nLong + 1;

    // Find `total` consecutive free entries, extending the folder if needed.
    uint32_t start = 0, run = 0;
    res = Seek(dp, 0);
    while (res == FR_OK) {
        const uint8_t* e = Entry(dp);
        if (!e)
            return FR_DISK_ERR;
        // End-marked and deleted entries both count as free, and the run restarts at any live
        // entry. Next with stretch appends a zeroed cluster when the folder runs out, or returns
        // FR_DENIED.
        if (e[0] == 0 || e[0] == 0xE5) {
            if (run == 0)
                start = dp->index;
            if (++run == total)
                break;
        } else {
            run = 0;
        }
        res = Next(dp, true);
    }
    if (res != FR_OK)
        return res;

    res = Seek(dp, start);
    if (res != FR_OK)
        return res;
    uint8_t sum = ZotFatName::Checksum(sfn);
    // Long entries are written highest order first, the first carrying 0x40, all with the short
    // name's checksum. Units past the name get one 0 and then 0xFFFF: for len 30, the order-3
    // entry gets units 26-29, a 0 at 30 and 0xFFFF for 31-38.
    for (uint32_t k = nLong; k >= 1; --k) {
        uint8_t* e = EntryForWrite(dp);
        if (!e)
            return FR_DISK_ERR;
        std::memset(e, 0, 32);
        e[0] = uint8_t(k | (k == nLong ? 0x40 : 0));
        e[DE::kAttr] = kAttrLongName;
        e[DE::kLfnChecksum] = sum;
        size_t at = (k - 1) * 13;
        for (int j = 0; j < 13; ++j, ++at) {
            uint16_t c = at < len ? uint16_t(name[at]) : at == len ? 0 : 0xFFFF;
            LE::Store16(e + kLfnOffsets[j], c);
        }
        res = Next(dp, false);
        if (res != FR_OK)
            return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    uint8_t* e = EntryForWrite(dp);
    if (!e)
        return FR_DISK_ERR;
    std::memset(e, 0, 32);
    std::memcpy(e, sfn, 11);
    e[DE::kAttr] = attr;
    e[DE::kNtCase] = ntCase;
    // time packs the time in its low 16 bits and the date in its high 16 bits; the access field
    // takes only the date.
    LE::Store16(e + DE::kCreateTime, uint16_t(time));
    LE::Store16(e + DE::kCreateDate, uint16_t(time >> 16));
    LE::Store16(e + DE::kAccessDate, uint16_t(time >> 16));
    LE::Store16(e + DE::kWriteTime, uint16_t(time));
    LE::Store16(e + DE::kWriteDate, uint16_t(time >> 16));
    SetEntryCluster(e, cluster);
    // blk_ofs marks the set's first entry so that RemoveSet can free the whole set.
    dp->blk_ofs = start;
    return FR_OK;
}

FRESULT ZotFatDirectory::RemoveSet(FF_DIR* dp) {
    // The cursor must sit on the set's short entry with blk_ofs at its first entry, as ReadSet,
    // Find and Register leave them.
    uint32_t last = dp->index;
    FRESULT res = Seek(dp, dp->blk_ofs);
    while (res == FR_OK) {
        uint8_t* e = EntryForWrite(dp);
        if (!e)
            return FR_DISK_ERR;
        e[0] = 0xE5;
        if (dp->index >= last)
            break;
        res = Next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

FRESULT ZotFatDirectory::CheckEmpty(FATFS* fs, uint32_t sclust) {
    FF_DIR d;
    d.fs = fs;
    d.sclust = sclust;
    FRESULT res = Seek(&d, 0);
    while (res == FR_OK) {
        const uint8_t* e = Entry(&d);
        if (!e)
            return FR_DISK_ERR;
        if (e[0] == 0)
            return FR_OK;
        // Deleted, dot, label and long-name entries do not count as content.
        if (e[0] != 0xE5 && e[0] != '.' && !IsLabelOrLong(e))
            return FR_DENIED;
        res = Next(&d, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}
