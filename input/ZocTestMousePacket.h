/*
 * Holds one clamped mouse report taken from a test statement and sends it through the runner when
 * run.
 */
#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

class ZocTestRunner;

// "mouse_packet": one mouse report; button 0, 1, 2 or 4.
class ZocTestMousePacket : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    ZocTestMousePacket(ZocTestRunner& runner, uint8_t buttons, int8_t x, int8_t y, int8_t pan, int8_t wheel)
        : mRunner(runner), mButtons(buttons), mX(x), mY(y), mPan(pan), mWheel(wheel) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    // Only 0, 1, 2 or 4 once Create has accepted the statement.
    uint8_t mButtons;
    int8_t mX;
    int8_t mY;
    int8_t mPan;
    int8_t mWheel;
};
