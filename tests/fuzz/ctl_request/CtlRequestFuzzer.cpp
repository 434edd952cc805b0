// A control-socket request line as arbitrary bytes: the parser must refuse
// or accept without crashing, and whatever it accepts must stay within the
// protocol's bounds (the server acts on it unchecked). The answer built
// from any text must be one line of valid JSON.
#include "app/ZocControlProtocol.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

using P = ZocControlProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    P::Request request;
    std::string error;
    if (P::ParseRequest(line, request, error)) {
        if (request.text.size() > P::kMaxTextBytes || request.path.size() > P::kMaxPathBytes ||
            request.destination.size() > P::kMaxPathBytes || request.combos.size() > P::kMaxCombos ||
            std::abs(request.dx) > P::kMaxMove || std::abs(request.dy) > P::kMaxMove ||
            std::abs(request.amount) > P::kMaxScroll || request.timeoutMs < 0 ||
            request.timeoutMs > P::kMaxTimeoutMs)
            std::abort();
        for (const P::KeyCombo& combo : request.combos)
            if (combo.usages.size() > 6)
                std::abort();
        if (request.region && (request.region->width < 1 || request.region->height < 1 ||
                               request.region->x < 0 || request.region->x > P::kMaxRegion))
            std::abort();
        if (request.command == P::Command::Power && request.power == P::PowerAction::Press &&
            (request.pressMs < P::kMinPressMs || request.pressMs > P::kMaxPressMs))
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    // Error texts quote parts of the request: the answer must still be JSON.
    const std::string answer =
        P::Answer(request.id, P::Usage, nullptr, error + std::string(line.substr(0, 64)));
    if (answer.empty() || answer.back() != '\n' || answer.find('\n') != answer.size() - 1 ||
        nlohmann::json::parse(answer, nullptr, false).is_discarded())
        std::abort();
    // The key and region readers on their own.
    P::KeyCombo combo;
    (void)P::ParseKeyCombo(line.substr(0, 80), combo, error);
    P::Region region;
    (void)P::ParseRegion(line.substr(0, 40), region, error);
    return 0;
}
