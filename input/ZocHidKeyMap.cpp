#include "input/ZocHidKeyMap.h"

#include <array>
#include <cstring>

namespace {
using Key = ZocHidKeyMap::Key;
using Table = std::array<Key, 128>;

// The keys of a 105-key board by row, left to right, as HID usages. The
// key left of Enter is sent as 0x31; targets treat it as 0x32 (both are the
// same key to the USB keyboard drivers of Linux, Windows and macOS).
constexpr uint8_t kRow0[] = {0x35, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E};
constexpr uint8_t kRow1[] = {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30};
constexpr uint8_t kRow2[] = {0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34, 0x31};
constexpr uint8_t kRow3[] = {0x64, 0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38};

// One level (plain, shifted, AltGr) of a layout: per row the character of
// each key, '\x01' where the key types nothing ASCII at that level.
struct Level {
    const char* rows[4];
    uint8_t modifiers;
};

struct LayoutText {
    Level levels[3];
    const char* deadChars; // characters whose key is a dead key
};

// clang-format off
const LayoutText kUs = {{
    {{"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'\\", "\x01zxcvbnm,./"}, 0},
    {{"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"|", "\x01ZXCVBNM<>?"}, ZocHidKeyMap::kShift},
    {{"", "", "", ""}, ZocHidKeyMap::kAltGr}}, ""};
const LayoutText kBritish = {{
    {{"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'#", "\\zxcvbnm,./"}, 0},
    {{"\x01!\"\x01$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:@~", "|ZXCVBNM<>?"}, ZocHidKeyMap::kShift},
    {{"", "", "", ""}, ZocHidKeyMap::kAltGr}}, ""};
const LayoutText kGerman = {{
    {{"^1234567890\x01\x01", "qwertzuiop\x01+", "asdfghjkl\x01\x01#", "<yxcvbnm,.-"}, 0},
    {{"\x01!\"\x01$%&/()=?`", "QWERTZUIOP\x01*", "ASDFGHJKL\x01\x01'", ">YXCVBNM;:_"}, ZocHidKeyMap::kShift},
    {{"\x01\x01\x01\x01\x01\x01\x01{[]}\\", "@\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01~", "", "|"},
     ZocHidKeyMap::kAltGr}}, "^`"};
const LayoutText kFrench = {{
    {{"\x01&\x01\"'(-\x01_\x01\x01)=", "azertyuiop\x01$", "qsdfghjklm\x01*", "<wxcvbn,;:!"}, 0},
    {{"\x01" "1234567890\x01+", "AZERTYUIOP\x01\x01", "QSDFGHJKLM%\x01", ">WXCVBN?./\x01"}, ZocHidKeyMap::kShift},
    {{"\x01\x01~#{[|`\\^@]}", "", "", ""}, ZocHidKeyMap::kAltGr}}, ""};
// clang-format on

Table Build(const LayoutText& text) {
    Table table{};
    const uint8_t* rows[4] = {kRow0, kRow1, kRow2, kRow3};
    const size_t sizes[4] = {sizeof kRow0, sizeof kRow1, sizeof kRow2, sizeof kRow3};
    // Plain before shifted before AltGr: the first key found for a character wins.
    for (const Level& level : text.levels) {
        for (int r = 0; r < 4; ++r) {
            const char* chars = level.rows[r];
            for (size_t k = 0; k < sizes[r] && chars[k] != 0; ++k) {
                const uint8_t c = uint8_t(chars[k]);
                if (c < 0x20 || c >= 0x80 || table[c].usage != 0)
                    continue;
                table[c] = {rows[r][k], level.modifiers, std::strchr(text.deadChars, c) != nullptr};
            }
        }
    }
    table[' '] = {ZocHidKeyMap::kSpace, 0, false};
    table['\n'] = {ZocHidKeyMap::kEnter, 0, false};
    table['\t'] = {ZocHidKeyMap::kTab, 0, false};
    return table;
}

const Table& TableFor(ZocHidKeyMap::Layout layout) {
    static const Table us = Build(kUs), british = Build(kBritish), german = Build(kGerman),
                       french = Build(kFrench);
    switch (layout) {
    case ZocUtils::Os::British:
        return british;
    case ZocUtils::Os::German:
        return german;
    case ZocUtils::Os::French:
        return french;
    default:
        return us;
    }
}

struct Utf8Key {
    uint32_t codePoint;
    uint8_t usage;
    uint8_t modifiers;
};

// Characters beyond ASCII on each layout's own keys, searched in this order.
constexpr Utf8Key kBritishUtf8[] = {{0x00AC, 0x35, 0x02}, {0x00A3, 0x20, 0x02}};
constexpr Utf8Key kGermanUtf8[] = {{0x00FC, 0x2F, 0x00}, {0x00F6, 0x33, 0x00}, {0x00E4, 0x34, 0x00},
                                   {0x00DC, 0x2F, 0x02}, {0x00D6, 0x33, 0x02}, {0x00C4, 0x34, 0x02},
                                   {0x00DF, 0x2D, 0x00}, {0x00A7, 0x20, 0x02}};
constexpr Utf8Key kFrenchUtf8[] = {{0x00A3, 0x30, 0x02}, {0x00B5, 0x31, 0x02}, {0x00A7, 0x38, 0x02},
                                   {0x00B0, 0x2D, 0x02}, {0x00B2, 0x35, 0x00}, {0x00E9, 0x1F, 0x00},
                                   {0x00E8, 0x24, 0x00}, {0x00E7, 0x26, 0x00}, {0x00E0, 0x27, 0x00},
                                   {0x00F9, 0x34, 0x00}};
} // namespace

Key ZocHidKeyMap::AsciiKey(Layout layout, uint8_t c) {
    if (c >= 0x80)
        return {};
    return TableFor(layout)[c];
}

bool ZocHidKeyMap::GetUtf8HidUsageId(Layout layout, const char*& text, size_t& length, uint8_t& usage,
                                     uint8_t& modifiers) {
    if (length < 2)
        return false;
    const uint8_t b0 = uint8_t(text[0]), b1 = uint8_t(text[1]);
    // Two-byte sequences only: 110xxxxx 10xxxxxx.
    if ((b0 & 0xE0) != 0xC0 || (b1 & 0xC0) != 0x80)
        return false;
    const uint32_t codePoint = (uint32_t(b0 & 0x1F) << 6) | uint32_t(b1 & 0x3F);
    const Utf8Key* begin = nullptr;
    size_t count = 0;
    switch (layout) {
    case ZocUtils::Os::British:
        begin = kBritishUtf8, count = std::size(kBritishUtf8);
        break;
    case ZocUtils::Os::German:
        begin = kGermanUtf8, count = std::size(kGermanUtf8);
        break;
    case ZocUtils::Os::French:
        begin = kFrenchUtf8, count = std::size(kFrenchUtf8);
        break;
    default:
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (begin[i].codePoint == codePoint) {
            usage = begin[i].usage;
            modifiers = begin[i].modifiers;
            text += 2;
            length -= 2;
            return true;
        }
    }
    return false;
}

bool ZocHidKeyMap::GetAsciiHidUsageId(Layout layout, const char*& text, size_t& length, uint8_t& usage,
                                      uint8_t& modifiers) {
    if (length < 1)
        return false;
    const Key key = AsciiKey(layout, uint8_t(text[0]));
    if (key.usage == 0)
        return false;
    usage = key.usage;
    modifiers = key.modifiers;
    ++text;
    --length;
    return true;
}

size_t ZocHidKeyMap::Utf8SequenceLength(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}
