/*
 * Opens an audio input device chosen by an id string, and on each DoCapture call drains the
 * samples it has buffered. Each block is played back through an output stream when one could be
 * opened, then handed to every registered consumer callback. One mutex guards the input, the
 * output and the consumer map, so Open, Close, registration and DoCapture never run at once, and
 * consumers are called with that lock held. DoCapture does nothing until Open has succeeded, and
 * the destructor closes both streams.
 */
#include "media/ZocAudioCapture.h"

#include "app/ZocLog.h"
#include "media/ZocMicrophone.h"
#include "platform/linux/ZomAudio.h"

#include <atomic>

namespace {
// Shared by every instance and atomic, so ids stay unique across captures; the pre-increment in
// RegisterConsumer makes the first id 1, leaving 0 unused as an id.
std::atomic<int> sConsumerIds{0};
constexpr const char* kTitle = "Open Audio Capture";
} // namespace

std::unique_ptr<ZocAudioCaptureI> ZocAudioCaptureI::CreateInstance() {
    return std::make_unique<ZocAudioCapture>();
}

ZocAudioCapture::~ZocAudioCapture() {
    Close();
}

ZocCaptureResponse ZocAudioCapture::Open(const std::string& idString) {
    if (idString.empty())
        return ZocCaptureResponse::Fail(kTitle, "The audio input device may be disabled");
    std::string device = ZocMicrophone::GetDeviceIdByIdString(idString);
    if (device.empty())
        return ZocCaptureResponse::Fail(kTitle, "No audio input device was found for " + idString);

    std::lock_guard lock(mMutex);
    // Earlier streams are released before the new input opens, so a reopen switches devices; if
    // the new input then fails, the capture is left closed.
    mInput.reset();
    mOutput.Close();
    std::string error;
    mInput = ZomAudio::OpenInput(device, error);
    if (!mInput)
        return ZocCaptureResponse::Fail(kTitle, "Couldn't create audio capture stream.\nError: " + error);
    ZocLog::Audio().Info("Audio input device was opened. Spec: %X, %d, %d", unsigned(ZomAudio::kFormatS16),
                         ZomAudio::kChannels, ZomAudio::kFrequency);
    // Without a playback device the capture still feeds its consumers
    // (recording); playback is skipped for this connection, told once.
    if (!mOutput.Open(error)) {
        ZocLog::Audio().Error("Couldn't create audio playback stream, playback is skipped. Error: %s",
                              error.c_str());
    } else {
        ZocLog::Audio().Info("Audio playback device was opened. Spec: %X, %d, %d",
                             unsigned(ZomAudio::kFormatS16), ZomAudio::kChannels, ZomAudio::kFrequency);
    }
    return ZocCaptureResponse::Ok();
}

void ZocAudioCapture::Close() {
    std::lock_guard lock(mMutex);
    mInput.reset();
    mOutput.Close();
}

bool ZocAudioCapture::IsOpened() {
    std::lock_guard lock(mMutex);
    return mInput != nullptr;
}

uint16_t ZocAudioCapture::GetSpec(int& channels, int& frequency) {
    std::lock_guard lock(mMutex);
    channels = ZomAudio::kChannels;
    frequency = ZomAudio::kFrequency;
    // While no input is open the format comes back as 0; channels and frequency are filled from
    // the fixed spec either way.
    return mInput ? ZomAudio::kFormatS16 : 0;
}

int ZocAudioCapture::RegisterConsumer(ConsumerCallback callback, void* userData) {
    std::lock_guard lock(mMutex);
    int id = ++sConsumerIds;
    mConsumers[id] = {callback, userData};
    return id;
}

void ZocAudioCapture::UnRegisterConsumer(int id) {
    std::lock_guard lock(mMutex);
    mConsumers.erase(id);
}

void ZocAudioCapture::DoCapture() {
    std::lock_guard lock(mMutex);
    if (!mInput)
        return;
    // Reads blocks of at most kBufferSize bytes until nothing is available; a read of 0 or an
    // error ends the drain until the next call.
    while (mInput->Available() > 0) {
        long got = mInput->Read(mBuffer, kBufferSize);
        if (got == 0)
            break;
        if (got < 0) {
            ZocLog::Audio().Error("Failed to get stream data, error %s", mInput->LastError());
            break;
        }
        std::string error;
        // Playback comes before the consumers; a failed put closes the output so later blocks skip
        // it, while consumers keep receiving data.
        if (mOutput.IsOpen() && !mOutput.Put(mBuffer, size_t(got), error)) {
            // Once per connection: a failing device would otherwise log every block.
            ZocLog::Audio().Error("Failed to put stream data, playback is skipped. Error: %s", error.c_str());
            mOutput.Close();
        }
        // Consumers run with mMutex held and get the raw block and its byte count; entries with a
        // null callback are skipped.
        for (auto& [id, consumer] : mConsumers)
            if (consumer.callback)
                consumer.callback(consumer.userData, mBuffer, size_t(got));
    }
}
