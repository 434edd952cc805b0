#pragma once
#include "device/firmware/ZocFirmwareImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Firmware update of the connected Tovi: the offer of the firmware carried
// by the application when a Tovi reports an older version, updates from
// that image or from a picked file, and the update driver that moves an
// image to the Tovi in five acknowledged stages (begin, erase, write,
// verify, finish) and then reboots it.
//
// An update runs on one worker thread at a time; its progress message and
// status are read by the progress window on the main thread. Nothing here
// waits on the user: questions and windows go through the hooks, which the
// user interface installs.
class ZocFirmware {
public:
    enum Status : int { Running = 0, Failed = 1, Succeeded = 2 };
    using ImagePtr = std::shared_ptr<const ZocFirmwareImage>;

    struct Hooks {
        // Ask whether to update from `current` to `available` (main thread
        // dialog; its " Yes " calls UpdateFromEmbedded). Must not block.
        std::function<void(uint16_t currentMajor, uint16_t currentMinor, uint16_t availableMajor,
                           uint16_t availableMinor)>
            askConfirm;
        std::function<void(const std::string& title, const std::string& text)> showMessage;
        std::function<void(const std::string& text)> notify; // an information toast
        std::function<void()> showProgress;                  // open the progress window
    };
    static inline Hooks hooks;

    // Called after every accepted information report (message input thread):
    // offers the carried image for the Tovi's sku once per version pair, or
    // shows the one-time notification when the pair was asked about before.
    static void CheckUpdateFromEmbedded();
    // The carried image for the connected Tovi's sku; null when there is none.
    static ImagePtr GetEmbeddedImage();
    // A carried image exists for the Tovi's (nonzero) sku and differs in version.
    static bool IsEmbeddedUpdatable();
    // Starts an update from the carried image. False when none applies or
    // an update is running.
    static bool UpdateFromEmbedded();
    // Reads and checks the file (against the connected Tovi too), then
    // starts the update. False, after telling the user, when refused.
    static bool UpdateFromFile(const std::string& path);
    // Checks a picked file for the connected Tovi: the image or null, and
    // the refusal text.
    static ImagePtr CheckFile(const std::string& path, std::string& refusal);
    // Starts an update from an image checked earlier; the checks against
    // the connected Tovi are made again. False when refused.
    static bool UpdateFromImage(const ImagePtr& image);

    // The driver, on the calling thread. True when the Tovi took the image
    // and was rebooted.
    static bool DoUpdate(const ZocFirmwareImage& image);

    static std::string GetProgressMessage();
    static int GetStatus() { return sStatus.load(); }
    static bool IsRunning() { return sRunning.load(); }
    // The progress window's "Close": forget the receive side and wait
    // for the rebooted Tovi's new report.
    static void OnProgressClosed();
    // Joins a running worker (program exit); the driver gives up at its next
    // request once the session is down.
    static void Finalize();

    // ms added to every pause between requests.
    static uint32_t GetExtraDelayMs();

    // Replaces the carried images (tests); an empty list means none.
    static void SetEmbeddedImagesForTesting(std::vector<ImagePtr> images);
    // Forgets the one-time notification and the test images.
    static void ResetForTesting();

private:
    static const std::vector<ImagePtr>& EmbeddedImages();
    static bool Start(const ImagePtr& image);
    static void SetMessage(const std::string& text);
    static bool Fail(const std::string& message);
    static void Pause();

    static inline std::mutex sMessageMutex;
    static inline std::string sMessage;
    static inline std::atomic<int> sStatus{Succeeded};
    static inline std::atomic<bool> sRunning{false};
    static inline std::atomic<bool> sNotified{false};
    static inline std::atomic<uint32_t> sExtraDelayMs{0};
    static inline std::mutex sWorkerMutex;
    static inline std::thread sWorker;
    static inline std::mutex sTestMutex;
    static inline bool sUseTestImages = false;
    static inline std::vector<ImagePtr> sTestImages;
};
