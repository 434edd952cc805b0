/*
 * Reads integer members of a test statement and clamps them into the ranges the statements use.
 */
#include "input/ZocTestHarness.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

using json = nlohmann::json;

namespace ZocTestHarness {

int8_t Truncateint8(int64_t value) {
    return int8_t(std::clamp<int64_t>(value, -128, 127));
}

// E.g. 300 becomes 255 and -5 becomes 0.
uint8_t Truncateuint8(int64_t value) {
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

int32_t ToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

bool ReadInteger(const json& statement, const char* name, int64_t fallback, int64_t& value) {
    const auto found = statement.find(name);
    if (found == statement.end()) {
        value = fallback;
        return true;
    }
    // Unsigned is tested first because the JSON library also counts unsigned numbers as integers,
    // and reading one above the int64_t maximum as int64_t would not saturate.
    if (found->is_number_unsigned()) {
        const uint64_t big = found->get<uint64_t>();
        value = big > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                    : int64_t(big);
        return true;
    }
    if (found->is_number_integer()) {
        value = found->get<int64_t>();
        return true;
    }
    return false;
}

bool ReadRequired(const json& statement, const char* name, int64_t& value) {
    // The contains test is needed because ReadInteger treats a missing member as its fallback and
    // succeeds.
    return statement.contains(name) && ReadInteger(statement, name, 0, value);
}

} // namespace ZocTestHarness
