#pragma once
#include "ui/ZocToolbarItem.h"

#include <SDL.h>

#include <string>

// An icon with its four textures (normal and inverted, for the checked image
// too when there is one). Textures are made when a renderer exists.
class ZocToolbarImage : public ZocToolbarItem {
public:
    ZocToolbarImage(float factor, std::string name, std::string tooltip, const std::string& checkedName);
    ~ZocToolbarImage() override;
    ZocToolbarImage(const ZocToolbarImage&) = delete;
    ZocToolbarImage& operator=(const ZocToolbarImage&) = delete;
    // The texture for the colour theme (the Light theme shows the icons as
    // drawn, the others inverted) and the checked state.
    virtual SDL_Texture* GetTexture(bool checked) const;
    const std::string& Name() const { return mName; }
    bool HasCheckedImage() const { return mHasCheckedImage; }
    // Which texture GetTexture picks: 0 normal, 1 inverted, 2 checked
    // normal, 3 checked inverted.
    static int TextureIndex(int colorTheme, bool checked, bool hasCheckedImage);

protected:
    // The pixels a texture is made of: the icon, inverted, or its LED shape.
    enum TextureKind { Normal = 0, Inverted = 1, Led = 2 };
    static SDL_Texture* MakeTexture(const std::string& name, TextureKind kind);
    std::string mName;
    std::string mTooltip;
    bool mHasCheckedImage = false;
    SDL_Texture* mTextures[4] = {nullptr, nullptr, nullptr, nullptr};
};
