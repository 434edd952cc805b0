#include "input/ZocTestRunner.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "input/ZocHidCapture.h"
#include "ui/ImGuiToast.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using json = nlohmann::json;
namespace H = ZocTestHarness;

namespace {
// US layout: the usage of each printable ASCII character from 0x20, with
// bit 7 set when Shift is needed.
constexpr uint8_t kShift = 0x80;
constexpr uint8_t kUsAscii[95] = {
    0x2C,          0x1E | kShift, 0x34 | kShift, 0x20 | kShift, 0x21 | kShift, 0x22 | kShift, 0x24 | kShift,
    0x34,          0x26 | kShift, 0x27 | kShift, 0x25 | kShift, 0x2E | kShift, 0x36,          0x2D,
    0x37,          0x38,          0x27,          0x1E,          0x1F,          0x20,          0x21,
    0x22,          0x23,          0x24,          0x25,          0x26,          0x33 | kShift, 0x33,
    0x36 | kShift, 0x2E,          0x37 | kShift, 0x38 | kShift, 0x1F | kShift, // '@'
    0x04 | kShift, 0x05 | kShift, 0x06 | kShift, 0x07 | kShift, 0x08 | kShift, 0x09 | kShift, 0x0A | kShift,
    0x0B | kShift, 0x0C | kShift, 0x0D | kShift, 0x0E | kShift, 0x0F | kShift, 0x10 | kShift, 0x11 | kShift,
    0x12 | kShift, 0x13 | kShift, 0x14 | kShift, 0x15 | kShift, 0x16 | kShift, 0x17 | kShift, 0x18 | kShift,
    0x19 | kShift, 0x1A | kShift, 0x1B | kShift, 0x1C | kShift, 0x1D | kShift, 0x2F,          0x31,
    0x30,          0x23 | kShift, 0x2D | kShift, 0x35, // '`'
    0x04,          0x05,          0x06,          0x07,          0x08,          0x09,          0x0A,
    0x0B,          0x0C,          0x0D,          0x0E,          0x0F,          0x10,          0x11,
    0x12,          0x13,          0x14,          0x15,          0x16,          0x17,          0x18,
    0x19,          0x1A,          0x1B,          0x1C,          0x1D,          0x2F | kShift, 0x31 | kShift,
    0x30 | kShift, 0x35 | kShift,
};

std::string MalformedText(const std::string& path, int32_t index) {
    return "Error parsing test file:" + path + ".  Malformed element at: " + std::to_string(index);
}

void DefaultIo(ZocTestRunner::Io& io, std::vector<std::unique_ptr<ZocTimer>>& timers) {
    io.sendKeyboard = [](const ZoMsg::Body::Keyboard& report) {
        ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, report);
    };
    io.sendMouse = [](const ZoMsg::Body::Mouse& report) {
        ZocToviMsg::PushPacket(ZoMsg::Type::Mouse, report);
    };
    io.notify = [](ZocTestRunner::Notice notice, const std::string& text) {
        const ImGuiToastType type = notice == ZocTestRunner::Notice::Error     ? ImGuiToastType_Error
                                    : notice == ZocTestRunner::Notice::Success ? ImGuiToastType_Success
                                                                               : ImGuiToastType_Info;
        ImGui::InsertNotification(ImGuiToast(type, ZocTestRunner::kNotificationMs, "%s", text.c_str()));
    };
    // A new timer object for every run: a tick of the previous run may still
    // be inside its timer's callback (waiting for the runner's lock), so that
    // timer must neither be reused nor freed. Stopped timers are kept until
    // the runner goes (one small object per started run).
    io.startTimer = [&timers](uint32_t firstMs, std::function<uint32_t()> tick) {
        timers.push_back(std::make_unique<ZocTimer>());
        return timers.back()->Start("Test", firstMs, std::move(tick));
    };
    io.stopTimer = [&timers] {
        if (!timers.empty())
            timers.back()->Stop();
    };
    io.stopCapture = [] {
        if (ZocGlobals::hidCaptureActive)
            ZocHidCapture::StopCapture();
    };
    io.testFilePath = [] { return ZocSettings::Instance().path.testFilePath; };
}
} // namespace

std::shared_ptr<ZocTestRunner> ZocTestRunner::CreateInstance() {
    return std::make_shared<ZocTestRunner>();
}

ZocTestRunner::ZocTestRunner() {
    DefaultIo(mIo, mTimers);
    mCreators["keyboard_string"] = &H::SendString::Create;
    mCreators["print_time"] = &H::PrintTime::Create;
    mCreators["delay"] = &H::SetDelay::Create;
    mCreators["variance"] = &H::SetVariance::Create;
    mCreators["mouse_home"] = &H::MouseHome::Create;
    mCreators["mouse_packet"] = &H::MousePacket::Create;
}

ZocTestRunner::~ZocTestRunner() {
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
    if (ch == '\n') {
        usage = 0x28;
        return true;
    }
    if (ch == '\t') {
        usage = 0x2B;
        return true;
    }
    const unsigned code = static_cast<unsigned char>(ch);
    if (code < 0x20 || code > 0x7E)
        return false;
    const uint8_t entry = kUsAscii[code - 0x20];
    usage = entry & uint8_t(~kShift);
    modifiers = (entry & kShift) ? 0x02 : 0x00;
    return true;
}

void ZocTestRunner::Notify(Notice notice, const std::string& text) {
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
    const uintmax_t size = regular ? std::filesystem::file_size(mPath, ec) : 0;
    std::ifstream file;
    if (regular && !ec && size <= kMaxFileSize)
        file.open(mPath, std::ios::binary);
    if (!file.is_open()) {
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

H::ZocTestPtr ZocTestRunner::CreateTest(size_t index) {
    if (index >= mStatements.size())
        return nullptr;
    const json& statement = mStatements[index];
    bool malformed = true;
    H::ZocTestPtr created;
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
    if (mRunning) {
        mRunning = false;
        ++mGeneration;
        if (mIo.stopTimer)
            mIo.stopTimer();
    }
    mTestIndex = 0;
    mPath = mIo.testFilePath ? mIo.testFilePath() : std::string();
    if (!LoadTestFile())
        return false;
    mDone = false;
    mInterTestDelay = kDefaultDelayMs;
    mVariance = kDefaultVarianceMs;
    const uint64_t generation = ++mGeneration;
    if (!mIo.startTimer || !mIo.startTimer(kDefaultDelayMs, [this, generation] { return Tick(generation); }))
        return false;
    Notify(Notice::Info,
           "The Tovi will ignore input while running tests.  To regain control, stop the test run.");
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
        generation = mGeneration;
    }
    return Tick(generation);
}

uint32_t ZocTestRunner::Tick(uint64_t generation) {
    std::lock_guard lock(mMutex);
    if (!mRunning || generation != mGeneration)
        return 0;
    if (mDone) {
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
    mDone = mCurrent ? mCurrent->RunTest() : true;
    const uint32_t spread = mVariance == 0 ? 1 : mVariance;
    return mInterTestDelay + uint32_t(std::rand()) % spread;
}

void ZocTestRunner::SetInterTestDelay(uint32_t ms) {
    if (ms == 0)
        ms = 1;
    ZocLog::Application().Debug("Setting inter test latency to: %d", int(ms));
    mInterTestDelay = ms;
}

void ZocTestRunner::SetTestVariance(uint32_t ms) {
    ZocLog::Application().Debug("Setting inter test latency variance to %d", int(ms));
    mVariance = ms;
}

void ZocTestRunner::SendKeyStroke(char ch) {
    uint8_t usage = 0;
    uint8_t modifiers = 0;
    GetKeyForChar(ch, usage, modifiers);
    ZoMsg::Body::Keyboard press;
    press.modifiers = modifiers;
    press.keys[0] = usage;
    if (mIo.sendKeyboard) {
        mIo.sendKeyboard(press);
        mIo.sendKeyboard(ZoMsg::Body::Keyboard{});
    }
}

void ZocTestRunner::SendMouse(uint8_t buttons, int8_t x, int8_t y, int8_t pan, int8_t wheel) {
    ZoMsg::Body::Mouse report;
    report.buttons = buttons;
    report.x = x;
    report.y = y;
    report.wheel = wheel;
    report.hWheel = pan;
    if (mIo.sendMouse)
        mIo.sendMouse(report);
}
