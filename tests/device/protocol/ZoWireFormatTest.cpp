/*
 * Checks the wire format byte by byte. The CRC-8 and CRC-32 helpers are tested against fixed
 * values and across split inputs, along with the hex dump used in log lines. The exact in-memory
 * bytes of the frame head and of every body record are compared too. BytesOf copies a record's raw
 * object bytes, so field order, width, packing and byte order all show in the comparison. Expected
 * layouts are either listed in full or built with Laid from zero bytes plus pieces at offsets.
 * They are compared as hex strings, so a failure prints both dumps.
 */
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZoFirmwareInfo.h"
#include "device/protocol/ZoMsg.h"
#include "device/protocol/ZoUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Copies exactly sizeof(T) bytes of the object representation, with no conversion.
template <typename T> std::vector<uint8_t> BytesOf(const T& record) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

TEST(ZoCrc, CheckValuesAndPingGoldens) {
    const char* check = "123456789";
    // "123456789" is the usual check input, and 0xCBF43926 is the well-known CRC-32 check value.
    EXPECT_EQ(ZoCrc::Crc8(check, 9), 0xF4);
    EXPECT_EQ(ZoCrc::Crc32(check, 9), 0xCBF43926u);
    // An empty range returns 0, so a frame with no body carries crc 0.
    EXPECT_EQ(ZoCrc::Crc8(nullptr, 0), 0);

    ZoMsg::Body::PingType ping;
    ping.kind = ZoMsg::Body::PingType::kRequestInfo;
    // 0x2A is also the crc byte that the send-side test expects in a keep-alive ping frame.
    EXPECT_EQ(ZoCrc::Crc8(&ping, sizeof ping), 0x15);
    ping.kind = ZoMsg::Body::PingType::kKeepAlive;
    EXPECT_EQ(ZoCrc::Crc8(&ping, sizeof ping), 0x2A);
}

TEST(ZoCrc, ContinuesAcrossRanges) {
    // A record followed by a buffer is checksummed as one body; the same
    // holds for CRC-32 over a firmware image read in blocks. Odd split points
    // cross the 4-byte steps of the CRC-32 loop.
    std::vector<uint8_t> data(1031);
    for (size_t i = 0; i < data.size(); ++i) {
        // Neighbouring bytes differ by 37 mod 256, so a misplaced byte changes the result.
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    for (size_t split : {0u, 1u, 5u, 6u, 517u, 1031u}) {
        SCOPED_TRACE(split);
        // The third argument seeds the computation with the crc of the first part. Split 0 seeds
        // with the crc of nothing, and 1031 leaves an empty second part.
        EXPECT_EQ(ZoCrc::Crc8(data.data() + split, data.size() - split, ZoCrc::Crc8(data.data(), split)),
                  ZoCrc::Crc8(data.data(), data.size()));
        EXPECT_EQ(ZoCrc::Crc32(data.data() + split, data.size() - split, ZoCrc::Crc32(data.data(), split)),
                  ZoCrc::Crc32(data.data(), data.size()));
    }
}

TEST(ZoUtils, HexDumpSpacesAfterEverySecondByte) {
    const uint8_t bytes[] = {0x3C, 0x5A, 0xA5, 0xC3, 0x0F};
    EXPECT_EQ(ZoUtils::BinaryToHexString(bytes, 0), "");
    EXPECT_EQ(ZoUtils::BinaryToHexString(bytes, 1), "3C");
    // With an even count the last pair is followed by a space too, so the string ends in one.
    EXPECT_EQ(ZoUtils::BinaryToHexString(bytes, 4), "3C5A A5C3 ");
    EXPECT_EQ(ZoUtils::BinaryToHexString(bytes, 5), "3C5A A5C3 0F");
}

TEST(ZoMsg, RecordDefaultsAndLayout) {
    // The configuration record as the settings start it.
    const ZoMsg::Body::ToviConfig config;
    const std::vector<uint8_t> expected = {0x02, 0, 0, 0, 0,   0, 0, 0, 0,    0,
                                           0,    0, 0, 0, 200, 0, 0, 0, 0x30, 0};
    // By the layout in GoldenBodies, byte 0 is logLevel 2, bytes 14 to 17 hold stateReportInterval
    // 200 and byte 18 is byte18 0x30; everything else is 0.
    EXPECT_EQ(BytesOf(config), expected);

    // An information record before any report: all zero but version 1.4.
    const auto info = BytesOf(ZoMsg::Body::ToviInfo{});
    // Byte 0 is the low byte of messageVersionMajor and byte 2 the low byte of
    // messageVersionMinor; bytes 1 and 3 are not checked.
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[2], 4);
    for (size_t i = 4; i < info.size(); ++i) {
        ASSERT_EQ(info[i], 0) << i;
    }

    ZoMsg::Head head;
    head.flags = 2;
    head.crc = 0xAB;
    head.seq = 0x1234;
    head.type = ZoMsg::ToU16(ZoMsg::Type::ToviConfig);
    head.size = 20;
    // The head is 8 bytes: flags, crc, then seq, type and size as little-endian pairs. ToviConfig
    // is type 120, and 0x1234 lands as 34 12.
    EXPECT_EQ(BytesOf(head), (std::vector<uint8_t>{0x02, 0xAB, 0x34, 0x12, 120, 0, 20, 0}));

    uint32_t preamble;
    std::memcpy(&preamble, ZoMsg::kPreambleBytes, 4);
    // Each constant equals its four listed bytes read back as one host-order uint32.
    EXPECT_EQ(preamble, ZoMsg::Preamble);
    uint32_t postamble;
    std::memcpy(&postamble, ZoMsg::kPostambleBytes, 4);
    EXPECT_EQ(postamble, ZoMsg::Postamble);
}

// Every body record of the wire format with each field set to a value of its
// own, against bytes written down from the format's table of offsets and
// widths (little-endian, packed). A field order or width slip in a record
// shows here even when both ends of a test share the record.
using Bytes = std::vector<uint8_t>;

// `size` zero bytes with `pieces` (offset, bytes) laid in.
Bytes Laid(size_t size, std::initializer_list<std::pair<size_t, Bytes>> pieces) {
    Bytes bytes(size, 0);
    // Pieces are copied in order, so a later piece overwrites an earlier one where they overlap.
    for (const auto& [offset, piece] : pieces)
        std::copy(piece.begin(), piece.end(), bytes.begin() + std::ptrdiff_t(offset));
    return bytes;
}

TEST(ZoMsg, GoldenBodies) {
    namespace B = ZoMsg::Body;
    struct Case {
        const char* name;
        Bytes actual, expected;
    };
    std::vector<Case> cases;

    B::Keyboard keyboard;
    keyboard.modifiers = 0x11;
    keyboard.reserved = 0x12;
    for (int i = 0; i < 6; ++i)
        keyboard.keys[i] = uint8_t(0x13 + i);
    cases.push_back({"Keyboard", BytesOf(keyboard), {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}});

    // buttons, x, y, vertical wheel, horizontal wheel
    B::Mouse mouse;
    mouse.buttons = 0x21;
    mouse.x = 0x22;
    // These are signed one-byte fields: -3 and -5 appear as 0xFD and 0xFB in two's complement.
    mouse.y = -3;
    mouse.wheel = 0x24;
    mouse.hWheel = -5;
    cases.push_back({"Mouse", BytesOf(mouse), {0x21, 0x22, 0xFD, 0x24, 0xFB}});

    B::PingType ping;
    ping.kind = 0x3132;
    cases.push_back({"Ping", BytesOf(ping), {0x32, 0x31}});

    B::ToviConfig config;
    // Multi-byte fields get consecutive byte values, so in little-endian order the record reads
    // 01, 02, … straight through.
    config.logLevel = 0x0201;
    config.logCommInput = 0x03;
    config.logCommOutput = 0x04;
    config.logKeyboard = 0x05;
    config.logMouse = 0x06;
    config.reserved[0] = 0x07;
    config.reserved[1] = 0x08;
    config.features.vCommMode = ZoConfig::VPortMode(0x09);
    config.features.vTermMode = ZoConfig::VPortMode(0x0A);
    config.features.enabledList = 0x0E0D0C0B;
    config.stateReportInterval = 0x1211100F;
    config.byte18 = 0x13;
    config.forceKeyboardInLegacyMode = 0x14;
    cases.push_back(
        {"ToviConfig", BytesOf(config), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                         0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14}});

    B::ToviInfo info;
    // uid at offset 4 and the firmware versions at offset 101 only line up with no padding. The
    // 64-byte boardName spans 12 to 75, the 21-byte labels 80 to 100 and 105 to 125, for 131 bytes
    // in all.
    info.messageVersionMajor = 0x0201;
    info.messageVersionMinor = 0x0403;
    info.uid = 0x0C0B0A0908070605ull;
    info.boardName[0] = 'B';
    info.boardName[63] = 'b';
    info.bootVersionMajor = 0x4241;
    info.bootVersionMinor = 0x4443;
    info.bootLabel[0] = 'L';
    info.bootLabel[20] = 'l';
    info.firmwareVersionMajor = 0x4645;
    info.firmwareVersionMinor = 0x4847;
    info.firmwareLabel[0] = 'F';
    info.firmwareLabel[20] = 'f';
    info.sku = 0x49;
    info.features = 0x4D4C4B4A;
    cases.push_back({"ToviInfo", BytesOf(info),
                     Laid(131, {{0, {0x01, 0x02, 0x03, 0x04}},
                                {4, {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}},
                                {12, {'B'}},
                                {75, {'b'}},
                                {76, {0x41, 0x42, 0x43, 0x44}},
                                {80, {'L'}},
                                {100, {'l'}},
                                {101, {0x45, 0x46, 0x47, 0x48}},
                                {105, {'F'}},
                                {125, {'f'}},
                                {126, {0x49}},
                                {127, {0x4A, 0x4B, 0x4C, 0x4D}}})});

    B::ToviState state;
    state.states = 0x0807060504030201ull;
    state.pinLevels = 0x09;
    state.temperature = 0x0A;
    cases.push_back(
        {"ToviState", BytesOf(state), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}});

    B::ToviSideGpio gpio;
    gpio.pin = 0x03;
    gpio.mode = ZoConfig::GpioMode::Pulse;
    for (int i = 0; i < 6; ++i)
        gpio.params[i] = uint8_t(0x51 + i);
    // Mode Pulse is stored as the single byte 0x03.
    cases.push_back({"SideGpio", BytesOf(gpio), {0x03, 0x03, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56}});

    B::ToviSidePorts ports;
    Bytes portsExpected;
    // Four pins of 7 bytes each, mode then six params, make 28 bytes.
    for (int p = 0; p < 4; ++p) {
        ports.pins[p].mode = ZoConfig::GpioMode(p + 1);
        portsExpected.push_back(uint8_t(p + 1));
        for (int i = 0; i < 6; ++i) {
            ports.pins[p].params[i] = uint8_t(0x10 * (p + 1) + i);
            portsExpected.push_back(uint8_t(0x10 * (p + 1) + i));
        }
    }
    cases.push_back({"SidePorts", BytesOf(ports), portsExpected});

    B::MscDisk::Command command;
    command.command = B::MscDisk::Command::kEjected;
    command.reserved = 0x61;
    cases.push_back({"MscDisk command", BytesOf(command), {0x02, 0x61}});
    B::MscDisk::Info disk;
    disk.bytesPerSector = 0x04030201;
    disk.sectorCount = 0x08070605;
    cases.push_back({"MscDisk info", BytesOf(disk), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}});

    // The Tovi's read and write requests: offset, then length.
    B::DiskAccess access;
    access.offset = 0x04030201;
    access.length = 0x08070605;
    cases.push_back({"DiskRead10/DiskWrite10 request",
                     BytesOf(access),
                     {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}});

    B::FlashData flash;
    flash.blockIndex = 0x0201;
    flash.crc32 = 0x06050403;
    // A 2-byte blockIndex, then a 4-byte crc32, make 6 bytes with no padding between them.
    cases.push_back({"WriteFlash head", BytesOf(flash), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}});

    B::VCommData vcomm;
    vcomm.count = 0x04030201;
    vcomm.data[0] = 0x05;
    vcomm.data[255] = 0x06;
    // A 4-byte count, then all 256 data bytes, make 260, the size every VCommData frame carries.
    cases.push_back(
        {"VCommData", BytesOf(vcomm), Laid(260, {{0, {0x01, 0x02, 0x03, 0x04, 0x05}}, {259, {0x06}}})});

    // Zero-initialised so the unset buildTime and reserved bytes compare as 0.
    ZoFirmwareInfo firmware{};
    firmware.leadingMagic[0] = 0x0807060504030201ull;
    firmware.leadingMagic[1] = 0x100F0E0D0C0B0A09ull;
    firmware.headerFormat = 0x14131211;
    firmware.versionMajor = 0x1615;
    firmware.versionMinor = 0x1817;
    firmware.imageLength = 0x1C1B1A19;
    firmware.imageCrc = 0x201F1E1D;
    firmware.buildTime[0] = 'T';
    firmware.buildTime[20] = 't';
    firmware.sku = 0x21;
    firmware.reserved[0] = 0x22;
    firmware.reserved[57] = 0x23;
    firmware.trailingMagic[0] = 0x2B2A292827262524ull;
    firmware.trailingMagic[1] = 0x333231302F2E2D2Cull;
    // 128 bytes: 16 bytes of magic, four 4-byte groups from 16 to 31, a 21-byte buildTime at 32 to
    // 52, sku at 53, 58 reserved bytes from 54 to 111 and 16 bytes of magic from 112.
    cases.push_back({"FwUpdateFinish (firmware header)", BytesOf(firmware),
                     Laid(128, {{0,
                                 {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                  0x0D, 0x0E, 0x0F, 0x10}},
                                {16, {0x11, 0x12, 0x13, 0x14}},
                                {20, {0x15, 0x16, 0x17, 0x18}},
                                {24, {0x19, 0x1A, 0x1B, 0x1C}},
                                {28, {0x1D, 0x1E, 0x1F, 0x20}},
                                {32, {'T'}},
                                {52, {'t'}},
                                {53, {0x21}},
                                {54, {0x22}},
                                {111, {0x23}},
                                {112,
                                 {0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
                                  0x30, 0x31, 0x32, 0x33}}})});

    for (const Case& c : cases)
        EXPECT_EQ(ZoUtils::BinaryToHexString(c.actual.data(), c.actual.size()),
                  ZoUtils::BinaryToHexString(c.expected.data(), c.expected.size()))
            << c.name;
}

TEST(ZoFirmwareInfo, MagicBytesOnTheWire) {
    ZoFirmwareInfo header{};
    header.leadingMagic[0] = ZoFirmwareInfo::kLeadingMagic0;
    header.leadingMagic[1] = ZoFirmwareInfo::kLeadingMagic1;
    header.trailingMagic[0] = ZoFirmwareInfo::kTrailingMagic0;
    header.trailingMagic[1] = ZoFirmwareInfo::kTrailingMagic1;
    header.headerFormat = ZoFirmwareInfo::kHeaderFormat;
    EXPECT_TRUE(header.HasValidMagic());
    const auto bytes = BytesOf(header);
    const std::vector<uint8_t> leading = {0x78, 0x56, 0x34, 0x12, 0x21, 0x43, 0x65, 0x87,
                                          0xEF, 0xCD, 0xAB, 0x90, 0x09, 0xBA, 0xDC, 0xFE};
    const std::vector<uint8_t> trailing = {0xDF, 0x9B, 0x57, 0x13, 0x31, 0x75, 0xB9, 0xFD,
                                           0xCE, 0x8A, 0x46, 0x02, 0x20, 0x64, 0xA8, 0xEC};
    // The leading magic fills the first 16 bytes and the trailing magic the last 16.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), leading);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 112, bytes.end()), trailing);
    // Changing headerFormat alone makes the check fail, so HasValidMagic looks at it as well as at
    // the magic.
    header.headerFormat = 2;
    EXPECT_FALSE(header.HasValidMagic());
}

} // namespace
