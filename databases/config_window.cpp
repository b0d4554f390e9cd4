/*
 * Runs the settings window that edits the five values of config.ini. Open creates the top-level
 * window, builds the controls from kControls and fills the five edit boxes from the file through
 * Created. The choose buttons put a picked file or folder into a box, and the save button checks
 * that every box is filled, then writes all five back under a file write lock. The window asks the
 * user for anything only through the ConfigWindowDialogs callbacks, so tests can put in their own.
 * OpenConfigWindow keeps a single window for the whole process and reuses it.
 */
#include "databases/config_window.h"

#include <commdlg.h>

#include <vector>

#include "databases/config_window_ids.h"
#include "platform/files.h"
#include "platform/message.h"
#include "platform/profile.h"
#include "platform/write_lock.h"
#include "ui/folder_picker.h"
#include "ui/layout.h"

// Two NUL-ended texts, a display name and a pattern; the literal's own terminator gives the final
// NUL, so sizeof counts both closing NULs.
const char kTextFileFilter[] = "文本 文档(*.txt)\0*.txt\0";
const int kTextFileFilterSize = sizeof kTextFileFilter;

namespace {

// BuildControls makes one control per row in Open: label, edit box and choose button for each of
// the five values, then the save button and its note.
const ControlSpec kControls[] = {
    {IDC_CONFIG_LABEL1, ControlKind::Label, "文件大小数据：", 8, 14, 80, 16, 0, 0},
    {IDC_CONFIG_EDIT1, ControlKind::Edit, "", 88, 9, 184, 24, 0, 0},
    {IDC_CONFIG_BUTTON1, ControlKind::Button, "选择", 280, 8, 55, 27, 0, 0},
    {IDC_CONFIG_LABEL2, ControlKind::Label, "文件 MD5数据：", 8, 52, 80, 16, 0, 0},
    {IDC_CONFIG_EDIT2, ControlKind::Edit, "", 88, 47, 184, 24, 0, 0},
    {IDC_CONFIG_BUTTON2, ControlKind::Button, "选择", 280, 46, 55, 27, 0, 0},
    {IDC_CONFIG_LABEL3, ControlKind::Label, "附属文件数据：", 8, 92, 80, 16, 0, 0},
    {IDC_CONFIG_EDIT3, ControlKind::Edit, "", 88, 87, 184, 24, 0, 0},
    {IDC_CONFIG_BUTTON3, ControlKind::Button, "选择", 280, 86, 55, 27, 0, 0},
    {IDC_CONFIG_LABEL4, ControlKind::Label, "注册表  数据：", 8, 132, 80, 16, 0, 0},
    {IDC_CONFIG_EDIT4, ControlKind::Edit, "", 88, 127, 184, 24, 0, 0},
    {IDC_CONFIG_BUTTON4, ControlKind::Button, "选择", 280, 126, 55, 27, 0, 0},
    {IDC_CONFIG_LABEL5, ControlKind::Label, "保存结果位置：", 8, 158, 80, 48, 0, 0},
    {IDC_CONFIG_EDIT5, ControlKind::Edit, "", 88, 166, 184, 24, 0, 0},
    {IDC_CONFIG_BUTTON5, ControlKind::Button, "选择", 280, 166, 55, 27, 0, 0},
    {IDC_CONFIG_BUTTON6, ControlKind::Button, "保存", 8, 206, 96, 32, 0, 0},
    {IDC_CONFIG_LABEL6, ControlKind::Label, "所填写的内容下次生效", 112, 206, 216, 32, 0, 0},
};

// Box N holds the value of section N, in the order config.ini keeps them.
const int kBoxes[] = {IDC_CONFIG_EDIT1, IDC_CONFIG_EDIT2, IDC_CONFIG_EDIT3, IDC_CONFIG_EDIT4,
                      IDC_CONFIG_EDIT5};

// No range check, so callers pass only 0..4: Created and Save loop below 5, and ChooseFile gets
// 0..3.
const char* SectionOf(int box)
{
    const char* const sections[] = {kSizeSection, kMd5Section, kAttachedSection,
                                    kRegistrySection, kResultSection};
    return sections[box];
}

}  // namespace

// The window waits no longer than a click may take.
const int kConfigWaitMs = 2000;

Text ConfigNotSavedMessage(const Text& configPath)
{
    return ConcatTexts("数据保存失败！无法写入配置文件：\r\n", configPath);
}

bool OpenFileDialog(HWND owner, const char* filter, Text& fileName)
{
    // At least 4096 bytes, or one more than the name; copy writes at most size-1 bytes into a
    // zero-filled vector, so the text always ends in a NUL (a 10-byte name leaves its NUL at index
    // 10).
    std::vector<char> buffer(fileName.size() < 4096 ? 4096 : fileName.size() + 1, '\0');
    fileName.copy(buffer.data(), buffer.size() - 1);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    // Relative database paths are taken from the current directory, which must stay.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // On Cancel or failure fileName is left as it came in.
    if (!GetOpenFileNameA(&dialog)) return false;
    // Takes the bytes up to the first NUL, which is the chosen full path.
    fileName = buffer.data();
    return true;
}

ConfigWindow::ConfigWindow(const Text& configPath, ConfigWindowDialogs dialogs)
    : configPath_(configPath), dialogs_(std::move(dialogs))
{
}

ConfigWindow::~ConfigWindow()
{
    // The WM_DESTROY handler that this sends frees the font.
    if (hwnd_) DestroyWindow(hwnd_);
}

bool ConfigWindow::Open()
{
    // A second Open does not rebuild the controls or reread config.ini.
    if (hwnd_) {
        BringForward();
        return true;
    }
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!CreateTopLevel(CONFIG_WINDOW_CLASS, "配置", style, 50, 50, 350, 272, nullptr,
                        GetSysColorBrush(COLOR_BTNFACE)))
        return false;
    font_ = CreateWindowFont(12);
    BuildControls(hwnd_, kControls, font_);
    // Each new window starts the dialog's file name empty, so the first Cancel puts "" into the
    // box.
    dialogFileName_.clear();
    // Runs before ShowWindow, so the boxes are filled before the first paint.
    Created();
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    return true;
}

void ConfigWindow::Created()
{
    // Without config.ini the boxes stay empty.
    if (!FileExists(configPath_)) return;
    for (int n = 0; n < 5; ++n)
        SetWindowTextA(Control(kBoxes[n]),
                       ReadIniValue(configPath_, SectionOf(n), kDataKey).c_str());
}

// Cancel puts the property into the box as well: the last confirmed path, or "".
void ConfigWindow::ChooseFile(int box)
{
    // The modal dialog pumps messages, and the window can be closed while it is up; a box is
    // written only when hwnd_ is still the same window.
    HWND window = hwnd_;
    Text name = dialogFileName_;
    if (dialogs_.openFile && dialogs_.openFile(window, kTextFileFilter, name))
        dialogFileName_ = name;
    if (hwnd_ == window) SetWindowTextA(Control(kBoxes[box]), dialogFileName_.c_str());
}

void ConfigWindow::ChooseResultFolder()
{
    HWND window = hwnd_;
    // With no folder picker the box is cleared.
    const Text folder = dialogs_.chooseFolder ? dialogs_.chooseFolder() : Text();
    if (hwnd_ == window) SetWindowTextA(Control(IDC_CONFIG_EDIT5), folder.c_str());
}

void ConfigWindow::Save()
{
    Text values[5];
    // The first empty box shows a message and stops the save before anything is written.
    for (int n = 0; n < 5; ++n) {
        values[n] = ControlText(Control(kBoxes[n]));
        if (values[n].empty()) {
            if (dialogs_.show) dialogs_.show("数据不完整！");
            return;
        }
    }
    // The system refuses to write a read-only file; not every layer asks, so ask here.
    const DWORD attributes = GetFileAttributesA(configPath_.c_str());
    // A file that does not exist yet is not refused here.
    bool saved = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY);
    // The five values change together for the databases' writers, which read
    // them under the same lock; a writer holds it only for that moment. Where no
    // lock can be made the values are still written, as before.
    FileWriteLock lock;
    // A timeout after kConfigWaitMs means another writer still holds the lock, so nothing is
    // written and the failure message is shown.
    saved = saved && (lock.Take({configPath_}, kConfigWaitMs) || !lock.TimedOut());
    // Stops at the first failed write; the values already written stay written.
    for (int n = 0; saved && n < 5; ++n)
        saved = WriteIniValue(configPath_, SectionOf(n), kDataKey, values[n]);
    if (dialogs_.show)
        dialogs_.show(saved ? Text("数据已经保存！") : ConfigNotSavedMessage(configPath_));
}

LRESULT ConfigWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only button clicks are handled; every other command notification is consumed with 0.
        if (HIWORD(wParam) != BN_CLICKED) return 0;
        switch (LOWORD(wParam)) {
        case IDC_CONFIG_BUTTON1: ChooseFile(0); return 0;
        case IDC_CONFIG_BUTTON2: ChooseFile(1); return 0;
        case IDC_CONFIG_BUTTON3: ChooseFile(2); return 0;
        case IDC_CONFIG_BUTTON4: ChooseFile(3); return 0;
        case IDC_CONFIG_BUTTON5: ChooseResultFolder(); return 0;
        case IDC_CONFIG_BUTTON6: Save(); return 0;
        default: return 0;
        }
    case WM_DESTROY:
        if (font_) DeleteObject(font_);
        // Cleared so that a later Open makes a fresh font and nothing deletes this one twice.
        font_ = nullptr;
        return 0;
    default:
        return BaseWindow::HandleMessage(message, wParam, lParam);
    }
}

void OpenConfigWindow(ProgramState& state, HWND mainWindow)
{
    // Lives to the end of the process, like the program state it works for.
    static ConfigWindow* window = new ConfigWindow(
        ConfigPath(ProgramFolder()),
        {OpenFileDialog, [&state, mainWindow] { return BrowseForFolder(state, mainWindow); },
         [](const Text& text) { ShowMessage(text); }});
    // On later calls this only brings the existing window forward.
    window->Open();
}
