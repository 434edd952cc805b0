#pragma once
// A stand-in recorder extension for the recorder tests, built as a loadable
// module. The test reaches its record of calls through "FakeAvRecorderLog".
#include "media/ZotAvRecorderI.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct FakeAvRecorderLog {
    struct Packet {
        std::vector<uint8_t> bytes;
        uint64_t pts, duration;
    };
    std::mutex mutex;
    std::condition_variable changed;
    // What the next Open answers.
    bool failOpen = false;
    bool nullResult = false;
    std::string failMessage;
    // While set, WriteVideoFrame waits (an encoder slower than the camera).
    bool holdVideo = false;

    int opens = 0, closes = 0;
    std::string path;
    ZotAvRecorderI::AudioParams audio;
    ZotAvRecorderI::VideoParams video;
    uint64_t videoFrameBytes = 0;
    std::vector<Packet> audioBlocks;
    std::vector<Packet> videoFrames;

    void Clear() {
        std::lock_guard lock(mutex);
        failOpen = nullResult = holdVideo = false;
        failMessage.clear();
        opens = closes = 0;
        path.clear();
        audio = {};
        video = {};
        audioBlocks.clear();
        videoFrames.clear();
    }
};

extern "C" FakeAvRecorderLog* FakeAvRecorderGetLog();
