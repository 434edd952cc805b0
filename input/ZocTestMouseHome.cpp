/*
 * Builds the "mouse_home" statement, which reads no members, and sends all 16 reports within one
 * tick, finishing at once.
 */
#include "input/ZocTestMouseHome.h"

#include "app/ZocLog.h"
#include "input/ZocTestRunner.h"

ZocTestPtr ZocTestMouseHome::Create(const nlohmann::json&, ZocTestRunner& runner, bool&) {
    ZocLog::Application().Debug("Creating MouseHome");
    return std::make_shared<ZocTestMouseHome>(runner);
}

bool ZocTestMouseHome::RunTest() {
    for (int i = 0; i < 16; ++i)
        mRunner.SendMouse(0, -128, -128, 0, 0);
    return true;
}
