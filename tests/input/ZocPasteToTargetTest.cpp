// Clipboard paste end to end in one process: the real message channel and
// key sender into a simulated Tovi whose target types on its console.
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/SimLoopbackPort.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"
#include "input/ZocMacroUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {
// The console's rows padded to its width and joined: typed text that wraps
// reads back whole.
std::string ScreenLine(const ZotSimTarget& target) {
    std::istringstream in(target.ScreenText());
    std::string line, all;
    while (std::getline(in, line))
        all += line + std::string(line.size() < 80 ? 80 - line.size() : 0, ' ');
    return all;
}

// Mixed case, digits and punctuation; unshifted and shifted characters
// alternate, so host typing presses each one alone: 2001 reports, more than
// the send ring holds at once.
std::string MixedText(unsigned seed) {
    static const char plain[] = "abcdefghijklmnopqrstuvwxyz0123456789-=[]\\;',./` ";
    static const char shifted[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}|:\"<>?~";
    std::mt19937 rng(seed);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += i % 2 ? shifted[rng() % (sizeof shifted - 1)] : plain[rng() % (sizeof plain - 1)];
    return text;
}

class PasteToTargetTest : public ::testing::TestWithParam<const char*> {
public:
    void SetUp() override {
        saved = ZocSettings::Instance();
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::Initialize();
        ZocGlobals::toviConnected = true;
        ZocHidCapture::GetIo().keyboardLayout = [] { return std::string(GetParam()); };
    }
    void TearDown() override {
        ZocKeySender::WaitIdle();
        ZocGlobals::toviConnected = false;
        ZocToviMsg::Shutdown();
        ZocToviMsg::WaitShutdown();
        ZocToviMsg::SetCommPort(nullptr);
        ZocHidCapture::Reset();
        ZocSettings::Instance() = saved;
    }
    bool WaitScreen(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            if (ScreenLine(port.target).find(text) != std::string::npos && ZocKeySender::GetPending() == 0 &&
                ZocToviMsg::GetOutput().GetUsed() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    SimLoopbackPort port;
    ZocSettings saved;
};
} // namespace

// A layout the keyboard data lacks: typed here with US keys (as the target
// expects); US: typed by the Tovi.
TEST_P(PasteToTargetTest, ThousandCharactersArriveExactAndNoKeyStaysHeld) {
    const bool device = std::string(GetParam()) == "us";
    const std::string text = MixedText(device ? 2 : 1);
    size_t typed = 0;
    ASSERT_TRUE(ZocHidCapture::PasteText(text.data(), text.size(), &typed));
    EXPECT_EQ(typed, 1000u);
    ASSERT_TRUE(WaitScreen(text)) << ScreenLine(port.target);
    EXPECT_NE(port.target.KeyboardStatus().find("held 0"), std::string::npos) << port.target.KeyboardStatus();
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::PasteText), device ? 1u : 0u);
    EXPECT_EQ(port.CountReceived(ZoMsg::Type::Keyboard), device ? 0u : 2001u);
}

INSTANTIATE_TEST_SUITE_P(HostAndDeviceTyping, PasteToTargetTest, ::testing::Values("zz", "us"));

// A layout chosen for the target that the keyboard data lacks is never
// typed as another one: nothing is sent, for a paste as for a macro.
TEST(PasteRefusalTest, AChosenLayoutWithoutAKeymapTypesNothing) {
    const ZocSettings saved = ZocSettings::Instance();
    size_t pushed = 0;
    ZocKeySender::GetIo().push = [&](const ZocKeySender::Item&) {
        ++pushed;
        return ZocKeySender::PushResult::Sent;
    };
    ZocSettings::Instance().hidCapture.targetKeyboardLayout = "zz";
    ZocSettings::Instance().macro.macro[0] = "abc";
    EXPECT_FALSE(ZocHidCapture::PasteText("abc", 3));
    ZocMacroUtils::SendMacro(0);
    ZocKeySender::WaitIdle();
    EXPECT_EQ(pushed, 0u);
    ZocKeySender::ResetIo();
    ZocSettings::Instance() = saved;
}
