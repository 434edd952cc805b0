#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The control socket's protocol, without any I/O: one JSON object per line
// each way. A request names its command and its arguments; an answer carries
// the same id, an exit code for the client and the command's result or an
// error text. Versioned by "v"; every size is bounded here, so a request
// that passes ParseRequest is safe to act on.
//
//   {"v":1,"id":3,"cmd":"key","combos":["ctrl+alt+Delete"]}
//   {"v":1,"id":3,"code":0,"ok":true,"result":{...}}
//
// Requests come from any process of the same user (fuzz: tests/fuzz/ctl_request).
class ZocControlProtocol {
public:
    static constexpr int kVersion = 1;
    static constexpr size_t kMaxRequestBytes = 512 * 1024; // one line, newline excluded
    static constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr size_t kMaxTextBytes = 64 * 1024; // typed text
    static constexpr size_t kMaxPatternBytes = 512;
    static constexpr size_t kMaxPathBytes = 4096;
    static constexpr size_t kMaxCombos = 64;
    static constexpr int kMaxMove = 10000;   // pointer travel per axis
    static constexpr int kMaxScroll = 1000;  // wheel steps
    static constexpr int kMaxRegion = 16384; // frame pixels
    static constexpr uint32_t kMinPressMs = 10;
    static constexpr uint32_t kMaxPressMs = 10000;
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr int kMaxTimeoutMs = 24 * 3600 * 1000;

    // The client's exit codes (also each answer's "code").
    enum Code : int { Done = 0, NotDone = 1, Usage = 2, Unavailable = 3 };

    enum class Command {
        Status,
        Type,
        Key,
        MouseMove,
        MouseClick,
        MouseScroll,
        Power,
        Leds,
        Screenshot,
        Text,
        WaitText,
        DiskMount,
        DiskUnmount,
        DiskStatus,
        DiskPut,
        DiskGet,
        DiskLs,
        RecordStart,
        RecordStop,
    };
    enum class PowerAction { On, Off, Reset, Press };

    struct Region {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // One key combination as a keyboard report: modifier bits and the
    // usages pressed together (modifier keys first, then the key, if any).
    struct KeyCombo {
        uint8_t modifiers = 0;
        std::vector<uint8_t> usages;
    };

    struct Request {
        uint64_t id = 0;
        Command command = Command::Status;
        std::string text;        // type: the text; wait-text: the pattern
        std::string path;        // screenshot file; disk put/get source; disk ls folder
        std::string destination; // disk put/get
        std::vector<KeyCombo> combos;
        int dx = 0, dy = 0; // mouse move
        int amount = 0;     // mouse scroll: steps, positive up
        uint8_t button = 1; // mouse click: report bit
        PowerAction power = PowerAction::Press;
        uint32_t pressMs = 0; // power press
        std::optional<Region> region;
        int timeoutMs = kDefaultTimeoutMs;
    };

    // The wire name of `command` ("mouse-move", "disk-put", ...).
    static const char* CommandName(Command command);

    // One request line (without its newline). False with `error` (for the
    // answer) when it is not a valid request of this version.
    static bool ParseRequest(std::string_view line, Request& out, std::string& error);

    // "ctrl+alt+Delete", "F2", "super+r", "shift": modifier names and at
    // most one key, case-insensitive.
    static bool ParseKeyCombo(std::string_view text, KeyCombo& out, std::string& error);
    // "X,Y,W,H" in frame pixels, W and H at least 1.
    static bool ParseRegion(std::string_view text, Region& out, std::string& error);
    // A pattern the screen text is matched with (POSIX extended, line by line).
    static bool CheckPattern(const std::string& pattern, std::string& error);

    // The answer line (newline included).
    static std::string Answer(uint64_t id, int code, const nlohmann::json& result, const std::string& error);
    // The request line (newline included) of `request`, which holds "cmd" and the arguments.
    static std::string RequestLine(nlohmann::json request, uint64_t id);
};
