#include "ui/ZocToolbarButtonBase.h"

#include "ui/ZocAction.h"
#include "ui/ZocUiTestMap.h"

bool ZocToolbarButtonBase::IsChecked() const {
    return mAction && mAction->IsChecked();
}

void ZocToolbarButtonBase::MarkButton(const std::string& name, bool enabled, bool checked) {
    if (!ZocUiTestMap::IsEnabled())
        return;
    ZocUiTestMap::Mark("toolbar/" + name, enabled);
    if (checked)
        ZocUiTestMap::Mark("checked/toolbar/" + name, enabled);
    // The side menu opens from here: end-to-end scripts know it as "Menu".
    if (name == "menu")
        ZocUiTestMap::Mark("Menu", enabled);
}
