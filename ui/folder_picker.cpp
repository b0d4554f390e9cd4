/*
 * Shows the shell's folder-browse dialog and returns the chosen folder's file-system path.
 * BrowseForFolder stores the initial folder in the program state and points a file-level pointer
 * at that state while the dialog runs. BrowseCallback reads the pointer when the dialog
 * initialises to preselect that folder, and on each selection change it shows the selected path as
 * status text.
 */
#include "ui/folder_picker.h"

#include <shlobj.h>

#include <vector>

namespace {

// The callback reads the initial folder through the program state; the dialog
// runs on the calling thread, so one pointer serves.
ProgramState* browsingState = nullptr;

}  // namespace

int CALLBACK BrowseCallback(HWND dialog, UINT event, LPARAM argument, LPARAM /*userData*/)
{
    if (event == BFFM_INITIALIZED && browsingState) {
        // A wParam of 1 tells the dialog that lParam is a path string rather than an item list.
        SendMessageA(dialog, BFFM_SETSELECTIONA, 1,
                     reinterpret_cast<LPARAM>(browsingState->browseInitialFolder.c_str()));
    } else if (event == BFFM_SELCHANGED) {
        char path[260] = {};
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(argument), path))
            SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

Text BrowseForFolder(HWND owner, const Text& title, const Text& initialFolder,
                     ProgramState& state)
{
    state.browseInitialFolder = initialFolder;
    std::vector<char> titleCopy(title.begin(), title.end());
    titleCopy.push_back('\0');
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = nullptr;
    info.lpszTitle = titleCopy.data();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT;  // 7
    info.lpfn = BrowseCallback;
    info.lParam = 0;

    // Saving and restoring the outer pointer lets a picker opened while another runs on this
    // thread leave the outer callback with its own state again.
    ProgramState* outer = browsingState;
    browsingState = &state;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    browsingState = outer;

    Text result;
    if (chosen) {
        char path[260] = {};
        if (SHGetPathFromIDListA(chosen, path)) result = path;
        // The item list returned by the dialog is freed whether or not it mapped to a file-system
        // path, so a virtual folder yields empty text.
        CoTaskMemFree(chosen);
    }
    return result;
}

Text BrowseForFolder(ProgramState& state, HWND mainWindow)
{
    return BrowseForFolder(mainWindow, "选择路径", "C:\\WINDOWS", state);
}
