#pragma once
#include <atomic>
#include <cstdint>

// SDL user events registered at start-up.
class ZocEvent {
public:
    struct Type {
        // Announces that the toolbar's occupied space changed.
        static inline std::atomic<uint32_t> ToolbarSpace{0};
        // Asks the main thread to stop keyboard and mouse capture (posted by
        // a disconnect on another thread: SDL's grabs belong to the main thread).
        static inline std::atomic<uint32_t> StopCapture{0};
    };
};
