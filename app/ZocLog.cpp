/*
 * Hands out a fixed set of named loggers and sets up where they write. Get builds every logger
 * once, on first use, so code running before Initialize logs through the same objects. Initialize
 * then points the log manager at a file or at the console, falling back to the console when the
 * file log fails, and OpenConsoleLog switches to the console alone. ForEachLogger walks the set,
 * and OnToviLogMessage turns a log message from the Tovi into an entry of the ToviDevice logger.
 */
#include "app/ZocLog.h"

#include <zotbase/ZotFileLogWriter.h>

#include <array>
#include <cstdio>
#include <string>

// Get(i) returns the logger named at index i, so this order fixes which index means which logger;
// there are kLoggerCount entries.
const char* const ZocLog::kLoggerNames[kLoggerCount] = {
    "Application", "System",    "Audio",          "Video",         "CommPort",      "Keyboard",
    "Mouse",       "VCommPort", "UiNotification", "UiModalDialog", "UiPopupDialog", "ToviDevice"};

namespace {
// Passed to the log manager as the file size and the number of files when logging to a file.
constexpr uint64_t kLogFileSize = 0x200000;
constexpr uint64_t kLogMaxFiles = 10;

// When no log can be opened at all, the reason goes to standard error in the
// "PRIORITY: text" form the rest of the program's start-up messages use. The
// loggers sit below every other library and write there directly.
void ReportToStderr(const char* priority, const char* text) {
    std::fprintf(stderr, "%s: %s\n", priority, text);
}
} // namespace

const std::shared_ptr<ZotLogger>& ZocLog::Get(int index) {
    // Created on first use (thread-safe), so that code running before
    // Initialize, such as tests, logs through the same objects.
    static const std::array<std::shared_ptr<ZotLogger>, kLoggerCount> loggers = [] {
        std::array<std::shared_ptr<ZotLogger>, kLoggerCount> made;
        for (int i = 0; i < kLoggerCount; ++i)
            made[size_t(i)] = ZotLogManager::Instance().GetLogger(kLoggerNames[i], ZotLogger::Level::Info);
        return made;
    }();
    return loggers[size_t(index)];
}

bool ZocLog::Initialize(const char* folder, const char* name, const char* extension) {
    ZotLogManager& manager = ZotLogManager::Instance();
    // A null or empty name selects the console, e.g. Initialize(folder, "", "log") logs to the
    // console and never falls back.
    bool toFile = name && *name;
    bool ok = manager.Initialize(toFile ? ZotLogManager::File : ZotLogManager::Console, kLogFileSize, folder,
                                 name, extension, kLogMaxFiles);
    if (!ok) {
        ReportToStderr("ERROR", "Failed to initialize the file log, using console log instead");
        // The console fallback takes no size, folder, name or count.
        if (!manager.Initialize(ZotLogManager::Console, 0, "", "", "", 0)) {
            ReportToStderr("CRITICAL", "Failed to initialize the console log");
            return false;
        }
        // This message already goes to the console, since the manager was just reinitialized.
        Application().Info("Switched to console log");
    }
    // Touches each logger so that all of them exist once Initialize returns.
    for (int i = 0; i < kLoggerCount; ++i)
        Get(i);
    // The file writer's warning is logged only when the first attempt succeeded with a file; if
    // the manager's writer is not a ZotFileLogWriter, the cast gives null and nothing is logged.
    if (auto* file = dynamic_cast<ZotFileLogWriter*>(&manager.GetWriter());
        ok && toFile && file && !file->GetWarning().empty())
        Application().Warn("%s", file->GetWarning().c_str());
    return true;
}

bool ZocLog::OpenConsoleLog() {
    if (!ZotLogManager::Instance().Initialize(ZotLogManager::Console, 0, "", "", "", 0)) {
        ReportToStderr("CRITICAL", "Failed to initialize the console log");
        return false;
    }
    Application().Info("Switched to console log");
    return true;
}

const char* ZocLog::GetLevelName(ZotLogger::Level level) {
    static const char* const names[] = {"verbose", "debug", "info", "warn", "error", "fatal"};
    int index = int(level);
    if (index < 0 || index > 5)
        return "???";
    return names[index];
}

// The callback gets its own shared_ptr to each logger in index order, and returning false stops
// the walk.
void ZocLog::ForEachLogger(const std::function<bool(std::shared_ptr<ZotLogger>)>& callback) {
    std::array<std::shared_ptr<ZotLogger>, kLoggerCount> copies;
    for (int i = 0; i < kLoggerCount; ++i)
        copies[size_t(i)] = Get(i);
    for (auto& logger : copies)
        if (!callback(logger))
            break;
}

void ZocLog::OnToviLogMessage(const uint8_t* body, size_t size) {
    if (!body || size < 2)
        return;
    // The body is a little-endian 16-bit level followed by text; e.g. {3, 0, 'h', 'i', 0} logs
    // "hi" at level 3, and 0x0100 is clamped to Fatal.
    unsigned level = unsigned(body[0]) | unsigned(body[1]) << 8;
    // The device knows levels 0..5; anything above is its most severe.
    if (level > unsigned(ZotLogger::Level::Fatal))
        level = unsigned(ZotLogger::Level::Fatal);
    size_t textLength = 0;
    // The text ends at the first zero byte or at the end of the body, so it need not be
    // terminated; a two-byte body logs an empty text.
    while (2 + textLength < size && body[2 + textLength] != 0)
        ++textLength;
    std::string text(reinterpret_cast<const char*>(body + 2), textLength);
    ToviDevice().Log(ZotLogger::Level(level), "%s", text.c_str());
}
