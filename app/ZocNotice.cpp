#include "app/ZocNotice.h"

#include <mutex>

namespace {
std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}
ZocNotice::Hooks& InstalledHooks() {
    static ZocNotice::Hooks hooks;
    return hooks;
}
} // namespace

void ZocNotice::Install(Hooks hooks) {
    std::lock_guard<std::mutex> lock(HooksMutex());
    InstalledHooks() = std::move(hooks);
}

// The hook is copied out so that it runs without the lock (a dialog hook
// may take the user interface's own locks).
void ZocNotice::Dialog(const std::string& title, const std::string& text) {
    std::function<void(const std::string&, const std::string&)> dialog;
    {
        std::lock_guard<std::mutex> lock(HooksMutex());
        dialog = InstalledHooks().dialog;
    }
    if (dialog)
        dialog(title, text);
}

void ZocNotice::Toast(Kind kind, int dismissMs, const std::string& text) {
    std::function<void(Kind, int, const std::string&)> toast;
    {
        std::lock_guard<std::mutex> lock(HooksMutex());
        toast = InstalledHooks().toast;
    }
    if (toast)
        toast(kind, dismissMs, text);
}
