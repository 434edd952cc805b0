/*
 * Offers the simulated Tovis' audio, found in ZomSimDeviceRegistry, as audio inputs by name. Open
 * takes the first registry entry with that name and a shared-memory name, attaches a
 * ZotSimMediaReader and refuses any format but ZomAudio's rate and channels at 16 bits. The caller
 * then polls Available, which moves newly published blocks into the ring, and Read, which hands
 * out whole 4-byte frames from it.
 */
#include "platform/linux/ZomSimAudioBackend.h"

#include "platform/linux/ZomAudio.h"
#include "platform/linux/ZomSimDeviceRegistry.h"
#include "sim/ZotSimMediaReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Blocks are read in order into a bounded byte ring, preallocated at open
// (nothing allocated per block); a reader that falls a whole second behind
// drops the oldest bytes rather than playing stale sound.
class SimAudioInput : public ZomAudioInputI {
public:
    // kFrequency times kChannels times 2 bytes per 16-bit sample is one second of sound.
    static constexpr size_t kMaxQueued = ZomAudio::kFrequency * ZomAudio::kChannels * 2; // one second

    bool Open(const std::string& shm, std::string& error) {
        if (!mReader.Open(shm, ZotSimMedia::Kind::Audio, error))
            return false;
        const ZotSimMediaReader::Limits& limits = mReader.GetLimits();
        if (limits.sampleRate != uint32_t(ZomAudio::kFrequency) ||
            limits.channels != uint32_t(ZomAudio::kChannels) || limits.bitsPerSample != 16) {
            error = "unsupported audio format";
            return false;
        }
        mRing.assign(kMaxQueued, 0);
        return true;
    }
    size_t Available() override {
        // At most 64 reads per call, so a producer that keeps publishing cannot hold the caller
        // here.
        for (int blocks = 0; blocks < 64; ++blocks) {
            size_t copied = 0;
            auto result = mReader.Read([&](const ZotSimMediaReader::View& view) {
                // Room first: the oldest whole stereo frames go.
                const size_t size = std::min<size_t>(view.size, kMaxQueued) & ~size_t(3);
                if (mUsed + size > kMaxQueued)
                    Drop(mUsed + size - kMaxQueued);
                const uint8_t* from = view.data + (view.size - size);
                // The write position is the end of the queued data, wrapping to the ring's start.
                size_t at = (mHead + mUsed) % kMaxQueued;
                for (size_t left = size; left > 0;) {
                    const size_t n = std::min(left, kMaxQueued - at);
                    std::memcpy(mRing.data() + at, from, n);
                    from += n;
                    left -= n;
                    at = (at + n) % kMaxQueued;
                }
                copied = size;
            });
            if (result == ZotSimMediaReader::Result::Torn)
                continue; // the copy may be part old, part new: not taken
            // Any other result ends this call; mStopped is set by Stopped and cleared by every
            // other ending result.
            if (result != ZotSimMediaReader::Result::Frame) {
                mStopped = result == ZotSimMediaReader::Result::Stopped;
                break;
            }
            // Counted only once the read returned Frame.
            mUsed += copied;
        }
        return mUsed;
    }
    long Read(uint8_t* data, size_t size) override {
        // E.g. 10 bytes asked with 7 queued gives min 7, rounded down to 4.
        const size_t n = std::min(size, mUsed) & ~size_t(3); // whole stereo frames
        for (size_t done = 0; done < n;) {
            // At most two copies: up to the ring's end, then from its start.
            const size_t chunk = std::min(n - done, kMaxQueued - mHead);
            std::memcpy(data + done, mRing.data() + mHead, chunk);
            done += chunk;
            mHead = (mHead + chunk) % kMaxQueued;
        }
        mUsed -= n;
        return long(n);
    }
    const char* LastError() const override { return mStopped ? "the simulated Tovi stopped" : ""; }

private:
    // Moves the oldest byte past those dropped, never past what is queued.
    void Drop(size_t bytes) {
        bytes = std::min(bytes, mUsed);
        mHead = (mHead + bytes) % kMaxQueued;
        mUsed -= bytes;
    }

    ZotSimMediaReader mReader;
    std::vector<uint8_t> mRing; // kMaxQueued bytes from Open on
    size_t mHead = 0;           // oldest queued byte
    size_t mUsed = 0;           // bytes queued
    bool mStopped = false;
};
} // namespace

void ZomSimAudioBackend::List(std::vector<std::string>& names) {
    for (const auto& entry : ZomSimDeviceRegistry::List())
        if (!entry.audioName.empty() && !entry.audioShm.empty())
            names.push_back(entry.audioName);
}

bool ZomSimAudioBackend::Has(const std::string& name) {
    for (const auto& entry : ZomSimDeviceRegistry::List())
        if (entry.audioName == name && !entry.audioShm.empty())
            return true;
    return false;
}

std::unique_ptr<ZomAudioInputI> ZomSimAudioBackend::Open(const std::string& name, std::string& error) {
    // The first entry with this name and a shared-memory name is used; if its open fails, later
    // entries are not tried.
    for (const auto& entry : ZomSimDeviceRegistry::List()) {
        if (entry.audioName != name || entry.audioShm.empty())
            continue;
        auto input = std::make_unique<SimAudioInput>();
        if (!input->Open(entry.audioShm, error))
            return nullptr;
        return input;
    }
    error = "No such audio input: " + name;
    return nullptr;
}
