/*
 * Reads a "mouse_packet" statement into one mouse report and sends it in a single tick.
 */
#include "input/ZocTestMousePacket.h"

#include "app/ZocLog.h"
#include "input/ZocTestHarness.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

ZocTestPtr ZocTestMousePacket::Create(const nlohmann::json& statement, ZocTestRunner& runner,
                                      bool& malformed) {
    using namespace ZocTestHarness;
    int64_t button = 0, x = 0, y = 0, pan = 0, wheel = 0;
    // Every member is optional and defaults to 0. Any member that is not an integer rejects the
    // statement with malformed left true, so the runner reports it.
    if (!ReadInteger(statement, "button", 0, button) || !ReadInteger(statement, "xrel", 0, x) ||
        !ReadInteger(statement, "yrel", 0, y) || !ReadInteger(statement, "pan", 0, pan) ||
        !ReadInteger(statement, "wheel", 0, wheel))
        return nullptr;
    // Clamping happens before the check: -1 becomes 0, a release, while 257 becomes 255 and is
    // rejected.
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
    // The packet is built before the check so the log line shows the clamped values.
    auto packet = std::make_shared<ZocTestMousePacket>(runner, buttons, Truncateint8(x), Truncateint8(y),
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

bool ZocTestMousePacket::RunTest() {
    mRunner.SendMouse(mButtons, mX, mY, mPan, mWheel);
    return true;
}
