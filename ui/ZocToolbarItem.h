#pragma once
#include <imgui.h>

#include <SDL.h>

#include <memory>
#include <string>

class ZocAction;
class ZocToolbar;

// The toolbar's items: gaps, the drag handle, icon buttons and text buttons.
// Each occupies `factor` times a full item along the strip. Show draws the
// item at the GUI cursor and answers whether it took a place in the layout.
// Main thread only.
namespace ZocToolbarItem {

class Item {
public:
    explicit Item(float factor) : mFactor(factor) {}
    virtual ~Item() = default;
    virtual bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) = 0;
    float Factor() const { return mFactor; }

protected:
    float mFactor;
};

// An empty gap of factor x the outer item size.
class Spacing : public Item {
public:
    explicit Spacing(float factor) : Item(factor) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};

// Fills the docked strip up to a reserve at its far end, where the last
// item goes; floating, an ordinary cell.
class Stretcher : public Item {
public:
    Stretcher() : Item(1.0f) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
    // The cell's length along the strip: what is left of the work area's
    // length after `cursor`, less `reserve` (never negative).
    static float StretchedLength(float workLength, float cursor, float reserve);
};

// The drag handle: a grey rounded bar across the strip.
class Dragger : public Item {
public:
    Dragger(float factor, std::string tooltip) : Item(factor), mTooltip(std::move(tooltip)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
    bool IsHovered() const { return mHovered; }
    // Whether window position (x, y) is on the handle as last drawn.
    bool Contains(float x, float y) const { return x >= mMin.x && x < mMax.x && y >= mMin.y && y < mMax.y; }

private:
    std::string mTooltip;
    bool mHovered = false;
    ImVec2 mMin{0, 0}, mMax{0, 0};
};

// An icon with its four textures (normal and inverted, for the checked image
// too when there is one). Textures are made when a renderer exists.
class Image : public Item {
public:
    Image(float factor, std::string name, std::string tooltip, const std::string& checkedName);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // The texture for the colour theme (the Light theme shows the icons as
    // drawn, the others inverted) and the checked state.
    virtual SDL_Texture* GetTexture(bool checked) const;
    const std::string& Name() const { return mName; }
    bool HasCheckedImage() const { return mHasCheckedImage; }
    // Which texture GetTexture picks: 0 normal, 1 inverted, 2 checked
    // normal, 3 checked inverted.
    static int TextureIndex(int colorTheme, bool checked, bool hasCheckedImage);

protected:
    static SDL_Texture* MakeTexture(const std::string& name, int kind);
    std::string mName;
    std::string mTooltip;
    bool mHasCheckedImage = false;
    SDL_Texture* mTextures[4] = {nullptr, nullptr, nullptr, nullptr};
};

// What every button adds: the action it presents.
class ButtonBase {
public:
    explicit ButtonBase(std::shared_ptr<ZocAction> action) : mAction(std::move(action)) {}
    virtual ~ButtonBase() = default;
    virtual bool IsChecked() const;
    const std::shared_ptr<ZocAction>& Action() const { return mAction; }

protected:
    std::shared_ptr<ZocAction> mAction;
};

// An icon button; `checkedName` is the icon shown while checked (empty:
// the button is highlighted instead).
class ImageButton : public Image, public ButtonBase {
public:
    ImageButton(const std::string& name, std::shared_ptr<ZocAction> action,
                const std::string& checkedName = "");
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};

// An icon button that lights green while its action is checked (a power
// LED), never highlighted.
class ImageLedButton : public ImageButton {
public:
    ImageLedButton(const std::string& name, std::shared_ptr<ZocAction> action);
    ~ImageLedButton() override;
    bool IsChecked() const override { return false; }
    SDL_Texture* GetTexture(bool checked) const override;

private:
    SDL_Texture* mLed = nullptr;
};

// An icon button shown only while a setting is on.
class ConfigurableImageButton : public ImageButton {
public:
    ConfigurableImageButton(const std::string& name, std::shared_ptr<ZocAction> action, const bool& setting)
        : ImageButton(name, std::move(action)), mSetting(setting) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;

private:
    const bool& mSetting;
};

class TextButton : public Item, public ButtonBase {
public:
    TextButton(std::string label, std::shared_ptr<ZocAction> action)
        : Item(1.0f), ButtonBase(std::move(action)), mLabel(std::move(label)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;

protected:
    std::string mLabel;
};

// "M1" ... "M5": a macro, shown while macros are wanted on the toolbar.
class MacroButton : public TextButton {
public:
    MacroButton(int index, std::shared_ptr<ZocAction> action)
        : TextButton("M" + std::to_string(index + 1), std::move(action)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};

} // namespace ZocToolbarItem
