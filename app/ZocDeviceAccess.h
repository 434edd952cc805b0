#pragma once
#include <mutex>
#include <set>
#include <string>

// Tells the operator when a Tovi device file may not be opened for lack of
// permission, naming the file and the fix: once per device file (discovery
// retries every second), until that file opens again.
class ZocDeviceAccess {
public:
    // Whether an errno value means "not permitted".
    static bool IsDenied(int error);
    // When `error` means "not permitted" and `path` was not reported yet: logs
    // it and shows the dialog. `what` names the device ("serial port", "HID
    // interface", "camera"). Returns whether `error` meant "not permitted".
    static bool Report(const std::string& path, const char* what, int error);
    // `path` opened: a later refusal is reported again.
    static void Opened(const std::string& path);
    // The dialog's text.
    static std::string Message(const std::string& path, const char* what);
    // The error text of an open that was refused, and its test.
    static std::string DeniedError(const std::string& path);
    static bool IsDeniedError(const std::string& error);
    static constexpr const char* kTitle = "No permission to open the Tovi";

private:
    static std::mutex sMutex;
    static std::set<std::string> sReported;
};
