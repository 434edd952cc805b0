/*
 * Runs an input test file. StartTesting loads the JSON file named in the settings, turns each
 * entry of "test_statements" into a ZocTest through the creator table, and starts a timer whose
 * callback is Tick. Each tick runs the current statement once and returns the delay until the next
 * tick; when a statement reports done, the next tick builds the following statement, and a return
 * of 0 ends the timer. One mutex guards the run state, and a generation counter, bumped whenever a
 * run starts or stops, makes ticks of an older run do nothing. All output goes through Io, which
 * DefaultIo fills with the key sender, notices and timers.
 */
#include "input/ZocTestRunner.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"
#include "input/ZocMacroUtils.h"
#include "input/ZocTestMouseHome.h"
#include "input/ZocTestMousePacket.h"
#include "input/ZocTestPrintTime.h"
#include "input/ZocTestSendString.h"
#include "input/ZocTestSetDelay.h"
#include "input/ZocTestSetVariance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using json = nlohmann::json;

namespace {
std::string MalformedText(const std::string& path, int32_t index) {
    return "Error parsing test file:" + path + ".  Malformed element at: " + std::to_string(index);
}

void DefaultIo(ZocTestRunner::Io& io, std::vector<std::unique_ptr<ZocTimer>>& timers) {
    io.sendKeyboard = [](const ZoMsg::Body::Keyboard& report) { ZocKeySender::SendKeyboard(report, 'S'); };
    io.sendMouse = [](const ZoMsg::Body::Mouse& report) { ZocKeySender::SendMouse(report); };
    io.notify = [](ZocTestRunner::Notice notice, const std::string& text) {
        const ZocNotice::Kind kind = notice == ZocTestRunner::Notice::Error     ? ZocNotice::Kind::Error
                                     : notice == ZocTestRunner::Notice::Success ? ZocNotice::Kind::Success
                                                                                : ZocNotice::Kind::Info;
        ZocNotice::Toast(kind, ZocTestRunner::kNotificationMs, text);
    };
    // A new timer object for every run: a tick of the previous run may still
    // be inside its timer's callback (waiting for the runner's lock), so that
    // timer must neither be reused nor freed. Stopped timers are kept until
    // the runner goes (one small object per started run).
    io.startTimer = [&timers](uint32_t firstMs, std::function<uint32_t()> tick) {
        timers.push_back(std::make_unique<ZocTimer>());
        return timers.back()->Start("Test", firstMs, std::move(tick));
    };
    // Only the newest timer can belong to the current run, so only that one is stopped.
    io.stopTimer = [&timers] {
        if (!timers.empty())
            timers.back()->Stop();
    };
    io.stopCapture = [] {
        if (ZocGlobals::hidCaptureActive)
            ZocHidCapture::StopCapture();
    };
    io.testFilePath = [] { return ZocSettings::Instance().path.testFilePath; };
    io.keyMap = [](std::string& refusal) { return ZocHidKeyMap::GetInForce(refusal); };
}
} // namespace

std::shared_ptr<ZocTestRunner> ZocTestRunner::CreateInstance() {
    return std::make_shared<ZocTestRunner>();
}

// The keys of mCreators are the "type" strings a statement may carry; any other type is reported
// as malformed.
ZocTestRunner::ZocTestRunner() {
    DefaultIo(mIo, mTimers);
    mCreators["keyboard_string"] = &ZocTestSendString::Create;
    mCreators["print_time"] = &ZocTestPrintTime::Create;
    mCreators["delay"] = &ZocTestSetDelay::Create;
    mCreators["variance"] = &ZocTestSetVariance::Create;
    mCreators["mouse_home"] = &ZocTestMouseHome::Create;
    mCreators["mouse_packet"] = &ZocTestMousePacket::Create;
}

ZocTestRunner::~ZocTestRunner() {
    // StopTesting releases keys and buttons while the Io is still usable. Then each timer still
    // inside its callback gets up to 500 ms to leave it before the timers are freed.
    StopTesting();
    for (const auto& timer : mTimers) {
        timer->Stop();
        if (timer->InCallback())
            timer->WaitCallbackEnd(500);
    }
}

bool ZocTestRunner::GetKeyForChar(char ch, uint8_t& usage, uint8_t& modifiers) {
    usage = 0;
    modifiers = 0;
    // Tab gets its own usage here because the ASCII table has no row for it.
    if (ch == '\t') {
        usage = 0x2B;
        return true;
    }
    return ZocMacroUtils::GetScanCodeFromChar(ch, usage, modifiers);
}

void ZocTestRunner::Notify(Notice notice, const std::string& text) {
    if (notice == Notice::Error)
        ZocLog::Application().Error("Test run: %s", text.c_str());
    else
        ZocLog::Application().Info("Test run: %s", text.c_str());
    if (mIo.notify)
        mIo.notify(notice, text);
}

bool ZocTestRunner::IsRunning() const {
    std::lock_guard lock(mMutex);
    return mRunning;
}

bool ZocTestRunner::ParseTestText(const std::string& text, std::vector<json>& statements,
                                  std::string& error) {
    statements.clear();
    json root;
    try {
        // Parse errors are caught here, so no exception from the untrusted text leaves the runner.
        root = json::parse(text);
    } catch (const std::exception& e) {
        error = std::string("Error opening test file: ") + e.what();
        return false;
    }
    const auto found = root.is_object() ? root.find("test_statements") : root.end();
    if (!root.is_object() || found == root.end()) {
        error = "Error parsing test file: key 'test_statements' not found.  The element 'test_statments' was "
                "missing.";
        return false;
    }
    // A scalar member gives an empty error, which LoadTestText turns into a malformed-element
    // notice at 0; an empty array or object does the same below.
    if (!found->is_array() && !found->is_object()) {
        error.clear(); // reported as a malformed statement by the caller
        return false;
    }
    for (const auto& statement : *found) // an object's values in key order
        statements.push_back(statement);
    if (statements.empty()) {
        error.clear();
        return false;
    }
    return true;
}

bool ZocTestRunner::LoadTestText(const std::string& text) {
    std::string error;
    mPosition = 0;
    mCurrent.reset();
    if (!ParseTestText(text, mStatements, error)) {
        // An empty or unusable statement list: nothing to run.
        Notify(Notice::Error, error.empty() ? MalformedText(mPath, 0) : error);
        mStatements.clear();
        return false;
    }
    // mCurrent may be null when the first statement is unusable; Tick then treats it as done and
    // moves on.
    mCurrent = CreateTest(0);
    return true;
}

bool ZocTestRunner::LoadTestFile() {
    if (mPath.empty()) {
        Notify(Notice::Error, "No test file is selected in settings.");
        return false;
    }
    ZocLog::Application().Debug("Loading test file: %s", mPath.c_str());
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(mPath, ec);
    // The size is checked before opening, so a file over kMaxFileSize is never read into memory.
    const uintmax_t size = regular ? std::filesystem::file_size(mPath, ec) : 0;
    std::ifstream file;
    if (regular && !ec && size <= kMaxFileSize)
        file.open(mPath, std::ios::binary);
    if (!file.is_open()) {
        // The first failing check names the reason, and strerror(errno) covers an open that failed
        // after every check passed. kMaxFileSize >> 20 gives whole MiB.
        std::string why = !regular              ? "not a readable file"
                          : ec                  ? ec.message()
                          : size > kMaxFileSize ? "larger than " + std::to_string(kMaxFileSize >> 20) + " MiB"
                                                : std::strerror(errno);
        Notify(Notice::Error, "Error opening test file: " + why);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return LoadTestText(text.str());
}

ZocTestPtr ZocTestRunner::CreateTest(size_t index) {
    if (index >= mStatements.size())
        return nullptr;
    const json& statement = mStatements[index];
    // Stays true unless the creator clears it. So a non-object, a missing or non-string type, an
    // unknown type, or a statement the creator rejects without clearing the flag are all reported.
    bool malformed = true;
    ZocTestPtr created;
    if (statement.is_object()) {
        const auto type = statement.find("type");
        if (type != statement.end() && type->is_string()) {
            const std::string name = type->get<std::string>();
            ZocLog::Application().Debug("Creating test type: %s", name.c_str());
            if (const auto creator = mCreators.find(name); creator != mCreators.end())
                created = creator->second(statement, *this, malformed);
        }
    }
    if (!created && malformed)
        Notify(Notice::Error, MalformedText(mPath, mTestIndex));
    return created;
}

bool ZocTestRunner::StartTesting() {
    ZocLog::Application().Debug("Start Testing called");
    // The operator's input is ignored during a run: give the keyboard and
    // mouse back first, so nobody is left captured with no way out.
    if (mIo.stopCapture)
        mIo.stopCapture();
    std::lock_guard lock(mMutex);
    // A running run is cut off first: bumping its generation makes its pending tick do nothing,
    // and its timer is stopped.
    if (mRunning) {
        mRunning = false;
        ++mGeneration;
        if (mIo.stopTimer)
            mIo.stopTimer();
    }
    mTestIndex = 0;
    mPath = mIo.testFilePath ? mIo.testFilePath() : std::string();
    std::string refusal;
    // Without a keyMap hook the US keymap is used. A null keymap stops the start and shows the
    // refusal as the notice.
    mKeyMap = mIo.keyMap ? mIo.keyMap(refusal) : ZocHidKeyMap::Get("us");
    if (!mKeyMap) {
        Notify(Notice::Error, refusal);
        return false;
    }
    if (!LoadTestFile())
        return false;
    mDone = false;
    mInterTestDelay = kDefaultDelayMs;
    mVariance = kDefaultVarianceMs;
    // The timer's callback carries this generation; once it changes, Tick returns 0 and the timer
    // ends.
    const uint64_t generation = ++mGeneration;
    if (!mIo.startTimer || !mIo.startTimer(kDefaultDelayMs, [this, generation] { return Tick(generation); }))
        return false;
    Notify(Notice::Info,
           "The Tovi will ignore input while running tests.  To regain control, stop the test run.");
    // Set only after the timer started; the first tick cannot see the old value because it needs
    // the mutex held here.
    mRunning = true;
    ZocGlobals::testRunning = true;
    return true;
}

bool ZocTestRunner::StopTesting() {
    ZocLog::Application().Debug("Stop Testing called");
    std::lock_guard lock(mMutex);
    if (mRunning)
        FinishRun();
    return true;
}

// Called with mMutex held. Keys and buttons are released last, after the generation bump and the
// timer stop, so no later tick presses them again.
void ZocTestRunner::FinishRun() {
    mRunning = false;
    ++mGeneration; // a tick already waiting for the lock does nothing
    ZocGlobals::testRunning = false;
    if (mIo.stopTimer)
        mIo.stopTimer();
    ReleaseAll();
}

void ZocTestRunner::ReleaseAll() {
    if (mIo.sendKeyboard)
        mIo.sendKeyboard(ZoMsg::Body::Keyboard{});
    if (mIo.sendMouse)
        mIo.sendMouse(ZoMsg::Body::Mouse{});
}

uint32_t ZocTestRunner::SendEvent() {
    uint64_t generation;
    {
        std::lock_guard lock(mMutex);
        // The generation is read under the lock and Tick then locks again; if a run started or
        // stopped in between, Tick sees a different generation and returns 0.
        generation = mGeneration;
    }
    return Tick(generation);
}

uint32_t ZocTestRunner::Tick(uint64_t generation) {
    std::lock_guard lock(mMutex);
    if (!mRunning || generation != mGeneration)
        return 0;
    if (mDone) {
        // mPosition picks the statement and mTestIndex counts finished ones for messages. E.g.
        // with three statements, both reach 3 after the third is done and the notice says 3 tests.
        ++mPosition;
        ++mTestIndex;
        if (mPosition >= mStatements.size()) {
            Notify(Notice::Success,
                   "Completed processing " + std::to_string(mTestIndex) + " tests in test file: " + mPath);
            ZocLog::Application().Debug("Stop Testing called");
            // The timer ends by this tick's 0; stopping it here too is harmless.
            mRunning = false;
            ++mGeneration;
            ZocGlobals::testRunning = false;
            ReleaseAll();
            return 0;
        }
        mCurrent = CreateTest(mPosition);
    }
    // A null statement counts as done at once, so an unusable one is skipped after its notice.
    mDone = mCurrent ? mCurrent->RunTest() : true;
    // With variance 0 the spread is 1 and rand() % 1 is 0, so there is no jitter and no division
    // by zero. E.g. delay 100 and variance 50 give 100 to 149 ms.
    const uint32_t spread = mVariance == 0 ? 1 : mVariance;
    return mInterTestDelay + uint32_t(std::rand()) % spread;
}

void ZocTestRunner::SetInterTestDelay(uint32_t ms) {
    // Zero is raised to 1 because, with variance 0, Tick would return 0, which ends the timer.
    if (ms == 0)
        ms = 1;
    ZocLog::Application().Debug("Setting inter test latency to: %d", int(ms));
    mInterTestDelay = ms;
}

void ZocTestRunner::SetTestVariance(uint32_t ms) {
    ZocLog::Application().Debug("Setting inter test latency variance to %d", int(ms));
    mVariance = ms;
}

void ZocTestRunner::SendCharacter(char32_t c) {
    if (!mIo.sendKeyboard)
        return;
    std::vector<ZoMsg::Body::Keyboard> reports;
    // The keymap is tried first; without one, ASCII goes through GetKeyForChar.
    if (const ZocHidKeyMap::Key* key = mKeyMap ? mKeyMap->Find(c) : nullptr) {
        ZocHidKeyMap::AppendKeystrokes(*key, reports);
    } else {
        uint8_t usage = 0, modifiers = 0;
        // When nothing types c, the character is logged and two all-zero reports, a press and a
        // release, are still sent.
        if (mKeyMap || c >= 0x80 || !GetKeyForChar(char(c), usage, modifiers))
            ZocLog::Application().Warn("Test run: no key for U+%04X on the target's keyboard layout",
                                       unsigned(c));
        ZoMsg::Body::Keyboard press;
        press.modifiers = modifiers;
        press.keys[0] = usage;
        reports = {press, ZoMsg::Body::Keyboard{}};
    }
    for (const auto& report : reports)
        mIo.sendKeyboard(report);
}

void ZocTestRunner::SendMouse(uint8_t buttons, int8_t x, int8_t y, int8_t pan, int8_t wheel) {
    ZoMsg::Body::Mouse report;
    report.buttons = buttons;
    report.x = x;
    report.y = y;
    report.wheel = wheel;
    // pan becomes the horizontal wheel.
    report.hWheel = pan;
    if (mIo.sendMouse)
        mIo.sendMouse(report);
}
