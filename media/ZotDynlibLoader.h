#pragma once
#include <string>

// Owns one dynamic-library handle; the destructor closes it. A library once
// opened stays mapped until the process ends (closing only drops the handle).
class ZotDynlibLoader {
public:
    ZotDynlibLoader() = default;
    virtual ~ZotDynlibLoader();
    ZotDynlibLoader(const ZotDynlibLoader&) = delete;
    ZotDynlibLoader& operator=(const ZotDynlibLoader&) = delete;

    // Opens `path` with lazy symbol binding, closing any library held
    // before; false with the loader's text in `error` on failure.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return mHandle != nullptr; }
    // The address of `name`, or null.
    void* Symbol(const char* name) const;

private:
    void* mHandle = nullptr;
};
