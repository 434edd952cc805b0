#pragma once
// A small file browser drawn inside the current GUI region: the current
// folder's path, then one list with ".." (up) first, folders, then files, each
// sorted by name. A click selects a file, a double click (or Enter) opens a
// folder. Works over any ZotFileSystemI (the host's own by default), so the
// same component browses the inside of the disk image and, as a folder
// picker (folders only), the host's folders.
#include "vdisk/ZotFileSystemI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZocFileBrowser {
public:
    struct Entry {
        std::string name;
        bool folder = false;
        uint64_t size = 0;
    };

    // `key` makes the GUI identifiers of this browser unique.
    explicit ZocFileBrowser(std::string key);

    void SetFileSystem(std::shared_ptr<ZotFileSystemI> fileSystem);
    const std::shared_ptr<ZotFileSystemI>& GetFileSystem() const { return mFileSystem; }
    // List folders only (a folder picker): files are neither listed nor selectable.
    void SetFoldersOnly(bool foldersOnly) { mFoldersOnly = foldersOnly; }
    // List only files whose name ends in `extension` (any case; ".ufw"),
    // besides the folders; empty lists every file.
    void SetExtensionFilter(std::string extension) { mExtension = std::move(extension); }

    // Shows `path` (the root "/" when it cannot be opened) and scans it.
    void Open(const std::string& path);
    void Refresh();
    void GotoParentDirectory();
    // Opens a folder by its full path; false (nothing changes) when it cannot be opened.
    bool GotoDirectory(const std::string& path);

    const std::string& GetCurrentPath() const { return mPath; }
    // The selected file's name; empty when none.
    const std::string& GetCurrentFileName() const { return mSelected; }
    // The current folder plus `name`.
    std::string Join(const std::string& name) const;
    // The folder is empty (the list holds only "..") and it is not the root.
    bool IsDirRemovable() const;
    const std::vector<Entry>& GetEntries() const { return mEntries; }
    void Select(const std::string& name);

    // Draws the browser filling `size` (0: the rest of the region).
    void Display(float width = 0.0f, float height = 0.0f);

private:
    std::string mKey;
    std::shared_ptr<ZotFileSystemI> mFileSystem;
    bool mFoldersOnly = false;
    std::string mExtension;
    std::string mPath = "/";
    std::string mSelected;
    std::vector<Entry> mEntries;
};
