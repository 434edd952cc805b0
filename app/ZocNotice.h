#pragma once
#include <functional>
#include <sstream>
#include <string>

// How the layers below the user interface tell the user something: a modal
// text dialog or a toast. The application installs the hooks that show them
// at start-up (ZocHooks::Install); until then, and in programs without a
// user interface, a notice is dropped. Any thread.
class ZocNotice {
public:
    // The toast kinds, numbered like the user interface's toast types.
    enum class Kind { None = 0, Success = 1, Warning = 2, Error = 3, Info = 4 };

    struct Hooks {
        std::function<void(const std::string& title, const std::string& text)> dialog;
        std::function<void(Kind kind, int dismissMs, const std::string& text)> toast;
    };
    // Replaces the hooks (start-up; tests).
    static void Install(Hooks hooks);

    static void Dialog(const std::string& title, const std::string& text);
    // The values written one after another (stream formatting, no separators).
    template <typename First, typename... Rest>
    requires(sizeof...(Rest) > 0) static void Dialog(const std::string& title, const First& first,
                                                     const Rest&... rest) {
        std::ostringstream text;
        text << first;
        ((text << rest), ...);
        Dialog(title, text.str());
    }

    static void Toast(Kind kind, int dismissMs, const std::string& text);
};
