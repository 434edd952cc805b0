/*
 * Turns a "variance" statement into an object that, when run, sets the runner's random spread
 * added to each interval; it is rejected when ZocTestHarness::ReadRequired finds no usable "data".
 */
#include "input/ZocTestSetVariance.h"

#include "app/ZocLog.h"
#include "input/ZocTestHarness.h"
#include "input/ZocTestRunner.h"

#include <nlohmann/json.hpp>

ZocTestPtr ZocTestSetVariance::Create(const nlohmann::json& statement, ZocTestRunner& runner, bool&) {
    int64_t value = 0;
    if (!ZocTestHarness::ReadRequired(statement, "data", value))
        return nullptr;
    // A negative value means the default, so -1 gives 100 ms; other values pass through ToInt32.
    const int32_t variance =
        value < 0 ? int32_t(ZocTestRunner::kDefaultVarianceMs) : ZocTestHarness::ToInt32(value);
    ZocLog::Application().Debug("variance: %d", variance);
    return std::make_shared<ZocTestSetVariance>(runner, variance);
}

bool ZocTestSetVariance::RunTest() {
    mRunner.SetTestVariance(uint32_t(mValue));
    return true;
}
