// Lookups in the signature databases that answer exactly as the plain searches
// of the scan do, built once for each database text and shared by every phase,
// the console and the import. They keep 32-bit offsets into the database's own
// bytes, never copies of them. Each index has a file of its own:
// size_index.h, md5_index.h (over hex_windows.h) and sha_index.h.
#pragma once

#include <memory>

#include "core/stores.h"
#include "scan/md5_index.h"
#include "scan/sha_index.h"
#include "scan/size_index.h"

struct SignatureIndexes {
    std::shared_ptr<const SizeIndex> sizes;
    std::shared_ptr<const Md5Index> md5;
    std::shared_ptr<const ShaIndex> sha;  // never null; empty without a SHA database
};

// The indexes of the stores' databases as they are now: built when a database
// text or line list is new, otherwise the ones built before.
SignatureIndexes IndexesOf(const Stores& stores);

// The two indexes of database texts outside the stores, without lines (the
// MD5 index then answers no report name), built side by side.
SignatureIndexes BuildIndexes(SharedText md5Text, SharedText sizeText);

// Puts freshly read database texts into the stores, the MD5 and SHA texts' lines
// with them, and builds their indexes, on two cores where there are two.
void SetIndexedDatabases(Stores& stores, SharedText md5Text, SharedText sizeText,
                         SharedText shaText = nullptr);
