/*
 * Runs the control socket. Start makes a private folder, a listening Unix socket and an eventfd
 * that wakes every poll. An accept thread checks each peer's user and the client limit, then gives
 * every accepted connection its own thread. That thread splits the bytes it receives into lines,
 * passes each one to Handle, which parses it, runs it through Run and the Deps functions, and
 * sends the answer back. Stop sets mStopping, signals the condition variable and the eventfd, and
 * joins every thread. Screen-text readings go through ReadPaced, which lets one run at a time,
 * spaced by readingIntervalMs.
 */
#include "app/ZocControlServer.h"

#include "app/ZocLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using Protocol = ZocControlProtocol;

namespace {
// Bytes taken per recv. The buffer sits on each client thread's stack.
constexpr size_t kReadChunk = 64 * 1024;

// Milliseconds left until `until`, or 0 once it has passed. The value is capped at 2^30 so it fits
// the int timeout that poll takes; with 1.5 s left it gives 1500.
int RemainingMs(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Commands that act on the Tovi or its picture: refused at once without one.
bool NeedsTovi(Protocol::Command command) {
    // Status, the disk commands other than mount, and recording stop are answered without a Tovi.
    // Every other command, DiskMount and RecordStart among them, falls to the default and needs
    // one.
    switch (command) {
    case Protocol::Command::Status:
    case Protocol::Command::DiskStatus:
    case Protocol::Command::DiskPut:
    case Protocol::Command::DiskGet:
    case Protocol::Command::DiskLs:
    case Protocol::Command::DiskUnmount:
    case Protocol::Command::RecordStop:
        return false;
    default:
        return true;
    }
}

// A compiled pattern, freed with the object.
class Pattern {
public:
    // REG_NEWLINE makes ^ and $ match at each line and keeps '.' from crossing lines. A failed
    // compile leaves mOk false, so the destructor skips regfree and WaitText answers "bad
    // pattern".
    explicit Pattern(const std::string& text) {
        mOk = regcomp(&mRegex, text.c_str(), REG_EXTENDED | REG_NEWLINE) == 0;
    }
    ~Pattern() {
        if (mOk)
            regfree(&mRegex);
    }
    // A copy would share the compiled regex_t, and both objects would free it.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool Ok() const { return mOk; }
    // The line of `text` holding the first match, or nothing.
    std::optional<std::string> Find(const std::string& text) const {
        // One match slot: only the whole match's start offset is used.
        regmatch_t match{};
        if (regexec(&mRegex, text.c_str(), 1, &match, 0) != 0)
            return std::nullopt;
        const size_t at = size_t(match.rm_so);
        // Searches back from the character before the match for the previous newline. For "ab\ncd"
        // with the match at 3, rfind('\n', 2) gives 2 and from becomes 3. A match at offset 0
        // always starts its line at 0.
        const size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = (begin == std::string::npos || at == 0) ? 0 : begin + 1;
        // The line ends at the first newline at or after the match start, which is not included.
        // Without one, the rest of the text is taken; for the example above that gives "cd".
        const size_t end = text.find('\n', at);
        return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }

private:
    regex_t mRegex{};
    bool mOk = false;
};
} // namespace

ZocControlServer::ZocControlServer(std::string path, Deps deps, Limits limits)
    : mPath(std::move(path)), mDeps(std::move(deps)), mLimits(limits) {}

// Joins every thread that holds `this` before the members are destroyed.
ZocControlServer::~ZocControlServer() {
    Stop();
}

// The runtime folder is used only if it is absolute, is a folder, is owned by the real user and is
// writable. Otherwise the /tmp name carries the uid so users do not collide; Start checks the
// folder either way.
std::string ZocControlServer::DefaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && access(runtime, W_OK) == 0)
        return std::string(runtime) + "/zorvanetovi/control";
    return "/tmp/zorvanetovi-" + std::to_string(getuid()) + "/control";
}

bool ZocControlServer::Start(std::string& error) {
    // A second Start on a running server is a no-op.
    if (mListenFd >= 0)
        return true;
    sockaddr_un address{};
    // sun_path must hold the path plus its terminating NUL, hence >=.
    if (mPath.empty() || mPath.size() >= sizeof address.sun_path) {
        error = "the socket path is empty or too long: " + mPath;
        return false;
    }
    // The folder: ours, a real folder, no one else may enter it. In /tmp
    // someone else may have made it first.
    const std::string folder = mPath.substr(0, mPath.rfind('/'));
    if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // lstat, not stat, so a symbolic link standing in for the folder is refused. The owner must be
    // the effective user, and no group or other permission bit may be set.
    struct stat st {};
    if (!folder.empty() && (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                            st.st_uid != geteuid() || (st.st_mode & 0077) != 0)) {
        error = folder + " is not a private folder of this user";
        return false;
    }
    address.sun_family = AF_UNIX;
    // Copies the terminating NUL as well; the length was checked above.
    std::memcpy(address.sun_path, mPath.c_str(), mPath.size() + 1);
    // A socket left behind by an instance that died is taken over; a live
    // one (another data folder's instance) is left alone.
    if (lstat(mPath.c_str(), &st) == 0) {
        // Anything other than a socket is refused and left in place, never unlinked.
        if (!S_ISSOCK(st.st_mode)) {
            error = mPath + " exists and is not a socket";
            return false;
        }
        // A successful connect means a process still listens. A refused one marks a stale socket,
        // which is unlinked so bind can reuse the name.
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live =
            probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0)
            close(probe);
        if (live) {
            error = "another instance already listens on " + mPath;
            return false;
        }
        unlink(mPath.c_str());
    }
    // Non-blocking, so an accept4 after poll cannot hang when the pending connection has already
    // gone.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // The folder keeps everyone else out while the mode is being set.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(mPath.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        // errno comes from whichever of bind, chmod or listen failed; at most 16 connections wait
        // in the backlog.
        error = "cannot listen on " + mPath + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // Stop writes to this once. No thread ever reads it, so it stays readable and wakes every poll
    // in the accept and client threads at the same time.
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0) {
        error = std::string("cannot create an eventfd: ") + std::strerror(errno);
        close(fd);
        unlink(mPath.c_str());
        return false;
    }
    // mListenFd is set last: Start and Stop test it to tell whether the server runs.
    mListenFd = fd;
    // Reset so that a Start after a Stop runs the loops again.
    mStopping = false;
    mAcceptThread = std::thread([this] { AcceptLoop(); });
    ZocLog::Application().Info("Control socket: %s", mPath.c_str());
    return true;
}

void ZocControlServer::Stop() {
    // Never started or already stopped: nothing to do, so repeated calls are harmless.
    if (mListenFd < 0)
        return;
    {
        // Set under mStopMutex so that a SleepUntil between its predicate check and its wait
        // cannot miss the notify.
        std::lock_guard lock(mStopMutex);
        mStopping = true;
    }
    mStopCv.notify_all();
    const uint64_t one = 1;
    if (write(mWakeFd, &one, sizeof one) < 0) {
        // Full counter: every poll sees it already.
    }
    // The accept thread is joined first so that no client is added while Reap(true) takes them
    // all.
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    // Joins every client thread. Each one leaves its loop on Stopping or on the eventfd.
    Reap(true);
    close(mListenFd);
    mListenFd = -1;
    close(mWakeFd);
    mWakeFd = -1;
    unlink(mPath.c_str());
}

// Moves the clients out under the lock and joins them outside it, so waiting for a thread never
// holds mClientsMutex. With `all` set, every client is taken whether done or not. Each Client is
// destroyed with `finished`, after its join.
void ZocControlServer::Reap(bool all) {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard lock(mClientsMutex);
        for (auto it = mClients.begin(); it != mClients.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = mClients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& client : finished)
        if (client->thread.joinable())
            client->thread.join();
}

void ZocControlServer::AcceptLoop() {
    while (!Stopping()) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        // The one-second timeout lets finished clients be reaped even when no connection arrives.
        const int ready = poll(fds, 2, 1000);
        Reap(false);
        // On a timeout, an error or the wake signal, go back to the loop test. After the wake,
        // Stopping() is already true, so the loop ends.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            continue;
        // The connection may have vanished between poll and accept; it is just skipped.
        int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        ucred peer{};
        socklen_t length = sizeof peer;
        std::string refusal;
        // SO_PEERCRED gives the connecting process's uid and pid. If the call fails, the
        // connection is refused and the zero-initialised peer is logged.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            !PeerAllowed(peer.uid, geteuid())) {
            ++mRefused;
            ZocLog::Application().Warn("Control socket: refused a connection of user %d (process %d)",
                                       int(peer.uid), int(peer.pid));
            refusal = "connections of other users are refused";
        } else if (mClientCount >= size_t(mLimits.maxClients)) {
            ZocLog::Application().Warn("Control socket: refused a client, %d are connected",
                                       mLimits.maxClients);
            refusal = "too many clients are connected";
        }
        if (!refusal.empty()) {
            // Best effort, never waiting: the line fits the empty socket buffer.
            const std::string answer = Protocol::Answer(0, Protocol::Unavailable, nullptr, refusal);
            (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // The refused connection never gets a thread.
            close(fd);
            continue;
        }
        // mClients owns the Client. The thread gets a raw pointer, which stays valid until Reap
        // has joined that thread and dropped the entry.
        auto client = std::make_unique<Client>();
        client->fd = fd;
        Client* raw = client.get();
        // Counted before the thread starts so that the limit check on the next accept sees it.
        ++mClientCount;
        std::lock_guard lock(mClientsMutex);
        mClients.push_back(std::move(client));
        raw->thread = std::thread([this, raw] { ServeClient(*raw); });
    }
}

// A single deadline of writeMs covers the whole answer, not each chunk. EAGAIN and a zero return
// wait for POLLOUT. Any other send error, running out of time, a poll failure or the stop signal
// returns false.
bool ZocControlServer::SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(mLimits.writeMs);
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {mWakeFd, POLLIN, 0}};
        const int left = RemainingMs(until);
        if (left == 0 || poll(fds, 2, left) <= 0 || (fds[1].revents & POLLIN))
            return false;
    }
    return true;
}

// `buffer` collects received bytes. The inner loop answers every complete line in it; the outer
// loop then waits for more bytes, within a time limit.
void ZocControlServer::ServeClient(Client& client) {
    std::string buffer;
    Clock::time_point lastActivity = Clock::now();
    char chunk[kReadChunk];
    bool open = true;
    while (open && !Stopping()) {
        // Every complete line is answered in order; empty lines are ignored.
        size_t newline;
        bool tooLong = false;
        while (open && (newline = buffer.find('\n')) != std::string::npos) {
            std::string_view line(buffer.data(), newline);
            // CRLF line ends are accepted as well.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Stops before erasing, so the oversized line stays in `buffer` and leads to one Usage
            // answer with id 0, after which the connection closes.
            if (line.size() > Protocol::kMaxRequestBytes) {
                tooLong = true;
                break;
            }
            // Handle runs on this thread, so the next line is not looked at before this one is
            // answered. Answers therefore come back in request order. `line` points into `buffer`,
            // so the erase has to wait until Handle returns.
            const std::string answer = line.empty() ? std::string() : Handle(line);
            buffer.erase(0, newline + 1);
            if (!answer.empty())
                open = SendAll(client.fd, answer);
            // Counting from each answer keeps a long command from using up the client's idle time.
            lastActivity = Clock::now();
        }
        if (!open || Stopping())
            break;
        // Without a newline, a buffer already over the limit can never become a valid line. For
        // example, 512 KiB plus one byte with no newline is refused at once rather than after
        // partialMs.
        if (tooLong || buffer.size() > Protocol::kMaxRequestBytes) {
            (void)SendAll(client.fd,
                          Protocol::Answer(0, Protocol::Usage, nullptr,
                                           "the request is longer than " +
                                               std::to_string(Protocol::kMaxRequestBytes) + " bytes"));
            break;
        }
        // idleMs applies between requests and partialMs while part of a line waits in `buffer`,
        // both counted from the last activity.
        const int limitMs = buffer.empty() ? mLimits.idleMs : mLimits.partialMs;
        const int left = RemainingMs(lastActivity + std::chrono::milliseconds(limitMs));
        pollfd fds[2] = {{client.fd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        // No time left counts like a poll timeout and ends the client.
        const int ready = left == 0 ? 0 : poll(fds, 2, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN))
            break; // idle or stalled mid-request, or stopping
        // The socket is non-blocking, so recv can still report EAGAIN after POLLIN. That case is
        // retried; zero bytes means the peer closed.
        const ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            break;
        }
        buffer.append(chunk, size_t(n));
        lastActivity = Clock::now();
    }
    // The socket is closed and the count lowered before `done` is set; Reap then joins the thread
    // and destroys this Client.
    close(client.fd);
    --mClientCount;
    client.done = true;
}

std::string ZocControlServer::Handle(std::string_view line) {
    Protocol::Request request;
    std::string error;
    // On a parse error, the answer carries whatever id ParseRequest had filled in, 0 if it had
    // none.
    if (!Protocol::ParseRequest(line, request, error))
        return Protocol::Answer(request.id, Protocol::Usage, nullptr, error);
    ZocLog::Application().Debug("Control: %s", Protocol::CommandName(request.command));
    Outcome outcome;
    try {
        // An exception from Run or from a Deps function becomes a NotDone answer instead of ending
        // the client thread.
        outcome = Run(request);
    } catch (const std::exception& e) {
        // A client must never take the program down.
        outcome = Outcome::Fail(Protocol::NotDone, std::string("internal error: ") + e.what());
    }
    return Protocol::Answer(request.id, outcome.code, outcome.result, outcome.error);
}

// The Tovi check comes first, then dispatch to Deps. A Deps function left empty answers
// Unavailable rather than being called.
ZocControlServer::Outcome ZocControlServer::Run(const Protocol::Request& request) {
    using C = Protocol::Command;
    const auto unavailable = [] {
        return Outcome::Fail(Protocol::Unavailable, "not available in this program");
    };
    // A missing toviConnected function counts as no Tovi.
    if (NeedsTovi(request.command) && !(mDeps.toviConnected && mDeps.toviConnected()))
        return Outcome::Fail(Protocol::Unavailable, "no Tovi is connected");
    switch (request.command) {
    case C::Status:
        return mDeps.status ? mDeps.status() : unavailable();
    case C::Type:
        return mDeps.typeText ? mDeps.typeText(request.text) : unavailable();
    case C::Key:
        return mDeps.sendKeys ? mDeps.sendKeys(request.combos) : unavailable();
    case C::MouseMove:
        // The single mouse function serves move, click and scroll; zeros mark the parts not
        // wanted.
        return mDeps.mouse ? mDeps.mouse(request.dx, request.dy, 0, 0) : unavailable();
    case C::MouseClick:
        return mDeps.mouse ? mDeps.mouse(0, 0, request.button, 0) : unavailable();
    case C::MouseScroll:
        return mDeps.mouse ? mDeps.mouse(0, 0, 0, request.amount) : unavailable();
    case C::Power:
        return mDeps.power ? mDeps.power(request) : unavailable();
    case C::Leds:
        return mDeps.leds ? mDeps.leds() : unavailable();
    case C::Screenshot:
        return mDeps.screenshot ? mDeps.screenshot(request.path) : unavailable();
    case C::Text: {
        if (!mDeps.readScreenText)
            return unavailable();
        // No deadline: the reading waits only for its pacing slot. time_point::max can never be
        // earlier than that slot.
        ScreenText read = ReadPaced(request.region, Clock::time_point::max());
        if (!read.ok)
            return Outcome::Fail(Protocol::NotDone, read.error);
        return {Protocol::Done, {{"text", read.text}}, {}};
    }
    case C::WaitText:
        return mDeps.readScreenText ? WaitText(request) : unavailable();
    case C::DiskMount:
    case C::DiskUnmount:
    case C::DiskStatus:
    case C::DiskPut:
    case C::DiskGet:
    case C::DiskLs:
        return mDeps.disk ? mDeps.disk(request) : unavailable();
    case C::RecordStart:
    case C::RecordStop:
        // true starts recording, false stops it.
        return mDeps.record ? mDeps.record(request.command == C::RecordStart) : unavailable();
    }
    // Reached only for a Command value outside the enumeration.
    return unavailable();
}

bool ZocControlServer::SleepUntil(Clock::time_point until) {
    std::unique_lock lock(mStopMutex);
    // wait_until returns the predicate's value, so this is true when `until` passes without a
    // stop. An `until` already in the past returns at once.
    return !mStopCv.wait_until(lock, until, [this] { return mStopping.load(); });
}

ZocControlServer::ScreenText ZocControlServer::ReadPaced(const std::optional<Protocol::Region>& region,
                                                         Clock::time_point deadline) {
    // The mutex is held across the sleep and the reading, so concurrent callers queue and each
    // reading starts at least readingIntervalMs after the previous one. With 300 ms, a previous
    // start at t=1000 and a call at t=1100, the call sleeps until t=1300.
    std::unique_lock lock(mReadingMutex);
    const Clock::time_point next = mLastReadingStart + std::chrono::milliseconds(mLimits.readingIntervalMs);
    // If the pacing slot falls after the caller's deadline, nothing is read; WaitText treats this
    // "timed out" as no reading.
    if (next > deadline)
        return {false, {}, "timed out"};
    if (!SleepUntil(next))
        return {false, {}, "the program is ending"};
    // Recorded before the reading, so the interval runs from start to start.
    mLastReadingStart = Clock::now();
    ++mReadings;
    return mDeps.readScreenText(region);
}

ZocControlServer::Outcome ZocControlServer::WaitText(const Protocol::Request& request) {
    Pattern pattern(request.text);
    if (!pattern.Ok())
        return Outcome::Fail(Protocol::Usage, "bad pattern");
    // The deadline covers the whole wait. Each round is paced by ReadPaced, so the loop never
    // spins.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
    std::string last, lastError;
    // do-while: at least one reading is attempted, even when the deadline has passed by the time
    // the loop is tested.
    do {
        // Checked every round, because the Tovi can go away during a long wait.
        if (!mDeps.toviConnected || !mDeps.toviConnected())
            return Outcome::Fail(Protocol::Unavailable, "no Tovi is connected");
        ScreenText read = ReadPaced(request.region, deadline);
        // Checked after the reading, because ReadPaced's sleep ends early on Stop.
        if (Stopping())
            return Outcome::Fail(Protocol::NotDone, "the program is ending");
        if (read.ok) {
            if (auto line = pattern.Find(read.text))
                return {Protocol::Done, {{"line", *line}, {"text", read.text}}, {}};
            last = std::move(read.text);
        } else if (read.error != "timed out") {
            lastError = read.error;
        }
    } while (Clock::now() < deadline);
    char seconds[32];
    // 2500 ms prints as "timed out after 2.5 s".
    std::snprintf(seconds, sizeof seconds, "%.1f", request.timeoutMs / 1000.0);
    Outcome outcome = Outcome::Fail(Protocol::NotDone, std::string("timed out after ") + seconds + " s" +
                                                           (lastError.empty() ? "" : " (" + lastError + ")"));
    // The last text read is returned with the failure so the client can see what was on the
    // screen.
    outcome.result = {{"text", last}};
    return outcome;
}
