// ToolWindow "工具窗口": builds the database entries of one program from its
// folder and appends them to the four databases named in config.ini.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "databases/load.h"
#include "platform/program_state.h"
#include "ui/window_base.h"

// The lines of a text as the program reads the lines of a file: a line ends at LF,
// one CR just before the end is removed, a last line without an end still counts,
// and a NUL or Ctrl-Z ends the text (a line cut by it counts when not empty).
std::vector<Text> SplitTextLines(const Text& text);

// What the write takes from the window's controls.
struct EntryFields {
    Text sizeText;                 // 编辑框2
    Text md5Text;                  // 编辑框3
    Text note;                     // 编辑框4
    Text registryText;             // 编辑框5, lines ended by CR LF
    std::vector<Text> listedNames; // the items of 组合框1, in order
    Text mainName;                 // the text of 组合框1: the name left out of the list
};

// Adds the entries to the databases named in `configPath`, in the order MD5,
// size, attached files, registry, pausing 1 ms per listed name, each where the
// scan reads it (before a NUL or Ctrl-Z that ends the reading early; MD5 and
// registry entries on a line of their own). The databases are locked against
// other writers from their reading to their replacement, and replaced all
// together or not at all (ReplaceFilesTogether), each only while it is still what
// was read; an empty path is left alone. Gives the paths of the databases that
// could not be written, in that order (none when all were), and then none has
// changed, unless an old content could not be put back: such a database is named
// with the file that keeps its old content. `proceed` is asked before each pause,
// while waiting for another writer and before the databases are touched; a false
// answer leaves them as they are and gives no path.
std::vector<Text> WriteDatabaseEntries(const Text& configPath, const EntryFields& fields,
                                       const std::function<bool()>& proceed = {});

// What the user is told instead of the success text: the databases left unwritten.
Text WriteFailedMessage(const std::vector<Text>& paths);

struct ToolWindowDialogs {
    std::function<Text()> chooseFolder;  // the folder picker
    MessageSink show;                    // the program's message box
};

class ToolWindow : public BaseWindow {
public:
    ToolWindow(const Text& configPath, ToolWindowDialogs dialogs);
    ~ToolWindow() override;
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    // Destroys the window when it is open and creates a fresh one.
    bool OpenAfresh();
    HWND Control(int id) const { return GetDlgItem(hwnd_, id); }

    void ListFolderFiles();
    void ShowFileSignature();
    // Starts the write on a thread of its own; its message comes when it is done.
    void WriteEntries();
    bool Writing() const { return writing_; }
    // Abandons a write that has not touched the databases yet and waits for its thread.
    void StopWriting();

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // True while the window that a handler began with is still the one shown.
    bool StillOpen(unsigned generation) const { return hwnd_ && generation == generation_; }
    // While a digest or a write runs: 写入 disabled and refused, the wait cursor shown.
    void SetDigesting(bool digesting);
    void ShowBusy();
    void EntriesWritten(WPARAM run);

    struct EntryWrite {
        std::atomic<bool> cancelled{false};
        bool failedToRun = false;
        std::vector<Text> failed;
    };

    Text configPath_;
    ToolWindowDialogs dialogs_;
    unsigned generation_ = 0;  // counts the windows created, so handlers see a new one
    unsigned signatureRun_ = 0;
    bool digesting_ = false;
    bool writing_ = false;
    unsigned writeRun_ = 0;
    std::shared_ptr<EntryWrite> write_;
    std::thread writer_;
    // The names ListFolderFiles put into 组合框1, in order: 写入 takes them from
    // here, as reading thousands of items back from the control freezes the window.
    std::vector<Text> listed_;
    HFONT font_ = nullptr;
};

// The program's one ToolWindow, on the config.ini beside the program; the reaction
// of "[取文件尺寸]" and "[取文件 MD5]".
void OpenToolWindow(ProgramState& state, HWND mainWindow);
// At the program's end: a write still in its pauses is abandoned, and its thread joined.
void EndToolWindowWork();
