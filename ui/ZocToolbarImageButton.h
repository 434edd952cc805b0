#pragma once
#include "ui/ZocToolbarButtonBase.h"
#include "ui/ZocToolbarImage.h"

// An icon button; `checkedName` is the icon shown while checked (empty:
// the button is highlighted instead).
class ZocToolbarImageButton : public ZocToolbarImage, public ZocToolbarButtonBase {
public:
    ZocToolbarImageButton(const std::string& name, std::shared_ptr<ZocAction> action,
                          const std::string& checkedName = "");
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};
