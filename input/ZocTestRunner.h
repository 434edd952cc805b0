#pragma once
#include "app/ZocTimer.h"
#include "device/protocol/ZoMsg.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocTest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Plays an input test file (JSON, named by `path.testFilePath`) to the
// target: keyboard and mouse reports paced by a timer, one statement step per
// tick. The file is untrusted input: a statement it cannot use is reported
// and skipped, a file it cannot use is reported and not started; nothing in
// it ends the application or the timer thread. See docs/SECURITY.md.
//
// StartTesting and StopTesting run on the main thread, ticks (SendEvent) on
// SDL's timer thread; the three are serialised by one mutex, and a tick left
// over from an earlier run does nothing. A run that stops or finishes leaves
// no key or button held on the target.
class ZocTestRunner {
public:
    using Creator = std::function<ZocTestPtr(const nlohmann::json&, ZocTestRunner&, bool& malformed)>;

    static constexpr uint32_t kDefaultDelayMs = 200;
    static constexpr uint32_t kDefaultVarianceMs = 100;
    static constexpr int kNotificationMs = 5000;
    // Test files larger than this are refused before parsing.
    static constexpr uintmax_t kMaxFileSize = 16u << 20;

    enum class Notice { Info, Success, Error };

    // Where reports, notifications and ticks go; tests replace them.
    struct Io {
        std::function<void(const ZoMsg::Body::Keyboard&)> sendKeyboard;
        std::function<void(const ZoMsg::Body::Mouse&)> sendMouse;
        std::function<void(Notice, const std::string&)> notify;
        // Starts ticks calling `tick` after `firstMs`; the tick's result is the
        // next interval (0 ends them). False when no timer could be started.
        std::function<bool(uint32_t firstMs, std::function<uint32_t()> tick)> startTimer;
        std::function<void()> stopTimer;
        // Ends the operator's keyboard and mouse capture (main thread).
        std::function<void()> stopCapture;
        // The test file's path (the setting, read at each start).
        std::function<std::string()> testFilePath;
        // The target layout's map (taken at each start); null when the
        // chosen layout has no keymap, with the reason.
        std::function<std::shared_ptr<const ZocHidKeyMap>(std::string& refusal)> keyMap;
    };

    static std::shared_ptr<ZocTestRunner> CreateInstance();
    ZocTestRunner();
    ~ZocTestRunner();

    Io& GetIo() { return mIo; }

    // Loads the file and starts the ticks; false (with a notification) when
    // the file cannot be used.
    bool StartTesting();
    // Ends the run; always true.
    bool StopTesting();
    bool IsRunning() const;
    // One tick: the next interval in ms, 0 at the end of the run.
    uint32_t SendEvent();

    // Pacing (statements, on the tick).
    void SetInterTestDelay(uint32_t ms);
    void SetTestVariance(uint32_t ms);
    // The keystrokes of one character on the target's layout (a press and
    // its release; a dead key first where the character needs one); one
    // mouse report (statements).
    void SendCharacter(char32_t c);
    void SendMouse(uint8_t buttons, int8_t x, int8_t y, int8_t pan, int8_t wheel);

    // The usage and modifier bits that type `ch` on a US keyboard (the
    // macros' table, and Tab), used when no keymap can be built for the
    // target's layout; false when there is no key for it (then an empty press
    // and its release are sent).
    static bool GetKeyForChar(char ch, uint8_t& usage, uint8_t& modifiers);

    // The current interval settings and statement index (tests).
    uint32_t GetInterTestDelay() const { return mInterTestDelay; }
    uint32_t GetTestVariance() const { return mVariance; }
    int32_t GetTestIndex() const { return mTestIndex; }

    // Parses a test file's text into its statements; false with the
    // notification text in `error`. Used by LoadTestFile and the fuzzer.
    static bool ParseTestText(const std::string& text, std::vector<nlohmann::json>& statements,
                              std::string& error);
    // The statement at `index` of the loaded file as an object; null when
    // rejected (a malformed one is reported).
    ZocTestPtr CreateTest(size_t index);
    // Loads statements straight from text (fuzzer): what LoadTestFile does
    // after reading the file.
    bool LoadTestText(const std::string& text);

private:
    bool LoadTestFile();
    uint32_t Tick(uint64_t generation);
    void FinishRun(); // with mMutex held
    void ReleaseAll();
    void Notify(Notice notice, const std::string& text);

    std::vector<std::unique_ptr<ZocTimer>> mTimers; // the last one drives the current run
    Io mIo;
    mutable std::mutex mMutex;
    std::map<std::string, Creator> mCreators;
    std::vector<nlohmann::json> mStatements;
    std::shared_ptr<const ZocHidKeyMap> mKeyMap; // the target's layout, from the start of the run
    std::string mPath;
    size_t mPosition = 0;
    int32_t mTestIndex = 0;
    ZocTestPtr mCurrent;
    bool mDone = false;
    bool mRunning = false;
    uint64_t mGeneration = 0;
    uint32_t mInterTestDelay = kDefaultDelayMs;
    uint32_t mVariance = kDefaultVarianceMs;
};
