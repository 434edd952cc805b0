#pragma once
// The "File Sharing (Experimental)" dialog: the host's files on the left, the
// inside of the disk image on the right, copy buttons between them, folder
// and file operations under each list, and the button that mounts the image
// on the target (or unmounts it). While the dialog is open and the disk is not
// mounted, the host side holds the image open. Copies run on a worker thread
// with a progress bar; the image is not touched by anything else meanwhile.
#include <string>

class ZocFileBrowser;

class ZocVirtualDiskDialog {
public:
    // Opens the dialog (a modal dialog of 40 x 20 text lines).
    static void ShowDialog();
    // Draws it; `firstFrame` on the frame it opens. Returns true (stay open).
    static bool ShowDialogContents(bool firstFrame);
    // Closes the host side of the image and remembers the host folder.
    static void OnClose();

    // For tests and the settings window's own use of the browsers.
    static ZocFileBrowser& HostBrowser();
    static ZocFileBrowser& ImageBrowser();
    // Copies the selected file across (what ">>" and "<<" do after any
    // confirmation): on a worker thread; false when a copy is running already.
    static bool StartCopy(bool toImage);
    static bool IsCopying();
    // Waits for a running copy to end (closing, tests).
    static void WaitCopy();
};
