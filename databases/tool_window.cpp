#include "databases/tool_window.h"

#include <algorithm>

#include "core/stores.h"
#include "databases/database_text.h"
#include "databases/tool_window_ids.h"
#include "platform/files.h"
#include "platform/message.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/system_path.h"
#include "platform/write_lock.h"
#include "scan/walk.h"
#include "ui/folder_picker.h"
#include "ui/layout.h"
#include "ui/messages.h"

namespace {

// Marks a database that keeps the new content, its old one kept in a file of its own.
const char* const kKeptOldContent = "：已是新内容，原内容保存在：";

const ControlSpec kControls[] = {
    {IDC_TOOL_LABEL1, ControlKind::Label, "所在文件夹：", 8, 13, 80, 16, 0, 0},
    {IDC_TOOL_EDIT1, ControlKind::Edit, "", 80, 8, 128, 24, 0, 0},
    {IDC_TOOL_BUTTON1, ControlKind::Button, "选择", 216, 8, 72, 24, 0, 0},
    {IDC_TOOL_LABEL5, ControlKind::Label, "主程序名：", 20, 40, 56, 24, 0, 0},
    {IDC_TOOL_COMBO1, ControlKind::Combo, "", 80, 40, 184, 20, 0, 0},
    {IDC_TOOL_LABEL2, ControlKind::Label, "程序大小：", 19, 77, 56, 16, 0, 0},
    {IDC_TOOL_EDIT2, ControlKind::Edit, "", 80, 72, 208, 24, 0, 0},
    {IDC_TOOL_LABEL3, ControlKind::Label, "程序 MD5：", 18, 109, 56, 16, 0, 0},
    {IDC_TOOL_EDIT3, ControlKind::Edit, "", 80, 104, 208, 24, 0, 0},
    {IDC_TOOL_LABEL4, ControlKind::Label, "程序备注：", 17, 136, 56, 32, 0, 0},
    {IDC_TOOL_EDIT4, ControlKind::Edit, "", 80, 136, 208, 24, 0, 0},
    {IDC_TOOL_LABEL6, ControlKind::Label, "注册表键值：", 8, 176, 68, 24, 0, 0},
    {IDC_TOOL_EDIT5, ControlKind::Edit, "", 80, 168, 208, 88, 0,
     ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL},
    {IDC_TOOL_BUTTON2, ControlKind::Button, "写入", 294, 200, 84, 24, 0, 0},
    {IDC_TOOL_BUTTON3, ControlKind::Button, "退出", 294, 232, 85, 24, 0, 0},
};

Text ComboItemText(HWND combo, int index)
{
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) return Text();
    Text text(static_cast<size_t>(length) + 1, '\0');
    const LRESULT copied =
        SendMessageA(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(copied == CB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

}  // namespace

std::vector<Text> SplitTextLines(const Text& text)
{
    const SharedLines lines = Lines::Of(std::make_shared<const Text>(text));
    std::vector<Text> texts;
    texts.reserve(static_cast<std::size_t>(lines->Count()));
    for (int k = 0; k < lines->Count(); ++k) texts.emplace_back(lines->Item(k));
    return texts;
}

std::vector<Text> WriteDatabaseEntries(const Text& configPath, const EntryFields& fields,
                                       const std::function<bool()>& proceed)
{
    // The pauses come first: no database is locked while they run.
    Text attached;
    for (const Text& name : fields.listedNames) {
        if (proceed && !proceed()) return {};
        SleepMs(1);
        if (CompareTexts(name, fields.mainName) != 0) attached += ConcatTexts("\r\n", name);
    }
    if (proceed && !proceed()) return {};
    Text registry;
    const std::vector<Text> lines = SplitTextLines(fields.registryText);
    for (const Text& line : lines) registry += ConcatTexts(line, "|", fields.note, "\r\n");
    if (lines.empty()) registry += "\r\n";

    struct Database {
        const char* section;
        DatabaseReading reading;
        Text addition;
        bool entryLines;  // whole lines: they start on a line of their own
        Text path, text;
        FileStamp stamp;
    } databases[] = {
        {kMd5Section, DatabaseReading::Lines, ConcatTexts(fields.md5Text, "|", fields.note, "\r\n\r\n"), true, {}, {}, {}},
        {kSizeSection, DatabaseReading::WholeText, ConcatTexts("#", fields.sizeText), false, {}, {}, {}},
        {kAttachedSection, DatabaseReading::Lines, attached, false, {}, {}, {}},
        {kRegistrySection, DatabaseReading::Lines, registry, true, {}, {}, {}},
    };
    // The paths as the configuration window saved them, not halfway through a save
    // (a folder where no lock can be made, read-only, has no such window saving).
    FileWriteLock lock;
    const bool configSaving = !lock.Take({configPath}, WriterWaitMs(), proceed) && lock.TimedOut();
    std::vector<Text> paths;
    if (!configSaving) {
        for (Database& database : databases) {
            database.path = ReadIniValue(configPath, database.section, kDataKey);
            paths.push_back(database.path);
        }
    }
    // One writer at a time, from the reading of the databases to their replacement.
    if (configSaving || !lock.Take(paths, WriterWaitMs(), proceed)) {
        if (proceed && !proceed()) return {};
        return {lock.Busy()};
    }
    std::vector<Text> unreadable;
    for (Database& database : databases)
        if (!database.path.empty() &&
            ReadFileForChange(database.path, database.text, database.stamp) == ReadOutcome::Failed)
            unreadable.push_back(database.path);
    // All four or none: an entry split over the databases could never be matched.
    if (!unreadable.empty()) return unreadable;

    // Each addition where the scan reads it; the bytes after stay as they were.
    std::vector<std::unique_ptr<NewFileContent>> contents;
    std::vector<NewFileContent*> files;
    for (Database& database : databases) {
        if (database.path.empty()) continue;
        contents.push_back(std::make_unique<NewFileContent>(database.path));
        contents.back()->ReplaceOnlyIf(database.stamp);
        contents.back()->Append(WithAddition(database.text, database.reading, database.addition, database.entryLines));
        files.push_back(contents.back().get());
    }
    std::vector<Text> failed;
    for (std::size_t i : ReplaceFilesTogether(files)) failed.push_back(files[i]->Path());
    for (const NewFileContent* file : files)
        if (!file->OldContentKeptIn().empty())
            failed.push_back(ConcatTexts(file->Path(), kKeptOldContent, file->OldContentKeptIn()));
    return failed;
}

Text WriteFailedMessage(const std::vector<Text>& paths)
{
    const bool notRestored = std::any_of(paths.begin(), paths.end(), [](const Text& path) {
        return path.find(kKeptOldContent) != Text::npos;
    });
    Text message = notRestored ? "写入失败！以下数据库无法写入或无法恢复原状："
                               : "写入失败！以下数据库无法写入，四个数据库的内容都保持不变：";
    for (const Text& path : paths) message += ConcatTexts("\r\n", path);
    return message;
}

ToolWindow::ToolWindow(const Text& configPath, ToolWindowDialogs dialogs)
    : configPath_(configPath), dialogs_(std::move(dialogs))
{
}

ToolWindow::~ToolWindow()
{
    if (hwnd_) DestroyWindow(hwnd_);
    StopWriting();
}

bool ToolWindow::OpenAfresh()
{
    if (hwnd_) DestroyWindow(hwnd_);
    ++generation_;
    listed_.clear();  // the new window's list starts empty
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!CreateTopLevel(TOOL_WINDOW_CLASS, "工具窗口", style, 50, 50, 390, 288, nullptr,
                        GetSysColorBrush(COLOR_BTNFACE)))
        return false;
    font_ = CreateWindowFont(12);
    BuildControls(hwnd_, kControls, font_);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    return true;
}

void ToolWindow::ListFolderFiles()
{
    const unsigned generation = generation_;
    const Text chosen = dialogs_.chooseFolder ? dialogs_.chooseFolder() : Text();
    if (!StillOpen(generation)) return;
    SetWindowTextA(Control(IDC_TOOL_EDIT1), chosen.c_str());
    Text folder = ControlText(Control(IDC_TOOL_EDIT1));
    if (folder.empty()) {
        if (dialogs_.show) dialogs_.show("目录名不能为空");
        return;
    }
    if (FindLastText(folder, "\\") != TextLength(folder)) folder += "\\";
    SearchHandle search;
    for (Text name = FindEntry(ConcatTexts(folder, "*.*"), EntryMode::FilesOnly, search);
         !name.empty(); name = FindEntry(Text(), EntryMode::FilesOnly, search)) {
        // Large folders: the program stays responsive, and this window may go meanwhile.
        ProcessPendingMessages();
        if (!StillOpen(generation)) break;
        const Text path = ConcatTexts(folder, name);
        const Text bare = path.substr(static_cast<size_t>(FindLastText(path, "\\")));
        const LRESULT added = SendMessageA(Control(IDC_TOOL_COMBO1), CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(bare.c_str()));
        if (added >= 0) listed_.push_back(bare);  // CB_ERR, CB_ERRSPACE: not listed
    }
    CloseSearch(search);
}

void ToolWindow::ShowFileSignature()
{
    HWND combo = Control(IDC_TOOL_COMBO1);
    const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) return;
    const Text path = ConcatTexts(ControlText(Control(IDC_TOOL_EDIT1)), "\\",
                                  ComboItemText(combo, static_cast<int>(selected)));
    const Text size = NumberToText(FileSize(path));
    // The two boxes always describe one file: both are emptied while its digest
    // runs and set together once it is done; 写入 waits for them meanwhile.
    SetWindowTextA(Control(IDC_TOOL_EDIT2), "");
    SetWindowTextA(Control(IDC_TOOL_EDIT3), "");
    SetDigesting(true);
    // A large file is read in chunks with the messages handled between them; a newer
    // selection or the window's end abandons this one.
    const unsigned generation = generation_, run = ++signatureRun_;
    auto current = [&] { return StillOpen(generation) && run == signatureRun_; };
    bool ending = false;
    const Text md5 = FileMd5Text(path, [&] {
        ProcessPendingMessages();
        // The program ending does not wait for the rest of a large file.
        MSG quit;
        ending = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
        return current() && !ending;
    });
    if (!current() || ending) return;  // whoever took over sets the boxes and the state
    SetWindowTextA(Control(IDC_TOOL_EDIT2), size.c_str());
    SetWindowTextA(Control(IDC_TOOL_EDIT3), md5.c_str());
    SetDigesting(false);
}

void ToolWindow::SetDigesting(bool digesting)
{
    digesting_ = digesting;
    ShowBusy();
}

void ToolWindow::ShowBusy()
{
    const bool busy = digesting_ || writing_;
    if (hwnd_) EnableWindow(Control(IDC_TOOL_BUTTON2), !busy);
    SetCursor(LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void ToolWindow::WriteEntries()
{
    if (writing_ || digesting_ || !hwnd_) return;
    EntryFields fields;
    fields.sizeText = ControlText(Control(IDC_TOOL_EDIT2));
    fields.md5Text = ControlText(Control(IDC_TOOL_EDIT3));
    fields.note = ControlText(Control(IDC_TOOL_EDIT4));
    fields.registryText = ControlText(Control(IDC_TOOL_EDIT5));
    fields.listedNames = listed_;
    fields.mainName = ControlText(Control(IDC_TOOL_COMBO1));

    StopWriting();  // one abandoned with an earlier window
    // The write's pauses take a millisecond per listed name: they run on a thread
    // of their own, and the window learns of the end by message.
    auto write = std::make_shared<EntryWrite>();
    const HWND window = hwnd_;
    const unsigned run = ++writeRun_;
    try {
        writer_ = std::thread([write, window, run, config = configPath_, fields = std::move(fields)] {
            try {
                write->failed = WriteDatabaseEntries(config, fields, [&] { return !write->cancelled; });
            } catch (...) {
                write->failedToRun = true;
            }
            PostMessageA(window, WM_APP_ENTRIES_WRITTEN, run, 0);
        });
    } catch (...) {
        if (dialogs_.show) dialogs_.show(WriteFailedMessage({}));
        return;
    }
    write_ = write;
    writing_ = true;
    ShowBusy();
}

void ToolWindow::EntriesWritten(WPARAM run)
{
    if (!writing_ || run != writeRun_) return;
    if (writer_.joinable()) writer_.join();
    const std::shared_ptr<EntryWrite> write = std::move(write_);
    writing_ = false;
    ShowBusy();
    if (!dialogs_.show) return;
    if (write->failedToRun || !write->failed.empty())
        dialogs_.show(WriteFailedMessage(write->failed));
    else
        dialogs_.show("写入成功！下次运行生效！");
}

void ToolWindow::StopWriting()
{
    if (write_) write_->cancelled = true;
    if (writer_.joinable()) writer_.join();
    write_.reset();
    if (writing_) {
        writing_ = false;
        ShowBusy();
    }
}

LRESULT ToolWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam), notification = HIWORD(wParam);
        if (id == IDC_TOOL_COMBO1) {
            if (notification == CBN_SELCHANGE) ShowFileSignature();
            return 0;
        }
        if (notification != BN_CLICKED) return 0;
        switch (id) {
        case IDC_TOOL_BUTTON1: ListFolderFiles(); return 0;
        case IDC_TOOL_BUTTON2:
            // Refused while a digest runs (the boxes do not yet describe one file)
            // and while a write runs.
            WriteEntries();
            return 0;
        case IDC_TOOL_BUTTON3: DestroyWindow(hwnd_); return 0;
        default: return 0;
        }
    }
    case WM_APP_ENTRIES_WRITTEN:
        EntriesWritten(wParam);
        return 0;
    case WM_SETCURSOR:
        if (digesting_ || writing_) {
            SetCursor(LoadCursorA(nullptr, IDC_WAIT));
            return TRUE;
        }
        return BaseWindow::HandleMessage(message, wParam, lParam);
    case WM_DESTROY:
        if (font_) DeleteObject(font_);
        font_ = nullptr;
        if (digesting_) SetDigesting(false);
        // A write still in its pauses is abandoned: no database is touched. Its
        // thread is joined with the next write or at the program's end.
        if (writing_) {
            write_->cancelled = true;
            writing_ = false;
            ShowBusy();
        }
        return 0;
    default:
        return BaseWindow::HandleMessage(message, wParam, lParam);
    }
}

namespace {
ToolWindow* theToolWindow = nullptr;
}

void OpenToolWindow(ProgramState& state, HWND mainWindow)
{
    // Lives to the end of the process, like the program state it works for.
    if (!theToolWindow)
        theToolWindow = new ToolWindow(
            ConfigPath(ProgramFolder()),
            {[&state, mainWindow] { return BrowseForFolder(state, mainWindow); },
             [](const Text& text) { ShowMessage(text); }});
    theToolWindow->OpenAfresh();
}

void EndToolWindowWork()
{
    if (theToolWindow) theToolWindow->StopWriting();
}
