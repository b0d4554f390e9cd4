// Public hash lists read into size and MD5 database entries, and merged into
// the databases' texts in the shapes the entry authoring tool writes. Platform-free.
#pragma once

#include <vector>

#include "core/text.h"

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

// Appends to the two database texts what is not there yet: "#size" to the size
// text, "md5|note" CR LF CR LF to the MD5 text.
MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database);
