#pragma once
#include "media/ZotDynlibLoader.h"

#include <functional>
#include <memory>
#include <string>

// A loaded extension library and the one instance its "CreateInstance"
// made. The instance is deleted (through its virtual destructor) before
// the base closes the library, so none of the library's code runs after
// it is unloaded.
template <typename I> class ZotExtensionLib : public ZotDynlibLoader {
public:
    using ErrorCallback = std::function<void(const std::string&)>;
    static constexpr const char* kFactoryName = "CreateInstance";

    ~ZotExtensionLib() override {
        delete mInstance;
        mInstance = nullptr;
    }

    I* Instance() const { return mInstance; }

    // Opens `path`, looks up the factory and calls it. On the first failing
    // step `onError` gets the reason and the result is empty (the library,
    // if opened, is closed again).
    static std::shared_ptr<ZotExtensionLib> Load(const std::string& path, const ErrorCallback& onError) {
        auto lib = std::make_shared<ZotExtensionLib>();
        std::string error;
        if (!lib->Open(path, error)) {
            Report(onError, "The library '" + path + "' failed to load, error: " + error);
            return nullptr;
        }
        using Factory = I* (*)();
        auto factory = reinterpret_cast<Factory>(lib->Symbol(kFactoryName));
        if (!factory) {
            Report(onError, "The library '" + path + "' has no function: " + kFactoryName);
            return nullptr;
        }
        lib->mInstance = factory();
        if (!lib->mInstance) {
            Report(onError, "The library '" + path + "' failed to create implementation");
            return nullptr;
        }
        return lib;
    }

private:
    static void Report(const ErrorCallback& onError, const std::string& text) {
        if (onError)
            onError(text);
    }
    I* mInstance = nullptr;
};
