/*
 * Builds an icon's textures from its image resource when it is constructed: normal and inverted
 * for the icon, and for its checked icon when one is named, each uploaded as a blended RGBA32
 * texture. GetTexture then picks one of the four by the current colour theme and the checked
 * state, and the destructor frees whichever were made.
 */
#include "ui/ZocToolbarImage.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "resources/ZocImageData.h"

#include <vector>

namespace {
// The colour theme value whose icons use the textures as drawn; every other value gets the
// inverted ones.
constexpr int kLightTheme = 2;
} // namespace

ZocToolbarImage::ZocToolbarImage(float factor, std::string name, std::string tooltip,
                                 const std::string& checkedName)
    : ZocToolbarItem(factor), mName(std::move(name)), mTooltip(std::move(tooltip)),
      mHasCheckedImage(!checkedName.empty()) {
    mTextures[0] = MakeTexture(mName, Normal);
    mTextures[1] = MakeTexture(mName, Inverted);
    // Without a checked name slots 2 and 3 stay null, and TextureIndex never selects them.
    if (mHasCheckedImage) {
        mTextures[2] = MakeTexture(checkedName, Normal);
        mTextures[3] = MakeTexture(checkedName, Inverted);
    }
}

ZocToolbarImage::~ZocToolbarImage() {
    for (SDL_Texture* texture : mTextures)
        if (texture)
            SDL_DestroyTexture(texture);
}

SDL_Texture* ZocToolbarImage::MakeTexture(const std::string& name, TextureKind kind) {
    const ZocResources::ImageData* image = ZocResources::ImageData::Get(name);
    // With no image data or no renderer the slot stays null.
    if (!image || !ZocGlobals::renderer)
        return nullptr;
    const std::vector<uint8_t> pixels = kind == Normal     ? image->NormalPixels()
                                        : kind == Inverted ? image->InvertedPixels()
                                                           : image->LedPixels();
    // RGBA32: the bytes R, G, B, A in memory order on any machine.
    SDL_Texture* texture = SDL_CreateTexture(ZocGlobals::renderer, SDL_PIXELFORMAT_RGBA32,
                                             SDL_TEXTUREACCESS_STATIC, image->width, image->height);
    if (!texture)
        return nullptr;
    // The pitch is four bytes per pixel times the width, so rows have no padding.
    SDL_UpdateTexture(texture, nullptr, pixels.data(), image->width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

int ZocToolbarImage::TextureIndex(int colorTheme, bool checked, bool hasCheckedImage) {
    // Example: Light theme, checked, with a checked image gives 2 + 0 = 2; another theme,
    // unchecked, gives 0 + 1 = 1.
    const int base = hasCheckedImage && checked ? 2 : 0;
    return base + (colorTheme == kLightTheme ? 0 : 1);
}

SDL_Texture* ZocToolbarImage::GetTexture(bool checked) const {
    return mTextures[TextureIndex(ZocSettings::Instance().appearance.colorTheme, checked, mHasCheckedImage)];
}
