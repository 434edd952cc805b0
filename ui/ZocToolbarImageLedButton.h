#pragma once
#include "ui/ZocToolbarImageButton.h"

// An icon button that lights green while its action is checked (a power
// LED), never highlighted.
class ZocToolbarImageLedButton : public ZocToolbarImageButton {
public:
    ZocToolbarImageLedButton(const std::string& name, std::shared_ptr<ZocAction> action);
    ~ZocToolbarImageLedButton() override;
    bool IsChecked() const override { return false; }
    SDL_Texture* GetTexture(bool checked) const override;

private:
    SDL_Texture* mLed = nullptr;
};
