#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

class ZocTestRunner;

// The statements of an input test file. Each statement object performs one
// step per timer tick (RunTest) and says when it has finished. Statements are
// built from untrusted JSON (the test file): Create returns null for a
// statement it cannot use, and never throws. `malformed` comes in true; a
// creator that rejects a well-formed statement for its value (and has logged
// why) clears it, so that the runner does not report it. See docs/SECURITY.md.
namespace ZocTestHarness {

// One statement of a run. RunTest runs on the runner's timer thread.
class ZocTest {
public:
    virtual ~ZocTest() = default;
    // One tick; true once the statement has finished.
    virtual bool RunTest() = 0;
};

using ZocTestPtr = std::shared_ptr<ZocTest>;

// Clamps to -128 ... 127 and to 0 ... 255.
int8_t Truncateint8(int64_t value);
uint8_t Truncateuint8(int64_t value);

// Reads the integer member `name` of `statement` into `value`; a missing
// member gives `fallback`. False when the member is there but is not an
// integer (a float, text, ...). Integers beyond 64 bits saturate.
bool ReadInteger(const nlohmann::json& statement, const char* name, int64_t fallback, int64_t& value);

// "keyboard_string": one character of "data" per tick.
class SendString : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    SendString(ZocTestRunner& runner, std::string text) : mRunner(runner), mText(std::move(text)) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    std::string mText;
    size_t mCursor = 0;
};

// "print_time": numbered lines with the local time, typed one character per
// tick, until "duration" minutes have passed.
class PrintTime : public ZocTest {
public:
    // Longest accepted duration (about a year); longer ones are cut to it.
    static constexpr int64_t kMaxDurationMinutes = 366 * 24 * 60;
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    PrintTime(ZocTestRunner& runner, int64_t durationMinutes);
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

// "delay": the base interval between ticks; a negative value means 200.
class SetDelay : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    SetDelay(ZocTestRunner& runner, int32_t value) : mRunner(runner), mValue(value) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    int32_t mValue;
};

// "variance": the random spread added to the interval; negative means 100.
class SetVariance : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    SetVariance(ZocTestRunner& runner, int32_t value) : mRunner(runner), mValue(value) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    int32_t mValue;
};

// "mouse_home": 16 reports of (-128, -128), pushing the pointer to the corner.
class MouseHome : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    explicit MouseHome(ZocTestRunner& runner) : mRunner(runner) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
};

// "mouse_packet": one mouse report; button 0, 1, 2 or 4.
class MousePacket : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    MousePacket(ZocTestRunner& runner, uint8_t buttons, int8_t x, int8_t y, int8_t pan, int8_t wheel)
        : mRunner(runner), mButtons(buttons), mX(x), mY(y), mPan(pan), mWheel(wheel) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    uint8_t mButtons;
    int8_t mX;
    int8_t mY;
    int8_t mPan;
    int8_t mWheel;
};

} // namespace ZocTestHarness
