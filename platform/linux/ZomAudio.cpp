/*
 * Keeps one process-wide list of audio backends, the SDL one first and then the simulated one,
 * which callers can add to or remove from. Each query copies the list under the mutex and then
 * walks the copy without the lock, so the backends are called unlocked. The `shared_ptr` copies
 * keep a backend alive until a walk in progress ends, even after `RemoveBackend`.
 */
#include "platform/linux/ZomAudio.h"

#include "platform/linux/ZomSdlAudioBackend.h"
#include "platform/linux/ZomSimAudioBackend.h"

#include <algorithm>
#include <mutex>

namespace {
std::mutex gMutex;
// A function-local static, built once on first use. Later backends are appended after the two
// built-in ones.
std::vector<std::shared_ptr<ZomAudioBackendI>>& Backends() {
    static std::vector<std::shared_ptr<ZomAudioBackendI>> backends{std::make_shared<ZomSdlAudioBackend>(),
                                                                   std::make_shared<ZomSimAudioBackend>()};
    return backends;
}
// Copies the list while holding the lock, so `List` and `Open` run on the backends with the mutex
// released.
std::vector<std::shared_ptr<ZomAudioBackendI>> Snapshot() {
    std::lock_guard lock(gMutex);
    return Backends();
}
} // namespace

std::vector<std::string> ZomAudio::GetInputNames() {
    std::vector<std::string> names;
    for (auto& backend : Snapshot())
        backend->List(names);
    return names;
}

std::unique_ptr<ZomAudioInputI> ZomAudio::OpenInput(const std::string& name, std::string& error) {
    // Backends are asked in list order, and the first whose `Has` accepts the name opens it. A
    // name claimed by two backends goes to the earlier one.
    for (auto& backend : Snapshot())
        if (backend->Has(name))
            return backend->Open(name, error);
    error = "No such audio input: " + name;
    return nullptr;
}

void ZomAudio::AddBackend(std::shared_ptr<ZomAudioBackendI> backend) {
    std::lock_guard lock(gMutex);
    Backends().push_back(std::move(backend));
}

void ZomAudio::RemoveBackend(const std::shared_ptr<ZomAudioBackendI>& backend) {
    std::lock_guard lock(gMutex);
    auto& list = Backends();
    // Matches by pointer identity and erases every copy of that pointer; a pointer not in the list
    // changes nothing.
    list.erase(std::remove(list.begin(), list.end(), backend), list.end());
}
