// TaskManagerWindow "任务管理器": the running processes, a process's icon and
// path, ending the selected process.
#pragma once

#include <vector>

#include "core/text.h"
#include "platform/process_lookup.h"
#include "ui/window_base.h"

class TaskManagerWindow : public BaseWindow {
public:
    ~TaskManagerWindow() override;

    // Creates the window centred and fills the list; an open window is only
    // brought forward.
    bool Open();

    void RefreshProcessList();
    void ShowProcessDetails();
    void EndSelectedProcess();

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Text SelectedRowText() const;
    // The listed process of the selected row, when the row is one of the last refresh.
    const ProcessRow* SelectedRow() const;
    void SetPicture(HICON icon);

    HFONT controlFont_ = nullptr;
    HFONT labelFont_ = nullptr;
    HICON picture_ = nullptr;
    std::vector<ProcessRow> rows_;  // what the list shows, row for row
};

// The program's one task manager window, opened from "[任务管理器]".
TaskManagerWindow& TheTaskManagerWindow();
void OpenTaskManagerWindow();
