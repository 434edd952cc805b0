/*
 * Exercises ZocTestRunner, which loads a JSON list of test statements and plays them to the target
 * as keyboard and mouse reports, one step per tick. The fixture replaces the runner's Io hooks
 * with recorders, and the tests call SendEvent by hand; its return is the wait before the next
 * tick, 0 meaning the run is over. A start checks the file and the target's keymap before anything
 * is sent. The end of a run, and a stop, send an all-zero keyboard report and then an all-zero
 * mouse report. The last test lets the real SDL timer tick from its own thread.
 */
#include "input/ZocTestRunner.h"

#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using Notice = ZocTestRunner::Notice;

// A runner whose reports, notifications and timer stay in memory; ticks are
// driven by hand through SendEvent.
class TestRunnerTest : public ::testing::Test {
public:
    void SetUp() override {
        path = folder.File("test.json");
        // events keeps one letter per report, so the order of keyboard and mouse reports can be
        // checked across the two vectors.
        ZocTestRunner::Io& io = runner.GetIo();
        io.sendKeyboard = [this](const ZoMsg::Body::Keyboard& r) {
            keys.push_back(r);
            events.push_back('k');
        };
        io.sendMouse = [this](const ZoMsg::Body::Mouse& r) {
            mice.push_back(r);
            events.push_back('m');
        };
        io.notify = [this](Notice notice, const std::string& text) { notes.push_back({notice, text}); };
        // The tick callback is dropped: nothing ticks on its own, and only the first interval and
        // the running flag are recorded.
        io.startTimer = [this](uint32_t firstMs, std::function<uint32_t()>) {
            firstInterval = firstMs;
            timerRunning = true;
            return true;
        };
        io.stopTimer = [this] { timerRunning = false; };
        io.stopCapture = [this] { ++captureStops; };
        io.testFilePath = [this] { return path; };
        // A null map comes with a refusal text, which StartTesting passes on as its one error
        // notice.
        io.keyMap = [this](std::string& refusal) {
            auto map = ZocHidKeyMap::Get(layout);
            if (!map)
                refusal = "no keymap for " + layout;
            return map;
        };
    }
    // The runner sets this global on a start; clearing it keeps a test that ends mid-run from
    // leaking it into the next.
    void TearDown() override { ZocGlobals::testRunning = false; }

    bool StartWith(const std::string& text) {
        WriteTextFile(path, text);
        return runner.StartTesting();
    }
    // The characters typed so far (press reports only), as text of usages.
    std::vector<uint8_t> Pressed() const {
        std::vector<uint8_t> usages;
        for (const auto& k : keys)
            if (k.keys[0] != 0)
                usages.push_back(k.keys[0]);
        return usages;
    }
    // Ticks until the run ends (at most `limit`); the intervals returned.
    std::vector<uint32_t> RunToEnd(int limit = 1000) {
        std::vector<uint32_t> intervals;
        for (int i = 0; i < limit; ++i) {
            // A run of n steps yields n + 1 entries, the closing 0 included.
            const uint32_t next = runner.SendEvent();
            intervals.push_back(next);
            if (next == 0)
                break;
        }
        return intervals;
    }
    std::string Malformed(int index) const {
        return "Error parsing test file:" + path + ".  Malformed element at: " + std::to_string(index);
    }

    TempFolder folder;
    std::string path;
    std::string layout = "us";
    std::vector<ZoMsg::Body::Keyboard> keys;
    std::vector<ZoMsg::Body::Mouse> mice;
    std::string events;
    std::vector<std::pair<Notice, std::string>> notes;
    uint32_t firstInterval = 0;
    bool timerRunning = false;
    int captureStops = 0;
    // Last: its destructor stops a run, releasing keys and buttons through
    // the members above.
    ZocTestRunner runner;
};

TEST_F(TestRunnerTest, FilesThatCannotRunAreReportedAndNotStarted) {
    // Each case fails at load: one error notice, no timer, no flag, and a tick that returns 0 and
    // sends nothing. A top-level array lacks the key like an object with another key; a value
    // holding no statements, even an empty array or object, is malformed at index 0.
    const std::string missing = "Error parsing test file: key 'test_statements' not found.  The element "
                                "'test_statments' was missing.";
    struct Case {
        const char* text;
        std::string note; // prefix of the one notification
    } cases[] = {
        {"{ not json", "Error opening test file: "},
        {"", "Error opening test file: "},
        {R"({"statements": []})", missing},
        {R"([{"type": "mouse_home"}])", missing},
        {R"({"test_statements": []})", Malformed(0)},
        {R"({"test_statements": {}})", Malformed(0)},
        {R"({"test_statements": null})", Malformed(0)},
        {R"({"test_statements": 7})", Malformed(0)},
        {R"({"test_statements": "keyboard_string"})", Malformed(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        notes.clear();
        EXPECT_FALSE(StartWith(c.text));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].first, Notice::Error);
        // rfind(prefix, 0) == 0 checks only that the notice starts with the expected text.
        EXPECT_EQ(notes[0].second.rfind(c.note, 0), 0u) << notes[0].second;
        EXPECT_FALSE(ZocGlobals::testRunning);
        EXPECT_FALSE(timerRunning);
        EXPECT_EQ(runner.SendEvent(), 0u);
    }
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(mice.empty());

    notes.clear();
    path.clear();
    EXPECT_FALSE(runner.StartTesting());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].second, "No test file is selected in settings.");

    notes.clear();
    path = folder.File("absent.json");
    EXPECT_FALSE(runner.StartTesting());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].second.rfind("Error opening test file: ", 0), 0u);
}

// The target's layout types each character (UTF-8 decoded, one per tick),
// a dead key before its base key.
TEST_F(TestRunnerTest, StringsAreTypedWithTheTargetsLayout) {
    layout = "de";
    ASSERT_TRUE(StartWith(R"({"test_statements": [{"type": "keyboard_string", "data": "z\u00e4\u00ea"}]})"));
    // Three ticks and the closing 0: the dead key for ê and its base e go out in the same tick.
    EXPECT_EQ(RunToEnd().size(), 4u); // three characters, then the end
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x1C, 0x34, 0x35, 0x08}));
}

TEST_F(TestRunnerTest, ARunWithoutTheTargetsKeymapDoesNotStart) {
    layout = "zz";
    EXPECT_FALSE(StartWith(R"({"test_statements": [{"type": "keyboard_string", "data": "z"}]})"));
    ASSERT_EQ(notes.size(), 1u);
    // The refusal text is the notice word for word, with no Info notice before it.
    EXPECT_EQ(notes[0], std::make_pair(Notice::Error, std::string("no keymap for zz")));
    EXPECT_FALSE(timerRunning);
    EXPECT_TRUE(keys.empty());
}

TEST_F(TestRunnerTest, StringsAreTypedOneCharacterPerTickAndTheRunCompletes) {
    ASSERT_TRUE(StartWith(R"({"test_statements": [
        {"type": "keyboard_string", "data": "ab"},
        {"type": "keyboard_string", "data": ""},
        {"type": "keyboard_string", "data": "C\n"}]})"));
    // A good start stops the host's capture once and arms the timer with the default delay of 200.
    EXPECT_EQ(captureStops, 1);
    EXPECT_EQ(firstInterval, 200u);
    EXPECT_TRUE(ZocGlobals::testRunning);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, Notice::Info);
    EXPECT_EQ(notes[0].second,
              "The Tovi will ignore input while running tests.  To regain control, stop the test run.");

    // a, b, (empty), C, Enter, then the end.
    const auto intervals = RunToEnd();
    // Each wait is the delay of 200 plus a variance below 100, so within [200, 300); the empty
    // string still takes its own tick.
    ASSERT_EQ(intervals.size(), 6u);
    for (size_t i = 0; i + 1 < intervals.size(); ++i) {
        EXPECT_GE(intervals[i], 200u);
        EXPECT_LT(intervals[i], 300u);
    }
    EXPECT_EQ(intervals.back(), 0u);
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x04, 0x05, 0x06, 0x28}));
    // Each press is followed by its release; C carries Shift.
    ASSERT_EQ(keys.size(), 9u);
    // Four presses, four releases and the all-zero report at the end make 9; index 4 is the press
    // of C and index 5 its release.
    EXPECT_EQ(keys[4].modifiers, 0x02);
    EXPECT_EQ(keys[5].keys[0], 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].first, Notice::Success);
    EXPECT_EQ(notes[1].second, "Completed processing 3 tests in test file: " + path);
    EXPECT_FALSE(ZocGlobals::testRunning);
    EXPECT_FALSE(runner.IsRunning());
    // The end leaves nothing held, and later ticks do nothing.
    EXPECT_EQ(events.substr(events.size() - 2), "km");
    // The end sends the keyboard release first and the mouse release last, with no button left
    // down.
    EXPECT_EQ(mice.back().buttons, 0);
    const size_t sent = events.size();
    EXPECT_EQ(runner.SendEvent(), 0u);
    EXPECT_EQ(events.size(), sent);
}

TEST_F(TestRunnerTest, PacingStatementsSetTheIntervalThatFollows) {
    struct Case {
        const char* statements;
        uint32_t low, high; // the interval after the last statement's tick, [low, high)
    } cases[] = {
        {R"({"type": "delay", "data": 0})", 1, 101},
        {R"({"type": "delay", "data": -5})", 200, 300},
        {R"({"type": "delay", "data": 1000})", 1000, 1100},
        {R"({"type": "variance", "data": -5})", 200, 300},
        {R"({"type": "variance", "data": 0})", 200, 201},
        {R"({"type": "delay", "data": 50}, {"type": "variance", "data": 0})", 50, 51},
        {R"({"type": "delay", "data": 99999999999}, {"type": "variance", "data": 99999999999})", 2147483647u,
         4294967295u},
    };
    // Delay 0 still gives at least 1, since 0 would read as the end; negative values leave the
    // defaults of 200 and 100; variance 0 makes the wait exact; values past 32 bits are clamped to
    // at least 2147483647 and below 4294967295 rather than wrapping.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        ASSERT_TRUE(StartWith(std::string(R"({"test_statements": [)") + c.statements + "]}"));
        std::vector<uint32_t> intervals = RunToEnd();
        ASSERT_GE(intervals.size(), 2u);
        const uint32_t last = intervals[intervals.size() - 2];
        EXPECT_GE(last, c.low);
        EXPECT_LT(last, c.high);
    }
    // Every start goes back to the default pacing.
    ASSERT_TRUE(StartWith(R"({"test_statements": [{"type": "mouse_home"}]})"));
    EXPECT_EQ(runner.GetInterTestDelay(), 200u);
    EXPECT_EQ(runner.GetTestVariance(), 100u);
}

TEST_F(TestRunnerTest, MouseStatementsClampTheirValues) {
    AppTestLog log;
    ASSERT_TRUE(StartWith(R"({"test_statements": [
        {"type": "mouse_packet", "xrel": 500, "yrel": -500, "wheel": 3, "pan": -2, "button": 4},
        {"type": "mouse_packet", "button": 3},
        {"type": "mouse_packet", "button": 300},
        {"type": "mouse_packet", "xrel": 18446744073709551615, "yrel": -9223372036854775808},
        {"type": "mouse_packet"},
        {"type": "mouse_home"}]})"));
    RunToEnd();
    // mice[0] is the first packet with 500 and -500 clamped to 127 and -128; buttons 3 and 300
    // send nothing; mice[1] is the fourth packet, its 64-bit extremes clamped alike; mice[2] is
    // the empty packet; mouse_home sends 16 packets of (-128, -128); the last is the release at
    // the end.
    ASSERT_EQ(mice.size(), 3u + 16u + 1u); // two packets, home, the final release
    EXPECT_EQ(mice[0].buttons, 4);
    EXPECT_EQ(mice[0].x, 127);
    EXPECT_EQ(mice[0].y, -128);
    EXPECT_EQ(mice[0].wheel, 3);
    EXPECT_EQ(mice[0].hWheel, -2);
    EXPECT_EQ(mice[1].x, 127);
    EXPECT_EQ(mice[1].y, -128);
    EXPECT_EQ(mice[2].buttons, 0);
    EXPECT_EQ(mice[2].x, 0);
    for (int i = 3; i < 19; ++i) {
        EXPECT_EQ(mice[size_t(i)].x, -128);
        EXPECT_EQ(mice[size_t(i)].y, -128);
        EXPECT_EQ(mice[size_t(i)].buttons, 0);
    }
    // A button outside 0, 1, 2, 4 is logged and skipped, never shown.
    EXPECT_TRUE(log.Contains("Invalid button specified: 3, ignoring test"));
    // 300 is logged as 255, so the value is cut to a byte before the button check.
    EXPECT_TRUE(log.Contains("Invalid button specified: 255, ignoring test"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].second, "Completed processing 6 tests in test file: " + path);
}

TEST_F(TestRunnerTest, MalformedStatementsAreReportedAndSkipped) {
    const char* malformed[] = {
        R"({"type": "no_such_statement"})",
        R"({"data": "x"})",
        R"({"type": 5, "data": "x"})",
        R"("keyboard_string")",
        R"([1, 2])",
        R"(null)",
        R"({"type": "keyboard_string"})",
        R"({"type": "keyboard_string", "data": 65})",
        R"({"type": "delay"})",
        R"({"type": "delay", "data": "100"})",
        R"({"type": "variance", "data": 1.5})",
        R"({"type": "print_time", "duration": [1]})",
        R"({"type": "mouse_packet", "xrel": 1.5})",
        R"({"type": "mouse_packet", "button": true})",
    };
    for (const char* statement : malformed) {
        SCOPED_TRACE(statement);
        keys.clear();
        notes.clear();
        // The bad statement sits between two good ones: both letters are still typed, and it is
        // counted among the 3 statements processed.
        ASSERT_TRUE(
            StartWith(std::string(R"({"test_statements": [{"type": "keyboard_string", "data": "a"}, )") +
                      statement + R"(, {"type": "keyboard_string", "data": "b"}]})"));
        RunToEnd();
        EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x04, 0x05}));
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[1].first, Notice::Error);
        EXPECT_EQ(notes[1].second, Malformed(1));
        EXPECT_EQ(notes[2].second, "Completed processing 3 tests in test file: " + path);
    }
    // A malformed first statement is reported at load and costs one tick.
    notes.clear();
    keys.clear();
    ASSERT_TRUE(
        StartWith(R"({"test_statements": [{"type": "?"}, {"type": "keyboard_string", "data": "a"}]})"));
    // Index 0 is checked as the run loads, so its error precedes the Info notice; then one tick
    // for it, one for a, and the closing 0.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].second, Malformed(0));
    EXPECT_EQ(RunToEnd().size(), 3u);
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x04}));
}

TEST_F(TestRunnerTest, StatementsAsAnObjectRunInKeyOrder) {
    ASSERT_TRUE(StartWith(R"({"test_statements": {
        "2": {"type": "keyboard_string", "data": "c"},
        "1": {"type": "keyboard_string", "data": "b"}}})"));
    RunToEnd();
    // Keys "1" and "2" decide the order, not the order written.
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x05, 0x06}));
}

TEST_F(TestRunnerTest, PrintTimeTypesNumberedTimeLines) {
    // With duration 0, the statement types one character, the line number "0", and is done.
    ASSERT_TRUE(StartWith(R"({"test_statements": [{"type": "print_time", "duration": 0}]})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // as the first tick comes later
    EXPECT_EQ(RunToEnd().size(), 2u);
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{0x27})); // "0"

    keys.clear();
    // Duration 1 outlasts 35 hand-driven ticks: the first line ends with Enter at index 32, and
    // the second begins with "1" at index 33.
    ASSERT_TRUE(StartWith(R"({"test_statements": [{"type": "print_time", "duration": 1}]})"));
    // "0.) The time is:YYYYMMDD_HHMMSS.\n" is 33 characters, then line 1.
    for (int i = 0; i < 35; ++i)
        EXPECT_NE(runner.SendEvent(), 0u);
    const auto typed = Pressed();
    ASSERT_EQ(typed.size(), 35u);
    EXPECT_EQ(typed[0], 0x27);
    EXPECT_EQ(typed[1], 0x37); // "."
    EXPECT_EQ(typed[32], 0x28);
    EXPECT_EQ(typed[33], 0x1E); // "1"
    // Huge durations neither overflow nor end at once.
    ASSERT_TRUE(
        StartWith(R"({"test_statements": [{"type": "print_time", "duration": 9223372036854775807}]})"));
    EXPECT_NE(runner.SendEvent(), 0u);
    EXPECT_NE(runner.SendEvent(), 0u);
}

TEST_F(TestRunnerTest, StoppingReleasesEverythingAndLaterTicksDoNothing) {
    ASSERT_TRUE(StartWith(R"({"test_statements": [
        {"type": "mouse_packet", "button": 1},
        {"type": "keyboard_string", "data": "abc"}]})"));
    runner.SendEvent();
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_EQ(mice[0].buttons, 1);
    EXPECT_TRUE(runner.StopTesting());
    EXPECT_FALSE(ZocGlobals::testRunning);
    EXPECT_FALSE(timerRunning);
    // The stop lifts the button pressed by the first statement and sends one all-zero keyboard
    // report, though no key was down.
    ASSERT_EQ(mice.size(), 2u);
    EXPECT_EQ(mice[1].buttons, 0);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keys[0], 0);
    EXPECT_EQ(keys[0].modifiers, 0);
    EXPECT_EQ(runner.SendEvent(), 0u);
    EXPECT_EQ(mice.size(), 2u);
    EXPECT_EQ(keys.size(), 1u);
    // Stopping again sends nothing more; a new start begins at the top.
    EXPECT_TRUE(runner.StopTesting());
    EXPECT_EQ(keys.size(), 1u);
    ASSERT_TRUE(runner.StartTesting());
    // The index is back at 0, so the first tick presses button 1 again.
    EXPECT_EQ(runner.GetTestIndex(), 0);
    runner.SendEvent();
    EXPECT_EQ(mice.back().buttons, 1);
}

TEST(TestRunnerKeys, CharactersMapToUsKeys) {
    struct Case {
        char ch;
        bool known;
        uint8_t usage, modifiers;
    } cases[] = {
        {'a', true, 0x04, 0},  {'z', true, 0x1D, 0},  {'A', true, 0x04, 2},      {'1', true, 0x1E, 0},
        {'0', true, 0x27, 0},  {'!', true, 0x1E, 2},  {'@', true, 0x1F, 2},      {' ', true, 0x2C, 0},
        {'\n', true, 0x28, 0}, {'\t', true, 0x2B, 0}, {'`', true, 0x35, 0},      {'~', true, 0x35, 2},
        {':', true, 0x33, 2},  {'"', true, 0x34, 2},  {'|', true, 0x31, 2},      {'?', true, 0x38, 2},
        {'\x01', false, 0, 0}, {'\x7f', false, 0, 0}, {char(0xC3), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ch));
        // Preset to 99 so each call is seen to write both outputs: a character with no US key
        // returns false with both set to 0, and a shifted one uses its base key with modifier 2,
        // as '!' on 0x1E.
        uint8_t usage = 99, modifiers = 99;
        EXPECT_EQ(ZocTestRunner::GetKeyForChar(c.ch, usage, modifiers), c.known);
        EXPECT_EQ(usage, c.usage);
        EXPECT_EQ(modifiers, c.modifiers);
    }
}

// Start, stop and the real timer's ticks from two threads: after each stop
// the last reports on the wire are the all-zero ones, and no tick of a
// stopped run sends anything later.
TEST(TestRunnerTimer, StartStopAndTicksAreSerialised) {
    // Only this test uses SDL's timer, so the subsystem is started here and quit at the end.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    TempFolder folder;
    const std::string path = folder.File("fast.json");
    // Delay 1 and variance 0 tick every millisecond; the button press and the print_time lasting 5
    // leave reports in flight for each stop to cut off.
    WriteTextFile(path, R"({"test_statements": [{"type": "delay", "data": 1}, {"type": "variance", "data": 0},
        {"type": "mouse_packet", "button": 2}, {"type": "print_time", "duration": 5}]})");
    std::mutex mutex;
    std::string wire;
    {
        ZocTestRunner runner;
        auto& io = runner.GetIo();
        io.sendKeyboard = [&](const ZoMsg::Body::Keyboard& r) {
            std::lock_guard lock(mutex);
            // Upper case marks a report with something down, lower case an all-zero one.
            wire += r.keys[0] || r.modifiers ? 'K' : 'k';
        };
        io.sendMouse = [&](const ZoMsg::Body::Mouse& r) {
            std::lock_guard lock(mutex);
            wire += r.buttons ? 'M' : 'm';
        };
        // startTimer and stopTimer keep their defaults, so the real timer drives SendEvent.
        io.notify = [](Notice, const std::string&) {};
        io.stopCapture = [] {};
        io.testFilePath = [&] { return path; };
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(runner.StartTesting());
            // Stops land 1, 4, 7, 10 or 13 ms after the start, at different points of the run.
            SDL_Delay(Uint32(round % 5) * 3 + 1);
            runner.StopTesting();
            std::string afterStop;
            {
                std::lock_guard lock(mutex);
                afterStop = wire;
            }
            SDL_Delay(5);
            std::lock_guard lock(mutex);
            EXPECT_EQ(wire, afterStop) << "a stopped run kept sending";
            ASSERT_GE(wire.size(), 2u);
            EXPECT_EQ(wire.substr(wire.size() - 2), "km");
            wire.clear();
        }
    }
    // The runner was destroyed at the end of the block above, so its run is stopped before the
    // timer subsystem quits.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

} // namespace
