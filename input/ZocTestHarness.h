#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// What the statements of an input test file share: reading their members
// from the untrusted JSON and clamping them.
namespace ZocTestHarness {

// Clamps to -128 ... 127 and to 0 ... 255.
int8_t Truncateint8(int64_t value);
uint8_t Truncateuint8(int64_t value);
// Clamps to 0 ... the largest int32_t.
int32_t ToInt32(int64_t value);

// Reads the integer member `name` of `statement` into `value`; a missing
// member gives `fallback`. False when the member is there but is not an
// integer (a float, text, ...). Integers beyond 64 bits saturate.
bool ReadInteger(const nlohmann::json& statement, const char* name, int64_t fallback, int64_t& value);
// A required integer member; false when missing or not an integer.
bool ReadRequired(const nlohmann::json& statement, const char* name, int64_t& value);

} // namespace ZocTestHarness
