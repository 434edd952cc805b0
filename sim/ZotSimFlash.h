#pragma once
#include "device/protocol/ZoFirmwareInfo.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The Tovi's firmware flash as an update sees it: begin (image length →
// 4 KiB sectors to erase), erase one sector, write one 256-byte block with
// its CRC-32 (only into erased sectors, each block once), CRC-32 over the
// written image, finish (the header must describe what was written), and
// the reboot that makes a finished image the running firmware.
//
// Faults for tests: an erase or write that is never answered, a wrong CRC
// reported at verification, and slow erases and writes. Thread-safe.
class ZotSimFlash {
public:
    static constexpr uint32_t kFlashSize = 1u << 20; // as the application's limit
    static constexpr uint32_t kSectorSize = 4096;
    static constexpr uint32_t kBlockSize = 256;
    enum class Fault { None, Erase, Write, Crc };

    // Sectors to erase, or 0 when the length is refused.
    uint16_t Begin(uint32_t length);
    // True when the sector was erased (and is to be acknowledged).
    bool Erase(uint16_t sector);
    // True when the block was written (and is to be acknowledged).
    bool Write(uint16_t block, uint32_t crc, const uint8_t* data, size_t size);
    // CRC-32 of the first `length` written bytes; false when out of range.
    bool Crc(uint32_t length, uint32_t& crc);
    // Checks the header against the written image; true stages its version.
    bool Finish(const ZoFirmwareInfo& header, std::string& why);
    // At reboot: true with the staged version, which becomes the running one.
    bool TakeStaged(uint16_t& major, uint16_t& minor);

    void SetFault(Fault fault);
    void SetSlow(bool slow);
    // The pause an erase or write takes now (slow mode), in microseconds.
    unsigned EraseDelayUs() const;
    unsigned WriteDelayUs() const;
    // Status lines for the control command `fw`.
    std::string Status() const;

private:
    enum class Stage { Idle, Begun, Finished };
    mutable std::mutex mMutex;
    Stage mStage = Stage::Idle;
    std::vector<uint8_t> mImage;
    std::vector<bool> mErased;
    std::vector<bool> mWritten;
    uint32_t mBlocksWritten = 0, mBadBlocks = 0, mRefusedBlocks = 0;
    uint32_t mLastCrc = 0;
    bool mStaged = false;
    uint16_t mStagedMajor = 0, mStagedMinor = 0;
    uint32_t mUpdates = 0;
    std::string mLastResult = "none";
    Fault mFault = Fault::None;
    bool mSlow = false;
};
