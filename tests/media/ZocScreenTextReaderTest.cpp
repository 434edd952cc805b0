#include "media/ZocScreenTextReader.h"

#include <gtest/gtest.h>

namespace {
TEST(ZocScreenTextReader, NotificationsCountCharactersAndShowTheFirstLine) {
    struct Case {
        bool ok;
        std::string text, error, want;
    } cases[] = {
        {true, "login: root\nPassword:", "", "Copied 21 characters: login: root"},
        {true, "x", "", "Copied 1 character: x"},
        {true, "", "", "No text was found on the screen; the clipboard is unchanged."},
        {false, "", "no data", "Copy Screen Text failed: no data"},
        // Counted in characters, not bytes; a long first line is cut on a
        // character boundary.
        {true, "\xc3\xa9t\xc3\xa9", "", "Copied 3 characters: \xc3\xa9t\xc3\xa9"},
        {true, std::string(59, 'a') + "\xc3\xa9" + "bbb", "",
         "Copied 63 characters: " + std::string(59, 'a') + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocScreenTextReader::ResultText(c.ok, c.text, c.error), c.want);
}

// A drag over the scaled image maps to frame pixels, either direction,
// clamped to the frame.
TEST(ZocScreenTextReader, ADraggedRectangleMapsToFramePixels) {
    const ImVec2 imageMin(100, 50), imageSize(960, 540); // a 1920 x 1080 frame at half size
    struct Case {
        ImVec2 a, b;
        ZotScreenTextPrep::Rect want;
    } cases[] = {
        {{100, 50}, {580, 320}, {0, 0, 960, 540}},
        {{580, 320}, {100, 50}, {0, 0, 960, 540}},
        {{0, 0}, {2000, 2000}, {0, 0, 1920, 1080}},
        {{200, 100}, {200, 300}, {200, 100, 0, 400}},
    };
    for (const Case& c : cases) {
        auto r = ZocScreenTextReader::ToFrameRect(c.a, c.b, imageMin, imageSize, 1920, 1080);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    auto none = ZocScreenTextReader::ToFrameRect({0, 0}, {10, 10}, imageMin, ImVec2(0, 0), 1920, 1080);
    EXPECT_EQ(none.width, 0);
}
} // namespace
