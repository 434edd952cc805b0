#include "media/ZotDynlibLoader.h"

#include <dlfcn.h>

ZotDynlibLoader::~ZotDynlibLoader() {
    Close();
}

bool ZotDynlibLoader::Open(const std::string& path, std::string& error) {
    Close();
    mHandle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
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
