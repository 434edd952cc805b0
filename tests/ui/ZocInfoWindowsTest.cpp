/*
 * Checks the About dialog's identity text, the SKU names, and that the About and Debug dialogs
 * open together. It also checks when the debug menu is enabled. The identity text and SKU names
 * come from shared globals, which TearDown resets so later tests start with no device report and
 * no versions.
 */
#include "ui/ZocAboutDialog.h"
#include "ui/ZocDebugWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocVersion.h"
#include "ui/GuiFixture.h"
#include "ui/ZocModalDialog.h"

#include <cstdlib>
#include <string>

namespace {

class InfoWindowsTest : public GuiFixture {
protected:
    void TearDown() override {
        ZocUi::ModalDialog::Clear();
        ZocGlobals::toviInfo.Set({});
        ZocVersion::FirmwareVersion.Set({});
        ZocVersion::AvFirmwareVersion.Set({});
        GuiFixture::TearDown();
    }
};

TEST_F(InfoWindowsTest, IdentityShowsThePlaceholderUntilTheTovisReportArrived) {
    EXPECT_EQ(ZocAboutDialog::IdentityText(), "      Edition: {Please connect Tovi to see it}");

    struct Case {
        uint8_t sku;
        const char* name;
    } cases[] = {{0, ""}, {1, "Tovi"}, {2, "Tovi Plus"}, {3, "?"}, {255, "?"}};
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.uid = 0x1234abcd5678ef90ull; });
    ZocVersion::FirmwareVersion.Set(ZocVersion(1, 24));
    // Numeric parts print as "1.24" and character parts as "1.7"; the two are joined with a dash.
    ZocVersion::AvFirmwareVersion.Set(ZocVersion('1', '7'));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sku));
        ZocGlobals::toviInfo.Update([&](ZoMsg::Body::ToviInfo& info) { info.sku = c.sku; });
        EXPECT_STREQ(ZocAboutDialog::SkuName(c.sku), c.name);
        EXPECT_EQ(ZocAboutDialog::IdentityText(), std::string("     Firmware: 1.24-1.7\n          Sku: ") +
                                                      c.name + "\nSerial Number: 1234abcd5678ef90");
    }
}

TEST_F(InfoWindowsTest, DialogsOpenAndDrawTheirTabs) {
    ZocAboutDialog::ShowDialog();
    ZocDebugWindow::ShowDialog();
    for (int i = 0; i < 3; ++i)
        Frame([] { ZocUi::ModalDialog::Refresh(); });
    EXPECT_EQ(ZocUi::ModalDialog::GetShownCount(), 2u);

    // The debug dialog is listed only on request.
    unsetenv("ZT_DEBUG_MENU");
    EXPECT_FALSE(ZocDebugWindow::IsMenuEnabled());
    setenv("ZT_DEBUG_MENU", "1", 1);
    EXPECT_TRUE(ZocDebugWindow::IsMenuEnabled());
    // Only the exact value "1" enables the menu; the variable is unset afterwards for later tests.
    setenv("ZT_DEBUG_MENU", "yes", 1);
    EXPECT_FALSE(ZocDebugWindow::IsMenuEnabled());
    unsetenv("ZT_DEBUG_MENU");
}

} // namespace
