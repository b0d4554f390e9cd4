// Where a console scan's result lines go as they are made: standard output
// (--json), results.jsonl in the scan folder and, when they are to be sent, the
// scan's spool file.
#pragma once

#include "console/result_lines.h"
#include "platform/files.h"

class ResultWriter {
public:
    ResultWriter(ResultLines lines, bool toStandardOutput)
        : lines_(std::move(lines)), toStandardOutput_(toStandardOutput) {}

    // Opens results.jsonl at `resultsPath` and the spool file (none when empty);
    // false when one of them cannot be opened.
    bool Open(const Text& resultsPath, const Text& spoolPath);
    // The next line, numbered, to every place at once.
    void Add(const char* type, const Text& fields);
    // Every line reached results.jsonl, and the spool file where there is one.
    bool AllWritten() const { return allWritten_; }
    const Text& ScanId() const { return lines_.ScanId(); }
    void Close();

private:
    ResultLines lines_;
    bool toStandardOutput_;
    AppendingFile results_, spool_;
    bool sending_ = false, allWritten_ = true;
};

// This machine's name for the lines (the computer's, unless --host gives one,
// code page 936) and a new random scan identity.
ResultLines NewResultLines(const Text& givenHost);
