/*
 * Stands in for a serial port in tests: Open, Close and ReOpen only flip the opened flag, Read
 * always returns 0, and every Write is logged under one mutex. Each write appends its requested
 * length to the size log and returns that length, unless a scripted result is queued; queued
 * results are used up one per write, in order. A test thread can block in WaitWritten while the
 * code under test writes from another thread, because every write notifies the condition variable.
 */
#pragma once
#include "device/transport/ZocCommPortI.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A serial port in memory: records what the channel writes, in the sizes it
// writes them; scripted results can replace the next write results.
class FakeCommPort : public ZocCommPortI {
public:
    ZocCaptureResponse Open(const std::string&) override {
        opened = true;
        return ZocCaptureResponse::Ok();
    }
    void Close() override { opened = false; }
    ZocCaptureResponse ReOpen() override { return Open(""); }
    bool IsOpened() override { return opened; }
    bool IsBusy() override { return false; }
    int Read(void*, int) override { return 0; }
    int Write(const void* bytes, int length) override {
        // The delay is taken before the lock, so Written, WriteSizes and WaitWritten are not held
        // up while a write sleeps.
        if (const int delay = writeDelayMs.load()) // a slow line
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard<std::mutex> lock(mMutex);
        // The requested length is logged even when a scripted result reports a different count.
        writeSizes.push_back(length);
        int result = length;
        if (!scripted.empty()) {
            result = scripted.front();
            scripted.pop_front();
        }
        // A positive result keeps only that many leading bytes, capped at length: scripting 3 for
        // a 10-byte write records 3 bytes, and zero or negative records none.
        if (result > 0) {
            const auto* p = static_cast<const uint8_t*>(bytes);
            written.insert(written.end(), p, p + std::min(result, length));
        }
        mCond.notify_all();
        return result;
    }
    void onReadEvent(const char*, unsigned int) override {}

    // Waits until at least `count` bytes were written.
    bool WaitWritten(size_t count, int timeoutMs = 2000) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return written.size() >= count; });
    }
    std::vector<uint8_t> Written() {
        std::lock_guard<std::mutex> lock(mMutex);
        return written;
    }
    std::vector<int> WriteSizes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return writeSizes;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mMutex);
        written.clear();
        writeSizes.clear();
        scripted.clear();
    }
    void Script(std::initializer_list<int> results) {
        std::lock_guard<std::mutex> lock(mMutex);
        scripted.insert(scripted.end(), results);
    }

    std::atomic<bool> opened{true};
    std::atomic<int> writeDelayMs{0}; // each write first waits this long

private:
    std::mutex mMutex;
    std::condition_variable mCond;
    std::vector<uint8_t> written;
    std::vector<int> writeSizes;
    std::deque<int> scripted;
};
