// The library's one exported symbol: the program's factory of recorders.
#include "extensions/avrecorder/ZotAvRecorderFfmpeg.h"

extern "C" {
#include <libavutil/log.h>
}

#include <new>

extern "C" __attribute__((visibility("default"))) ZotAvRecorderI* CreateInstance() {
    // The encoders' own chatter (settings, statistics) is not the program's
    // business; errors still reach standard error.
    av_log_set_level(AV_LOG_ERROR);
    return new (std::nothrow) ZotAvRecorderFfmpeg();
}
