// Public hash lists of the shapes users receive read into digest entries: MD5,
// SHA-1 or SHA-256, with the file's size where the list gives one. The format is
// told from the list itself. Platform-free.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/text.h"

struct ListedDigest {
    enum Kind { Md5, Sha1, Sha256 } kind = Md5;
    Text digest;  // lowercase hexadecimal: 32, 40 or 64 digits by kind
    Text size;    // the size text the scan forms for such a file; empty: any size
    Text note;    // safe as a note (SafeNote)
};

// Which digest stands for a file the list describes by several. Preferred: size
// and MD5 where a size is given, else SHA-256, else SHA-1, else MD5. A kind named
// instead is taken where the file's description offers several digests (CSV
// rows, hashdeep columns, STIX patterns) and a file without it is unreadable;
// a line that can hold only one digest gives that one whatever was chosen.
enum class DigestChoice { Preferred, Md5, Sha1, Sha256 };

struct DigestList {
    enum class Format {
        None,             // no line told it yet
        Lines,            // hash:size:name signatures, *sum output, indicator files, plain digests, md5deep -z
        Csv,              // quoted CSV exports of malware archives
        Hashdeep,
        PowerShellTable,  // Get-FileHash as a table
        PowerShellList,   // Get-FileHash | Format-List
        CertUtil,         // certutil -hashfile
        Stix,             // STIX 2 bundles (whole text)
    } format = Format::None;
    std::vector<int> malformedLines;  // 1-based, every one; for STIX, the object's place in the bundle
    Text refusal;                     // not empty: the list as a whole cannot be imported
    long long recognised = 0;         // entries given
    long long ignored = 0;            // STIX indicators that describe no file by its digest
};

// The formats a list may have, named for a list none of whose lines is one of them.
extern const char* const kDigestListFormats;

// How a list is read.
struct ListReading {
    Text note;             // replaces the names when hasNote (made safe by SafeNote)
    bool hasNote = false;
    DigestChoice choice = DigestChoice::Preferred;
    // Set: the names are UTF-8 and are turned into code page 936 by it (appending
    // to its second argument) before they are notes.
    std::function<void(std::string_view, Text&)> toCodePage936;
    Text unnamedNote = "哈希列表";  // the note of an entry the list names nothing for
};

// At most `most` parts of `text` split at `separator`, the last taking the rest;
// into `parts`.
void SplitFields(std::string_view text, char separator, std::size_t most,
                 std::vector<std::string_view>& parts);

// A decimal size as the scan's size text: the scan reads sizes as 32-bit signed
// numbers, so larger files are looked for by their low 32 bits.
bool ListSizeText(std::string_view decimal, Text& size);

// Reads a list one line at a time (without its LF), as it comes: each entry goes
// to `onEntry`, the same object every time, so that a line costs no allocation.
class DigestListReader {
public:
    DigestListReader(ListReading reading, std::function<void(const ListedDigest&)> onEntry);
    bool Line(std::string_view line);  // false once the list is refused: no more lines needed
    DigestList Finish();

private:
    enum class Verdict { Taken, Skipped, Malformed, Refused };
    enum class NameKind { Path, Name, Comment };

    Verdict LineOfLines(std::string_view line);
    Verdict SumLine(std::string_view digest, std::string_view rest, bool escaped);
    Verdict SignatureLine(std::string_view digest, std::string_view rest);
    Verdict SizeFirstLine(std::string_view line);
    Verdict CsvLine(std::string_view line);
    Verdict HashdeepLine(std::string_view line);
    Verdict TableLine(std::string_view line);
    Verdict ListLine(std::string_view raw, std::string_view line);
    Verdict CertUtilLine(std::string_view line);
    bool CsvHeader(std::string_view comment);
    bool CertUtilHeader(std::string_view line);
    void FlushListBlock();
    // The digest of the kind the choice gives among `digests` (by kind; empty: not
    // offered), with `size` (empty: none); false when none fits.
    bool TakeChosen(const std::string_view (&digests)[3], std::string_view size, bool sizeGiven,
                    std::string_view name, NameKind nameKind);
    bool Take(std::string_view digest, std::string_view size, std::string_view name, NameKind nameKind);
    void Count(Verdict verdict, int line);
    friend DigestList ReadStixBundle(std::string_view, const ListReading&,
                                     const std::function<void(const ListedDigest&)>&);

    ListReading reading_;
    std::function<void(const ListedDigest&)> onEntry_;
    DigestList list_;
    ListedDigest entry_;
    Text converted_, unescaped_;
    int number_ = 0;
    std::vector<std::string_view> fields_;
    // CSV and hashdeep columns: the place of each digest kind, the size, the name, the signature.
    int columnCount_ = 0;
    int digestColumn_[3] = {-1, -1, -1};
    int sizeColumn_ = -1, nameColumn_ = -1, signatureColumn_ = -1;
    bool csvHeader_ = false;
    // A Get-FileHash list's block, and a certutil heading waiting for its digest.
    Text blockAlgorithm_, blockHash_, blockPath_;
    Text* blockLast_ = nullptr;
    int blockLine_ = 0, hashLine_ = 0;
    Text heading_;
    int headingKind_ = -1;  // -1: no heading; 3: an algorithm this reader does not take
    int headingLine_ = 0;
    bool certUtilSure_ = false;  // a "CertUtil:" line was seen
};

// Reads `content`, a whole list: a STIX bundle when it begins with "{" or "[",
// else line by line. The result holds no entries.
DigestList ReadDigestList(std::string_view content, const ListReading& reading,
                          const std::function<void(const ListedDigest&)>& onEntry);

// Reads a STIX 2 bundle (or one object, or an array of them): each indicator whose
// pattern compares a file's hashes gives an entry, noted by its name (UTF-8, so
// `reading.toCodePage936` should be set). A pattern naming one digest of each kind
// at most describes one file (the choice picks, with "file:size = N" as its
// size); one naming several of a kind describes several, each entry by itself.
DigestList ReadStixBundle(std::string_view json, const ListReading& reading,
                          const std::function<void(const ListedDigest&)>& onEntry);

// UTF-16 text, as Windows PowerShell 5.1 writes a redirected output, turned into
// UTF-8 a piece at a time; an unpaired surrogate or odd last byte becomes U+FFFD.
class Utf16Decoder {
public:
    // The byte order told by a byte-order mark at the start of `start`; false without one.
    static bool Marked(std::string_view start, bool& bigEndian);
    explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}
    void Feed(std::string_view bytes, Text& utf8);  // appends; a leading mark is dropped
    void Finish(Text& utf8);

private:
    void Put(unsigned code, Text& utf8);
    bool bigEndian_;
    bool started_ = false, odd_ = false;
    unsigned char oddByte_ = 0;
    unsigned high_ = 0;  // a high surrogate waiting for its pair
};

// The whole of `bytes` as UTF-8 when it begins with a UTF-16 byte-order mark; false otherwise.
bool Utf16ToUtf8(std::string_view bytes, Text& utf8);
