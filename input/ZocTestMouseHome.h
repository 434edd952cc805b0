#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

class ZocTestRunner;

// "mouse_home": 16 reports of (-128, -128), pushing the pointer to the corner.
class ZocTestMouseHome : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    explicit ZocTestMouseHome(ZocTestRunner& runner) : mRunner(runner) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
};
