#pragma once
#include <mutex>
#include <utility>

// A plain record shared between threads: every read is a whole copy taken
// under the record's lock, every write a whole store or an update under it,
// so no reader ever sees half of a report.
template <typename T> class ZocLockedRecord {
public:
    ZocLockedRecord() = default;
    ZocLockedRecord(const ZocLockedRecord&) = delete;
    ZocLockedRecord& operator=(const ZocLockedRecord&) = delete;

    T Get() const {
        std::lock_guard lock(mMutex);
        return mValue;
    }
    void Set(const T& value) {
        std::lock_guard lock(mMutex);
        mValue = value;
    }
    // Runs `change(T&)` on the record under its lock and returns what it returns.
    template <typename F> auto Update(F&& change) {
        std::lock_guard lock(mMutex);
        return std::forward<F>(change)(mValue);
    }

private:
    mutable std::mutex mMutex;
    T mValue{};
};
