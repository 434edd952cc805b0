#pragma once
#include <memory>
#include <string>

class ZocAction;

// What every toolbar button adds to its item: the action it presents.
class ZocToolbarButtonBase {
public:
    explicit ZocToolbarButtonBase(std::shared_ptr<ZocAction> action) : mAction(std::move(action)) {}
    virtual ~ZocToolbarButtonBase() = default;
    virtual bool IsChecked() const;
    const std::shared_ptr<ZocAction>& Action() const { return mAction; }

protected:
    // Marks the button just drawn in the control map as "toolbar/NAME" (and
    // "checked/toolbar/NAME" while checked; the menu button also as "Menu").
    static void MarkButton(const std::string& name, bool enabled, bool checked);

    std::shared_ptr<ZocAction> mAction;
};
