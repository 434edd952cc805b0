/*
 * Tests the microphone capture against a fake audio backend that is added to ZomAudio for each
 * test, with SDL on its dummy driver. FakeAudio lists device names and opens inputs that read from
 * a deque of blocks the test fills. ConsumerA and ConsumerB record pairs of (consumer number,
 * size) in gBlocks so delivery order can be checked. The tests cover recognising Tovi devices by a
 * hex id in parentheses, the texts of failed opens, draining every queued block to all consumers,
 * and capture continuing, with a single logged error, when no playback device can be opened.
 */
#include "media/ZocAudioCapture.h"
#include "device/protocol/LogCapture.h"
#include "media/ZocMicrophone.h"
#include "platform/linux/ZomAudio.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <deque>

namespace {
struct FakeInput : ZomAudioInputI {
    // Points at the owning FakeAudio's deque, so every input it opens shares one queue.
    std::deque<std::vector<uint8_t>>* blocks;
    // Reports only the size of the next block, so a reader sees one block per read.
    size_t Available() override { return blocks->empty() ? 0 : blocks->front().size(); }
    long Read(uint8_t* data, size_t size) override {
        // Each Read consumes a whole block. With size 100 and an 8192-byte block, 100 bytes are
        // copied and the other 8092 are discarded.
        auto block = blocks->front();
        blocks->pop_front();
        size_t n = std::min(size, block.size());
        std::copy(block.begin(), block.begin() + long(n), data);
        return long(n);
    }
    const char* LastError() const override { return ""; }
};

struct FakeAudio : ZomAudioBackendI {
    std::vector<std::string> names{"Built-in Microphone", "USB Tovi (1a2B) Audio", "Tovi (xyz)", "Tovi ()"};
    std::deque<std::vector<uint8_t>> blocks;
    void List(std::vector<std::string>& out) override { out.insert(out.end(), names.begin(), names.end()); }
    bool Has(const std::string& name) override {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // The name is ignored: any open reads the same queue.
    std::unique_ptr<ZomAudioInputI> Open(const std::string&, std::string&) override {
        auto input = std::make_unique<FakeInput>();
        input->blocks = &blocks;
        return input;
    }
};

// A global, because plain function consumers take no object; each test clears it before
// registering.
std::vector<std::pair<int, size_t>> gBlocks;
void ConsumerA(void*, const uint8_t*, size_t size) {
    gBlocks.emplace_back(1, size);
}
void ConsumerB(void*, const uint8_t*, size_t size) {
    gBlocks.emplace_back(2, size);
}
} // namespace

class AudioCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The dummy driver lets the audio subsystem start without sound hardware.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    void SetUp() override {
        backend = std::make_shared<FakeAudio>();
        // Added per test and removed in TearDown, so each test sees only its own backend.
        ZomAudio::AddBackend(backend);
    }
    void TearDown() override { ZomAudio::RemoveBackend(backend); }
    std::shared_ptr<FakeAudio> backend;
};

TEST_F(AudioCaptureTest, FindsToviInputsByTheirHexId) {
    struct Case {
        const char* name;
        bool tovi;
    } cases[] = {{"USB Tovi (1a2B)", true},
                 {"Tovi (xyz)", false},
                 {"Tovi ()", false},
                 {"Tovi 1a2b", false},
                 {"Tovi (x) and Tovi (0F) Audio", true},
                 {"Tovi (12", false}};
    // Only a parenthesised group of hex digits counts: "(xyz)", "()", a bare "1a2b" and an
    // unclosed "(12" fail, while a later "(0F)" group still matches.
    for (const Case& c : cases)
        EXPECT_EQ(ZocMicrophone::IsToviName(c.name), c.tovi) << c.name;
    auto tovis = ZocMicrophone::GetDeviceList(true);
    EXPECT_NE(std::find(tovis.begin(), tovis.end(), "USB Tovi (1a2B) Audio"), tovis.end());
    EXPECT_EQ(std::find(tovis.begin(), tovis.end(), "Tovi (xyz)"), tovis.end());
    // The id string maps to the full device name; an id no device carries gives an empty string.
    EXPECT_EQ(ZocMicrophone::GetDeviceIdByIdString("1a2B"), "USB Tovi (1a2B) Audio");
    EXPECT_EQ(ZocMicrophone::GetDeviceIdByIdString("ffff"), "");
}

TEST_F(AudioCaptureTest, OpenFailures) {
    auto capture = ZocAudioCaptureI::CreateInstance();
    auto empty = capture->Open("");
    EXPECT_EQ(empty.title, "Open Audio Capture");
    EXPECT_EQ(empty.message, "The audio input device may be disabled");
    EXPECT_EQ(capture->Open("ffff").message, "No audio input device was found for ffff");
    int channels = 0, frequency = 0;
    // A closed capture returns format 0 but still fills in 2 channels at 48000 Hz.
    EXPECT_EQ(capture->GetSpec(channels, frequency), 0) << "closed";
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(frequency, 48000);
}

TEST_F(AudioCaptureTest, DrainsEverythingToConsumersInIdOrder) {
    auto capture = ZocAudioCaptureI::CreateInstance();
    auto response = capture->Open("1a2B");
    ASSERT_TRUE(response.success) << response.message;
    int channels, frequency;
    EXPECT_EQ(capture->GetSpec(channels, frequency), 0x8010);
    gBlocks.clear();
    capture->RegisterConsumer(ConsumerA, nullptr);
    capture->RegisterConsumer(ConsumerB, nullptr);
    // Two blocks are queued, and a single DoCapture drains both.
    backend->blocks = {std::vector<uint8_t>(8192), std::vector<uint8_t>(100)};
    capture->DoCapture();
    // Each block reaches every consumer, in id order, before the next block is read.
    std::vector<std::pair<int, size_t>> expected{{1, 8192}, {2, 8192}, {1, 100}, {2, 100}};
    EXPECT_EQ(gBlocks, expected);
    capture->Close();
    EXPECT_FALSE(capture->IsOpened());
    capture->DoCapture(); // closed: nothing happens
}

TEST_F(AudioCaptureTest, WithoutPlaybackDeviceConsumersStillGetAudioAndTheFailureIsLoggedOnce) {
    // Shutting the audio subsystem makes opening playback fail; it is started again at 335 so
    // later tests have it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO); // no playback device can be opened
    auto capture = ZocAudioCaptureI::CreateInstance();
    LogCapture log;
    auto response = capture->Open("1a2B");
    ASSERT_TRUE(response.success) << response.message;
    gBlocks.clear();
    capture->RegisterConsumer(ConsumerA, nullptr);
    for (int step = 0; step < 5; ++step) {
        backend->blocks = {std::vector<uint8_t>(8192), std::vector<uint8_t>(100)};
        capture->DoCapture();
    }
    const std::string lines = log.Take();
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    // Five rounds of two blocks gives ten deliveries to the one consumer.
    EXPECT_EQ(gBlocks.size(), 10u);
    size_t errors = 0;
    // Counts "[ERR]" occurrences by searching again from one past each hit.
    for (size_t at = lines.find("[ERR]"); at != std::string::npos; at = lines.find("[ERR]", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << lines;
    EXPECT_NE(lines.find("playback is skipped"), std::string::npos) << lines;
}
