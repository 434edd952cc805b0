/*
 * Implements each toolbar item kind: gaps, a stretching filler, the drag handle, icons with theme
 * textures, and action buttons drawn as an icon, an LED icon or text. Each Show draws one cell
 * into the current GUI window, sized from the toolbar's item size times the item's factor, and
 * returns false when the item is not shown this frame. Icons make their textures once, when they
 * are constructed, from the image resources and the global renderer, and free them on destruction.
 * Buttons read their action every frame for shown, enabled and checked, call its OnClicked on a
 * click, and mark themselves in the control map for tests.
 */
#include "ui/ZocToolbarItem.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "resources/ZocImageData.h"
#include "ui/ZocAction.h"
#include "ui/ZocToolbar.h"
#include "ui/ZocUiTestMap.h"

#include <algorithm>

namespace ZocToolbarItem {
namespace {
// The colour theme value for which icons use their textures as drawn; every other value picks the
// inverted ones.
constexpr int kLightTheme = 2;
// Selects the pixel set that MakeTexture uploads for an icon.
enum TextureKind { Normal = 0, Inverted = 1, Led = 2 };

// Marks a button only while the control map is enabled, so normal runs skip building the names.
void MarkButton(const std::string& name, bool enabled, bool checked) {
    if (!ZocUiTestMap::IsEnabled())
        return;
    ZocUiTestMap::Mark("toolbar/" + name, enabled);
    if (checked)
        ZocUiTestMap::Mark("checked/toolbar/" + name, enabled);
    // The side menu opens from here: end-to-end scripts know it as "Menu".
    if (name == "menu")
        ZocUiTestMap::Mark("Menu", enabled);
}
} // namespace

// ---- gaps and the handle ----

bool Spacing::Show(ZocToolbar& toolbar, const ImVec4&) {
    // An empty cell of the item's outer size, leaving a gap in the flow.
    ImGui::Dummy(toolbar.GetItemOuterSize(mFactor));
    return true;
}

// The length left for a stretcher that starts at cursor: the work length minus the cursor and the
// reserve, never negative. With a work width of 800, cursor 300 and reserve 54 it is 446; with
// cursor 790 it is 0, so an overfull strip gets an empty stretch.
float Stretcher::StretchedLength(float workLength, float cursor, float reserve) {
    return std::max(0.0f, workLength - cursor - reserve);
}

bool Stretcher::Show(ZocToolbar& toolbar, const ImVec4&) {
    ImVec2 cell = toolbar.GetItemOuterSize(mFactor);
    // Leaves room after the stretcher for one outer item plus 14 pixels; with an outer size of 40
    // the reserve is 54.
    const float reserve = toolbar.ItemOuterSize() + 14.0f;
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    const ImVec2 cursor = ImGui::GetCursorPos();
    // Only the length along the strip stretches: the width when docked top or bottom, the height
    // when docked left or right. A floating toolbar keeps the plain cell.
    switch (toolbar.GetDockState()) {
    case ZocToolbar::Top:
    case ZocToolbar::Bottom:
        cell.x = StretchedLength(work.x, cursor.x, reserve);
        break;
    case ZocToolbar::Left:
    case ZocToolbar::Right:
        cell.y = StretchedLength(work.y, cursor.y, reserve);
        break;
    default:
        break;
    }
    ImGui::Dummy(cell);
    return true;
}

bool Dragger::Show(ZocToolbar& toolbar, const ImVec4&) {
    // A plain cell, not a widget: pressing it grabs the window itself, which
    // the GUI then moves with the pointer.
    const ImVec2 cell = toolbar.GetItemOuterSize(mFactor);
    ImGui::Dummy(cell);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    // Stored relative to the main viewport's origin, so that Contains can test window positions.
    mMin = ImVec2(min.x - origin.x, min.y - origin.y);
    mMax = ImVec2(mMin.x + cell.x, mMin.y + cell.y);
    const ImVec2 centre(min.x + cell.x * 0.5f, min.y + cell.y * 0.5f);
    // 6 pixels thick, the cell's length less 8 long, across the strip.
    const bool horizontal = toolbar.IsHorizontal();
    // For a 40 by 40 cell on a horizontal strip the bar is 6 wide and 32 tall, centred in the
    // cell.
    const float half = 3.0f, halfLength = ((horizontal ? cell.y : cell.x) - 8.0f) * 0.5f;
    const ImVec2 extent = horizontal ? ImVec2(half, halfLength) : ImVec2(halfLength, half);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(centre.x - extent.x, centre.y - extent.y),
                                              ImVec2(centre.x + extent.x, centre.y + extent.y), 0xFF808080,
                                              5.0f, ImDrawFlags_RoundCornersAll);
    // Hover counts even while another item is active, so it stays true while a press holds the
    // window.
    mHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ZocUiTestMap::Mark("toolbar/dragger");
    // The tooltip waits until the button is up and no capture is running, so it never covers a
    // drag.
    if (mHovered && !ZocGlobals::hidCaptureActive && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
        ImGui::SetTooltip("%s", mTooltip.c_str());
    return true;
}

// ---- icons ----

Image::Image(float factor, std::string name, std::string tooltip, const std::string& checkedName)
    : Item(factor), mName(std::move(name)), mTooltip(std::move(tooltip)),
      mHasCheckedImage(!checkedName.empty()) {
    // The checked textures stay null without a checked image; TextureIndex then never picks them.
    mTextures[0] = MakeTexture(mName, Normal);
    mTextures[1] = MakeTexture(mName, Inverted);
    if (mHasCheckedImage) {
        mTextures[2] = MakeTexture(checkedName, Normal);
        mTextures[3] = MakeTexture(checkedName, Inverted);
    }
}

Image::~Image() {
    for (SDL_Texture* texture : mTextures)
        if (texture)
            SDL_DestroyTexture(texture);
}

SDL_Texture* Image::MakeTexture(const std::string& name, int kind) {
    const ZocResources::ImageData* image = ZocResources::ImageData::Get(name);
    // With no image data or no renderer the slot stays null.
    if (!image || !ZocGlobals::renderer)
        return nullptr;
    // Any kind other than Normal or Inverted takes the LED pixels. The local vector keeps the
    // pixels alive until the upload below.
    const std::vector<uint8_t> pixels = kind == Normal     ? image->NormalPixels()
                                        : kind == Inverted ? image->InvertedPixels()
                                                           : image->LedPixels();
    // RGBA32: the bytes R, G, B, A in memory order on any machine.
    SDL_Texture* texture = SDL_CreateTexture(ZocGlobals::renderer, SDL_PIXELFORMAT_RGBA32,
                                             SDL_TEXTUREACCESS_STATIC, image->width, image->height);
    // If creation fails the slot stays null and nothing is uploaded.
    if (!texture)
        return nullptr;
    // The pitch is four bytes per pixel times the width, matching RGBA32 rows with no padding.
    SDL_UpdateTexture(texture, nullptr, pixels.data(), image->width * 4);
    // Blending lets the icon's alpha show the button behind it.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

// Worked example: Light theme, checked, with a checked image gives 2 + 0 = 2. Another theme,
// checked, without a checked image gives 0 + 1 = 1, the plain inverted icon.
int Image::TextureIndex(int colorTheme, bool checked, bool hasCheckedImage) {
    const int base = hasCheckedImage && checked ? 2 : 0;
    return base + (colorTheme == kLightTheme ? 0 : 1);
}

SDL_Texture* Image::GetTexture(bool checked) const {
    // The theme is read on each call, so a theme change shows on the next frame without remaking
    // textures.
    return mTextures[TextureIndex(ZocSettings::Instance().appearance.colorTheme, checked, mHasCheckedImage)];
}

// ---- buttons ----

bool ButtonBase::IsChecked() const {
    // A button with no action counts as unchecked.
    return mAction && mAction->IsChecked();
}

// Icon buttons take factor 1 and an empty tooltip, because their hover text comes from the action.
ImageButton::ImageButton(const std::string& name, std::shared_ptr<ZocAction> action,
                         const std::string& checkedName)
    : Image(1.0f, name, "", checkedName), ButtonBase(std::move(action)) {}

bool ImageButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    // Returns false and draws nothing when there is no action or the action is hidden.
    if (!mAction || !mAction->IsShown())
        return false;
    const bool checked = IsChecked();
    // A checked image marks the state by itself, so only buttons without one get the highlight
    // colour.
    const bool highlight = checked && !mHasCheckedImage;
    const bool enabled = mAction->IsEnabled();
    // Every push here has its pop below, in reverse order; a return between them would unbalance
    // the GUI stacks.
    if (highlight)
        ImGui::PushStyleColor(ImGuiCol_Button, highlightColor);
    ImGui::BeginDisabled(!enabled);
    // Using the object's address as the ID keeps apart buttons that show the same texture.
    ImGui::PushID(this);
    // The frame's padding on all four sides is the vertical one: a square
    // of the outer item size.
    const int padding = int(ImGui::GetStyle().FramePadding.y);
    // A transparent background and a white tint draw the texture as it is. The inner size plus the
    // padding on each side makes up the cell.
    const bool clicked =
        ImGui::ImageButton(ImTextureID(GetTexture(checked)), toolbar.GetItemInnerSize(mFactor), ImVec2(0, 0),
                           ImVec2(1, 1), padding, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
    ImGui::PopID();
    // Marked after the widget, so the map entry refers to the button just drawn.
    MarkButton(mName, enabled, checked);
    if (enabled && clicked)
        mAction->OnClicked();
    // Tooltip text comes from the action at hover time, and disabled buttons show none.
    if (enabled && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", mAction->GetTooltip().c_str());
    ImGui::EndDisabled();
    if (highlight)
        ImGui::PopStyleColor();
    return true;
}

ImageLedButton::ImageLedButton(const std::string& name, std::shared_ptr<ZocAction> action)
    : ImageButton(name, std::move(action)), mLed(MakeTexture(name, Led)) {}

ImageLedButton::~ImageLedButton() {
    if (mLed)
        SDL_DestroyTexture(mLed);
}

SDL_Texture* ImageLedButton::GetTexture(bool) const {
    // Checks the action directly, since IsChecked is false for this class; when unchecked it falls
    // back to the plain theme texture.
    if (mAction && mAction->IsChecked())
        return mLed;
    return ImageButton::GetTexture(false);
}

bool ConfigurableImageButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    // The setting is read through its reference each frame, so toggling it hides or shows the
    // button at once.
    if (!mSetting)
        return false;
    return ImageButton::Show(toolbar, highlightColor);
}

// Works like the icon button, but draws the label as text at the full outer size, and a checked
// button is always highlighted.
bool TextButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    if (!mAction || !mAction->IsShown())
        return false;
    const bool checked = IsChecked();
    const bool enabled = mAction->IsEnabled();
    if (checked)
        ImGui::PushStyleColor(ImGuiCol_Button, highlightColor);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushID(this);
    const bool clicked = ImGui::Button(mLabel.c_str(), toolbar.GetItemOuterSize(mFactor));
    ImGui::PopID();
    // The label doubles as the control-map name.
    MarkButton(mLabel, enabled, checked);
    if (enabled && clicked)
        mAction->OnClicked();
    // Unlike icon buttons, text buttons show no tooltip while the capture is active.
    if (enabled && !ZocGlobals::hidCaptureActive && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", mAction->GetTooltip().c_str());
    ImGui::EndDisabled();
    if (checked)
        ImGui::PopStyleColor();
    return true;
}

bool MacroButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    // Shown only while the macro setting asks for it on the toolbar, read each frame.
    if (!ZocSettings::Instance().macro.showOnToolbar)
        return false;
    return TextButton::Show(toolbar, highlightColor);
}

} // namespace ZocToolbarItem
