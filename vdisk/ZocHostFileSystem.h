#pragma once
#include "vdisk/ZotFileSystemI.h"

#include <memory>

// The inside of the host's disk image as the file-sharing dialog browses it.
class ZocHostFileSystem {
public:
    // The one FAT-backed file system (created on first call).
    static std::shared_ptr<ZotFileSystemI> GetInstance();
};
