// The attached-file check: for every flagged file, which attached files lie
// beside it, whether it still passes the size test and the digest test that
// flagged it (the MD5 text, case not ignored, else a SHA digest), and a record of
// it in the report of its note.
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/process_lookup.h"
#include "platform/system.h"
#include "scan/phases.h"
#include "scan/report_file.h"
#include "scan/signature_index.h"

namespace {

const char kDashLine[] = "——————————————————";

// The part of `path` before its last backslash, with the backslash.
Text FolderOf(const Text& path) { return LeftText(path, FindLastText(path, "\\") - 1) + "\\"; }

Text Record(const Text& note, const Text& path, const Text& size, const Text& md5,
            const Text& process, const Text& attached)
{
    const Text dash = Text("\r\n") + kDashLine + "\r\n";
    return ConcatTexts("文件备注：", note, "\r\n==================================\r\n文件路径：",
                       path, dash, "文件尺寸：", size, dash, "文件MD5：", md5, dash,
                       "运行进程：", process, dash, attached, dash, "注册表键值：\r\n");
}

}  // namespace

void AttachedPhase(ScanState& state, Stores& stores, ScanSteps& steps, ReportWriter& reports)
{
    steps.View().SetText(ScanControl::Edit1,
                         NumberToText(steps.Use(stores.matchedFiles).Count()));
    steps.View().SetText(ScanControl::ScanType, "正在扫描 附属文件信息......");
    Text reportName;
    const int n = steps.Use(stores.matchedFiles).Count();
    // Indexed once for each database text, not for each scan.
    const SignatureIndexes indexes = IndexesOf(steps.Use(stores));
    const Md5Index& notes = *indexes.md5;
    const ShaIndex& shas = *indexes.sha;
    const auto proceed = [&] { return steps.Proceed(); };

    for (int pass = 1; pass <= n; ++pass) {
        state.phaseCounter = pass;
        const Text done = steps.View().GetText(ScanControl::Edit2);
        steps.View().SetText(ScanControl::Edit2, NumberToText(TextToNumber(done) + 1.0));
        ProcessPendingMessages();
        const Text path = steps.Use(stores.matchedFiles).ItemText(state.phaseIndex);
        state.currentFolder = FolderOf(path);
        steps.View().SetText(ScanControl::Label5, state.currentFolder);

        state.attachedReportText = "";
        const int m = steps.Use(stores.attachedNames).Count();
        for (int attachedPass = 1; attachedPass <= m; ++attachedPass) {
            state.attachedCounter = attachedPass;
            SleepMs(1);
            const Text name = steps.Use(stores.attachedNames).ItemText(state.attachedIndex);
            if (FileExists(state.currentFolder + name)) {
                state.attachedReportText += ConcatTexts("所包含附属文件：", name, "\r\n",
                                                        kDashLine, "\r\n");
                const int position = steps.View().ProgressPosition();
                steps.View().SetProgressPosition(position + 1);
            }
            state.attachedIndex = state.attachedIndex + 1;
        }
        SleepMs(1);

        const Text size = NumberToText(FileSize(path));
        FileDigests read;
        if (indexes.sizes->Passes(size)) {  // digits: case plays no part
            read = FileDigestTexts(path, shas.HasSha1(), shas.HasSha256(), proceed);
            steps.ThrowIfStopped();
        }
        const Text& md5 = read.md5;
        const bool byMd5 = !md5.empty() && notes.Contains(md5);
        Text sha;  // the SHA digest that confirms the file when its MD5 text does not
        if (!byMd5 && !read.sha256.empty() && shas.Contains(read.sha256)) sha = read.sha256;
        else if (!byMd5 && !read.sha1.empty() && shas.Contains(read.sha1)) sha = read.sha1;
        if (byMd5 || !sha.empty()) {
            if (byMd5) {
                state.currentNote = notes.NoteOf(md5);
                if (const std::optional<Text> name = notes.ReportNameOf(md5)) reportName = *name;
            } else {
                const std::optional<Text> name = shas.ReportNameOf(sha);
                state.currentNote = name.value_or(Text());
                if (name) reportName = *name;
            }
            const Text process = RunningProcessOf(path, proceed);
            steps.ThrowIfStopped();
            // Appended to the very file it belongs to; a failed write keeps the
            // report as it was and the record waits for the next try.
            reports.Append(ReportPath(state.resultFolder, reportName),
                           Record(state.currentNote, path, size, md5, process,
                                  state.attachedReportText),
                           ReportWriter::Kind::Record);
        }

        state.attachedIndex = 0;
        state.attachedCounter = 0;
        state.attachedReportText = "";
        state.phaseIndex = state.phaseIndex + 1;
        ProcessPendingMessages();
    }

    reports.EndPhase();
    steps.View().SetText(ScanControl::ScanType, "");
    steps.View().SetProgressPosition(0);
    state.phaseIndex = 0;
    state.phaseCounter = 0;
    state.attachedReportText = "";
    state.attachedIndex = 0;
    state.attachedCounter = 0;
    steps.View().SetProgressMaximum(steps.Use(stores.registryLines).Count());
    ProcessPendingMessages();
    state.currentNote = "";
}
