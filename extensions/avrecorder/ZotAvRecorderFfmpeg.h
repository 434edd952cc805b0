#pragma once
#include "media/ZotAvRecorderI.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

// The recorder extension on FFmpeg: an MP4 file with H.264 video (libx264,
// or MPEG-4 Part 2 where libx264 is missing) and AAC audio. Video frames
// are converted on the caller's thread and encoded on a video thread;
// audio blocks are queued and encoded on an audio thread; both threads
// write into the one muxer under its lock.
class ZotAvRecorderFfmpeg : public ZotAvRecorderI {
public:
    static constexpr int kVideoQueue = 2;           // converted frames waiting for the encoder
    static constexpr double kAudioQueueSeconds = 5; // beyond this, audio blocks are dropped
    // A block whose timestamp lies ahead of the samples so far (the audio
    // input was gone for a while) is preceded by silence, up to this long.
    static constexpr int kMaxSilenceSeconds = 600;

    ZotAvRecorderFfmpeg() = default;
    ~ZotAvRecorderFfmpeg() override;

    uint32_t ApiVersion() const override { return 1; }
    const char* Describe() const override;
    OpenResult* Open(const char* path, const AudioParams* audio, const VideoParams* video) override;
    void Close() override;
    void WriteAudio(const uint8_t* data, uint32_t byteCount, uint64_t ptsNs, uint64_t durationNs) override;
    void WriteVideoFrame(const uint8_t* data, uint64_t ptsNs, uint64_t durationNs) override;

private:
    bool OpenVideo(const VideoParams& video, std::string& error);
    bool OpenAudio(const AudioParams& audio, std::string& error);
    void VideoLoop();
    void AudioLoop();
    void EncodeAudioFrames(bool flush);
    // Converts interleaved input samples (null: silence) into the FIFO.
    void FeedAudio(const uint8_t* data, int samples);
    // Sends a frame (null flushes) and writes every packet that comes out.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void Release();

    std::string mDescription = "MP4 (H.264 or MPEG-4 Part 2, AAC)";
    std::mutex mMuxMutex;
    AVFormatContext* mFormat = nullptr;
    bool mHeaderWritten = false;
    bool mOpen = false;

    // Video.
    AVCodecContext* mVideoCodec = nullptr;
    AVStream* mVideoStream = nullptr;
    SwsContext* mSws = nullptr;
    int mSrcFormat = -1; // AVPixelFormat of the camera frames
    int mWidth = 0, mHeight = 0;
    int64_t mLastVideoPts = -1;
    std::mutex mVideoMutex;
    std::condition_variable mVideoChanged;
    std::deque<AVFrame*> mVideoQueue; // converted, waiting for the encoder
    std::vector<AVFrame*> mFreeFrames;
    bool mVideoStop = false;
    std::thread mVideoThread;

    // Audio.
    AVCodecContext* mAudioCodec = nullptr;
    AVStream* mAudioStream = nullptr;
    SwrContext* mSwr = nullptr;
    AVAudioFifo* mFifo = nullptr;
    int mBytesPerSampleFrame = 0; // all channels of one sample
    int64_t mAudioSamples = 0;    // encoded so far: the next frame's pts
    size_t mAudioQueueLimit = 0;  // bytes
    std::mutex mAudioMutex;
    std::condition_variable mAudioChanged;
    struct AudioBlock {
        int64_t ptsSamples; // where the caller's timeline puts the block
        std::vector<uint8_t> bytes;
    };
    std::deque<AudioBlock> mAudioQueue;
    int64_t mAudioInputSamples = 0; // samples given to the converter, silence included
    size_t mAudioQueued = 0;
    bool mAudioStop = false;
    std::thread mAudioThread;
};
