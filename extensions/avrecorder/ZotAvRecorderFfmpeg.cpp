/*
 * Records one video stream and an optional audio stream into an MP4 file with FFmpeg. Open builds
 * the container and encoders, writes the header and starts a video thread and, with audio, an
 * audio thread. Caller threads hand in data: WriteVideoFrame converts each picture into a frame
 * taken from a fixed pool and queues it, and WriteAudio copies sample bytes into a bounded queue.
 * The worker threads encode and pass packets to Encode, which writes them to the shared container
 * under the mux mutex. Close stops and drains both threads, flushes the muxer and writes the
 * trailer, and Release then frees everything.
 */
#include "extensions/avrecorder/ZotAvRecorderFfmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {
// One time base for both video encoders: fine enough for the camera's
// timestamps, and within MPEG-4 Part 2's limit of 65535 ticks a second.
constexpr AVRational kVideoTimeBase{1, 60000};
// Caller timestamps are in nanoseconds: 16,666,667 ns rescales to 1000 ticks of kVideoTimeBase,
// and 1 s becomes 48000 samples at 48 kHz.
constexpr AVRational kNanoseconds{1, 1000000000};

// Turns an FFmpeg error code into its text.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the message text, so message stays valid for as long as the returned object lives; an empty
// text means success.
class Result : public ZotAvRecorderI::OpenResult {
public:
    explicit Result(std::string text = {}) : mText(std::move(text)) {
        ok = mText.empty();
        if (!ok) {
            messageKind = kText;
            messageCount = 1;
            message = mText.c_str();
        }
    }

private:
    std::string mText;
};
} // namespace

// Closing finalizes any open recording before the members are destroyed.
ZotAvRecorderFfmpeg::~ZotAvRecorderFfmpeg() {
    Close();
}

const char* ZotAvRecorderFfmpeg::Describe() const {
    return mDescription.c_str();
}

ZotAvRecorderI::OpenResult* ZotAvRecorderFfmpeg::Open(const char* path, const AudioParams* audio,
                                                      const VideoParams* video) {
    // Only one recording per object; a second Open fails without touching the first.
    if (mOpen)
        return new Result("A recording is already open");
    if (!path || !*path || !audio || !video)
        return new Result("No file name or stream parameters");
    std::string file = std::string(path) + ".mp4";
    std::string error;
    // Each step below runs only while error is empty, so the first failure skips the rest and is
    // the one reported.
    int rc = avformat_alloc_output_context2(&mFormat, nullptr, "mp4", file.c_str());
    if (rc < 0 || !mFormat)
        error = "Can't create the MP4 container: " + AvError(rc);
    if (error.empty())
        OpenVideo(*video, error);
    if (error.empty() && audio->format != AudioParams::None)
        OpenAudio(*audio, error);
    if (error.empty() && (rc = avio_open(&mFormat->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0)
        error = "Can't create the file '" + file + "': " + AvError(rc);
    if (error.empty()) {
        if ((rc = avformat_write_header(mFormat, nullptr)) < 0)
            error = "Can't write the MP4 header to '" + file + "': " + AvError(rc);
        else
            mHeaderWritten = true;
    }
    // Any failure frees whatever was built and removes the file, which avio_open may already have
    // created.
    if (!error.empty()) {
        Release();
        std::remove(file.c_str());
        return new Result(error);
    }
    mOpen = true;
    // The stop flags are cleared before the threads start, or a previous Close would make them
    // exit at once.
    mVideoStop = mAudioStop = false;
    mVideoThread = std::thread(&ZotAvRecorderFfmpeg::VideoLoop, this);
    // mAudioCodec is set only by OpenAudio, so the audio thread exists only when audio.format was
    // not None.
    if (mAudioCodec)
        mAudioThread = std::thread(&ZotAvRecorderFfmpeg::AudioLoop, this);
    return new Result();
}

bool ZotAvRecorderFfmpeg::OpenVideo(const VideoParams& video, std::string& error) {
    if (video.format == VideoParams::Yuy2)
        mSrcFormat = AV_PIX_FMT_YUYV422;
    else if (video.format == VideoParams::Nv12)
        mSrcFormat = AV_PIX_FMT_NV12;
    else {
        error = "Unsupported video format " + std::to_string(video.format);
        return false;
    }
    // Even sizes are required because the encoders take 4:2:0 input, which halves the chroma
    // planes in both directions.
    if (video.width <= 0 || video.height <= 0 || video.width % 2 || video.height % 2 || video.width > 16384 ||
        video.height > 16384) {
        error = "Unsupported video size " + std::to_string(video.width) + "x" + std::to_string(video.height);
        return false;
    }
    // A missing or out-of-range rate falls back to 30. The key-frame interval below is two seconds
    // of frames, which is 60 at 30 fps.
    int fps = video.fps > 0 && video.fps <= 1000 ? video.fps : 30;
    mWidth = video.width;
    mHeight = video.height;

    // libx264 is preferred; without it the MPEG-4 Part 2 encoder is used.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    bool h264 = codec != nullptr;
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
        error = "No H.264 or MPEG-4 video encoder is available";
        return false;
    }
    mVideoStream = avformat_new_stream(mFormat, nullptr);
    mVideoCodec = avcodec_alloc_context3(codec);
    if (!mVideoStream || !mVideoCodec) {
        error = "Out of memory";
        return false;
    }
    AVCodecContext* c = mVideoCodec;
    c->width = mWidth;
    c->height = mHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = kVideoTimeBase;
    c->framerate = {fps, 1};
    c->gop_size = fps * 2;
    c->thread_count = 0; // the encoder's choice for this machine
    // The camera delivers full-range BT.601; keep the range and say so.
    c->color_range = AVCOL_RANGE_JPEG;
    c->colorspace = AVCOL_SPC_BT470BG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    if (h264) {
        // Screens compress well; the preset keeps 1080p60 within two cores.
        const char* preset = std::getenv("ZT_AVREC_PRESET");
        // Worked example: 1920x1080 at 30 fps is 62,208,000 pixels a second, not above the limit,
        // so it gets superfast. At 60 fps it is twice that and gets ultrafast. A non-empty
        // ZT_AVREC_PRESET overrides both.
        long pixelsPerSecond = long(mWidth) * mHeight * fps;
        if (!preset || !*preset)
            preset = pixelsPerSecond > 1920L * 1080 * 30 ? "ultrafast" : "superfast";
        av_opt_set(c->priv_data, "preset", preset, 0);
        av_opt_set(c->priv_data, "crf", "23", 0);
        mDescription = std::string("MP4, H.264 (libx264 ") + preset + "), AAC";
    } else {
        // MPEG-4 runs at a fixed quantizer of 4, given in lambda units, and without B-frames.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 4;
        c->max_b_frames = 0;
        mDescription = "MP4, MPEG-4 Part 2, AAC";
    }
    // Containers that want global headers get the codec's extradata in the stream parameters
    // rather than in-band.
    if (mFormat->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder starts its worker threads here; they inherit the name,
    // which tells them apart in top and in the benchmark.
    char callerName[16] = {};
    // The caller's name is saved first and restored afterwards, so only the encoder's threads
    // carry the new name; thread names are limited to 16 bytes including the terminator.
    pthread_getname_np(pthread_self(), callerName, sizeof callerName);
    pthread_setname_np(pthread_self(), "avrec-encoder");
    int rc = avcodec_open2(c, codec, nullptr);
    pthread_setname_np(pthread_self(), callerName);
    if (rc < 0) {
        error = std::string("Can't open the video encoder ") + codec->name + ": " + AvError(rc);
        return false;
    }
    // Stream parameters are copied after avcodec_open2, once the encoder has filled in its
    // extradata.
    avcodec_parameters_from_context(mVideoStream->codecpar, c);
    mVideoStream->time_base = c->time_base;
    mVideoStream->avg_frame_rate = {fps, 1};

    // Source and destination sizes are equal, so this only changes the pixel layout; point
    // sampling is the cheapest filter.
    mSws = sws_getContext(mWidth, mHeight, AVPixelFormat(mSrcFormat), mWidth, mHeight, AV_PIX_FMT_YUV420P,
                          SWS_POINT, nullptr, nullptr, nullptr);
    if (!mSws) {
        error = "Can't convert the camera's pixel format";
        return false;
    }
    // The pool holds kVideoQueue + 1 frames and these are the only video frames ever used. This
    // bounds memory and makes WriteVideoFrame wait once all of them are queued or in the encoder.
    for (int i = 0; i < kVideoQueue + 1; ++i) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) {
            error = "Out of memory";
            return false;
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = mWidth;
        frame->height = mHeight;
        frame->color_range = AVCOL_RANGE_JPEG;
        // The frame joins the pool before its buffer is allocated, so Release frees it when that
        // allocation fails.
        mFreeFrames.push_back(frame);
        if (av_frame_get_buffer(frame, 0) < 0) {
            error = "Out of memory";
            return false;
        }
    }
    // The value -1 lets a first timestamp of 0 through unchanged.
    mLastVideoPts = -1;
    return true;
}

bool ZotAvRecorderFfmpeg::OpenAudio(const AudioParams& audio, std::string& error) {
    AVSampleFormat in;
    int bytesPerSample;
    if (audio.format == AudioParams::Int16)
        in = AV_SAMPLE_FMT_S16, bytesPerSample = 2;
    else if (audio.format == AudioParams::Float32)
        in = AV_SAMPLE_FMT_FLT, bytesPerSample = 4;
    else {
        error = "Unsupported audio format " + std::to_string(audio.format);
        return false;
    }
    if (audio.channels < 1 || audio.channels > 8 || audio.frequency < 8000 || audio.frequency > 192000) {
        error = "Unsupported audio stream: " + std::to_string(audio.channels) + " channels at " +
                std::to_string(audio.frequency) + " Hz";
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error = "No AAC encoder is available";
        return false;
    }
    mAudioStream = avformat_new_stream(mFormat, nullptr);
    mAudioCodec = avcodec_alloc_context3(codec);
    if (!mAudioStream || !mAudioCodec) {
        error = "Out of memory";
        return false;
    }
    AVCodecContext* c = mAudioCodec;
    // The AAC encoder takes planar float samples; the channel layout is the default one for the
    // channel count.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = int(audio.frequency);
    av_channel_layout_default(&c->ch_layout, int(audio.channels));
    // Bit rate is 64 kbit/s for each of the first two channels and 32 kbit/s for each further one.
    // Stereo gets 128000, and 6 channels get 128000 + 4 x 32000 = 256000.
    c->bit_rate =
        64000 * std::min<int>(int(audio.channels), 2) + 32000 * std::max<int>(int(audio.channels) - 2, 0);
    // The codec counts time in samples, so a frame's pts is the index of its first sample.
    c->time_base = {1, c->sample_rate};
    if (mFormat->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        error = "Can't open the AAC encoder: " + AvError(rc);
        return false;
    }
    avcodec_parameters_from_context(mAudioStream->codecpar, c);
    mAudioStream->time_base = c->time_base;

    // Rate and layout are the same on both sides, so the resampler only converts the caller's
    // interleaved samples to planar float.
    rc = swr_alloc_set_opts2(&mSwr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate, &c->ch_layout, in,
                             c->sample_rate, 0, nullptr);
    if (rc < 0 || swr_init(mSwr) < 0) {
        error = "Can't convert the audio samples";
        return false;
    }
    // The FIFO starts with room for four encoder frames and grows as FeedAudio writes to it.
    mFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(audio.channels), c->frame_size * 4);
    if (!mFifo) {
        error = "Out of memory";
        return false;
    }
    mBytesPerSampleFrame = bytesPerSample * int(audio.channels);
    // The queue limit is a byte count. At 48000 Hz stereo Int16 a sample frame is 4 bytes, so the
    // limit is kAudioQueueSeconds x 192,000 bytes.
    mAudioQueueLimit = size_t(kAudioQueueSeconds * audio.frequency) * size_t(mBytesPerSampleFrame);
    mAudioSamples = 0;
    mAudioInputSamples = 0;
    mAudioQueued = 0;
    return true;
}

void ZotAvRecorderFfmpeg::WriteVideoFrame(const uint8_t* data, uint64_t ptsNs, uint64_t) {
    if (!mOpen || !data)
        return;
    AVFrame* frame = nullptr;
    {
        // Wait for a free frame: the caller's own queue absorbs the delay.
        std::unique_lock lock(mVideoMutex);
        // The wait ends either with a free frame or because Close set mVideoStop, in which case
        // the picture is dropped.
        mVideoChanged.wait(lock, [&] { return mVideoStop || !mFreeFrames.empty(); });
        if (mVideoStop)
            return;
        frame = mFreeFrames.back();
        mFreeFrames.pop_back();
    }
    // YUY2 is one packed plane of 2 bytes per pixel. NV12 is a luma plane followed by an
    // interleaved chroma plane, both with a stride equal to the width, so for 1920x1080 the chroma
    // starts at byte 2,073,600.
    const uint8_t* src[4] = {data, nullptr, nullptr, nullptr};
    int srcStride[4] = {0, 0, 0, 0};
    if (mSrcFormat == AV_PIX_FMT_YUYV422) {
        srcStride[0] = mWidth * 2;
    } else {
        srcStride[0] = srcStride[1] = mWidth;
        src[1] = data + size_t(mWidth) * size_t(mHeight);
    }
    // The conversion runs without the lock, so the video thread keeps encoding meanwhile.
    bool ok = av_frame_make_writable(frame) >= 0 &&
              sws_scale(mSws, src, srcStride, 0, mHeight, frame->data, frame->linesize) == mHeight;
    // The top bit is cleared so the value stays non-negative as int64_t.
    int64_t pts = av_rescale_q(int64_t(ptsNs & 0x7FFFFFFFFFFFFFFFull), kNanoseconds, kVideoTimeBase);
    if (pts <= mLastVideoPts)
        pts = mLastVideoPts + 1; // encoders need strictly increasing timestamps
    std::lock_guard lock(mVideoMutex);
    // A failed conversion returns the frame to the pool and drops the picture.
    if (!ok) {
        mFreeFrames.push_back(frame);
        return;
    }
    mLastVideoPts = pts;
    frame->pts = pts;
    mVideoQueue.push_back(frame);
    mVideoChanged.notify_all();
}

void ZotAvRecorderFfmpeg::VideoLoop() {
    pthread_setname_np(pthread_self(), "avrec-video");
    for (;;) {
        AVFrame* frame = nullptr;
        {
            std::unique_lock lock(mVideoMutex);
            // The loop leaves only when stopping with an empty queue, so every queued picture is
            // encoded before the final flush.
            mVideoChanged.wait(lock, [&] { return mVideoStop || !mVideoQueue.empty(); });
            if (mVideoQueue.empty())
                break; // stopping, everything written
            frame = mVideoQueue.front();
            mVideoQueue.pop_front();
        }
        // Encoding runs outside the lock; putting the frame back in the pool afterwards wakes a
        // waiting WriteVideoFrame.
        Encode(mVideoCodec, mVideoStream, frame);
        std::lock_guard lock(mVideoMutex);
        mFreeFrames.push_back(frame);
        mVideoChanged.notify_all();
    }
    // A null frame drains the encoder's delayed packets.
    Encode(mVideoCodec, mVideoStream, nullptr);
}

void ZotAvRecorderFfmpeg::WriteAudio(const uint8_t* data, uint32_t byteCount, uint64_t ptsNs, uint64_t) {
    if (!mOpen || !mAudioCodec || !data || byteCount == 0)
        return;
    std::lock_guard lock(mAudioMutex);
    // Once Close has set mAudioStop nothing more is queued.
    if (mAudioStop || mAudioQueued + byteCount > mAudioQueueLimit)
        return; // the encoder is seconds behind: drop rather than grow
    // The timestamp is kept in samples at the encoder's rate for the gap check in AudioLoop.
    int64_t ptsSamples =
        av_rescale_q(int64_t(ptsNs & 0x7FFFFFFFFFFFFFFFull), kNanoseconds, {1, mAudioCodec->sample_rate});
    mAudioQueue.push_back({ptsSamples, std::vector<uint8_t>(data, data + byteCount)});
    mAudioQueued += byteCount;
    mAudioChanged.notify_all();
}

void ZotAvRecorderFfmpeg::AudioLoop() {
    pthread_setname_np(pthread_self(), "avrec-audio");
    for (;;) {
        AudioBlock block;
        {
            std::unique_lock lock(mAudioMutex);
            mAudioChanged.wait(lock, [&] { return mAudioStop || !mAudioQueue.empty(); });
            if (mAudioQueue.empty())
                break;
            block = std::move(mAudioQueue.front());
            mAudioQueue.pop_front();
            mAudioQueued -= block.bytes.size();
        }
        // A gap in the caller's timeline (more than one frame) is filled
        // with silence, so that the sound stays with its picture.
        const int frameSize = mAudioCodec->frame_size > 0 ? mAudioCodec->frame_size : 1024;
        // Worked example at 48000 Hz with 1024-sample frames: a block stamped 50000 after 48000
        // samples have been fed gives a gap of 2000, so 2000 samples of silence go in first, in
        // chunks of at most 8192. A gap of up to one frame, or a block stamped before the fed
        // count, adds nothing. Any gap is capped at kMaxSilenceSeconds of samples.
        int64_t gap = block.ptsSamples - mAudioInputSamples;
        if (gap > frameSize) {
            gap = std::min<int64_t>(gap, int64_t(kMaxSilenceSeconds) * mAudioCodec->sample_rate);
            while (gap > 0) {
                int chunk = int(std::min<int64_t>(gap, 8192));
                FeedAudio(nullptr, chunk);
                gap -= chunk;
            }
        }
        // Bytes at the end of a block that do not fill a whole sample frame are not fed.
        FeedAudio(block.bytes.data(), int(block.bytes.size() / size_t(mBytesPerSampleFrame)));
    }
    // The FIFO's remainder goes out as a shorter last frame before the encoder is drained.
    EncodeAudioFrames(true);
    Encode(mAudioCodec, mAudioStream, nullptr);
}

void ZotAvRecorderFfmpeg::FeedAudio(const uint8_t* data, int samples) {
    if (samples <= 0)
        return;
    uint8_t** planes = nullptr;
    const int channels = mAudioCodec->ch_layout.nb_channels;
    // When the temporary buffer cannot be allocated, the samples are dropped and
    // mAudioInputSamples does not advance. The next block's gap check may then fill them with
    // silence.
    if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, samples, AV_SAMPLE_FMT_FLTP, 0) < 0)
        return;
    int converted = samples;
    if (data) {
        const uint8_t* in[1] = {data};
        // A null data pointer means silence, which is written straight into the planar buffer
        // without the resampler.
        converted = swr_convert(mSwr, planes, samples, in, samples);
    } else {
        av_samples_set_silence(planes, 0, samples, channels, AV_SAMPLE_FMT_FLTP);
    }
    if (converted > 0) {
        av_audio_fifo_write(mFifo, reinterpret_cast<void**>(planes), converted);
        mAudioInputSamples += converted;
    }
    av_freep(&planes[0]);
    av_freep(&planes);
    EncodeAudioFrames(false);
}

void ZotAvRecorderFfmpeg::EncodeAudioFrames(bool flush) {
    int frameSize = mAudioCodec->frame_size > 0 ? mAudioCodec->frame_size : 1024;
    // Without flush only whole encoder frames are taken and any remainder waits for the next
    // block; with flush the remainder goes out too.
    while (av_audio_fifo_size(mFifo) >= frameSize || (flush && av_audio_fifo_size(mFifo) > 0)) {
        int samples = std::min(frameSize, av_audio_fifo_size(mFifo));
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return;
        frame->nb_samples = samples;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = mAudioCodec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &mAudioCodec->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            av_frame_free(&frame);
            return;
        }
        av_audio_fifo_read(mFifo, reinterpret_cast<void**>(frame->data), samples);
        // Output pts count the samples handed to the encoder, not the caller's stamps; alignment
        // with the picture comes from the silence filling.
        frame->pts = mAudioSamples;
        mAudioSamples += samples;
        Encode(mAudioCodec, mAudioStream, frame);
        av_frame_free(&frame);
    }
}

bool ZotAvRecorderFfmpeg::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    // After a null frame the encoder is draining, so the receive loop below ends on AVERROR_EOF
    // rather than EAGAIN.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return false;
    bool ok = true;
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ok = false;
            break;
        }
        // Packets are rescaled because the muxer may change the stream's time base when it writes
        // the header.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The mux mutex is needed because both worker threads write to the one container.
        std::lock_guard lock(mMuxMutex);
        if (av_interleaved_write_frame(mFormat, packet) < 0)
            ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

void ZotAvRecorderFfmpeg::Close() {
    // When nothing is open, Release still frees anything left over from a failed Open.
    if (!mOpen) {
        Release();
        return;
    }
    {
        std::lock_guard lock(mVideoMutex);
        mVideoStop = true;
        mVideoChanged.notify_all();
    }
    {
        std::lock_guard lock(mAudioMutex);
        mAudioStop = true;
        mAudioChanged.notify_all();
    }
    // Both threads are joined before the muxer is flushed, so each has drained its queue and its
    // encoder.
    if (mVideoThread.joinable())
        mVideoThread.join();
    if (mAudioThread.joinable())
        mAudioThread.join();
    mOpen = false;
    {
        std::lock_guard lock(mMuxMutex);
        // A null packet flushes the interleaving buffer before the trailer is written.
        av_interleaved_write_frame(mFormat, nullptr);
        av_write_trailer(mFormat);
    }
    Release();
}

void ZotAvRecorderFfmpeg::Release() {
    if (mFormat) {
        if (mFormat->pb)
            avio_closep(&mFormat->pb);
        avformat_free_context(mFormat);
        mFormat = nullptr;
    }
    mHeaderWritten = false;
    // These free calls accept null pointers, so Release can run on a partly built or empty
    // recorder.
    avcodec_free_context(&mVideoCodec);
    avcodec_free_context(&mAudioCodec);
    mVideoStream = mAudioStream = nullptr;
    sws_freeContext(mSws);
    mSws = nullptr;
    swr_free(&mSwr);
    if (mFifo) {
        av_audio_fifo_free(mFifo);
        mFifo = nullptr;
    }
    // Frames still queued or pooled are freed here, and both lists are empty afterwards.
    for (AVFrame* frame : mVideoQueue)
        av_frame_free(&frame);
    mVideoQueue.clear();
    for (AVFrame* frame : mFreeFrames)
        av_frame_free(&frame);
    mFreeFrames.clear();
    mAudioQueue.clear();
    mAudioQueued = 0;
}
