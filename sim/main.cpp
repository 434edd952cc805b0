// tovi-sim: a simulated Tovi for development, demos and end-to-end tests.
#include "sim/ZotSimControl.h"
#include "sim/ZotSimDevice.h"
#include "sim/ZotSimOptions.h"
#include "sim/ZotSimRegistry.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {
// Non-null only from after Start until Run returns, so the signal handler finds a device only
// while it runs.
ZotSimDevice* sDevice = nullptr;

// The handler only asks the device to quit; main returns from Run and does the shutdown itself.
void OnSignal(int) {
    if (sDevice != nullptr)
        sDevice->RequestQuit();
}

// tovi-sim ctl [--id ID] [--runtime-dir DIR] COMMAND [ARGS...]
int RunControl(int argc, char** argv) {
    std::string id, dir, command;
    // argv[1] is "ctl". Options start at index 2 and stop at the first word that is not one, which
    // begins the command.
    int i = 2;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option with no value after it ends option parsing and becomes the first word of the
        // command.
        if ((arg == "--id" || arg == "--runtime-dir") && i + 1 < argc) {
            (arg == "--id" ? id : dir) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(ZotSimOptions::Help().c_str(), stdout);
            return 0;
        } else {
            break;
        }
    }
    // The remaining arguments are joined with single spaces into one command line.
    for (; i < argc; ++i)
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    if (command.empty()) {
        std::fprintf(stderr, "tovi-sim ctl: no command given (try 'tovi-sim ctl help')\n");
        return 2;
    }
    ZotSimRegistry registry;
    std::string error;
    if (!registry.Initialize(dir, error)) {
        std::fprintf(stderr, "tovi-sim ctl: %s\n", error.c_str());
        return 1;
    }
    std::string path;
    if (!id.empty()) {
        path = registry.SocketPath(id, ".ctl");
    } else {
        // The one running simulator; stale sockets of crashed runs do not count.
        std::vector<std::string> live;
        for (const std::string& candidate : registry.ListControlIds()) {
            std::string answer, why;
            // A socket counts as live when it answers an empty command.
            if (ZotSimControl::Send(registry.SocketPath(candidate, ".ctl"), "", answer, why))
                live.push_back(candidate);
        }
        if (live.empty()) {
            std::fprintf(stderr, "tovi-sim ctl: no simulated Tovi is running (folder %s)\n",
                         registry.GetBaseDir().c_str());
            return 1;
        }
        // With several live simulators none is picked; the exit status is 2, as for a usage error.
        if (live.size() > 1) {
            std::string ids;
            for (const std::string& s : live)
                ids += " " + s;
            std::fprintf(stderr,
                         "tovi-sim ctl: several simulated Tovis are running (%s ); choose one with --id\n",
                         ids.c_str());
            return 2;
        }
        path = registry.SocketPath(live[0], ".ctl");
    }
    std::string answer;
    if (!ZotSimControl::Send(path, command, answer, error)) {
        std::fprintf(stderr, "tovi-sim ctl: %s\n", error.c_str());
        return 1;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout); // disk get answers with the file's bytes
    // The exit status is 1 when the answer starts with "error:", otherwise 0. A shorter answer
    // simply does not match.
    return answer.compare(0, 6, "error:") == 0 ? 1 : 0;
}
} // namespace

int main(int argc, char** argv) {
    // A write to a closed socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::string(argv[1]) == "ctl")
        return RunControl(argc, argv);

    ZotSimOptions options;
    std::string error;
    // Parsing starts after the program name, at index 1.
    switch (options.Parse(argc, argv, 1, error)) {
    case ZotSimOptions::Outcome::Help:
        std::fputs(ZotSimOptions::Help().c_str(), stdout);
        return 0;
    case ZotSimOptions::Outcome::Version:
        std::puts("tovi-sim 1.0");
        return 0;
    case ZotSimOptions::Outcome::Error:
        std::fprintf(stderr, "tovi-sim: %s\n", error.c_str());
        return 2;
    case ZotSimOptions::Outcome::Run:
        break;
    }

    ZotSimDevice device(options);
    if (!device.Start(error)) {
        std::fprintf(stderr, "tovi-sim: %s\n", error.c_str());
        return 1;
    }
    sDevice = &device;
    // sa_flags stays 0, so there is no SA_RESTART: blocking calls interrupted by these signals
    // return with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::printf("tovi-sim: Tovi (%s) plugged in; registry %s\n", device.GetId().c_str(),
                device.GetRegistry().EntryPath(device.GetId()).c_str());
    std::fflush(stdout);
    device.Run();
    sigaction(SIGINT, nullptr, nullptr);
    // Cleared before Shutdown, so a late signal does not reach a device that is being torn down.
    sDevice = nullptr;
    device.Shutdown();
    return 0;
}
