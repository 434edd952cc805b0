#pragma once
// The virtual disk as the application drives it: the request handlers
// registered at start-up, and mounting the host's image on the Tovi (the
// image served by ZocToviDiskImage, announced by ZocToviDiskControl).
#include <string>

namespace ZocVirtualDisk {

// Sets the image path and registers the request and control handlers.
void Initialize(const std::string& prefPath);
void Finalize();

namespace Tovi {

// Opens the device-side image (creating one only when none exists) and
// announces the disk; true when the Tovi accepted it.
bool Mount();
// Announces the ejection and closes the image; true when the Tovi accepted it
// or no Tovi is connected (then nothing changes).
bool UnMount();
bool IsMounted();

} // namespace Tovi
} // namespace ZocVirtualDisk
