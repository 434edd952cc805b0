#pragma once
#include "device/transport/ZocVirtualCommPortI.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The virtual serial port on a Linux pseudo-terminal (posix_openpt). The
// pty is raw, so programs see the line's bytes unchanged (no echo, no CR/LF
// rewriting, no flow-control characters taken out).
//
// Slave to Tovi (reader thread): up to 256 bytes per VCommData message.
// While the send ring is full the master is not read, so the pty holds the
// writing program back and nothing is lost.
//
// Tovi to slave (message input thread): non-blocking writes into the
// master; what does not fit (nobody reads the slave) waits in a bounded
// queue that the reader thread flushes, so the serial read thread never
// stalls.
//
// We hold a slave descriptor ourselves: without it the master reports a
// hang-up as long as no program has the slave open, and the reader would
// spin.
class ZomVirtualCommPort : public ZocVirtualCommPortI {
public:
    enum class SendResult { Sent, Full, Refused };
    // Where the slave's bytes go; replaced by tests.
    using SendFn = std::function<SendResult(const uint8_t* data, size_t size)>;

    // Bytes for the slave held at most (beyond this, new bytes are dropped
    // with a warning until a reader drains the slave).
    static constexpr size_t kMaxQueuedToSlave = 1 << 20;
    static constexpr size_t kReadSize = 256;

    explicit ZomVirtualCommPort(SendFn send);
    ~ZomVirtualCommPort() override;

    bool Open() override;
    void Close() override;
    bool IsOpened() const override;
    std::string GetDevice() const override;

    // Bytes from the Tovi for the slave (any thread).
    void WriteToSlave(const uint8_t* data, size_t size);
    // Bytes waiting for the slave to drain (tests).
    size_t GetQueuedToSlave() const;

    // WriteToSlave as a function that keeps the pseudo-terminal's state
    // alive by itself: a message handler may run while this object goes.
    std::function<void(const uint8_t*, size_t)> SlaveWriter() const;

private:
    struct Shared;
    void ReaderProc();

    SendFn mSend;
    std::shared_ptr<Shared> mShared;
    std::thread mReader;
    std::mutex mOpenMutex; // Open/Close
};
