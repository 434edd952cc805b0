// zt-umock-bed: runs a program against one Tovi shown through a umockdev test
// bed (see ZotUmockBed.h), backed by a running tovi-sim.
//
//   zt-umock-bed --id ID --sim-registry DIR --report FILE [--control FIFO]
//                [--description FILE] [--replay FILE] [--audio-fifo FIFO] [--mjpeg-only]
//                [--refuse-custom-baud] [--denied-camera] -- PROGRAM [ARGS...]
//
// The program runs with umockdev's preload after any library already in
// LD_PRELOAD (a sanitizer runtime must stay first). Lines written to the
// control FIFO ("unplug", "replug") act on the devices while it runs. The exit
// status is the program's.
#include "tests/umockdev/ZotUmockBed.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<pid_t> gChild{0};

#ifdef __SANITIZE_ADDRESS__
// Built with AddressSanitizer (so is the program the bed runs): its runtime
// must come first in the child's library list, before umockdev's preload.
std::string SanitizerRuntime() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libasan.so")) {
                *static_cast<std::string*>(out) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}
#else
std::string SanitizerRuntime() {
    return {};
}
#endif

void Forward(int signal) {
    if (pid_t child = gChild.load(); child > 0)
        kill(child, signal);
}

// The sanitizer runtime, loaded before umockdev's preload, creates the
// folders of its `log_path` with mkdir() while it starts, which reaches the
// preload's mkdir() before the preload has set itself up: the child crashes.
// So the child reports on its standard error instead; a report still fails
// the program (its exit status) and with it the test.
void DropSanitizerLogPath() {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        std::string kept, option;
        std::string options = value;
        for (size_t start = 0; start <= options.size();) {
            size_t end = options.find(':', start);
            if (end == std::string::npos)
                end = options.size();
            option = options.substr(start, end - start);
            if (!option.empty() && option.rfind("log_path=", 0) != 0)
                kept += (kept.empty() ? "" : ":") + option;
            start = end + 1;
        }
        setenv(name, kept.c_str(), 1);
    }
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: zt-umock-bed --id ID --sim-registry DIR --report FILE [--control FIFO] "
        "[--description FILE] [--replay FILE] [--audio-fifo FIFO] [--mjpeg-only] [--refuse-custom-baud] "
        "[--denied-camera] -- PROGRAM [ARGS...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    ZotUmockBed::Options options;
    std::string control;
    int first = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--") {
            first = i + 1;
            break;
        } else if (arg == "--id") {
            ok = value(options.id);
        } else if (arg == "--sim-registry") {
            ok = value(options.simRegistry);
        } else if (arg == "--report") {
            ok = value(options.report);
        } else if (arg == "--control") {
            ok = value(control);
        } else if (arg == "--description") {
            ok = value(options.description);
        } else if (arg == "--audio-fifo") {
            ok = value(options.audioFifo);
        } else if (arg == "--replay") {
            ok = value(options.replay);
        } else if (arg == "--mjpeg-only") {
            options.mjpegOnly = true;
        } else if (arg == "--refuse-custom-baud") {
            options.refuseCustomBaud = true;
        } else if (arg == "--denied-camera") {
            options.deniedCamera = true;
        } else {
            ok = false;
        }
        if (!ok)
            return Usage();
    }
    if (first < 0 || first >= argc || options.id.empty() || options.simRegistry.empty() ||
        options.report.empty())
        return Usage();

    ZotUmockBed bed(options);
    std::string error;
    if (!bed.Start(error)) {
        std::fprintf(stderr, "zt-umock-bed: %s\n", error.c_str());
        return 2;
    }

    // The preload goes last: a sanitizer runtime must come first.
    std::string preload = "libumockdev-preload.so.0";
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old)
        preload = std::string(old) + ":" + preload;
    if (const std::string runtime = SanitizerRuntime(); !runtime.empty())
        preload = runtime + ":" + preload;

    std::signal(SIGTERM, Forward);
    std::signal(SIGINT, Forward);
    pid_t child = fork();
    if (child < 0) {
        std::perror("zt-umock-bed: fork");
        return 2;
    }
    if (child == 0) {
        setenv("LD_PRELOAD", preload.c_str(), 1);
        DropSanitizerLogPath();
        execvp(argv[first], argv + first);
        std::perror("zt-umock-bed: exec");
        _exit(127);
    }
    gChild = child;

    int fifo = -1;
    if (!control.empty()) {
        unlink(control.c_str());
        if (mkfifo(control.c_str(), 0600) == 0)
            fifo = open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    std::string pending;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        pollfd pfd{fifo, POLLIN, 0};
        if (poll(&pfd, fifo >= 0 ? 1 : 0, 50) > 0 && (pfd.revents & POLLIN)) {
            char buffer[256];
            ssize_t got = read(fifo, buffer, sizeof buffer);
            if (got > 0)
                pending.append(buffer, size_t(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                bed.Command(pending.substr(0, end));
        }
    }
    gChild = 0;
    if (fifo >= 0) {
        close(fifo);
        unlink(control.c_str());
    }
    bed.Stop();
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
