#pragma once
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimXkbKeyboard.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The target's view of the Tovi's USB boot keyboard: each 8-byte input report
// (modifier bits, reserved byte, six usage slots) is compared with the previous
// one; keys that newly appear are key-downs and are typed on the console with
// a US layout, keys that disappear are key-ups. The target keeps its own Caps
// Lock state, toggled by the Caps Lock key-down. A report with ErrorRollOver
// (usage 1) in its slots leaves the state unchanged, as a host driver does.
//
// With a keyboard layout set (SetLayout), keys are read through that XKB
// layout instead, event by event in the order Linux's USB keyboard driver
// reports them (modifier bits, then released keys, then pressed keys).
class ZotSimKeyboard {
public:
    explicit ZotSimKeyboard(ZotSimConsole& console) : mConsole(console) {}

    // Reads keys with the XKB layout `layout` ("de(nodeadkeys)"); false with
    // `error` set when it cannot be compiled.
    bool SetLayout(const std::string& layout, std::string& error);
    // The layout name; empty for the built-in US reading.
    std::string GetLayout() const { return mXkb ? mXkb->GetLayout() : std::string(); }

    void ApplyReport(const uint8_t report[8]);
    // Types text as the Tovi does for PasteText: a key-down report and an
    // all-released report per character ("\r\n", "\r" and "\n" are Enter).
    void TypeText(std::string_view text);
    // All keys up (the Tovi's reset or disconnect).
    void ReleaseAll();

    uint64_t GetReportCount() const { return mReports; }
    uint64_t GetKeyDownCount() const { return mKeyDowns; }
    uint64_t GetKeyUpCount() const { return mKeyUps; }
    uint8_t GetModifiers() const { return mPrevious[0]; }
    bool IsCapsLock() const { return mXkb ? mXkb->IsCapsLock() : mCapsLock; }
    // Keys the last report holds down (modifier keys count through their bits).
    int GetHeldKeyCount() const {
        int held = 0;
        for (size_t i = 2; i < mPrevious.size(); ++i)
            held += mPrevious[i] != 0 && mPrevious[i] != 1;
        for (int bit = 0; bit < 8; ++bit)
            held += (mPrevious[0] >> bit) & 1;
        return held;
    }

    // US layout: the usage and shift state that type `c`; false when no key does.
    static bool UsageForChar(char c, uint8_t& usage, bool& shift);

private:
    void KeyDown(uint8_t usage, uint8_t modifiers);
    void ApplyReportXkb(const uint8_t report[8]);
    void XkbKeyDown(uint8_t usage);

    ZotSimConsole& mConsole;
    std::array<uint8_t, 8> mPrevious{};
    bool mCapsLock = false;
    std::unique_ptr<ZotSimXkbKeyboard> mXkb;
    uint64_t mReports = 0, mKeyDowns = 0, mKeyUps = 0;
};
