/*
 * Queues modal dialogs from any thread and shows them on the main thread as a stack of nested
 * popups. Create and its variants build a Dialog, give its title a unique hidden suffix under the
 * mutex, and add it to the pending list. Once per frame, Refresh drops closed dialogs from the top
 * of the stack and takes in the pending ones that are still open. All dialogs are begun from
 * bottom to top, each inside the one below, and ended from top to bottom. closeHandled makes
 * onClosing run at most once per dialog, whether its contents, its close box or the caller's flag
 * closed it.
 */
#include "ui/ZocModalDialog.h"

#include "platform/linux/ZomEventWait.h"
#include "ui/ZocUiTestMap.h"

#include "app/ZocLog.h"

#include <imgui_internal.h>

#include <string>

namespace ZocUi {

std::vector<std::unique_ptr<ModalDialog::Dialog>> ModalDialog::mDialogList;
std::vector<std::unique_ptr<ModalDialog::Dialog>> ModalDialog::mNewDialogList;
std::mutex ModalDialog::mNewListMutex;
unsigned ModalDialog::s_sequence = 0;

void ModalDialog::Create(const std::string& title, bool* open, ImGuiWindowFlags flags, ImVec2 size,
                         Contents contents, OnClosing onClosing) {
    auto dialog = std::make_unique<Dialog>();
    // A null pointer leaves the dialog on its own flag; flags of 0 keep the default auto-resize,
    // no-saved-settings flags.
    if (open)
        dialog->open = open;
    if (flags != 0)
        dialog->flags = flags;
    dialog->size = size;
    dialog->contents = std::move(contents);
    dialog->onClosing = std::move(onClosing);

    // The counter and the pending list share the mutex, so concurrent requests get distinct
    // suffixes and none is lost.
    std::lock_guard<std::mutex> lock(mNewListMutex);
    // The part after "##" is not shown; it keeps equal titles apart.
    dialog->title = title + "##" + std::to_string(++s_sequence);
    mNewDialogList.push_back(std::move(dialog));
    ZomEventWait::Wake(); // opened at the next frame
}

void ModalDialog::Create(const std::string& title, Contents contents) {
    Create(title, nullptr, 0, ImVec2(0.0f, 0.0f), std::move(contents));
}

void ModalDialog::CreateWithoutCloseBox(const std::string& title, Contents contents, OnClosing onClosing) {
    auto dialog = std::make_unique<Dialog>();
    dialog->closeBox = false;
    dialog->contents = std::move(contents);
    dialog->onClosing = std::move(onClosing);
    std::lock_guard<std::mutex> lock(mNewListMutex);
    dialog->title = title + "##" + std::to_string(++s_sequence);
    mNewDialogList.push_back(std::move(dialog));
    ZomEventWait::Wake(); // opened at the next frame
}

void ModalDialog::CreateTextBox(const std::string& title, const std::string& text) {
    ZocLog::UiModalDialog().Info("Title: %s Contents: %s", title.c_str(), text.c_str());
    // The text is captured by value, so the caller's string may go away once this returns.
    Create(title, [text](bool) {
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        // Escape or Enter closes it, as its close box does.
        return !(ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                 (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)));
    });
}

// Does nothing for a dialog that never appeared or whose closing was already handled.
void ModalDialog::CloseUnhandled(Dialog& dialog) {
    if (!dialog.shown || dialog.closeHandled)
        return;
    dialog.closeHandled = true;
    // Closed outside its contents (close box, or the caller's flag): make
    // sure the GUI keeps no invisible modal open, and run onClosing once.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Searches only the popups above the ones being begun at this moment, and closes from the
    // dialog's own level, which also closes any popup opened above it.
    for (int level = g.BeginPopupStack.Size; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == dialog.popupId) {
            ImGui::ClosePopupToLevel(level, true);
            break;
        }
    }
    if (dialog.onClosing)
        dialog.onClosing();
}

void ModalDialog::ShowBegin(Dialog& dialog) {
    dialog.begun = false;
    // A dialog whose flag was cleared, by its close box or by the caller, is not begun again.
    if (!*dialog.open) {
        CloseUnhandled(dialog);
        return;
    }
    dialog.popupId = ImGui::GetID(dialog.title.c_str());
    // A popup that is not yet open is opened here, and that frame becomes the contents' first
    // frame.
    bool wasOpen = ImGui::IsPopupOpen(dialog.popupId, ImGuiPopupFlags_None);
    if (!wasOpen)
        ImGui::OpenPopup(dialog.popupId);
    // The size is a minimum only for a dialog that does not auto-resize and whose size is larger
    // than 1 x 1; the window may then grow up to 4096 x 2048.
    if (!(dialog.flags & ImGuiWindowFlags_AlwaysAutoResize) && dialog.size.x > 1.0f && dialog.size.y > 1.0f)
        ImGui::SetNextWindowSizeConstraints(dialog.size, ImVec2(4096.0f, 2048.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 20.0f));
    // Without a close box no open pointer is passed, so the popup draws none.
    dialog.begun =
        ImGui::BeginPopupModal(dialog.title.c_str(), dialog.closeBox ? dialog.open : nullptr, dialog.flags);
    ImGui::PopStyleVar(2);
    if (dialog.begun) {
        dialog.shown = true;
        ZocUiTestMap::MarkWindow(dialog.title, dialog.closeBox);
        // Contents returning false only asks for closing; the close happens in ShowEnd, after the
        // popup's body is done.
        if (dialog.contents && !dialog.contents(!wasOpen))
            dialog.closeRequested = true;
    }
}

void ModalDialog::ShowEnd(Dialog& dialog) {
    // ShowEnd runs from top to bottom, so by now the popups above have ended and this one is the
    // current popup.
    if (dialog.closeRequested) {
        // Only set while its popup is the current one (it began this frame).
        ImGui::CloseCurrentPopup();
        *dialog.open = false;
        dialog.closeRequested = false;
        dialog.closeHandled = true;
        if (dialog.onClosing)
            dialog.onClosing();
    }
    if (dialog.begun) {
        ImGui::EndPopup();
    } else if (!*dialog.open) {
        // Closed by its close box this frame.
        CloseUnhandled(dialog);
    }
}

void ModalDialog::Refresh() {
    // Only closed dialogs on top are removed. A closed one below an open one stays until those
    // above it go, and ShowBegin handles its closing meanwhile.
    while (!mDialogList.empty() && !*mDialogList.back()->open) {
        CloseUnhandled(*mDialogList.back());
        mDialogList.pop_back();
    }

    std::vector<std::unique_ptr<Dialog>> added;
    {
        std::lock_guard<std::mutex> lock(mNewListMutex);
        added.swap(mNewDialogList);
    }
    // Requests closed before they were ever shown are dropped without running onClosing.
    for (auto& dialog : added)
        if (*dialog->open)
            mDialogList.push_back(std::move(dialog));

    // Contents may request further dialogs (they wait for the next frame) but
    // never touch mDialogList, so the references stay valid.
    for (auto& dialog : mDialogList)
        ShowBegin(*dialog);
    // Reverse order ends the innermost popup first, as nesting needs.
    for (auto it = mDialogList.rbegin(); it != mDialogList.rend(); ++it)
        ShowEnd(**it);
}

// Counts the whole stack, including closed dialogs still waiting below an open one.
size_t ModalDialog::GetShownCount() {
    return mDialogList.size();
}

size_t ModalDialog::GetPendingCount() {
    std::lock_guard<std::mutex> lock(mNewListMutex);
    return mNewDialogList.size();
}

// No callback runs, and the GUI's popup state is left as it is.
void ModalDialog::Clear() {
    mDialogList.clear();
    std::lock_guard<std::mutex> lock(mNewListMutex);
    mNewDialogList.clear();
}

} // namespace ZocUi
