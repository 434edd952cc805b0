#pragma once

// Tuning for machines that draw with Mesa's software rasteriser (virtual
// machines, remote desktops, no GPU driver). Harmless elsewhere: the setting
// is read by that driver only.
class ZomSoftwareRasteriser {
public:
    // Sets LP_NUM_THREADS to ThreadCount(processors) unless the user set it.
    // Call before any other thread starts (it changes the environment) and
    // before SDL loads the GL driver.
    static void Prepare();

    // Rasteriser threads for `processors` processors: twice as many, at most
    // the driver's 16; 0 (count unknown) leaves the driver's default. With
    // one thread per processor a thread that is briefly preempted holds up
    // the whole frame; twice as many cut the 99th percentile of frame
    // latency by a quarter on two processors for ~5 % more CPU.
    static int ThreadCount(unsigned processors);
};
