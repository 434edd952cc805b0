/*
 * Simulates the firmware flash an update writes to, with every call under one mutex. Begin sizes a
 * 0xFF-filled image and its erase and write maps, Erase marks sectors, Write copies CRC-checked
 * blocks into erased sectors, and Crc and Finish verify the image; TakeStaged at reboot hands over
 * the finished version and returns to idle. Fault and slow settings change answers and delays,
 * never the image contents.
 */
#include "sim/ZotSimFlash.h"

#include "device/protocol/ZoCrc.h"

#include <sstream>

// Only whole 256-byte blocks up to the flash size are accepted: 8192 bytes gives 32 blocks and 2
// sectors, while 5000 is refused with 0 and leaves any update in progress untouched.
uint16_t ZotSimFlash::Begin(uint32_t length) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (length == 0 || length % kBlockSize != 0 || length > kFlashSize) {
        mLastResult = "begin refused: length " + std::to_string(length);
        return 0;
    }
    mStage = Stage::Begun;
    mImage.assign(length, 0xFF);
    // Rounds up, so 4352 bytes (17 blocks) need 2 sectors.
    const uint32_t sectors = (length + kSectorSize - 1) / kSectorSize;
    mErased.assign(sectors, false);
    mWritten.assign(length / kBlockSize, false);
    mBlocksWritten = mBadBlocks = mRefusedBlocks = 0;
    mStaged = false;
    ++mUpdates;
    mLastResult = "begun";
    return uint16_t(sectors);
}

bool ZotSimFlash::Erase(uint16_t sector) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStage != Stage::Begun || sector >= mErased.size() || mFault == Fault::Erase)
        return false;
    mErased[sector] = true;
    return true;
}

bool ZotSimFlash::Write(uint16_t block, uint32_t crc, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Misuse and an injected write fault count as refused and a CRC mismatch as bad, so the status
    // tells damage on the way apart from misuse.
    if (mStage != Stage::Begun || size != kBlockSize || block >= mWritten.size() || mFault == Fault::Write) {
        ++mRefusedBlocks;
        return false;
    }
    if (ZoCrc::Crc32(data, size) != crc) {
        ++mBadBlocks; // damaged on the way: unanswered, the application sends it again
        return false;
    }
    // The sector is the block's byte offset over 4096: block 17 starts at 4352 and needs sector 1
    // erased.
    if (!mErased[size_t(block) * kBlockSize / kSectorSize]) {
        ++mRefusedBlocks;
        return false;
    }
    if (mWritten[block]) // a repeat whose first answer was lost: already there
        return true;
    std::copy(data, data + size, mImage.begin() + long(block) * kBlockSize);
    mWritten[block] = true;
    ++mBlocksWritten;
    return true;
}

bool ZotSimFlash::Crc(uint32_t length, uint32_t& crc) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Also allowed after Finish; bytes not yet written read as 0xFF.
    if (mStage == Stage::Idle || length > mImage.size())
        return false;
    crc = ZoCrc::Crc32(mImage.data(), length);
    // Flips one bit of the reported value only, so the caller's comparison fails while the image
    // stays unchanged.
    if (mFault == Fault::Crc)
        crc ^= 0x00010000u;
    mLastCrc = crc;
    return true;
}

bool ZotSimFlash::Finish(const ZoFirmwareInfo& header, std::string& why) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Checks run in order and the first failure names why: stage, magic, length, unwritten blocks,
    // then the whole-image CRC.
    if (mStage != Stage::Begun)
        why = "no update in progress";
    else if (!header.HasValidMagic())
        why = "header magic wrong";
    else if (header.imageLength != mImage.size())
        why = "header length " + std::to_string(header.imageLength) + " differs from the " +
              std::to_string(mImage.size()) + " bytes begun";
    else if (mBlocksWritten != mWritten.size())
        why = std::to_string(mWritten.size() - mBlocksWritten) + " blocks not written";
    else if (ZoCrc::Crc32(mImage.data(), mImage.size()) != header.imageCrc)
        why = "image CRC differs from the header";
    else
        why.clear();
    if (!why.empty()) {
        mLastResult = "finish refused: " + why;
        return false;
    }
    // The version stays staged until TakeStaged; an accepted Begin before that drops it.
    mStage = Stage::Finished;
    mStaged = true;
    mStagedMajor = header.versionMajor;
    mStagedMinor = header.versionMinor;
    mLastResult = "verified, version " + std::to_string(mStagedMajor) + "." + std::to_string(mStagedMinor) +
                  " active after reboot";
    return true;
}

bool ZotSimFlash::TakeStaged(uint16_t& major, uint16_t& minor) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The staged version is taken once: the flag clears and the stage returns to idle, so a second
    // call returns false.
    if (!mStaged)
        return false;
    major = mStagedMajor;
    minor = mStagedMinor;
    mStaged = false;
    mStage = Stage::Idle;
    mLastResult = "rebooted into " + std::to_string(major) + "." + std::to_string(minor);
    return true;
}

void ZotSimFlash::SetFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFault = fault;
}

void ZotSimFlash::SetSlow(bool slow) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSlow = slow;
}

unsigned ZotSimFlash::EraseDelayUs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlow ? 150000 : 0;
}

unsigned ZotSimFlash::WriteDelayUs() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlow ? 10000 : 0;
}

std::string ZotSimFlash::Status() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Indexed by enum order, so these must follow Stage and Fault if either changes.
    static const char* kStages[] = {"idle", "begun", "finished"};
    static const char* kFaults[] = {"none", "erase", "write", "crc"};
    size_t erased = 0;
    for (bool e : mErased)
        erased += e ? 1 : 0;
    std::ostringstream s;
    s << "stage: " << kStages[int(mStage)] << "\n";
    s << "updates begun: " << mUpdates << "\n";
    s << "image: " << mImage.size() << " bytes, sectors erased " << erased << "/" << mErased.size()
      << ", blocks written " << mBlocksWritten << "/" << mWritten.size() << ", bad CRC " << mBadBlocks
      << ", refused " << mRefusedBlocks << "\n";
    s << "last result: " << mLastResult << "\n";
    s << "fault: " << kFaults[int(mFault)] << ", slow " << (mSlow ? "on" : "off") << "\n";
    return s.str();
}
