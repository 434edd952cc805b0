/*
 * Provides a video capture and an audio capture that keep consumers in a map keyed by id and call
 * them only when the test calls Deliver; their own DoCapture produces nothing. Public fields set
 * what GetSpec reports and, for video, what IsOpened answers, so a test can change them between
 * deliveries. Registering, removing, counting and delivering each take the object's one mutex, so
 * consumers run while it is held.
 */
#pragma once
// Captures whose frames and audio blocks the test hands to the consumers.
#include "media/ZocAudioCaptureI.h"
#include "media/ZocVideoCaptureI.h"

#include <map>
#include <mutex>

class FakeVideoCapture : public ZocVideoCaptureI {
public:
    bool opened = true;
    // GetSpec returns this value, so changing it before Deliver makes the delivered frame's format
    // differ from the one a consumer read at start.
    uint32_t format = 0x32595559; // YUY2
    int width = 4, height = 2, fps = 60;

    ZocCaptureResponse Open(const std::string&) override { return ZocCaptureResponse::Ok(); }
    void Close(bool) override {}
    bool IsOpened() override { return opened; }
    uint32_t GetSpec(int& w, int& h, int& f) override {
        w = width, h = height, f = fps;
        return format;
    }
    int RegisterConsumer(ConsumerCallback callback, void* userData) override {
        std::lock_guard lock(mMutex);
        // Pre-increment makes ids start at 1, and the counter never goes back, so an id is never
        // reused.
        mConsumers[++mNextId] = {callback, userData};
        return mNextId;
    }
    void UnRegisterConsumer(int id) override {
        std::lock_guard lock(mMutex);
        mConsumers.erase(id);
    }
    Status DoCapture() override { return NoFrame; }

    size_t ConsumerCount() {
        std::lock_guard lock(mMutex);
        return mConsumers.size();
    }
    // Delivers one frame the way DoCapture does: under the lock, to every consumer.
    void Deliver(const ZomCameraFrame& frame) {
        std::lock_guard lock(mMutex);
        // Counted before the consumers run, so the first delivered frame carries count 1.
        ++mFrameCount;
        for (auto& [id, consumer] : mConsumers)
            consumer.first(consumer.second, frame, frame.timestampNs, mFrameCount);
    }

private:
    std::mutex mMutex;
    // An ordered map, so Deliver calls consumers in registration order.
    std::map<int, std::pair<ConsumerCallback, void*>> mConsumers;
    int mNextId = 0;
    uint64_t mFrameCount = 0;
};

class FakeAudioCapture : public ZocAudioCaptureI {
public:
    uint16_t format = 0x8010; // S16
    int channels = 2, frequency = 48000;

    ZocCaptureResponse Open(const std::string&) override { return ZocCaptureResponse::Ok(); }
    void Close() override {}
    bool IsOpened() override { return true; }
    uint16_t GetSpec(int& c, int& f) override {
        c = channels, f = frequency;
        return format;
    }
    int RegisterConsumer(ConsumerCallback callback, void* userData) override {
        std::lock_guard lock(mMutex);
        mConsumers[++mNextId] = {callback, userData};
        return mNextId;
    }
    void UnRegisterConsumer(int id) override {
        std::lock_guard lock(mMutex);
        mConsumers.erase(id);
    }
    void DoCapture() override {}

    size_t ConsumerCount() {
        std::lock_guard lock(mMutex);
        return mConsumers.size();
    }
    // Unlike video, no block count is kept or passed.
    void Deliver(const uint8_t* data, size_t size) {
        std::lock_guard lock(mMutex);
        for (auto& [id, consumer] : mConsumers)
            consumer.first(consumer.second, data, size);
    }

private:
    std::mutex mMutex;
    std::map<int, std::pair<ConsumerCallback, void*>> mConsumers;
    int mNextId = 0;
};
