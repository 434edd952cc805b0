#include "input/ZocTestHarness.h"

#include "app/ZocLog.h"
#include "app/ZocUtils.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

#include <sys/time.h>

#include <algorithm>
#include <limits>

using json = nlohmann::json;

namespace ZocTestHarness {

int8_t Truncateint8(int64_t value) {
    return int8_t(std::clamp<int64_t>(value, -128, 127));
}

uint8_t Truncateuint8(int64_t value) {
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

bool ReadInteger(const json& statement, const char* name, int64_t fallback, int64_t& value) {
    const auto found = statement.find(name);
    if (found == statement.end()) {
        value = fallback;
        return true;
    }
    if (found->is_number_unsigned()) {
        const uint64_t big = found->get<uint64_t>();
        value = big > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                    : int64_t(big);
        return true;
    }
    if (found->is_number_integer()) {
        value = found->get<int64_t>();
        return true;
    }
    return false;
}

namespace {
// A required integer member; false when missing or not an integer.
bool ReadRequired(const json& statement, const char* name, int64_t& value) {
    return statement.contains(name) && ReadInteger(statement, name, 0, value);
}

int32_t ToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}
} // namespace

ZocTestPtr SendString::Create(const json& statement, ZocTestRunner& runner, bool&) {
    const auto data = statement.find("data");
    if (data == statement.end() || !data->is_string())
        return nullptr;
    std::string text = data->get<std::string>();
    ZocLog::Application().Debug("keyboard_string created with: %s", text.c_str());
    return std::make_shared<SendString>(runner, std::move(text));
}

bool SendString::RunTest() {
    if (mCursor >= mText.size())
        return true;
    mRunner.SendKeyStroke(mText[mCursor++]);
    return mCursor >= mText.size();
}

ZocTestPtr PrintTime::Create(const json& statement, ZocTestRunner& runner, bool&) {
    int64_t duration = 0;
    if (!ReadRequired(statement, "duration", duration))
        return nullptr;
    duration = std::clamp<int64_t>(duration, -kMaxDurationMinutes, kMaxDurationMinutes);
    ZocLog::Application().Debug("print_time test of duration %d", int(duration));
    return std::make_shared<PrintTime>(runner, duration);
}

PrintTime::PrintTime(ZocTestRunner& runner, int64_t durationMinutes) : mRunner(runner) {
    mEndTimeMs = GetCurrentTimeMS() + durationMinutes * 60000;
    ResetTestString();
}

int64_t PrintTime::GetCurrentTimeMS() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

void PrintTime::ResetTestString() {
    mLine = std::to_string(mLineNumber) + ".) The time is:" + ZocUtils::String::GetCompactDateTimeString() +
            ".\n";
    if (mLineNumber < std::numeric_limits<int32_t>::max())
        ++mLineNumber;
    mCursor = 0;
}

bool PrintTime::RunTest() {
    if (mCursor >= mLine.size())
        ResetTestString();
    mRunner.SendKeyStroke(mLine[mCursor++]);
    return GetCurrentTimeMS() > mEndTimeMs;
}

ZocTestPtr SetDelay::Create(const json& statement, ZocTestRunner& runner, bool&) {
    int64_t value = 0;
    if (!ReadRequired(statement, "data", value))
        return nullptr;
    const int32_t delay = value < 0 ? int32_t(ZocTestRunner::kDefaultDelayMs) : ToInt32(value);
    ZocLog::Application().Debug("latency test delay %d", delay);
    return std::make_shared<SetDelay>(runner, delay);
}

bool SetDelay::RunTest() {
    mRunner.SetInterTestDelay(uint32_t(mValue));
    return true;
}

ZocTestPtr SetVariance::Create(const json& statement, ZocTestRunner& runner, bool&) {
    int64_t value = 0;
    if (!ReadRequired(statement, "data", value))
        return nullptr;
    const int32_t variance = value < 0 ? int32_t(ZocTestRunner::kDefaultVarianceMs) : ToInt32(value);
    ZocLog::Application().Debug("variance: %d", variance);
    return std::make_shared<SetVariance>(runner, variance);
}

bool SetVariance::RunTest() {
    mRunner.SetTestVariance(uint32_t(mValue));
    return true;
}

ZocTestPtr MouseHome::Create(const json&, ZocTestRunner& runner, bool&) {
    ZocLog::Application().Debug("Creating MouseHome");
    return std::make_shared<MouseHome>(runner);
}

bool MouseHome::RunTest() {
    for (int i = 0; i < 16; ++i)
        mRunner.SendMouse(0, -128, -128, 0, 0);
    return true;
}

ZocTestPtr MousePacket::Create(const json& statement, ZocTestRunner& runner, bool& malformed) {
    int64_t button = 0, x = 0, y = 0, pan = 0, wheel = 0;
    if (!ReadInteger(statement, "button", 0, button) || !ReadInteger(statement, "xrel", 0, x) ||
        !ReadInteger(statement, "yrel", 0, y) || !ReadInteger(statement, "pan", 0, pan) ||
        !ReadInteger(statement, "wheel", 0, wheel))
        return nullptr;
    const uint8_t buttons = Truncateuint8(button);
    const char* name = "ERR";
    switch (buttons) {
    case 0:
        name = "release";
        break;
    case 1:
        name = "left";
        break;
    case 2:
        name = "right";
        break;
    case 4:
        name = "middle";
        break;
    default:
        break;
    }
    auto packet = std::make_shared<MousePacket>(runner, buttons, Truncateint8(x), Truncateint8(y),
                                                Truncateint8(pan), Truncateint8(wheel));
    ZocLog::Application().Debug("Creating MousePacket %d (%s) (%d,%d) %d %d", buttons, name, packet->mX,
                                packet->mY, packet->mPan, packet->mWheel);
    if (buttons != 0 && buttons != 1 && buttons != 2 && buttons != 4) {
        ZocLog::Application().Error("Invalid button specified: %d, ignoring test", buttons);
        malformed = false; // logged, not shown
        return nullptr;
    }
    return packet;
}

bool MousePacket::RunTest() {
    mRunner.SendMouse(mButtons, mX, mY, mPan, mWheel);
    return true;
}

} // namespace ZocTestHarness
