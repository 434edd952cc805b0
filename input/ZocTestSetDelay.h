#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

class ZocTestRunner;

// "delay": the base interval between ticks; a negative value means 200.
class ZocTestSetDelay : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    ZocTestSetDelay(ZocTestRunner& runner, int32_t value) : mRunner(runner), mValue(value) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    int32_t mValue;
};
