#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

class ZocTestRunner;

// "print_time": numbered lines with the local time, typed one character per
// tick, until "duration" minutes have passed.
class ZocTestPrintTime : public ZocTest {
public:
    // Longest accepted duration (about a year); longer ones are cut to it.
    static constexpr int64_t kMaxDurationMinutes = 366 * 24 * 60;
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    ZocTestPrintTime(ZocTestRunner& runner, int64_t durationMinutes);
    bool RunTest() override;
    static int64_t GetCurrentTimeMS();

private:
    void ResetTestString();

    ZocTestRunner& mRunner;
    int32_t mLineNumber = 0;
    std::string mLine;
    size_t mCursor = 0;
    int64_t mEndTimeMs = 0;
};
