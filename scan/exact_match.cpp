// The exact-file match: a file is flagged when its size passes the size test and
// then its MD5 text occurs in the MD5 database, or its SHA-1 / SHA-256 digest in
// the SHA database; every digest needed is formed in one read of the file.
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scan/phases.h"
#include "scan/signature_index.h"

void CountOneMore(ScanSteps& steps, ScanControl counter)
{
    const int position = steps.View().ProgressPosition();
    steps.View().SetProgressPosition(position + 1);
    const Text count = steps.View().GetText(counter);
    steps.View().SetText(counter, NumberToText(TextToNumber(count) + 1.0));
}

void ExactMatchPhase(ScanState& state, Stores& stores, ScanSteps& steps)
{
    steps.View().SetText(ScanControl::ScanType, "正在扫描 精确文件......");
    const int n = steps.Use(stores.foundFiles).Count();
    // Indexed once for each database text, not for each scan.
    const SignatureIndexes indexes = IndexesOf(steps.Use(stores));
    const SizeIndex& sizes = *indexes.sizes;
    const Md5Index& digests = *indexes.md5;
    const ShaIndex& shas = *indexes.sha;

    for (int pass = 1; pass <= n; ++pass) {
        state.phaseCounter = pass;
        SleepMs(1);
        const Text path = steps.Use(stores.foundFiles).ItemText(state.phaseIndex);
        state.currentFileSize = FileSize(path);
        steps.View().SetText(ScanControl::Label5, path);
        FlaggedDigests formed;
        bool flagged = false;
        if (sizes.Passes(NumberToText(state.currentFileSize))) {
            const FileDigests read =
                FileDigestTexts(path, shas.HasSha1(), shas.HasSha256(), [&] { return steps.Proceed(); });
            steps.ThrowIfStopped();
            formed = {read.md5, read.sha1, read.sha256};
            // The MD5 database first, as the attached-file check confirms.
            if (digests.ContainsAnyCase(read.md5)) {
                flagged = true;
            } else if (!read.sha256.empty() && shas.Contains(read.sha256)) {
                flagged = true;
                formed.matchedBy = FlaggedDigests::Kind::Sha256;
            } else if (!read.sha1.empty() && shas.Contains(read.sha1)) {
                flagged = true;
                formed.matchedBy = FlaggedDigests::Kind::Sha1;
            }
        }
        if (flagged) {
            steps.AddUnlessStopped(stores.matchedFiles, path);
            steps.View().FileFlagged(path, formed);
        }
        state.phaseIndex = state.phaseIndex + 1;
        CountOneMore(steps, ScanControl::Edit2);
    }

    steps.View().SetText(ScanControl::ScanType, "");
    steps.View().SetProgressPosition(0);
    state.phaseIndex = 0;
    state.phaseCounter = 0;
    steps.View().SetProgressMaximum(steps.Use(stores.attachedNames).Count());
    steps.View().SetText(ScanControl::Edit2, "");
    state.currentNote = "";
}
