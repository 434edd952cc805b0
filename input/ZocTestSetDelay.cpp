/*
 * Turns a "delay" statement into an object that, when run, sets the runner's base interval between
 * ticks; it is rejected when ZocTestHarness::ReadRequired finds no usable "data".
 */
#include "input/ZocTestSetDelay.h"

#include "app/ZocLog.h"
#include "input/ZocTestHarness.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

ZocTestPtr ZocTestSetDelay::Create(const nlohmann::json& statement, ZocTestRunner& runner, bool&) {
    int64_t value = 0;
    if (!ZocTestHarness::ReadRequired(statement, "data", value))
        return nullptr;
    // A negative value stands for the default, so -5 gives 200 ms; other values go through
    // ToInt32.
    const int32_t delay =
        value < 0 ? int32_t(ZocTestRunner::kDefaultDelayMs) : ZocTestHarness::ToInt32(value);
    ZocLog::Application().Debug("latency test delay %d", delay);
    return std::make_shared<ZocTestSetDelay>(runner, delay);
}

bool ZocTestSetDelay::RunTest() {
    mRunner.SetInterTestDelay(uint32_t(mValue));
    return true;
}
