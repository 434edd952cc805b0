// The operator's keys end to end in one process: the capture, the key sender,
// the real message channel and its send ring into a simulated Tovi whose
// target types on its console, over a port as slow as a serial line.
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/SimLoopbackPort.h"
#include "device/transport/ZocVirtualCommPortI.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
constexpr int kShift = 0xE1, kCapsLock = 0x39;

// Letters only, so the console's padding spaces can be taken out.
std::string TypedText(const ZotSimTarget& target) {
    std::string text = target.ScreenText();
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
               text.end());
    return text;
}

int Usage(char c) {
    return 0x04 + (c - 'a');
}

class InputToTargetTest : public ::testing::Test {
public:
    void SetUp() override {
        saved = ZocSettings::Instance();
        port.baud = 2000000;
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::Initialize();
        ZocGlobals::toviConnected = true;
        ZocHidCapture::Io& io = ZocHidCapture::GetIo();
        io.isKeyDown = [](int) { return true; }; // no stale-key repair under test
        // A US variant: the target's keys, typed here key by key (plain "us" is
        // left to the Tovi's own typing).
        io.keyboardLayout = [] { return std::string("us(euro)"); };
        ZocGlobals::hidCaptureActive = true;
    }
    void TearDown() override {
        ZocKeySender::WaitIdle();
        ZocGlobals::hidCaptureActive = false;
        ZocGlobals::toviConnected = false;
        ZocToviMsg::Shutdown();
        ZocToviMsg::WaitShutdown();
        ZocToviMsg::GetOutput().Clear(); // nothing left over for the next test
        ZocToviMsg::SetCommPort(nullptr);
        ZocHidCapture::Reset();
        ZocSettings::Instance() = saved;
    }

    static void Key(bool down, int usage, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = SDL_Scancode(usage);
        e.key.keysym.mod = mod;
        ZocHidCapture::HandleEvent(e);
    }
    static void Stroke(int usage, uint16_t mod = 0) {
        Key(true, usage, mod);
        Key(false, usage, mod);
    }
    // Waits (bounded) until `done` holds and everything queued has gone out.
    template <typename Done> bool WaitFor(Done done, int seconds = 60) {
        for (int i = 0; i < seconds * 100; ++i) {
            if (done() && ZocKeySender::GetPending() == 0 && ZocToviMsg::GetOutput().GetUsed() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool NothingHeld() { return port.target.KeyboardStatus().find("held 0") != std::string::npos; }

    SimLoopbackPort port;
    ZocSettings saved;
};
} // namespace

// Caps Lock belongs to the target: its key is forwarded, and the letters go
// with the real Shift, so Shift+A, Caps Lock, Shift+B types "Ab" on the target
// as it does here.
TEST_F(InputToTargetTest, CapsLockToggledOnTheTargetTypesWhatTheKeyboardShows) {
    Key(true, kShift, KMOD_LSHIFT);
    Stroke(Usage('a'), KMOD_LSHIFT);
    Key(false, kShift);
    Stroke(kCapsLock, KMOD_CAPS);
    Key(true, kShift, KMOD_CAPS | KMOD_LSHIFT);
    Stroke(Usage('b'), KMOD_CAPS | KMOD_LSHIFT);
    Key(false, kShift, KMOD_CAPS);
    ASSERT_TRUE(WaitFor([&] { return TypedText(port.target).size() >= 2; })) << port.target.ScreenText();
    EXPECT_EQ(TypedText(port.target), "Ab");
    EXPECT_NE(port.target.KeyboardStatus().find("caps lock on"), std::string::npos);
    EXPECT_TRUE(NothingHeld()) << port.target.KeyboardStatus();
}

// A key typed while a paste is being typed lands before or after it, never
// inside it.
TEST_F(InputToTargetTest, AKeyTypedDuringAPasteLandsOutsideIt) {
    std::string text;
    // a..y (z stays the typed key's), the case alternating so that every
    // character goes alone: about two thousand reports.
    for (int i = 0; i < 1000; ++i)
        text += char((i % 2 ? 'A' : 'a') + (i * 7) % 25);
    ASSERT_TRUE(ZocHidCapture::PasteText(text.data(), text.size()));
    // Well into the paste, and far from its end.
    for (int i = 0; i < 6000 && port.CountReceived(ZoMsg::Type::Keyboard) < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(port.CountReceived(ZoMsg::Type::Keyboard), 200u);
    ASSERT_GT(ZocKeySender::GetPending(), 0u);
    Stroke(Usage('z'));
    ASSERT_TRUE(WaitFor([&] { return TypedText(port.target).size() >= 1001; })) << port.target.ScreenText();
    const std::string typed = TypedText(port.target);
    EXPECT_TRUE(typed == text + "z" || typed == "z" + text) << "z at " << typed.find('z');
    EXPECT_TRUE(NothingHeld()) << port.target.KeyboardStatus();
}

// Bulk traffic through the virtual serial port fills the send ring; typing
// meanwhile loses nothing and leaves no key held.
TEST_F(InputToTargetTest, TypingWhileAMebibyteFlowsThroughTheBridgeLosesNothing) {
    port.baud = 4000000;
    ZoMsg::Body::ToviConfig config;
    config.features.vCommMode = ZoConfig::VPortMode::SideUart;
    ASSERT_TRUE(ZocToviMsg::PushPacket(ZoMsg::Type::ToviConfig, config));
    std::unique_ptr<ZocVirtualCommPortI> bridge(ZocVirtualCommPortI::CreateInstance());
    ASSERT_TRUE(bridge->Open());
    const int slave = open(bridge->GetDevice().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    constexpr size_t kBulk = size_t(1) << 20;
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        std::string block(4096, 'x');
        while (written < kBulk) {
            const ssize_t n = write(slave, block.data(), std::min(block.size(), kBulk - written));
            if (n <= 0)
                break;
            written += size_t(n);
        }
    });
    // Typed once the ring is full of bridge data.
    for (int i = 0; i < 500 && written < 64 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const char c = char('a' + i % 26);
        expected += c;
        Stroke(Usage(c));
    }
    writer.join();
    EXPECT_EQ(written.load(), kBulk);
    const std::string received = "received: " + std::to_string(kBulk) + " bytes";
    EXPECT_TRUE(WaitFor([&] {
        return TypedText(port.target).size() >= 200 &&
               port.link.VCommStatus().find(received) != std::string::npos;
    })) << port.link.VCommStatus();
    EXPECT_EQ(TypedText(port.target), expected);
    EXPECT_TRUE(NothingHeld()) << port.target.KeyboardStatus();
    close(slave);
    bridge->Close();
}
