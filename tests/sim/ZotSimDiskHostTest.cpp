// The simulated target's block device over DiskRead10/DiskWrite10: requests
// in flight, replies matched by sequence number and size, late and stray
// replies refused. The application side is played by a thread that answers
// what the device sends.
#include "sim/ZotSimDiskHost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {
struct Request {
    ZoMsg::Type type;
    uint16_t seq;
    std::vector<uint8_t> body;
};

class Wire {
public:
    bool Send(ZoMsg::Type type, uint16_t seq, const std::vector<uint8_t>& body) {
        std::lock_guard<std::mutex> lock(mMutex);
        mSent.push_back({type, seq, body});
        ++mSentCount;
        mMaxInFlight = std::max(mMaxInFlight, mSentCount - mAnswered);
        mCond.notify_all();
        return true;
    }
    Request Take() {
        std::unique_lock<std::mutex> lock(mMutex);
        mCond.wait(lock, [&] { return !mSent.empty(); });
        Request r = mSent.front();
        mSent.pop_front();
        return r;
    }
    // The application answered one (counted before the answer is handed over).
    void Answered() {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mAnswered;
    }
    size_t SentCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSentCount;
    }
    size_t MaxInFlight() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMaxInFlight;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCond;
    std::deque<Request> mSent;
    size_t mSentCount = 0, mAnswered = 0, mMaxInFlight = 0;
};

ZoMsg::Head HeadOf(const Request& r) {
    ZoMsg::Head head;
    head.seq = r.seq;
    head.type = ZoMsg::ToU16(r.type);
    return head;
}

std::vector<uint8_t> Reply(int32_t result, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> body(4 + data.size());
    std::memcpy(body.data(), &result, 4);
    if (!data.empty())
        std::memcpy(body.data() + 4, data.data(), data.size());
    return body;
}

class DiskHostTest : public ::testing::Test {
protected:
    DiskHostTest() : host([this](ZoMsg::Type t, uint16_t s, const auto& b) { return wire.Send(t, s, b); }) {
        host.Inserted(512, 1000);
    }
    Wire wire;
    ZotSimDiskHost host;
};
} // namespace

TEST_F(DiskHostTest, ReadKeepsTwoRequestsInFlightAndTakesRepliesInOrder) {
    // The application waits until two requests are out before answering.
    std::thread app([&] {
        for (int i = 0; i < 4; ++i) {
            const Request r = wire.Take();
            uint32_t offset = 0, length = 0;
            std::memcpy(&offset, r.body.data(), 4);
            std::memcpy(&length, r.body.data() + 4, 4);
            EXPECT_EQ(offset, 1024u * uint32_t(i));
            EXPECT_EQ(length, 1024u);
            if (i == 0) // the second goes out before the first is answered
                while (wire.SentCount() < 2)
                    std::this_thread::yield();
            wire.Answered();
            EXPECT_TRUE(
                host.OnReply(HeadOf(r), Reply(int32_t(length), std::vector<uint8_t>(length, uint8_t(i)))));
        }
    });
    std::vector<uint8_t> data(4096);
    EXPECT_TRUE(host.Transfer(false, 0, data.data(), uint32_t(data.size())));
    app.join();
    EXPECT_EQ(wire.MaxInFlight(), ZotSimDiskHost::kWindow);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], uint8_t(i / 1024)) << i;
}

TEST_F(DiskHostTest, WrongRepliesFailTheTransferAndLateOnesAnswerNothing) {
    struct Case {
        const char* what;
        int32_t result;
        size_t dataBytes;
        bool otherSeq;
    };
    const Case cases[] = {
        {"error result", -30, 0, false},
        {"short data", 1024, 1000, false},
        {"long data", 1024, 1088, false},
        {"another request's number", 1024, 1024, true},
    };
    for (const Case& c : cases) {
        std::vector<Request> seen;
        const size_t sentBefore = wire.SentCount();
        std::thread app([&] {
            const Request r = wire.Take();
            seen.push_back(r);
            while (wire.SentCount() < sentBefore + 2) // the window is full first
                std::this_thread::yield();
            Request answered = r;
            if (c.otherSeq)
                answered.seq = uint16_t(r.seq + 100);
            const bool taken =
                host.OnReply(HeadOf(answered), Reply(c.result, std::vector<uint8_t>(c.dataBytes)));
            EXPECT_EQ(taken, !c.otherSeq) << c.what;
            if (c.otherSeq)
                host.Ejected();          // ends the wait instead of the timeout
            seen.push_back(wire.Take()); // the window's second request
        });
        std::vector<uint8_t> data(2048);
        EXPECT_FALSE(host.Transfer(false, 0, data.data(), uint32_t(data.size()))) << c.what;
        app.join();
        // The second request's reply comes after the transfer gave up.
        EXPECT_FALSE(host.OnReply(HeadOf(seen[1]), Reply(1024, std::vector<uint8_t>(1024)))) << c.what;
        host.Inserted(512, 1000);
    }
}
