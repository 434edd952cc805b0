#pragma once
#include <string>

// The outcome of opening a serial port, a camera or an audio input: on
// failure a title and message for the operator; both empty on success.
struct ZocCaptureResponse {
    std::string title;
    std::string message;
    bool success = false;
    // The operator has already been told (the device-permission dialog): no
    // second dialog for this failure.
    bool told = false;

    static ZocCaptureResponse Ok() { return {{}, {}, true, false}; }
    static ZocCaptureResponse Fail(std::string title, std::string message) {
        return {std::move(title), std::move(message), false, false};
    }
    static ZocCaptureResponse Told(std::string title, std::string message) {
        return {std::move(title), std::move(message), false, true};
    }
};
