/*
 * Hands out one shared FAT-backed file system, created on the first call.
 */
#include "vdisk/ZocHostFileSystem.h"

#include "vdisk/ZocFileSystemOnFatFs.h"

std::shared_ptr<ZotFileSystemI> ZocHostFileSystem::GetInstance() {
    static std::shared_ptr<ZotFileSystemI> instance = std::make_shared<ZocFileSystemOnFatFs>();
    return instance;
}
