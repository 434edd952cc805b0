#pragma once

// SDL keeps per-thread state (the text of the last error, stored when any
// SDL call fails) and frees it only for threads SDL itself started. A thread
// of ours that calls into SDL holds one of these for its whole run, so the
// state goes with the thread instead of leaking.
class ZomSdlThreadState {
public:
    ZomSdlThreadState() = default;
    ~ZomSdlThreadState();
    ZomSdlThreadState(const ZomSdlThreadState&) = delete;
    ZomSdlThreadState& operator=(const ZomSdlThreadState&) = delete;
};
