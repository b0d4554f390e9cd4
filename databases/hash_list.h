// Entries of public hash lists merged into the databases' texts in the shapes the
// entry authoring tool writes; a list's encoding and its names made notes.
// Platform-free.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "scan/signature_index.h"

struct HashEntry {
    Text md5;   // 32 lowercase hexadecimal digits
    Text size;  // the size text the scan forms for such a file
    Text note;
};

// The encoding of a list's names.
enum class ListEncoding { CodePage936, Utf8 };

// Decides a list's encoding from its bytes, fed a piece at a time: UTF-8 when
// it begins with a byte-order mark, or when all its bytes are valid UTF-8 and
// some character takes more than one byte; code page 936 otherwise.
class EncodingSniffer {
public:
    void Feed(std::string_view bytes);
    ListEncoding Result() const;

private:
    unsigned long long seen_ = 0;
    bool mark_ = true, valid_ = true, multiByte_ = false;
    int pending_ = 0;                          // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;   // the range of the next one
};

// `name` as a note that both databases and a report file name can hold, stepping
// by the scan's characters (a byte of 0x80 or more begins a two-byte one): NUL,
// Ctrl-Z, CR, LF, "|", other control bytes, a character a file name cannot hold
// and a lead byte without a usable second byte each become "_"; at most 100
// characters; "_" for an empty name.
Text SafeNote(std::string_view name);

struct MergeCounts {
    int added = 0;         // MD5 and SHA entries added
    int skipped = 0;       // the digest already there, or twice in the list
    int sizesAdded = 0;
    int shaAdded = 0;      // of `added`, SHA-1 and SHA-256 entries
    bool everySizeAdded = false;  // "*" went into the size database
};

// Decides, entry by entry in list order, what the databases lack: a size or a
// digest is there when the scan would find it (the indexes over the databases'
// texts up to where their reading ends), or when an earlier entry of the list
// added it. An entry without a size needs the size database's "*".
class HashMerger {
public:
    HashMerger(const SizeIndex& sizes, const Md5Index& md5s, const ShaIndex* shas = nullptr)
        : sizes_(sizes), md5s_(md5s), shas_(shas) {}

    struct Decision {
        bool addSize = false;       // "#size" goes to the size database
        bool addEverySize = false;  // "#*" goes to the size database
        bool addMd5 = false;        // "md5|note" CR LF CR LF goes to the MD5 database
        bool addSha = false;        // "digest|note" CR LF CR LF goes to the SHA database
    };
    Decision Take(const HashEntry& entry);
    // A SHA-1 (40 lowercase hex digits) or SHA-256 (64) entry; `size` empty: any size.
    Decision TakeSha(const Text& digest, const Text& size);
    const MergeCounts& Counts() const { return counts_; }

private:
    // Keys seen before, in open addressing: 16 bytes a slot, no allocation each.
    class KeySet {
    public:
        bool Insert(std::uint64_t high, std::uint64_t low);  // false when it was there
    private:
        struct Slot {
            std::uint64_t high = 0, low = 0;  // both 0: free
        };
        std::vector<Slot> slots_;
        std::size_t count_ = 0;
        bool zero_ = false;  // the key 0, 0 itself
    };

    void TakeSize(const Text& size, Decision& decision);

    const SizeIndex& sizes_;
    const Md5Index& md5s_;
    const ShaIndex* shas_;
    // SHA digests are told apart by their first 128 bits, as MD5 texts by all of theirs.
    KeySet digests_, sha1s_, sha256s_, sizesAdded_;
    MergeCounts counts_;
};

struct HashAdditions {
    Text sizeText;  // "#size" for each size the size database lacks, "#*" for entries without
    Text md5Text;   // "md5|note" CR LF CR LF for each MD5 text the MD5 database lacks
    MergeCounts counts;
};

// What the databases lack of `entries`, as HashMerger decides it.
HashAdditions HashAdditionsFor(const std::vector<HashEntry>& entries, const SizeIndex& sizes,
                               const Md5Index& md5s);

// The same, placed into the two databases' bytes where the scan reads them (the
// bytes after a NUL or a Ctrl-Z that ends the reading stay after the additions).
// What is there is judged over the part the scan reads: the size database's text
// up to its first NUL, the MD5 database's lines.
MergeCounts MergeHashEntries(const std::vector<HashEntry>& entries, Text& sizeDatabase,
                             Text& md5Database);
