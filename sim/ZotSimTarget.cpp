/*
 * Forwards each call on the simulated target to its console, keyboard or mouse while holding the
 * one mutex, so keyboard and mouse reports, drawing and queries from different threads cannot
 * interleave inside a part. Each query builds its text while it still holds the lock.
 * ReplaceScreen rebuilds the console from a string in one locked pass, so a reader sees either the
 * old screen or the whole new one.
 */
#include "sim/ZotSimTarget.h"

#include <cstdio>

bool ZotSimTarget::SetKeyboardLayout(const std::string& layout, std::string& error) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The keyboard's own SetLayout decides whether the call succeeds and fills `error`.
    return mKeyboard.SetLayout(layout, error);
}

void ZotSimTarget::ApplyKeyboard(const uint8_t report[8]) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyboard.ApplyReport(report);
}

void ZotSimTarget::ApplyMouse(const uint8_t report[5]) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMouse.ApplyReport(report);
}

void ZotSimTarget::TypeText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyboard.TypeText(text);
}

void ZotSimTarget::ReleaseAll() {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeyboard.ReleaseAll();
    // Keys and mouse buttons are released under one lock, so no report can land between the two
    // releases.
    mMouse.ReleaseAll();
}

void ZotSimTarget::SetScreen(int width, int height) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMouse.SetScreen(width, height);
}

void ZotSimTarget::ReplaceScreen(const std::string& text) {
    std::lock_guard<std::mutex> lock(mMutex);
    mConsole.Clear();
    // '\n' is the only character turned into Enter; every other character, '\r' included, goes to
    // PutChar.
    for (char c : text) {
        if (c == '\n')
            mConsole.Enter();
        else
            mConsole.PutChar(c);
    }
}

std::string ZotSimTarget::ScreenText() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConsole.Text();
}

uint64_t ZotSimTarget::KeyboardReportCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKeyboard.GetReportCount();
}

std::string ZotSimTarget::MouseStatus() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // 160 bytes: snprintf cuts a longer line short rather than writing past the buffer.
    char text[160];
    // Each count is cast to match its %llu or %lld conversion, whatever width the getter returns.
    std::snprintf(text, sizeof text, "x %d y %d buttons 0x%02X presses %llu wheel %lld pan %lld reports %llu",
                  mMouse.GetX(), mMouse.GetY(), mMouse.GetButtons(),
                  static_cast<unsigned long long>(mMouse.GetPressCount()),
                  static_cast<long long>(mMouse.GetWheel()), static_cast<long long>(mMouse.GetPan()),
                  static_cast<unsigned long long>(mMouse.GetReportCount()));
    return text;
}

std::string ZotSimTarget::KeyboardStatus() const {
    std::lock_guard<std::mutex> lock(mMutex);
    char text[160];
    std::snprintf(text, sizeof text,
                  "reports %llu, key-downs %llu, key-ups %llu, modifiers 0x%02X, caps lock %s, held %d",
                  static_cast<unsigned long long>(mKeyboard.GetReportCount()),
                  static_cast<unsigned long long>(mKeyboard.GetKeyDownCount()),
                  static_cast<unsigned long long>(mKeyboard.GetKeyUpCount()), mKeyboard.GetModifiers(),
                  mKeyboard.IsCapsLock() ? "on" : "off", mKeyboard.GetHeldKeyCount());
    // The layout is appended only when one is set, so with an empty layout the line stays as
    // formatted.
    const std::string layout = mKeyboard.GetLayout();
    return layout.empty() ? std::string(text) : std::string(text) + ", layout " + layout;
}
