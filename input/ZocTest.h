#pragma once
#include <memory>

// One statement of an input test run (see ZocTestRunner). Statements are
// built from untrusted JSON (the test file): each statement class's Create
// returns null for a statement it cannot use, and never throws. `malformed`
// comes in true; a creator that rejects a well-formed statement for its value
// (and has logged why) clears it, so that the runner does not report it. See
// docs/SECURITY.md. RunTest runs on the runner's timer thread.
class ZocTest {
public:
    virtual ~ZocTest() = default;
    // One tick; true once the statement has finished.
    virtual bool RunTest() = 0;
};

using ZocTestPtr = std::shared_ptr<ZocTest>;
