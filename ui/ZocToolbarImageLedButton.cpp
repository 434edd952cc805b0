/*
 * Adds an LED texture, made once, that is shown while the action is checked. IsChecked is false,
 * so the base never highlights it or picks checked icons.
 */
#include "ui/ZocToolbarImageLedButton.h"

#include "ui/ZocAction.h"

ZocToolbarImageLedButton::ZocToolbarImageLedButton(const std::string& name, std::shared_ptr<ZocAction> action)
    : ZocToolbarImageButton(name, std::move(action)), mLed(MakeTexture(name, Led)) {}

ZocToolbarImageLedButton::~ZocToolbarImageLedButton() {
    if (mLed)
        SDL_DestroyTexture(mLed);
}

SDL_Texture* ZocToolbarImageLedButton::GetTexture(bool) const {
    if (mAction && mAction->IsChecked())
        return mLed;
    return ZocToolbarImageButton::GetTexture(false);
}
