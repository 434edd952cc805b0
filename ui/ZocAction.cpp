/*
 * Creates actions, keeps each one made by Create in the static smList, and runs those that a click
 * marked pending. OnClicked is set in the constructor and only sets the atomic flag and wakes the
 * event wait. DoActions, called by the main loop, clears each flag in one step and then runs
 * DoAction. Clear empties both lists and resets the named slots.
 */
#include "ui/ZocAction.h"

#include "platform/linux/ZomEventWait.h"

#include <utility>

ZocAction::ZocAction() {
    OnClicked = [this] {
        pending = true;
        ZomEventWait::Wake(); // run at the next frame
    };
}

std::string ZocAction::GetTooltip() const {
    // IsChecked is tested before it is called because it may hold an empty function. An unset or
    // unchecked state falls back to tooltip. With tooltip "Full Screen" and a tooltipDetail that
    // returns "F11", the result is "Full Screen\nF11".
    const std::string& text = IsChecked && IsChecked() ? tooltipWhenChecked : tooltip;
    return tooltipDetail ? text + "\n" + tooltipDetail() : text;
}

std::shared_ptr<ZocAction> ZocAction::Create(std::string tooltip, std::string tooltipWhenChecked,
                                             Predicate shown, Predicate enabled, Predicate checked,
                                             std::function<void()> action) {
    auto created = std::make_shared<ZocAction>();
    // This is tested before tooltip is moved from, so an empty second text copies the first:
    // Create("Mute", "", ...) sets both fields to "Mute".
    created->tooltipWhenChecked = tooltipWhenChecked.empty() ? tooltip : std::move(tooltipWhenChecked);
    created->tooltip = std::move(tooltip);
    // An empty predicate that is passed in keeps the default instead of replacing it with a
    // function that cannot be called.
    if (shown)
        created->IsShown = std::move(shown);
    if (enabled)
        created->IsEnabled = std::move(enabled);
    if (checked)
        created->IsChecked = std::move(checked);
    if (action)
        created->DoAction = std::move(action);
    // Only Create registers an action; an action built with the constructor alone is never run by
    // DoActions.
    smList.push_back(created);
    return created;
}

void ZocAction::DoActions() {
    // By index, each action held while it runs: a handler may add actions
    // (the list never shrinks while the program runs).
    for (size_t i = 0; i < smList.size(); ++i) {
        // exchange reads and clears in one step, so no click from another thread is lost. A click
        // that arrives while DoAction runs marks the action again for the next call.
        if (!smList[i]->pending.exchange(false))
            continue;
        // A copy of the shared pointer is held because a handler that adds actions may reallocate
        // smList, which would leave a reference into it dangling.
        const std::shared_ptr<ZocAction> action = smList[i];
        if (action->DoAction)
            action->DoAction();
    }
}

void ZocAction::Clear() {
    smList.clear();
    smOnKeyboardMacroList.clear();
    // reset drops only these slots' references; an action still held elsewhere stays alive.
    for (auto* named : {&smOnAboutDialog,
                        &smOnAtxPower,
                        &smOnAtxReset,
                        &smOnAvRecord,
                        &smOnClipboardPaste,
                        &smOnCopyScreenText,
                        &smOnCopyScreenTextRegion,
                        &smOnDebugDialog,
                        &smOnFileSharing,
                        &smOnFitToVideoSize,
                        &smOnFullScreen,
                        &smOnToviConnect,
                        &smOnToviSidePorts,
                        &smOnMouseJiggle,
                        &smOnScreenshot,
                        &smOnSettingsDialog,
                        &smOnSideMenu,
                        &smOnSendHotkeyToTovi_ReleaseCapture,
                        &smOnSendHotkeyToTovi_FullScreen,
                        &smOnSendHotkeyToTovi_PasteText,
                        &smOnSendHotkeyToTovi_AvRecord,
                        &smOnSendHotkeyToTovi_CtrlAltDel,
                        &smOnSendHotkeyToTovi_AltF4,
                        &smOnSendHotkeyToTovi_CommandQ,
                        &smOnTestHarness,
                        &smOnTerminalWindow})
        named->reset();
}
