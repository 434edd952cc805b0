#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// A fixed ring of preallocated slots for one writer thread and one reader
// thread. Slots are filled and read in place, without the lock; the lock
// guards only the counters and the two "held" flags. A full ring drops the
// new frame (the older ones stay), so the reader lags by at most `capacity`
// slots.
template <typename T> class ZotInLineRingBuffer {
public:
    explicit ZotInLineRingBuffer(int capacity, std::function<void(T&)> initSlot = nullptr)
        : mCapacity(capacity > 0 ? capacity : 1), mSlots(size_t(mCapacity)), mInitSlot(std::move(initSlot)) {
        if (mInitSlot)
            for (T& slot : mSlots)
                mInitSlot(slot);
    }

    // The next free slot for the writer, or null when the ring is full or a
    // write is already open. Commit or abandon it with EndWrite.
    T* BeginWrite() {
        std::lock_guard lock(mMutex);
        if (mWriting || mCount >= mCapacity)
            return nullptr;
        mWriting = true;
        return &mSlots[size_t(mWriteIndex)];
    }
    void EndWrite(bool commit) {
        std::lock_guard lock(mMutex);
        mWriting = false;
        if (!commit)
            return;
        ++mCount;
        mWriteIndex = (mWriteIndex + 1) % mCapacity;
    }

    // The oldest ready slot for the reader, or null when none is ready.
    // Release it with EndRead.
    T* BeginRead() {
        std::lock_guard lock(mMutex);
        if (mReading || mCount <= 0)
            return nullptr;
        mReading = true;
        return &mSlots[size_t(mReadIndex)];
    }
    void EndRead() {
        std::lock_guard lock(mMutex);
        if (!mReading)
            return;
        mReading = false;
        --mCount;
        mReadIndex = (mReadIndex + 1) % mCapacity;
    }

    int Count() {
        std::lock_guard lock(mMutex);
        return mCount;
    }
    int Capacity() const { return mCapacity; }

private:
    std::mutex mMutex;
    const int mCapacity;
    int mCount = 0;
    std::vector<T> mSlots;
    int mReadIndex = 0;
    bool mReading = false;
    int mWriteIndex = 0;
    bool mWriting = false;
    std::function<void(T&)> mInitSlot;
};
