/*
 * Caches whole sectors of a volume in a fixed set of slots over the read and write callbacks of a
 * FatMedia, replacing the least recently used slot by a counter stamp. Writes are deferred:
 * GetForWrite marks a slot dirty, and WriteBack sends it to the media on eviction or on a flush. A
 * sector inside the FAT region set by SetFatMirror is also written to each further FAT copy. Reset
 * must run before any lookup; Discard drops slots without writing them.
 */
#include "vdisk/fatfs/ZotFatSectorCache.h"

#include "vdisk/fatfs/ZotFatFs.h"

#include <cstring>

void ZotFatSectorCache::Reset(const FatMedia* media) {
    mMedia = media;
    mFatBase = mFatSize = 0;
    mFatCount = 1;
    mClock = 0;
    for (Slot& s : mSlots) {
        s.valid = false;
        s.dirty = false;
    }
}

void ZotFatSectorCache::SetFatMirror(uint32_t fatBase, uint32_t fatSize, uint8_t fatCount) {
    mFatBase = fatBase;
    mFatSize = fatSize;
    // A count of 0 is taken as one FAT, so WriteBack writes no extra copies.
    mFatCount = fatCount ? fatCount : 1;
}

bool ZotFatSectorCache::WriteBack(Slot& slot) {
    if (!slot.valid || !slot.dirty)
        return true;
    if (!mMedia || mMedia->write(mMedia->context, slot.data, slot.sector, 1) != RES_OK)
        return false;
    // Mirror example: with fatBase 32, fatSize 100 and fatCount 2, a dirty sector 40 is also
    // written to sector 140. The subtraction form cannot wrap as fatBase + fatSize could.
    if (mFatSize && slot.sector >= mFatBase && slot.sector - mFatBase < mFatSize) {
        for (uint8_t k = 1; k < mFatCount; ++k) {
            if (mMedia->write(mMedia->context, slot.data, slot.sector + uint32_t(k) * mFatSize, 1) != RES_OK)
                return false;
        }
    }
    // Reached only when every copy was written; after a failure the slot stays dirty and a later
    // flush writes all copies again.
    slot.dirty = false;
    return true;
}

ZotFatSectorCache::Slot* ZotFatSectorCache::Lookup(uint32_t sector, bool noRead) {
    ++mClock;
    // The first invalid slot becomes the victim; with none, the valid slot with the lowest stamp
    // does. Scanning goes on past the victim, so a hit in a later slot is still returned.
    Slot* victim = &mSlots[0];
    for (Slot& s : mSlots) {
        if (s.valid && s.sector == sector) {
            s.stamp = mClock;
            return &s;
        }
        if (!s.valid) {
            if (victim->valid)
                victim = &s;
        } else if (victim->valid && s.stamp < victim->stamp) {
            victim = &s;
        }
    }
    if (!WriteBack(*victim))
        return nullptr;
    // Cleared before the read so that a failed read leaves no slot claiming the old or the new
    // sector.
    victim->valid = false;
    if (noRead) {
        std::memset(victim->data, 0, kSectorSize);
    } else if (!mMedia || mMedia->read(mMedia->context, victim->data, sector, 1) != RES_OK) {
        return nullptr;
    }
    victim->sector = sector;
    victim->valid = true;
    victim->dirty = false;
    victim->stamp = mClock;
    return victim;
}

const uint8_t* ZotFatSectorCache::Get(uint32_t sector) {
    Slot* s = Lookup(sector, false);
    return s ? s->data : nullptr;
}

uint8_t* ZotFatSectorCache::GetForWrite(uint32_t sector, bool noRead) {
    Slot* s = Lookup(sector, noRead);
    if (!s)
        return nullptr;
    s->dirty = true;
    return s->data;
}

bool ZotFatSectorCache::Flush() {
    bool ok = true;
    for (Slot& s : mSlots)
        ok = WriteBack(s) && ok;
    return ok;
}

bool ZotFatSectorCache::FlushRange(uint32_t first, uint32_t count) {
    bool ok = true;
    for (Slot& s : mSlots) {
        if (s.valid && s.dirty && s.sector >= first && s.sector - first < count)
            ok = WriteBack(s) && ok;
    }
    return ok;
}

void ZotFatSectorCache::Discard(uint32_t first, uint32_t count) {
    for (Slot& s : mSlots) {
        if (s.valid && s.sector >= first && s.sector - first < count) {
            s.valid = false;
            s.dirty = false;
        }
    }
}

bool ZotFatSectorCache::WriteZeros(uint32_t first, uint32_t count) {
    static const uint8_t zeros[16 * kSectorSize] = {};
    // Cached copies are dropped first so a dirty slot cannot later overwrite the zeros.
    Discard(first, count);
    while (count > 0) {
        // Writes in chunks of up to 16 sectors from the static buffer; a count of 40 gives writes
        // of 16, 16 and 8.
        uint32_t n = count < 16 ? count : 16;
        if (!mMedia || mMedia->write(mMedia->context, zeros, first, n) != RES_OK)
            return false;
        first += n;
        count -= n;
    }
    return true;
}
