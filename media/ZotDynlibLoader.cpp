#include "media/ZotDynlibLoader.h"

#include <dlfcn.h>

ZotDynlibLoader::~ZotDynlibLoader() {
    Close();
}

bool ZotDynlibLoader::Open(const std::string& path, std::string& error) {
    Close();
    // Never unmapped: libraries behind an extension (FFmpeg's dependencies)
    // keep allocations and threads for the life of the process, which
    // unloading would strand.
    mHandle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!mHandle) {
        const char* text = dlerror();
        error = text ? text : "unknown error";
        return false;
    }
    return true;
}

void ZotDynlibLoader::Close() {
    if (mHandle) {
        dlclose(mHandle);
        mHandle = nullptr;
    }
}

void* ZotDynlibLoader::Symbol(const char* name) const {
    return mHandle ? dlsym(mHandle, name) : nullptr;
}
