/*
 * Reads a public digest list of one of several text formats and hands each usable digest, in the
 * databases' shape, to the caller's callback. DigestListReader takes the list line by line: the
 * first meaningful line fixes the format, and every later line goes to that format's parser. Each
 * parser ends in Take, which lowercases the digest, turns the size into the scan's text and makes
 * the note. State shared across lines includes the line number, CSV and hashdeep column positions,
 * an open Get-FileHash block and a pending certutil heading, so Line must see the lines in order
 * and Finish must come last. ReadDigestList drives this and also sends JSON-looking content to
 * ReadStixBundle; a UTF-16 decoder to UTF-8 closes the file.
 */
#include "databases/list_reader.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "databases/hash_list.h"

namespace {

using View = std::string_view;
using Kind = ListedDigest::Kind;

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Empty text is not decimal, so an empty size or level field never passes as a number.
bool IsDecimal(View text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks, tabs and CR but not LF; text of only those gives an empty view, e.g. " ab\r"
// gives "ab".
View Trim(View text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == View::npos) return View();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool StartsWith(View text, View prefix) { return text.substr(0, prefix.size()) == prefix; }

// Both sides go through FoldAZ byte by byte, so prefix matching ignores whatever FoldAZ folds;
// text shorter than the prefix never matches.
bool StartsWithAnyCase(View text, View prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAZ(static_cast<unsigned char>(text[i])) != FoldAZ(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Equal lengths plus a full-length prefix match make this a whole-string comparison.
bool EqualsAnyCase(View a, View b) { return a.size() == b.size() && StartsWithAnyCase(a, b); }

// Counts leading hex digits of either case; decimal digits count too, so a size such as "1024" is
// a run of 4.
size_t HexRun(View text)
{
    size_t n = 0;
    while (n < text.size() && IsHex(text[n])) ++n;
    return n;
}

// The kind a digest of `length` hex digits is; -1 for none.
int KindOfLength(size_t length)
{
    // Only 32, 40 and 64 map to a kind, e.g. a run of 33 gives -1; it never returns 3, so an
    // algorithm that KindOfName rates 3 never matches a length.
    return length == 32 ? Kind::Md5 : length == 40 ? Kind::Sha1 : length == 64 ? Kind::Sha256 : -1;
}

// The whole text must be hex and of one of the three lengths; mixed case passes and is lowercased
// later in Take.
bool IsDigest(View text) { return KindOfLength(text.size()) >= 0 && HexRun(text) == text.size(); }

// An algorithm name as Get-FileHash, certutil and STIX write it; -1 for none of
// the three, 3 for one this reader does not take.
int KindOfName(View name)
{
    // Returning 3 keeps a known but unsupported algorithm apart from an unknown word: callers
    // still treat it as naming an algorithm, but it never equals a length's kind, so its digest
    // line ends malformed.
    if (EqualsAnyCase(name, "MD5")) return Kind::Md5;
    if (EqualsAnyCase(name, "SHA1") || EqualsAnyCase(name, "SHA-1")) return Kind::Sha1;
    if (EqualsAnyCase(name, "SHA256") || EqualsAnyCase(name, "SHA-256")) return Kind::Sha256;
    for (View other : {"MD2", "MD4", "SHA384", "SHA-384", "SHA512", "SHA-512", "MACTripleDES", "RIPEMD160"})
        if (EqualsAnyCase(name, other)) return 3;
    return -1;
}

// The part after the last "\" or "/", stepping by characters of the list's
// encoding: in code page 936 the second byte of a two-byte character may be
// 0x5C; in UTF-8 no byte of a longer character is below 0x80.
View BareName(View path, bool utf8)
{
    // Example in code page 936: bytes 0x81 0x5C "a" stay whole, because the lead byte 0x81 makes
    // the loop skip the 0x5C. A path ending in a separator gives an empty name.
    size_t at = 0, cut = 0;
    while (at < path.size()) {
        const unsigned char c = static_cast<unsigned char>(path[at]);
        if (c == '\\' || c == '/') cut = at + 1;
        at += !utf8 && c >= 0x81 && c <= 0xFE ? 2 : 1;
    }
    return path.substr(cut < path.size() ? cut : path.size());
}


// A name without the trailing ":number" fields ClamAV signatures may carry (the
// lowest and highest engine level); `least` of them must be there.
bool WithoutLevels(View& name, int least)
{
    // Strips at most two trailing ":digits" fields from the right; a colon at position 0 stops it,
    // so stripping never empties the name. Example: "Win.X:73" with least 1 gives "Win.X" and
    // true; "Win.X" with least 1 gives false.
    int cut = 0;
    for (; cut < 2; ++cut) {
        const size_t colon = name.rfind(':');
        if (colon == View::npos || colon == 0 || !IsDecimal(name.substr(colon + 1))) break;
        name = name.substr(0, colon);
    }
    return cut >= least;
}

// The layout assumed when no header comment names the columns: only its count is read, and
// CsvLine's fixed indexes 1, 2, 3, 5 and 8 are the SHA-256, MD5, SHA-1, file name and signature
// columns here.
const char* const kMalwareCsvColumns[] = {"first_seen_utc", "sha256_hash", "md5_hash",  "sha1_hash", "reporter",
                                          "file_name",      "file_type_guess", "mime_type", "signature", "clamav",
                                          "vtpercent",      "imphash",     "ssdeep",    "tlsh"};

// Refusal used when a hashdeep data line comes before any column-naming "%%%%" line, or when the
// list ends without one.
const char kNoColumns[] = "hashdeep 文件缺少列名行（%%%% size,md5,...）";

}  // namespace

// Gives at most `most` parts, the last holding the rest with its separators, and always at least
// one part. Example: "a,b,c,d" with most 3 gives "a", "b", "c,d"; empty text gives one empty part.
void SplitFields(std::string_view text, char separator, size_t most, std::vector<std::string_view>& parts)
{
    parts.clear();
    size_t at = 0;
    while (parts.size() + 1 < most) {
        const size_t next = text.find(separator, at);
        if (next == std::string_view::npos) break;
        parts.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    parts.push_back(text.substr(at));
}

const char* const kDigestListFormats =
    "MD5/SHA-1/SHA-256:大小:名称（如 ClamAV .hdb、.hsb）、sha256sum/sha1sum/md5sum 输出、"
    "每行一个哈希值、哈希;备注 的指标文件、恶意软件样本库的 CSV 导出、hashdeep 文件、md5deep -z 输出、"
    "PowerShell Get-FileHash 输出、certutil -hashfile 输出、STIX 2 JSON";

// At most 19 digits keeps the decimal value below 2^64, so the accumulation cannot wrap. Example:
// "3000000000" keeps low 32 bits read as signed, -1294967296, and yields "-1294967296";
// "4294967296" yields "0".
bool ListSizeText(View text, Text& size)
{
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // "%d" of the low 32 bits taken as signed.
    const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // Negating in unsigned arithmetic keeps the most negative value exact: -2147483648 gives
    // magnitude 2147483648 without signed overflow.
    std::uint32_t magnitude = low < 0 ? 0u - static_cast<std::uint32_t>(low) : static_cast<std::uint32_t>(low);
    // Twelve bytes hold the ten digits of a 32-bit magnitude plus the sign.
    char digits[12];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (low < 0) *--at = '-';
    size.assign(at, static_cast<std::size_t>(digits + sizeof digits - at));
    return true;
}

DigestListReader::DigestListReader(ListReading reading, std::function<void(const ListedDigest&)> onEntry)
    : reading_(std::move(reading)), onEntry_(std::move(onEntry))
{
    // Notes go into the databases as they are: made safe once here.
    if (reading_.hasNote) reading_.note = SafeNote(reading_.note);
    // The unnamed note is made safe even when a fixed note is set, since Take may fall back to it
    // only in the named branch.
    reading_.unnamedNote = SafeNote(reading_.unnamedNote);
}

// Every parser ends here. It returns false for a digest of the wrong length or non-hex, or a size
// ListSizeText rejects, so callers turn that into Malformed. entry_ is a member, overwritten by
// each later entry before onEntry_ sees it.
bool DigestListReader::Take(View digest, View size, View name, NameKind nameKind)
{
    const int kind = KindOfLength(digest.size());
    if (kind < 0 || HexRun(digest) != digest.size()) return false;
    if (size.empty()) {
        entry_.size.clear();
    } else if (!ListSizeText(size, entry_.size)) {
        return false;
    }
    entry_.kind = static_cast<Kind>(kind);
    entry_.digest.assign(digest.data(), digest.size());
    for (char& c : entry_.digest)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    // A note fixed for the whole list replaces every name the lines carry.
    if (reading_.hasNote) {
        entry_.note = reading_.note;
    } else {
        // A conversion function is present only for UTF-8 lists, so its presence also picks how
        // BareName steps through bytes.
        const bool utf8 = static_cast<bool>(reading_.toCodePage936);
        if (nameKind == NameKind::Path) name = BareName(name, utf8);
        name = Trim(name);
        if (utf8 && !name.empty()) {
            // converted_ outlives this call, so `name` can keep viewing it until SafeNote has
            // copied it.
            converted_.clear();
            reading_.toCodePage936(name, converted_);
            name = converted_;
        }
        // A name that trims to nothing falls back to the list's unnamed note rather than
        // SafeNote's "_".
        entry_.note = name.empty() ? reading_.unnamedNote : SafeNote(name);
    }
    ++list_.recognised;
    onEntry_(entry_);
    return true;
}

// `digests` is indexed by Kind. A fixed choice takes only its own column, and an empty one fails
// the line.
bool DigestListReader::TakeChosen(const View (&digests)[3], View size, bool sizeGiven, View name,
                                  NameKind nameKind)
{
    int kind = -1;
    switch (reading_.choice) {
    case DigestChoice::Md5: kind = Kind::Md5; break;
    case DigestChoice::Sha1: kind = Kind::Sha1; break;
    case DigestChoice::Sha256: kind = Kind::Sha256; break;
    case DigestChoice::Preferred:
        // Preferred takes MD5 only when a size column exists; otherwise SHA-256, then SHA-1, then
        // MD5. Example: hashdeep "size,md5,sha256" gives MD5, while a CSV row, which never has a
        // size, gives SHA-256 when present.
        if (sizeGiven && !digests[Kind::Md5].empty()) kind = Kind::Md5;
        else if (!digests[Kind::Sha256].empty()) kind = Kind::Sha256;
        else if (!digests[Kind::Sha1].empty()) kind = Kind::Sha1;
        else kind = Kind::Md5;
        break;
    }
    const View digest = digests[kind];
    // Each column was only checked to be some digest, so a 40-digit value in the MD5 column is
    // refused here.
    if (digest.empty() || KindOfLength(digest.size()) != kind) return false;
    return Take(digest, sizeGiven ? size : View(), name, nameKind);
}

void DigestListReader::Count(Verdict verdict, int line)
{
    // Only Malformed lines are recorded; Skipped, Taken and Refused leave no line number.
    if (verdict == Verdict::Malformed) list_.malformedLines.push_back(line);
}

DigestListReader::Verdict DigestListReader::SumLine(View digest, View rest, bool escaped)
{
    // "hash  name" (text mode) or "hash *name" (binary mode); md5deep and others
    // separate with a tab or blanks.
    if (rest.empty() || !IsBlank(rest[0])) return Verdict::Malformed;
    // Exactly "  " or " *" after the digest drops those two characters; any other blank run is
    // skipped whole. Example: digest then " *a.exe" gives "a.exe", digest then "\tb" gives "b".
    if (rest[0] == ' ' && rest.size() > 1 && (rest[1] == ' ' || rest[1] == '*')) rest.remove_prefix(2);
    else rest = rest.substr(rest.find_first_not_of(" \t") == View::npos ? rest.size() : rest.find_first_not_of(" \t"));
    if (rest.empty()) return Verdict::Malformed;
    // Set for lines that began with "\"; an unknown escape or a trailing lone backslash makes the
    // line malformed. unescaped_ is reused, so `rest` must not outlive the next call that clears
    // it.
    if (escaped) {
        // A name with "\" or a line break is written with "\\", "\n" (and "\r").
        unescaped_.clear();
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '\\') {
                unescaped_ += rest[i];
                continue;
            }
            if (++i == rest.size()) return Verdict::Malformed;
            if (rest[i] == '\\') unescaped_ += '\\';
            else if (rest[i] == 'n') unescaped_ += '\n';
            else if (rest[i] == 'r') unescaped_ += '\r';
            else return Verdict::Malformed;
        }
        rest = unescaped_;
    }
    return Take(digest, View(), rest, NameKind::Path) ? Verdict::Taken : Verdict::Malformed;
}

DigestListReader::Verdict DigestListReader::SignatureLine(View digest, View rest)
{
    // "hash:size:name", the size "*" for any size followed by the engine level
    // ("hash:*:name:73"); a numeric size may carry one too.
    const size_t colon = rest.find(':');
    // Example: digest ":*:Win.X:73" gives any size and name "Win.X"; ":*:Win.X" is malformed
    // because "*" needs its level; ":1024:Win.X" gives size 1024 with no level needed.
    if (colon == View::npos) return Verdict::Malformed;
    const View size = rest.substr(0, colon);
    View name = rest.substr(colon + 1);
    const bool anySize = size == "*";
    if (!anySize && !IsDecimal(size)) return Verdict::Malformed;
    if (!WithoutLevels(name, anySize ? 1 : 0)) return Verdict::Malformed;
    return Take(digest, anySize ? View() : size, name, NameKind::Name) ? Verdict::Taken : Verdict::Malformed;
}

DigestListReader::Verdict DigestListReader::SizeFirstLine(View line)
{
    // md5deep -z and its kin: a decimal size, blanks, the digest, blanks, the path.
    const size_t sizeEnd = line.find_first_of(" \t");
    // The size must be all decimal, and the digest must be followed by a blank, so a line ending
    // right after the digest is malformed here.
    if (sizeEnd == View::npos || !IsDecimal(line.substr(0, sizeEnd))) return Verdict::Malformed;
    const size_t at = line.find_first_not_of(" \t", sizeEnd);
    if (at == View::npos) return Verdict::Malformed;
    const size_t run = HexRun(line.substr(at));
    if (KindOfLength(run) < 0 || at + run >= line.size() || !IsBlank(line[at + run])) return Verdict::Malformed;
    return Take(line.substr(at, run), line.substr(0, sizeEnd), Trim(line.substr(at + run)), NameKind::Path)
               ? Verdict::Taken
               : Verdict::Malformed;
}

// Order matters: comments, escaped sum lines, tagged lines, lines led by a digest, size-first
// lines, then refusal of section signatures.
DigestListReader::Verdict DigestListReader::LineOfLines(View line)
{
    if (line.empty() || line[0] == '#') return Verdict::Skipped;
    if (line[0] == '\\') {  // an escaped *sum line
        const size_t run = HexRun(line.substr(1));
        if (KindOfLength(run) < 0) return Verdict::Malformed;
        return SumLine(line.substr(1, run), line.substr(1 + run), true);
    }
    // "SHA256 (name) = hash", as the *sum tools write with --tag.
    for (View tag : {"MD5 (", "SHA1 (", "SHA256 ("}) {
        if (!StartsWith(line, tag)) continue;
        // The last ") = " is taken, so a name holding ") = " stays whole; the tag's algorithm must
        // match the digest's length.
        const size_t equals = line.rfind(") = ");
        if (equals == View::npos || equals < tag.size()) return Verdict::Malformed;
        const View digest = line.substr(equals + 4);
        if (KindOfName(tag.substr(0, tag.size() - 2)) != KindOfLength(digest.size())) return Verdict::Malformed;
        return Take(digest, View(), line.substr(tag.size(), equals - tag.size()), NameKind::Path)
                   ? Verdict::Taken
                   : Verdict::Malformed;
    }
    // A leading hex run counts only at 32, 40 or 64 digits; a decimal size is a hex run too, and
    // reaches SizeFirstLine only because its length is none of these.
    const size_t run = HexRun(line);
    if (KindOfLength(run) >= 0) {
        const View digest = line.substr(0, run), rest = line.substr(run);
        if (rest.empty()) return Take(digest, View(), View(), NameKind::Name) ? Verdict::Taken : Verdict::Malformed;
        if (rest[0] == ':') return SignatureLine(digest, rest.substr(1));
        // Example: digest ";80;Dropper; stage 2" gives note "Dropper; stage 2"; digest ";Dropper"
        // keeps the whole comment. Only a decimal first part is taken as a score.
        if (rest[0] == ';') {
            // "HASH;COMMENT" or "HASH;SCORE;COMMENT"; the comment may hold ";".
            View comment = rest.substr(1);
            const size_t semicolon = comment.find(';');
            if (semicolon != View::npos && IsDecimal(Trim(comment.substr(0, semicolon))))
                comment = comment.substr(semicolon + 1);
            return Take(digest, View(), comment, NameKind::Comment) ? Verdict::Taken : Verdict::Malformed;
        }
        if (IsBlank(rest[0])) return SumLine(digest, rest, false);
        return Verdict::Malformed;
    }
    // SizeFirstLine's Malformed is not final here, so the section-signature check can still run.
    if (SizeFirstLine(line) == Verdict::Taken) return Verdict::Taken;
    // "size:md5:name" signs a section of an executable, not a whole file.
    SplitFields(line, ':', 3, fields_);
    // A refusal stops the whole list: Line returns false for this and every later line, and the
    // message carries the line number.
    if (fields_.size() == 3 && (IsDecimal(fields_[0]) || fields_[0] == "*") && IsDigest(fields_[1])) {
        list_.refusal = "第 " + std::to_string(number_) +
                        " 行是可执行文件节的特征（节大小:哈希:名称，如 ClamAV .mdb）：它描述可执行文件的一部分，"
                        "不是整个文件，不能导入";
        return Verdict::Refused;
    }
    return Verdict::Malformed;
}

// Called with the whole "#" line; substr(1) drops the mark. Without "_hash" and a comma the line
// is an ordinary comment and the columns stay as they were. A later header resets all columns, and
// names not found stay -1.
bool DigestListReader::CsvHeader(View comment)
{
    // "# "first_seen_utc","sha256_hash",...": the names of the columns.
    comment = Trim(comment.substr(1));
    if (comment.find("_hash") == View::npos || comment.find(',') == View::npos) return false;
    SplitFields(comment, ',', View::npos, fields_);
    digestColumn_[0] = digestColumn_[1] = digestColumn_[2] = -1;
    nameColumn_ = signatureColumn_ = -1;
    for (size_t c = 0; c < fields_.size(); ++c) {
        View name = Trim(fields_[c]);
        // Quotes around a column name are dropped before matching.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        const int at = static_cast<int>(c);
        if (name == "md5_hash") digestColumn_[Kind::Md5] = at;
        if (name == "sha1_hash") digestColumn_[Kind::Sha1] = at;
        if (name == "sha256_hash") digestColumn_[Kind::Sha256] = at;
        if (name == "file_name") nameColumn_ = at;
        if (name == "signature") signatureColumn_ = at;
    }
    columnCount_ = static_cast<int>(fields_.size());
    csvHeader_ = true;
    return true;
}

DigestListReader::Verdict DigestListReader::CsvLine(View line)
{
    if (line.empty()) return Verdict::Skipped;
    if (line[0] == '#') {
        CsvHeader(line);
        return Verdict::Skipped;
    }
    // Rows with no header comment before them get the fixed layout from kMalwareCsvColumns.
    if (!csvHeader_) {
        columnCount_ = static_cast<int>(std::size(kMalwareCsvColumns));
        digestColumn_[Kind::Md5] = 2;
        digestColumn_[Kind::Sha1] = 3;
        digestColumn_[Kind::Sha256] = 1;
        nameColumn_ = 5;
        signatureColumn_ = 8;
        csvHeader_ = true;
    }
    // Every field quoted, parted by '", "' (or '","'); a field may hold a tab.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') return Verdict::Malformed;
    fields_.clear();
    // A quote inside a field is kept unless it is followed by optional blanks, a comma, blanks and
    // another quote. Example: "a", "b","c" gives fields a, b, c.
    for (size_t at = 1;;) {
        // A field ends at a quote followed by the end of the line, or by a comma and a quote.
        size_t end = at, next = View::npos;
        for (;; ++end) {
            end = line.find('"', end);
            if (end == View::npos) return Verdict::Malformed;
            if (end == line.size() - 1) break;
            const size_t comma = line.find_first_not_of(" \t", end + 1);
            if (comma == View::npos || line[comma] != ',') continue;
            const size_t open = line.find_first_not_of(" \t", comma + 1);
            if (open != View::npos && line[open] == '"') {
                next = open + 1;
                break;
            }
        }
        fields_.push_back(line.substr(at, end - at));
        if (next == View::npos) break;
        at = next;
    }
    // Fewer fields than columns are allowed and read as empty; more are malformed.
    if (static_cast<int>(fields_.size()) > columnCount_) return Verdict::Malformed;
    const auto field = [&](int column) {
        if (column < 0 || column >= static_cast<int>(fields_.size())) return View();
        const View value = Trim(fields_[static_cast<size_t>(column)]);
        // "n/a" reads as an empty field, so a missing digest is skipped rather than malformed.
        return value == "n/a" ? View() : value;
    };
    const View digests[3] = {field(digestColumn_[0]), field(digestColumn_[1]), field(digestColumn_[2])};
    for (const View digest : digests)
        if (!digest.empty() && !IsDigest(digest)) return Verdict::Malformed;
    const View signature = field(signatureColumn_);
    // A signature, when present, becomes the note as a comment in place of the file name; no size
    // is passed, so Preferred never picks MD5 first.
    const bool taken = signature.empty() ? TakeChosen(digests, View(), false, field(nameColumn_), NameKind::Path)
                                         : TakeChosen(digests, View(), false, signature, NameKind::Comment);
    return taken ? Verdict::Taken : Verdict::Malformed;
}

DigestListReader::Verdict DigestListReader::HashdeepLine(View line)
{
    if (line.empty() || StartsWith(line, "##")) return Verdict::Skipped;
    if (StartsWith(line, "%%%%")) {
        const View rest = Trim(line.substr(4));
        // Only the first "%%%%" line with commas and no space names the columns; "%%%%
        // HASHDEEP-1.0" has no comma and is skipped. Example: "size,md5,sha256,filename" gives
        // size 0, md5 1, sha256 2, name 3, count 4.
        if (columnCount_ == 0 && rest.find(',') != View::npos && rest.find(' ') == View::npos) {
            SplitFields(rest, ',', View::npos, fields_);
            columnCount_ = static_cast<int>(fields_.size());
            for (size_t c = 0; c < fields_.size(); ++c) {
                const int at = static_cast<int>(c);
                if (fields_[c] == "size") sizeColumn_ = at;
                if (fields_[c] == "md5") digestColumn_[Kind::Md5] = at;
                if (fields_[c] == "sha1") digestColumn_[Kind::Sha1] = at;
                if (fields_[c] == "sha256") digestColumn_[Kind::Sha256] = at;
                if (fields_[c] == "filename") nameColumn_ = at;
            }
            const int chosen = reading_.choice == DigestChoice::Md5    ? Kind::Md5
                               : reading_.choice == DigestChoice::Sha1 ? Kind::Sha1
                               : reading_.choice == DigestChoice::Sha256 ? Kind::Sha256
                                                                          : -1;
            // A column line without any of the three digests, or without the one fixed choice
            // needs, refuses the list.
            if (digestColumn_[0] < 0 && digestColumn_[1] < 0 && digestColumn_[2] < 0) {
                list_.refusal = "hashdeep 文件没有 md5、sha1 或 sha256 列（需要如：hashdeep -c sha256,md5）";
                return Verdict::Refused;
            }
            if (chosen >= 0 && digestColumn_[chosen] < 0) {
                list_.refusal = Text("hashdeep 文件没有所选的 ") + (chosen == Kind::Md5 ? "md5" : chosen == Kind::Sha1 ? "sha1" : "sha256") + " 列";
                return Verdict::Refused;
            }
        }
        return Verdict::Skipped;
    }
    if (columnCount_ == 0) {
        list_.refusal = kNoColumns;
        return Verdict::Refused;
    }
    // The file name is the last column and may itself hold commas.
    SplitFields(line, ',', static_cast<size_t>(columnCount_), fields_);
    if (static_cast<int>(fields_.size()) != columnCount_) return Verdict::Malformed;
    // Columns not named in the header read as empty views.
    const auto field = [&](int column) { return column < 0 ? View() : fields_[static_cast<size_t>(column)]; };
    const View digests[3] = {field(digestColumn_[0]), field(digestColumn_[1]), field(digestColumn_[2])};
    const View size = field(sizeColumn_);
    if (sizeColumn_ >= 0 && !IsDecimal(size)) return Verdict::Malformed;
    for (const View digest : digests)
        if (!digest.empty() && !IsDigest(digest)) return Verdict::Malformed;
    return TakeChosen(digests, size, sizeColumn_ >= 0, field(nameColumn_), NameKind::Path) ? Verdict::Taken
                                                                                            : Verdict::Malformed;
}

DigestListReader::Verdict DigestListReader::TableLine(View line)
{
    // "SHA256          E3B0C442...          C:\dir\file.exe"; the header and its
    // dashes again where outputs were appended to one file.
    if (line.empty() || line.find_first_not_of("- \t") == View::npos) return Verdict::Skipped;
    // 9 is the length of "Algorithm"; a repeated header row between appended outputs is skipped.
    if (StartsWith(line, "Algorithm") && Trim(line.substr(9)).substr(0, 4) == "Hash") return Verdict::Skipped;
    const size_t algorithmEnd = line.find_first_of(" \t");
    if (algorithmEnd == View::npos) return Verdict::Malformed;
    const int kind = KindOfName(line.substr(0, algorithmEnd));
    const View rest = Trim(line.substr(algorithmEnd));
    const size_t run = HexRun(rest);
    // The run must match the named algorithm's length and be followed by a blank or the end, so an
    // unsupported algorithm or a truncated digest is malformed.
    if (kind < 0 || kind != KindOfLength(run) || (run < rest.size() && !IsBlank(rest[run]))) return Verdict::Malformed;
    return Take(rest.substr(0, run), View(), rest.substr(run), NameKind::Path) ? Verdict::Taken : Verdict::Malformed;
}

// Judges a Get-FileHash block at its end: without a Hash line the block's first line is recorded
// as malformed; a digest not fitting the algorithm, or one Take rejects, records the Hash line.
// The recorded numbers are earlier than the current line, which is why Finish sorts them.
void DigestListReader::FlushListBlock()
{
    if (blockLine_ == 0) return;
    const int kind = KindOfName(blockAlgorithm_);
    if (hashLine_ == 0) {
        list_.malformedLines.push_back(blockLine_);
    } else if (kind != KindOfLength(blockHash_.size()) ||
               !Take(blockHash_, View(), blockPath_, NameKind::Path)) {
        list_.malformedLines.push_back(hashLine_);
    }
    blockAlgorithm_.clear();
    blockHash_.clear();
    blockPath_.clear();
    blockLast_ = nullptr;
    blockLine_ = hashLine_ = 0;
}

DigestListReader::Verdict DigestListReader::ListLine(View raw, View line)
{
    // Blocks of "Algorithm : SHA256", "Hash      : ...", "Path      : ...", parted
    // by blank lines; a long value goes on in indented lines.
    if (line.empty()) {
        FlushListBlock();
        return Verdict::Skipped;
    }
    const size_t colon = line.find(':');
    // The key is cut at the first colon, so a Path value such as "C:\a" keeps its own colon.
    const View key = colon == View::npos ? View() : Trim(line.substr(0, colon));
    Text* value = key == "Algorithm" ? &blockAlgorithm_ : key == "Hash" ? &blockHash_ : key == "Path" ? &blockPath_ : nullptr;
    if (value == nullptr) {
        // An indented line with no known key continues the last value, appended without its
        // blanks, e.g. a Hash wrapped over two lines.
        if (blockLast_ != nullptr && !raw.empty() && IsBlank(raw[0])) {
            blockLast_->append(line.data(), line.size());
            return Verdict::Skipped;
        }
        return Verdict::Malformed;
    }
    // A new block starts at each Algorithm line or at a key already filled; with no block open,
    // the flush does nothing.
    if (value == &blockAlgorithm_ || !value->empty() || blockLine_ == 0) FlushListBlock();
    if (blockLine_ == 0) blockLine_ = number_;
    if (value == &blockHash_) hashLine_ = number_;
    const View text = Trim(line.substr(colon + 1));
    value->assign(text.data(), text.size());
    blockLast_ = value;
    // Block lines report Skipped; a block's faults are recorded only when it is flushed.
    return Verdict::Skipped;
}

bool DigestListReader::CertUtilHeader(View line)
{
    // "SHA256 hash of F:", "SHA1 hash of file F:", "F 的 SHA256 哈希:" (code page
    // 936 or UTF-8), or another language's: ends with a colon, names the file
    // where it can be told.
    View body;
    // The heading must end in a colon, ASCII or one of the other two- and three-byte forms tested
    // below; a lone ":" is not a heading.
    if (line.size() > 1 && line.back() == ':') body = line.substr(0, line.size() - 1);
    else if (line.size() > 2 && line.substr(line.size() - 2) == "：") body = line.substr(0, line.size() - 2);
    else if (line.size() > 3 && line.substr(line.size() - 3) == "\xEF\xBC\x9A") body = line.substr(0, line.size() - 3);
    else return false;
    const bool utf8 = static_cast<bool>(reading_.toCodePage936);
    View name, words = body;
    const size_t of = body.find(" hash of ");
    const View of936 = " 的 ", ofUtf8 = " \xE7\x9A\x84 ";
    // The separator searched for follows the list's encoding, since code page 936 and UTF-8 spell
    // it with different bytes.
    const size_t de = body.find(utf8 ? ofUtf8 : of936);
    if (of != View::npos) {
        // 9 is the length of " hash of ". Example: "SHA256 hash of file C:\a.exe:" gives name
        // "C:\a.exe", and the words before it give SHA-256.
        name = body.substr(of + 9);
        if (StartsWith(name, "file ")) name = name.substr(5);
        words = body.substr(0, of);
    } else if (de != View::npos) {
        name = body.substr(0, de);
        words = body.substr(de);
    }
    int kind = -1;
    // Every blank-separated word is tried, and the last one naming an algorithm wins; an
    // unsupported one gives 3.
    for (size_t at = 0; at < words.size();) {
        const size_t end = std::min(words.find_first_of(" \t", at), words.size());
        const int named = KindOfName(words.substr(at, end - at));
        if (named >= 0) kind = named;
        at = end + 1;
    }
    // Folding lets "HASH" or "Hash" match "hash".
    Text folded(words);
    for (char& c : folded) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
    if (kind < 0 && name.empty() && folded.find("hash") == Text::npos && folded.find("哈希") == Text::npos &&
        folded.find("\xE5\x93\x88\xE5\xB8\x8C") == Text::npos)
        return false;
    // A heading still pending when another comes produced no digest, so its line is recorded as
    // malformed.
    if (headingKind_ >= 0) list_.malformedLines.push_back(headingLine_);  // a run that gave no digest
    heading_.assign(name.data(), name.size());
    headingKind_ = kind < 0 ? Kind::Sha1 : kind;  // certutil digests by SHA-1 unless told
    headingLine_ = number_;
    return true;
}

DigestListReader::Verdict DigestListReader::CertUtilLine(View line)
{
    if (line.empty()) return Verdict::Skipped;
    // certutil's closing status line confirms the format; after it, digest lines that do not fit
    // are malformed instead of switching formats.
    if (StartsWithAnyCase(line, "CertUtil")) {
        certUtilSure_ = true;
        return Verdict::Skipped;
    }
    // The digest, or in older versions its bytes parted by blanks.
    unescaped_.clear();
    for (char c : line)
        if (!IsBlank(c)) unescaped_ += c;
    if (IsDigest(unescaped_)) {
        if (headingKind_ < 0) {
            // Digest after digest with no certutil line between: the first line was
            // the title of a plain list, not certutil's heading.
            if (certUtilSure_) return Verdict::Malformed;
            list_.format = DigestList::Format::Lines;
            return LineOfLines(line);
        }
        const int kind = std::exchange(headingKind_, -1);
        if (kind != KindOfLength(unescaped_.size())) {
            // Before any "CertUtil:" line, a digest its heading does not fit says the
            // heading was a plain list's title.
            if (certUtilSure_) return Verdict::Malformed;
            // The pending heading was already cleared by the exchange, so the line taken for a
            // title is not recorded as malformed.
            list_.format = DigestList::Format::Lines;
            return LineOfLines(line);
        }
        return Take(unescaped_, View(), heading_, NameKind::Path) ? Verdict::Taken : Verdict::Malformed;
    }
    // Any other line is a new heading or malformed.
    return CertUtilHeader(line) ? Verdict::Skipped : Verdict::Malformed;
}

bool DigestListReader::Line(View raw)
{
    // Once refused, every later line is ignored and the caller is told to stop.
    if (!list_.refusal.empty()) return false;
    // Every line counts, blank ones included, so reported numbers match the file's lines.
    ++number_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (number_ == 1) {
        if (StartsWith(raw, "\xEF\xBB\xBF")) raw.remove_prefix(3);  // UTF-8 mark
        bool bigEndian = false;
        // A UTF-16 mark can only be seen on the first line; such a list is refused instead of
        // being parsed as bytes.
        if (Utf16Decoder::Marked(raw, bigEndian)) {
            list_.refusal = "列表是 UTF-16 编码，需先转换为 UTF-8";
            return false;
        }
    }
    const View line = Trim(raw);
    using Format = DigestList::Format;
    Verdict verdict = Verdict::Skipped;
    switch (list_.format) {
    case Format::None:
        // Until a format is fixed, blank lines are skipped and each line is tried anew; a
        // malformed first line is recorded but does not fix a format.
        if (line.empty()) break;
        if (StartsWith(line, "%%%% HASHDEEP-1.0")) {
            list_.format = Format::Hashdeep;
        } else if (line[0] == '#') {
            // "#" lines before the format is known may name CSV columns; a later quoted line then
            // uses them.
            CsvHeader(line);
        } else if (line[0] == '"') {
            list_.format = Format::Csv;
            verdict = CsvLine(line);
        } else if (StartsWith(line, "Algorithm") && StartsWith(Trim(line.substr(9)), ":")) {
            list_.format = Format::PowerShellList;
            verdict = ListLine(raw, line);
        } else if (StartsWith(line, "Algorithm") && StartsWith(Trim(line.substr(9)), "Hash")) {
            list_.format = Format::PowerShellTable;
        } else {
            verdict = LineOfLines(line);
            // A first line that is no digest but reads as a certutil heading starts a certutil
            // list, and its Malformed verdict is withdrawn.
            if (verdict == Verdict::Taken) {
                list_.format = Format::Lines;
            } else if (verdict == Verdict::Malformed && CertUtilHeader(line)) {
                list_.format = Format::CertUtil;
                verdict = Verdict::Skipped;
            }
        }
        break;
    case Format::Lines: verdict = LineOfLines(line); break;
    case Format::Csv: verdict = CsvLine(line); break;
    case Format::Hashdeep: verdict = HashdeepLine(line); break;
    case Format::PowerShellTable: verdict = TableLine(line); break;
    case Format::PowerShellList: verdict = ListLine(raw, line); break;
    case Format::CertUtil: verdict = CertUtilLine(line); break;
    case Format::Stix: break;
    }
    Count(verdict, number_);
    return verdict != Verdict::Refused;
}

DigestList DigestListReader::Finish()
{
    // A block still open at the end is judged here, and a certutil heading left without a digest
    // is recorded.
    if (list_.format == DigestList::Format::PowerShellList) FlushListBlock();
    if (list_.format == DigestList::Format::CertUtil && headingKind_ >= 0) list_.malformedLines.push_back(headingLine_);
    // A hashdeep list that never named its columns is refused, unless an earlier refusal already
    // stands.
    if (list_.format == DigestList::Format::Hashdeep && columnCount_ == 0 && list_.refusal.empty())
        list_.refusal = kNoColumns;
    // A Get-FileHash block is judged at its end, after lines within it.
    std::sort(list_.malformedLines.begin(), list_.malformedLines.end());
    return std::move(list_);
}

DigestList ReadDigestList(View content, const ListReading& reading,
                          const std::function<void(const ListedDigest&)>& onEntry)
{
    View start = content;
    if (StartsWith(start, "\xEF\xBB\xBF")) start.remove_prefix(3);
    const size_t first = start.find_first_not_of(" \t\r\n");
    // After an optional UTF-8 mark and whitespace, a leading "{" or "[" sends the whole content to
    // the STIX reader.
    if (first != View::npos && (start[first] == '{' || start[first] == '['))
        return ReadStixBundle(content, reading, onEntry);
    DigestListReader reader(reading, onEntry);
    size_t at = 0;
    // Splits on LF only; Line drops the CR. A final line without LF is still read, and a trailing
    // LF adds no empty line.
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == View::npos) end = content.size();
        if (!reader.Line(content.substr(at, end - at))) break;
        at = end + 1;
    }
    return reader.Finish();
}

bool Utf16Decoder::Marked(View start, bool& bigEndian)
{
    if (start.size() < 2) return false;
    const unsigned char a = static_cast<unsigned char>(start[0]), b = static_cast<unsigned char>(start[1]);
    // FF FE marks little-endian, FE FF big-endian; `bigEndian` is set only when a mark is found.
    if (a == 0xFF && b == 0xFE) return bigEndian = false, true;
    if (a == 0xFE && b == 0xFF) return bigEndian = true, true;
    return false;
}

void Utf16Decoder::Put(unsigned code, Text& out)
{
    // Standard UTF-8 by code point range, e.g. 0x4E2D gives E4 B8 AD.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void Utf16Decoder::Feed(View bytes, Text& out)
{
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // A lone byte waits in oddByte_, across calls too, until its partner arrives.
        if (!odd_) {
            oddByte_ = c;
            odd_ = true;
            continue;
        }
        odd_ = false;
        const unsigned unit = bigEndian_ ? (oddByte_ << 8 | c) : (c << 8 | oddByte_);
        // Only the first unit of the stream is dropped as the mark, and only when it is FEFF.
        if (!std::exchange(started_, true) && unit == 0xFEFF) continue;
        if (high_ != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A high then a low surrogate combine, e.g. D83D DE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                Put(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00), out);
                high_ = 0;
                continue;
            }
            // A high surrogate not followed by a low one becomes U+FFFD, and the current unit is
            // still decoded below.
            Put(0xFFFD, out);
            high_ = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) high_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF) Put(0xFFFD, out);
        else Put(unit, out);
    }
}

void Utf16Decoder::Finish(Text& out)
{
    // A pending high surrogate or an odd last byte gives one U+FFFD.
    if (high_ != 0 || odd_) Put(0xFFFD, out);
    high_ = 0;
    odd_ = false;
}

bool Utf16ToUtf8(View bytes, Text& utf8)
{
    bool bigEndian = false;
    // Without a mark it returns false and leaves `utf8` untouched.
    if (!Utf16Decoder::Marked(bytes, bigEndian)) return false;
    utf8.clear();
    // Reserves about three bytes per two units, e.g. 100 bytes reserve 75.
    utf8.reserve(bytes.size() / 2 * 3 / 2);
    Utf16Decoder decoder(bigEndian);
    // The mark goes through Feed too and is dropped there as the first unit.
    decoder.Feed(bytes, utf8);
    decoder.Finish(utf8);
    return true;
}
