#include "scan/signature_index.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

// ---- The indexes of the stores ----

namespace {

std::mutex cacheLock;
SignatureIndexes cached;

// Runs `second` on a thread of its own while `first` runs here; one after the
// other when no thread can be had. A failure of either is thrown once both ended.
template <class First, class Second>
void RunBeside(First first, Second second)
{
    std::exception_ptr secondFailure;
    const auto guarded = [&] {
        try {
            second();
        } catch (...) {
            secondFailure = std::current_exception();
        }
    };
    std::thread beside;
    try {
        beside = std::thread(guarded);
    } catch (const std::system_error&) {
        guarded();
    }
    try {
        first();
    } catch (...) {
        if (beside.joinable()) beside.join();
        throw;
    }
    if (beside.joinable()) beside.join();
    if (secondFailure) std::rethrow_exception(secondFailure);
}

}  // namespace

void SetIndexedDatabases(Stores& stores, SharedText md5Text, SharedText sizeText, SharedText shaText)
{
    if (!shaText) shaText = std::make_shared<const Text>();
    // The MD5 text's lines and the size index (the slowest to build of a size
    // database of millions) on a second core, beside the MD5 index and then the
    // SHA database's lines and index.
    SharedLines lines, shaLines;
    std::shared_ptr<Md5Index> md5;
    std::shared_ptr<const SizeIndex> sizes;
    std::shared_ptr<const ShaIndex> sha;
    RunBeside(
        [&] {
            md5 = std::make_shared<Md5Index>(md5Text);
            shaLines = Lines::Of(shaText);
            sha = std::make_shared<const ShaIndex>(shaText, shaLines);
        },
        [&] {
            lines = Lines::Of(md5Text);
            sizes = std::make_shared<const SizeIndex>(sizeText);
        });
    md5->AttachLines(lines);  // the text's own: nothing more to build
    stores.md5DatabaseText.SetShared(md5Text);
    stores.sizeDatabaseText.SetShared(sizeText);
    stores.md5Lines.SetLines(lines);
    stores.shaDatabaseText.SetShared(shaText);
    stores.shaLines.SetLines(shaLines);
    std::lock_guard<std::mutex> hold(cacheLock);
    cached = {sizes, md5, sha};
}

SignatureIndexes BuildIndexes(SharedText md5Text, SharedText sizeText)
{
    SignatureIndexes indexes;
    RunBeside([&] { indexes.md5 = std::make_shared<const Md5Index>(md5Text); },
              [&] { indexes.sizes = std::make_shared<const SizeIndex>(sizeText); });
    indexes.sha = std::make_shared<const ShaIndex>();
    return indexes;
}

SignatureIndexes IndexesOf(const Stores& stores)
{
    const SharedText sizeText = stores.sizeDatabaseText.Snapshot();
    const SharedText md5Text = stores.md5DatabaseText.Snapshot();
    const SharedLines md5Lines = stores.md5Lines.Snapshot();
    const SharedText shaText = stores.shaDatabaseText.Snapshot();
    const SharedLines shaLines = stores.shaLines.Snapshot();
    SignatureIndexes indexes;
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        // A database that changed lets go of the old index, and with it the old text.
        if (cached.sizes && cached.sizes->Source() != sizeText) cached.sizes.reset();
        if (cached.md5 && (cached.md5->Source() != md5Text || cached.md5->SourceLines() != md5Lines))
            cached.md5.reset();
        if (cached.sha && (cached.sha->Source() != shaText || cached.sha->SourceLines() != shaLines))
            cached.sha.reset();
        indexes = cached;
    }
    // Both new: the size index is built beside the MD5 index, on a second core.
    if (!indexes.sizes && !indexes.md5) {
        RunBeside([&] { indexes.md5 = std::make_shared<const Md5Index>(md5Text, md5Lines); },
                  [&] { indexes.sizes = std::make_shared<const SizeIndex>(sizeText); });
    }
    if (!indexes.md5) indexes.md5 = std::make_shared<const Md5Index>(md5Text, md5Lines);
    if (!indexes.sizes) indexes.sizes = std::make_shared<const SizeIndex>(sizeText);
    if (!indexes.sha) indexes.sha = std::make_shared<const ShaIndex>(shaText, shaLines);
    std::lock_guard<std::mutex> hold(cacheLock);
    cached = indexes;
    return indexes;
}
