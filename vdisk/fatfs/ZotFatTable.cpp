/*
 * Reads and writes FAT entries through the sector cache in FATFS, and builds on them to allocate,
 * free, measure and count cluster chains. Get and Put turn a cluster number into a FAT sector and
 * byte offset for FAT12, FAT16 or FAT32; Put only changes cached sectors, which reach the disk
 * when the cache writes them back. CreateChain, RemoveChain and CountFree share the free_clst
 * count (0xFFFFFFFF while unknown), the last_clst search hint and the fsi_dirty flag in FATFS.
 */
#include "vdisk/fatfs/ZotFatTable.h"

#include "vdisk/fatfs/ZotFatFs.h"

#include <algorithm>

uint32_t ZotFatTable::NumEntries(const FATFS* fs) {
    return fs->n_fatent;
}

uint32_t ZotFatTable::EndMark(const FATFS* fs) {
    switch (fs->fs_type) {
    case FS_FAT12:
        return 0xFFF;
    case FS_FAT16:
        return 0xFFFF;
    default:
        return 0x0FFFFFFF;
    }
}

uint32_t ZotFatTable::ClusterToSector(const FATFS* fs, uint32_t clst) {
    if (!IsValidCluster(fs, clst))
        return 0;
    // Cluster 2 is the first data cluster; with database 1000 and csize 4, cluster 5 starts at
    // sector 1012.
    return fs->database + (clst - 2) * uint32_t(fs->csize);
}

uint32_t ZotFatTable::Get(FATFS* fs, uint32_t clst) {
    if (!IsValidCluster(fs, clst))
        return 1;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // FAT12 entries take 1.5 bytes: cluster 5 uses bytes 7 and 8, and cluster 341 uses bytes
        // 511 and 512, which lie in different sectors.
        uint32_t bc = clst + clst / 2;
        const uint8_t* p = fs->cache.Get(fs->fatbase + bc / 512);
        if (!p)
            return kDiskError;
        // The byte is copied before the second Get, since that lookup may evict the slot that p
        // points into.
        uint32_t lo = p[bc % 512];
        ++bc;
        p = fs->cache.Get(fs->fatbase + bc / 512);
        if (!p)
            return kDiskError;
        uint32_t v = lo | uint32_t(p[bc % 512]) << 8;
        // Odd clusters use the high 12 bits of the two bytes, even clusters the low 12.
        return (clst & 1) ? v >> 4 : v & 0xFFF;
    }
    case FS_FAT16: {
        // Two bytes per entry, 256 entries per 512-byte sector; cluster 300 is in FAT sector 1 at
        // byte 88.
        const uint8_t* p = fs->cache.Get(fs->fatbase + clst / 256);
        if (!p)
            return kDiskError;
        const uint8_t* e = p + (clst % 256) * 2;
        return uint32_t(e[0]) | uint32_t(e[1]) << 8;
    }
    case FS_FAT32: {
        const uint8_t* p = fs->cache.Get(fs->fatbase + clst / 128);
        if (!p)
            return kDiskError;
        const uint8_t* e = p + (clst % 128) * 4;
        return (uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24) &
               0x0FFFFFFF;
    }
    default:
        return 1;
    }
}

bool ZotFatTable::Put(FATFS* fs, uint32_t clst, uint32_t value) {
    if (!IsValidCluster(fs, clst))
        return false;
    switch (fs->fs_type) {
    case FS_FAT12: {
        uint32_t bc = clst + clst / 2;
        uint8_t* p = fs->cache.GetForWrite(fs->fatbase + bc / 512);
        if (!p)
            return false;
        uint8_t& b0 = p[bc % 512];
        // An odd cluster keeps the low nibble of its first byte, which belongs to the previous
        // entry; an even cluster keeps the high nibble of its second byte for the next entry.
        b0 = (clst & 1) ? uint8_t((b0 & 0x0F) | ((value & 0x0F) << 4)) : uint8_t(value);
        ++bc;
        p = fs->cache.GetForWrite(fs->fatbase + bc / 512);
        if (!p)
            return false;
        uint8_t& b1 = p[bc % 512];
        b1 = (clst & 1) ? uint8_t(value >> 4) : uint8_t((b1 & 0xF0) | ((value >> 8) & 0x0F));
        return true;
    }
    case FS_FAT16: {
        uint8_t* p = fs->cache.GetForWrite(fs->fatbase + clst / 256);
        if (!p)
            return false;
        uint8_t* e = p + (clst % 256) * 2;
        e[0] = uint8_t(value);
        e[1] = uint8_t(value >> 8);
        return true;
    }
    case FS_FAT32: {
        uint8_t* p = fs->cache.GetForWrite(fs->fatbase + clst / 128);
        if (!p)
            return false;
        uint8_t* e = p + (clst % 128) * 4;
        // The top four bits are reserved and kept.
        value = (value & 0x0FFFFFFF) | (uint32_t(e[3] & 0xF0) << 24);
        e[0] = uint8_t(value);
        e[1] = uint8_t(value >> 8);
        e[2] = uint8_t(value >> 16);
        e[3] = uint8_t(value >> 24);
        return true;
    }
    default:
        return false;
    }
}

uint32_t ZotFatTable::CreateChain(FATFS* fs, uint32_t prev) {
    const uint32_t count = fs->n_fatent;
    if (prev != 0 && !IsValidCluster(fs, prev))
        return 1;
    if (fs->free_clst == 0)
        return 0;
    // The search starts after prev when that is a cluster, otherwise after the last allocated
    // cluster, falling back to 2.
    uint32_t start = IsValidCluster(fs, prev) ? prev : fs->last_clst;
    if (!IsValidCluster(fs, start))
        start = 2;
    // Search forward from the hint, wrapping once round the FAT.
    uint32_t c = start;
    bool found = false;
    // Runs count - 2 times, so each cluster is checked once and start comes last: with count 10
    // and start 7 the order is 8, 9, 2, 3, 4, 5, 6, 7.
    for (uint32_t n = 2; n < count; ++n) {
        ++c;
        if (c >= count)
            c = 2;
        uint32_t v = Get(fs, c);
        if (v == kDiskError)
            return kDiskError;
        if (v == 0) {
            found = true;
            break;
        }
    }
    // A full scan found nothing, so the cached count is set to 0 and later calls return at once.
    if (!found) {
        fs->free_clst = 0;
        return 0;
    }
    // The new cluster is marked as an end before prev links to it, so prev never points at a free
    // entry.
    if (!Put(fs, c, EndMark(fs)))
        return kDiskError;
    if (prev != 0 && !Put(fs, prev, c))
        return kDiskError;
    fs->last_clst = c;
    // An unknown count stays unknown rather than becoming a wrong number.
    if (fs->free_clst != 0xFFFFFFFF && fs->free_clst > 0)
        --fs->free_clst;
    fs->fsi_dirty = 1;
    return c;
}

uint32_t ZotFatTable::RemoveChain(FATFS* fs, uint32_t clst, uint32_t prev) {
    if (!IsValidCluster(fs, clst))
        return 1;
    // The chain before clst is cut first, so it stays terminated even if freeing fails part way.
    if (prev != 0 && IsValidCluster(fs, prev) && !Put(fs, prev, EndMark(fs)))
        return kDiskError;
    // Each freed cluster reads 0 afterwards, so a looping chain ends when it
    // comes back round; the count bounds it in any case.
    for (uint32_t n = 0; n < fs->n_fatent && IsValidCluster(fs, clst); ++n) {
        uint32_t next = Get(fs, clst);
        if (next == kDiskError)
            return kDiskError;
        // A free entry means the chain was already broken or freed here; the call still returns 0.
        if (next == 0)
            break;
        if (!Put(fs, clst, 0))
            return kDiskError;
        // The cached count is not raised above the number of data clusters.
        if (fs->free_clst != 0xFFFFFFFF && fs->free_clst < fs->n_fatent - 2)
            ++fs->free_clst;
        fs->fsi_dirty = 1;
        clst = next;
    }
    return 0;
}

uint32_t ZotFatTable::ChainSpan(FATFS* fs, uint32_t clst, uint32_t limit, bool& loops) {
    loops = false;
    if (!IsValidCluster(fs, clst))
        return 0;
    // Brent: the tortoise waits at powers of two while the hare walks on;
    // they meet once the hare is in the loop and the window covers its length.
    // A loop whose span is within `limit` is found within 3 * limit steps.
    const uint64_t maxSteps = 3ull * limit + 3;
    uint32_t tortoise = clst, hare = clst;
    uint64_t power = 1, lam = 0, steps = 0;
    for (;;) {
        uint32_t next = Get(fs, hare);
        if (next == kDiskError)
            return kDiskError;
        ++steps;
        // Any non-cluster link, including 0 or an end mark, ends the chain: 5 -> 6 -> end gives 2.
        if (!IsValidCluster(fs, next))
            return uint32_t(std::min<uint64_t>(steps, limit)); // the chain ends after `steps` clusters
        hare = next;
        ++lam;
        if (hare == tortoise)
            break;
        if (steps >= maxSteps)
            return limit; // longer than the limit either way
        if (lam == power) {
            tortoise = hare;
            power *= 2;
            lam = 0;
        }
    }
    // Loop length lam; the first repeated cluster is mu steps from the start.
    uint32_t a = clst, b = clst;
    // b is moved lam links ahead so that a and b, stepped together, meet at the first repeated
    // cluster.
    for (uint64_t i = 0; i < lam; ++i) {
        b = Get(fs, b);
        if (b == kDiskError)
            return kDiskError;
    }
    uint64_t mu = 0;
    while (a != b) {
        a = Get(fs, a);
        b = Get(fs, b);
        if (a == kDiskError || b == kDiskError)
            return kDiskError;
        ++mu;
    }
    loops = true;
    // For 5 -> 6 -> 7 -> 6, lam is 2 and mu is 1, so three distinct clusters are counted.
    return uint32_t(std::min<uint64_t>(mu + lam, limit));
}

uint32_t ZotFatTable::CountFree(FATFS* fs) {
    // A known count within the number of data clusters is trusted; anything else causes a full
    // scan.
    if (fs->free_clst != 0xFFFFFFFF && fs->free_clst <= fs->n_fatent - 2)
        return fs->free_clst;
    uint32_t free = 0;
    for (uint32_t c = 2; c < fs->n_fatent; ++c) {
        uint32_t v = Get(fs, c);
        if (v == kDiskError)
            return kDiskError;
        if (v == 0)
            ++free;
    }
    fs->free_clst = free;
    return free;
}
