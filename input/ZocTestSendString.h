/*
 * Declares the "keyboard_string" statement: Create takes its text, and RunTest, called once per
 * tick, moves mCursor through that text one character at a time.
 */
#pragma once
#include "input/ZocTest.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

class ZocTestRunner;

// "keyboard_string": one character of "data" per tick.
class ZocTestSendString : public ZocTest {
public:
    static ZocTestPtr Create(const nlohmann::json& statement, ZocTestRunner& runner, bool& malformed);
    ZocTestSendString(ZocTestRunner& runner, std::string text) : mRunner(runner), mText(std::move(text)) {}
    bool RunTest() override;

private:
    ZocTestRunner& mRunner;
    std::string mText;
    // Byte offset in mText of the next character to type.
    size_t mCursor = 0;
};
