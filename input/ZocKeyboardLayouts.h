#pragma once
#include <string>
#include <string_view>
#include <vector>

// The keyboard layouts the installed keyboard data offers, with the names a
// desktop shows for them ("German (no dead keys)" for de(nodeadkeys)), read
// from its rules file (xkeyboard-config's evdev.xml). Pure, any thread.
class ZocKeyboardLayouts {
public:
    struct Entry {
        std::string name;        // "de" or "de(nodeadkeys)"
        std::string description; // "German (no dead keys)"
    };

    static constexpr const char* kRulesFile = "/usr/share/X11/xkb/rules/evdev.xml";

    // The layouts of the rules file, each followed by its variants; empty
    // when the file cannot be read.
    static std::vector<Entry> Load(const std::string& path = kRulesFile);
    // The same from the file's text.
    static std::vector<Entry> Parse(std::string_view xml);
    // Whether `entry` matches every blank-separated word of `filter`
    // (case-insensitive, in its name or description).
    static bool Matches(const Entry& entry, std::string_view filter);
};
