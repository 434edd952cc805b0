#pragma once
#include "ui/ZocToolbarImageButton.h"

// An icon button shown only while a setting is on.
class ZocToolbarConfigurableImageButton : public ZocToolbarImageButton {
public:
    ZocToolbarConfigurableImageButton(const std::string& name, std::shared_ptr<ZocAction> action,
                                      const bool& setting)
        : ZocToolbarImageButton(name, std::move(action)), mSetting(setting) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;

private:
    const bool& mSetting;
};
