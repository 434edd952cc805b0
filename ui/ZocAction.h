#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A user command: a tooltip, rules for whether it is shown, enabled and
// checked, and the function that performs it. The side menu, the toolbar and
// the hotkeys present or trigger the same objects. A click only marks the
// action pending; the main loop runs pending actions after the GUI frame was
// built (DoActions), so no handler runs in the middle of drawing.
//
// The user interface only presents the actions in the named slots below;
// what they do is the application's: ZocActionTable::Initialize fills every
// slot at start-up. A slot still empty is not offered. Main thread only.
class ZocAction {
public:
    using Predicate = std::function<bool()>;

    Predicate IsShown = [] { return true; };
    Predicate IsEnabled = [] { return true; };
    Predicate IsChecked = [] { return false; };
    std::function<void()> OnClicked; // marks the action pending (set by the constructor)
    std::function<void()> DoAction = [] {};
    std::string tooltip;
    std::string tooltipWhenChecked;
    // A second tooltip line that changes (unset: none).
    std::function<std::string()> tooltipDetail;
    // Set by OnClicked (any thread may click: the message input thread
    // does for a rejected information report), cleared by DoActions.
    std::atomic<bool> pending{false};

    ZocAction();
    virtual ~ZocAction() = default;
    // The tooltip for the current checked state.
    virtual std::string GetTooltip() const;

    // A new action added to smList. An empty `tooltipWhenChecked` means the
    // tooltip serves both states; unset predicates keep their defaults.
    static std::shared_ptr<ZocAction> Create(std::string tooltip, std::string tooltipWhenChecked,
                                             Predicate shown, Predicate enabled, Predicate checked,
                                             std::function<void()> action);

    // Runs every pending action once, in smList order.
    static void DoActions();
    // Forgets every action (for tests).
    static void Clear();

    static inline std::vector<std::shared_ptr<ZocAction>> smList;
    static inline std::vector<std::shared_ptr<ZocAction>> smOnKeyboardMacroList;

    static inline std::shared_ptr<ZocAction> smOnAboutDialog;
    static inline std::shared_ptr<ZocAction> smOnAtxPower;
    static inline std::shared_ptr<ZocAction> smOnAtxReset;
    static inline std::shared_ptr<ZocAction> smOnAvRecord;
    static inline std::shared_ptr<ZocAction> smOnClipboardPaste;
    static inline std::shared_ptr<ZocAction> smOnCopyScreenText;
    static inline std::shared_ptr<ZocAction> smOnCopyScreenTextRegion;
    static inline std::shared_ptr<ZocAction> smOnDebugDialog;
    static inline std::shared_ptr<ZocAction> smOnFileSharing;
    static inline std::shared_ptr<ZocAction> smOnFitToVideoSize;
    static inline std::shared_ptr<ZocAction> smOnFullScreen;
    static inline std::shared_ptr<ZocAction> smOnToviConnect;
    static inline std::shared_ptr<ZocAction> smOnToviSidePorts;
    static inline std::shared_ptr<ZocAction> smOnMouseJiggle;
    static inline std::shared_ptr<ZocAction> smOnScreenshot;
    static inline std::shared_ptr<ZocAction> smOnSettingsDialog;
    static inline std::shared_ptr<ZocAction> smOnSideMenu;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_ReleaseCapture;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_FullScreen;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_PasteText;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_AvRecord;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_CtrlAltDel;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_AltF4;
    static inline std::shared_ptr<ZocAction> smOnSendHotkeyToTovi_CommandQ;
    static inline std::shared_ptr<ZocAction> smOnTestHarness;
    static inline std::shared_ptr<ZocAction> smOnTerminalWindow;
};
