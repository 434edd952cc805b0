#define SDL_MAIN_HANDLED
#include "app/ZocApplication.h"
#include "app/ZocCommandLine.h"
#include "app/ZocControlClient.h"
#include "app/ZocGlobals.h"
#include "app/ZocInstanceLock.h"
#include "app/ZocServices.h"
#include "platform/linux/ZomWindowRaise.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One instance per data folder, so that two never write the same log and
// settings files. A second one brings the first one's window to the front
// (waiting a little for a window that is still opening) or tells the user.
// Returns false when this process should end.
bool TakeInstanceLock(ZocInstanceLock& lock) {
    char* pref = SDL_GetPrefPath("ZorvaneTovi", "ZorvaneTovi");
    if (!pref)
        return true; // no data folder: nothing to share; the application reports it
    const std::string folder = pref;
    SDL_free(pref);
    const ZocInstanceLock::Result result = lock.Acquire(folder);
    if (result == ZocInstanceLock::Result::Unavailable)
        std::fprintf(stderr, "zorvanetovi: cannot lock the data folder (%s); running anyway\n",
                     lock.Error().c_str());
    if (result != ZocInstanceLock::Result::HeldByOther)
        return true;

    std::string error;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ZomWindowRaise::RaiseProcessWindow(lock.OtherPid(), "Zorvane Tovi", error)) {
            std::printf(
                "Zorvane Tovi is already running (process %d): its window was brought to the front.\n",
                int(lock.OtherPid()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string text = "Zorvane Tovi is already running (process " + std::to_string(lock.OtherPid()) +
                             ") and uses the data folder " + folder +
                             ".\nIts window could not be brought to the front (" + error +
                             "): look for it on another workspace or screen.";
    std::fprintf(stderr, "%s\n", text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zorvane Tovi", text.c_str(), nullptr);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A script's client: talks to the running instance and ends.
    if (argc > 1 && std::strcmp(argv[1], "ctl") == 0)
        return ZocControlClient::Main(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
    if (std::optional<int> status = ZocCommandLine::Handle(argc, argv, stdout, stderr))
        return *status;
    ZocInstanceLock instance;
    if (!TakeInstanceLock(instance))
        return EXIT_SUCCESS;
    ZocApplication::ParseCommandLineArguments(argc, argv);
    int result = ZocApplication::Run();
    // Final teardown at process end; everything in it tolerates having run.
    ZocServices::Stop();
    return result == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
