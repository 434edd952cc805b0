#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

class ZocTestRunner;

// "variance": the random spread added to the interval; negative means 100.
class ZocTestSetVariance : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    ZocTestSetVariance(ZocTestRunner& runner, int32_t value) : mRunner(runner), mValue(value) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    int32_t mValue;
};
