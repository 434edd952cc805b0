/*
 * Types numbered time lines one character per tick until an end time, computed once at
 * construction, has passed.
 */
#include "input/ZocTestPrintTime.h"

#include "app/ZocLog.h"
#include "app/ZocUtils.h"
#include "input/ZocTestHarness.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

#include <sys/time.h>

#include <algorithm>
#include <limits>

ZocTestPtr ZocTestPrintTime::Create(const nlohmann::json& statement, ZocTestRunner& runner, bool&) {
    int64_t duration = 0;
    if (!ZocTestHarness::ReadRequired(statement, "duration", duration))
        return nullptr;
    // Negative durations are kept; such an end time already lies in the past, so the first tick
    // finishes the statement.
    duration = std::clamp<int64_t>(duration, -kMaxDurationMinutes, kMaxDurationMinutes);
    ZocLog::Application().Debug("print_time test of duration %d", int(duration));
    return std::make_shared<ZocTestPrintTime>(runner, duration);
}

ZocTestPrintTime::ZocTestPrintTime(ZocTestRunner& runner, int64_t durationMinutes) : mRunner(runner) {
    mEndTimeMs = GetCurrentTimeMS() + durationMinutes * 60000;
    ResetTestString();
}

int64_t ZocTestPrintTime::GetCurrentTimeMS() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

void ZocTestPrintTime::ResetTestString() {
    mLine = std::to_string(mLineNumber) + ".) The time is:" + ZocUtils::String::GetCompactDateTimeString() +
            ".\n";
    // The number stops at the int32_t maximum instead of overflowing.
    if (mLineNumber < std::numeric_limits<int32_t>::max())
        ++mLineNumber;
    mCursor = 0;
}

bool ZocTestPrintTime::RunTest() {
    if (mCursor >= mLine.size())
        ResetTestString();
    // The uint8_t cast keeps a byte above 0x7F from becoming a huge char32_t.
    mRunner.SendCharacter(char32_t(uint8_t(mLine[mCursor++]))); // digits, letters and blanks
    // The time is checked after sending, so at least one character is always typed.
    return GetCurrentTimeMS() > mEndTimeMs;
}
