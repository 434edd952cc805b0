/*
 * Serves line-based control commands on a Unix stream socket from a single thread, and provides a
 * one-shot client in Send. Open claims the socket path. Serve polls an eventfd wake-up, the
 * listening socket and up to kMaxClients connections until Stop signals the eventfd. Close removes
 * the socket file. Each client has an input and an output buffer: complete lines go to the
 * handler, answers queue for non-blocking sends, and reading pauses while too much output waits.
 */
#include "sim/ZotSimControl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
// An input remainder longer than this, without a newline, ends the connection with an error.
constexpr size_t kMaxLine = 4096;
// Beyond this count a new connection evicts the least recently active client.
constexpr size_t kMaxClients = 16;
// A client that does not read its answers gets no more commands handled once
// this much waits for it; one that neither sends nor reads is dropped.
constexpr size_t kMaxPending = 64 * 1024;
// Measured from a client's last read or send progress. It also bounds the poll timeout.
constexpr auto kIdleLimit = std::chrono::seconds(10);
using Clock = std::chrono::steady_clock;

bool MakeAddress(const std::string& path, sockaddr_un& addr, std::string& error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminator, so a path of sizeof sun_path characters or
    // more is refused.
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// `in` holds received bytes not yet handled as lines, and `out` holds answers not yet sent. `eof`
// means no more input is read, and `active` is the time of the last read or send progress.
struct Client {
    int fd = -1;
    std::string in, out;
    bool eof = false;
    Clock::time_point active = Clock::now();
};

// Handles the complete lines `c` sent while its pending output allows.
void HandleLines(Client& c, const ZotSimControl::Handler& handler) {
    size_t nl;
    while (c.out.size() < kMaxPending && (nl = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        // Dropping a trailing '\r' lets clients that send CRLF work.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        c.out += handler(line);
    }
    // Input is cleared and eof set, so the client is dropped once the error answer has been sent.
    if (c.in.size() > kMaxLine) {
        c.out += "error: command line too long\n";
        c.in.clear();
        c.eof = true;
    }
    // At end of input, a last fragment without a newline is still handled as a command.
    if (c.eof && c.out.size() < kMaxPending && !c.in.empty() && c.in.find('\n') == std::string::npos) {
        c.out += handler(c.in); // last line without a newline
        c.in.clear();
    }
}
} // namespace

ZotSimControl::ZotSimControl() = default;

ZotSimControl::~ZotSimControl() {
    Close();
}

bool ZotSimControl::Open(const std::string& path, std::string& error) {
    // Closing first lets Open be called again to move to another path.
    Close();
    if (!mWake.IsValid()) {
        error = std::string("cannot create an eventfd: ") + strerror(errno);
        return false;
    }
    sockaddr_un addr{};
    if (!MakeAddress(path, addr, error))
        return false;
    // A socket file left by a crashed run is removed; a live one means the id is taken.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect that succeeds means a live server holds the path. If the probe socket cannot be
    // created, the check is skipped and the file is removed anyway.
    if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        close(probe);
        error = "another simulated Tovi already serves " + path;
        return false;
    }
    if (probe >= 0)
        close(probe);
    unlink(path.c_str());
    // The listening socket is non-blocking so that accept4 in Serve never waits.
    mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(mListen, 16) != 0) {
        error = "cannot listen on " + path + ": " + strerror(errno);
        Close();
        return false;
    }
    // Mode 0600 lets only the file's owner connect.
    chmod(path.c_str(), 0600);
    mPath = path;
    return true;
}

void ZotSimControl::Close() {
    // After the first call mListen is -1, so later calls, including the destructor's, do nothing.
    if (mListen >= 0) {
        close(mListen);
        mListen = -1;
        unlink(mPath.c_str());
    }
}

void ZotSimControl::Stop() {
    mWake.Signal(); // async-signal-safe
}

void ZotSimControl::Serve(const Handler& handler) {
    std::vector<Client> clients;
    bool stopping = false;
    while (!stopping) {
        std::vector<pollfd> fds;
        fds.push_back({mWake.Fd(), POLLIN, 0});
        // fds[0] is the wake-up and fds[1] the listener, so clients[i] is fds[i + 2]. Clients are
        // only added or removed after the per-client loop, which keeps that mapping valid.
        fds.push_back({mListen, POLLIN, 0});
        // Reading stops while the client's answers pile up unread.
        int timeoutMs = -1;
        const Clock::time_point now = Clock::now();
        for (const Client& c : clients) {
            const bool reading = !c.eof && c.out.size() < kMaxPending;
            fds.push_back({c.fd, short((reading ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT)), 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.active + kIdleLimit - now).count();
            // One extra millisecond makes poll wake just after the idle deadline, not just before
            // it. An expired client gives 0, and with no clients the wait is unbounded (-1).
            const int wait = left <= 0 ? 0 : int(left) + 1;
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }
        // EINTR repeats the pass; any other poll error ends serving.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            mWake.Drain();
            // The rest of this pass still runs, so answers already queued can go out in the final
            // loop.
            stopping = true;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            const short rev = fds[i + 2].revents;
            // HUP or ERR also lead to a read, whose 0 or error marks the client as finished.
            if ((fds[i + 2].events & POLLIN) && (rev & (POLLIN | POLLHUP | POLLERR))) {
                char buf[1024];
                const ssize_t n = read(c.fd, buf, sizeof buf);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    // spurious wake-up
                } else if (n <= 0) {
                    c.eof = true;
                } else {
                    c.in.append(buf, size_t(n));
                    c.active = Clock::now();
                }
            }
            // Called for every client on every pass, so lines held back earlier are handled as
            // soon as output room allows.
            HandleLines(c, handler);
            if (!c.out.empty() && (rev & (POLLOUT | POLLHUP | POLLERR))) {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A partial send leaves the
                // rest in `out`.
                const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    c.out.erase(0, size_t(n));
                    c.active = Clock::now();
                    HandleLines(c, handler); // lines held back while the output was full
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // A hard send error discards both buffers and marks eof, so the client is
                    // dropped in this pass.
                    c.out.clear(), c.in.clear(), c.eof = true;
                }
            }
        }
        // Drop finished clients and those idle too long.
        const Clock::time_point after = Clock::now();
        // Walking backwards lets erase run without shifting entries not yet checked. A client that
        // stops reading makes no send progress and is dropped after kIdleLimit.
        for (size_t i = clients.size(); i-- > 0;) {
            const bool idle = after - clients[i].active >= kIdleLimit;
            if ((clients[i].eof && clients[i].out.empty()) || idle) {
                close(clients[i].fd);
                clients.erase(clients.begin() + long(i));
            }
        }
        if (fds[1].revents & POLLIN) {
            // Accepting after the drop loop lets slots freed in this pass be reused without
            // eviction.
            int fd = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && clients.size() >= kMaxClients) {
                // Full: the client idle the longest makes room.
                auto oldest =
                    std::min_element(clients.begin(), clients.end(),
                                     [](const Client& a, const Client& b) { return a.active < b.active; });
                close(oldest->fd);
                clients.erase(oldest);
            }
            if (fd >= 0)
                clients.push_back(Client{fd, {}, {}, false, Clock::now()});
        }
    }
    // Deliver what is still queued (the answer to `quit`), briefly.
    for (Client& c : clients) {
        // Up to 50 attempts with 2 ms pauses on EAGAIN or a zero send, so a slow client delays
        // shutdown by about 100 ms at most.
        for (int tries = 0; !c.out.empty() && tries < 50; ++tries) {
            const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                c.out.erase(0, size_t(n));
            else if (n < 0 && errno != EAGAIN)
                break;
            else
                usleep(2000);
        }
        close(c.fd);
    }
}

// Sends one command per connection. shutdown(SHUT_WR) makes the server see end of input, answer,
// and close, which ends the recv loop. SO_RCVTIMEO makes a silent server fail after 10 s, and the
// error names whether the write or the read failed.
bool ZotSimControl::Send(const std::string& path, const std::string& command, std::string& answer,
                         std::string& error) {
    sockaddr_un addr{};
    if (!MakeAddress(path, addr, error))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "no simulated Tovi answers at " + path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string line = command + "\n";
    bool ok = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    shutdown(fd, SHUT_WR);
    answer.clear();
    char buf[4096];
    ssize_t n;
    while (ok && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        answer.append(buf, size_t(n));
    if (!ok || n < 0) {
        error = std::string("control socket ") + (ok ? "read" : "write") + " failed: " + strerror(errno);
        ok = false;
    }
    close(fd);
    return ok;
}
