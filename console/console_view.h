// The scan's view in a console: the control state of the window kept in a
// model, the check boxes and the registry toggle set from the command line,
// messages on standard error, and the registry values found and deleted counted.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "scan/scan_model.h"

class ConsoleView : public ScanModel {
public:
    explicit ConsoleView(bool deletesRegistryValues);

    bool DeletesRegistryValues() override;
    int ProgressPosition() override;
    void SetProgressPosition(int position) override;
    void SetText(ScanControl control, const Text& text) override;
    void Message(const Text& text, const Text& title) override;
    // The check worker reads the check boxes first: it waits there until
    // ReleaseChecks, so the caller can look at the scan folder before any report.
    bool IsChecked(ScanControl control) override;
    void ReleaseChecks();

    // Settles the last value asked about, then gives the counts.
    int RegistryValuesFound();
    int RegistryValuesDeleted();
    struct RegistryValue {
        Text path;
        bool deleted = false;
    };
    // Every value found, in order, once the last one is settled.
    std::vector<RegistryValue> RegistryValues();

    // Records and registry lines the reports could not take, as the scan told them.
    int UnwrittenRecords();
    int UnwrittenRegistryLines();

    void FileFlagged(const Text& path, const FlaggedDigests& digests) override;
    void ScanFailed() override;
    // The deletion of the last value asked about is counted here, before the
    // worker's next change: it reads the registry.
    void Settle() override { SettleDeletion(); }
    // The files flagged since the last call, each with the digests formed of it.
    std::vector<std::pair<Text, FlaggedDigests>> TakeFlagged();
    bool Failed();

private:
    void SettleDeletion();

    const bool deletes_;
    std::mutex releaseLock_;
    std::condition_variable released_;
    bool checksReleased_ = false;
    std::mutex countLock_;
    int found_ = 0;
    int deleted_ = 0;
    std::vector<RegistryValue> values_;
    int unwrittenRecords_ = 0, unwrittenRegistryLines_ = 0;
    Text pendingPath_;     // a value the registry check is about to delete
    int pendingRoots_ = 0;  // the roots that held it before
    std::mutex flaggedLock_;
    std::vector<std::pair<Text, FlaggedDigests>> flagged_;
    bool failed_ = false;
};
