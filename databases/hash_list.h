// Public hash lists read into size and MD5 database entries, and merged into
// the databases' texts in the shapes the entry authoring tool writes. Platform-free.
#pragma once

#include <vector>

#include "core/text.h"
#include "scan/signature_index.h"

struct HashEntry {
    Text md5;   // 32 lowercase hexadecimal digits
    Text size;  // the size text the scan forms for such a file
    Text note;
};

struct HashList {
    enum class Format { Signatures, Hashdeep } format = Format::Signatures;
    std::vector<HashEntry> entries;
    std::vector<int> malformedLines;  // 1-based, every one
    Text refusal;                     // not empty: the list as a whole cannot be imported
};

// `content` is the whole file. `note` replaces the names as note when `hasNote`.
HashList ParseHashList(const Text& content, const Text& note, bool hasNote);

struct MergeCounts {
    int added = 0;         // MD5 entries added
    int skipped = 0;       // MD5 already there, or twice in the list
    int sizesAdded = 0;
};

struct HashAdditions {
    Text sizeText;  // "#size" for each size the size database lacks
    Text md5Text;   // "md5|note" CR LF CR LF for each MD5 text the MD5 database lacks
    MergeCounts counts;
};

// What the databases lack of `entries`, in list order: a size or MD5 text is
// there when the scan would find it (the indexes over the databases' texts up
// to their first NUL), or when the list had it before. `md5Database` is the MD5
// database's whole content, to which md5Text is to be appended.
HashAdditions HashAdditionsFor(const std::vector<HashEntry>& entries, const Text& md5Database,
                               const SizeIndex& sizes, const Md5Index& md5s);

// The same, appended to the two database texts.
MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database);
