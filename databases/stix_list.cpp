// STIX 2 bundles: indicators whose patterns compare a file's hashes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "databases/list_reader.h"

namespace {

using View = std::string_view;

bool IsHex(char c)
{
    // Accepts both letter cases, so a digest written in capitals still passes IsDigestOf.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsWord(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool EqualsAnyCase(View a, View b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAZ(static_cast<unsigned char>(a[i])) != FoldAZ(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Returns the ListedDigest kind, which also indexes Terms::digests; any other name, such as
// "SHA-512", gives -1 and its term is passed over.
int KindOfHashName(View name)
{
    if (EqualsAnyCase(name, "MD5")) return ListedDigest::Md5;
    if (EqualsAnyCase(name, "SHA-1") || EqualsAnyCase(name, "SHA1")) return ListedDigest::Sha1;
    if (EqualsAnyCase(name, "SHA-256") || EqualsAnyCase(name, "SHA256")) return ListedDigest::Sha256;
    return -1;
}

bool IsDigestOf(View text, int kind)
{
    // The expected length by kind: 32 hex digits for MD5, 40 for SHA-1, anything else 64.
    const size_t length = kind == ListedDigest::Md5 ? 32 : kind == ListedDigest::Sha1 ? 40 : 64;
    if (text.size() != length) return false;
    for (char c : text)
        if (!IsHex(c)) return false;
    return true;
}

// What a pattern says of files: the digests by kind, and "file:size = N".
struct Terms {
    std::vector<View> digests[3];
    View size;
    // How many "file:size = N" terms were read; only a count of exactly one gives the entry a
    // size.
    int sizes = 0;
    bool unreadable = false;  // a hash of a kind taken here whose value is not such a digest
};

void SkipBlanks(View text, size_t& i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
}

// A quoted value at `i` (a quote there); false when it is not closed.
bool Quoted(View text, size_t& i, View& value)
{
    // A backslash skips the character after it, so 'a\'b' yields the raw value a\'b. Stepping by
    // two may pass the end, which the check below treats as an unclosed string.
    const char quote = text[i];
    const size_t start = ++i;
    while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
    if (i >= text.size()) return false;
    value = text.substr(start, i - start);
    ++i;
    return true;
}

void ReadPattern(View pattern, Terms& terms)
{
    for (size_t i = 0; i < pattern.size();) {
        // Quoted strings are stepped over whole, so "file:hashes." inside a value is never read as
        // a term; an unclosed one ends the pattern.
        if (pattern[i] == '\'') {  // a string: nothing in it is a term
            View skipped;
            if (!Quoted(pattern, i, skipped)) return;
            continue;
        }
        const View rest = pattern.substr(i);
        if (rest.substr(0, 12) == "file:hashes.") {
            i += 12;
            View key;
            // The key is either quoted, as in file:hashes.'SHA-256', or a bare word such as MD5;
            // the hyphen is part of a word.
            if (i < pattern.size() && (pattern[i] == '\'' || pattern[i] == '"')) {
                if (!Quoted(pattern, i, key)) return;
            } else {
                const size_t start = i;
                while (i < pattern.size() && IsWord(pattern[i])) ++i;
                key = pattern.substr(start, i - start);
            }
            SkipBlanks(pattern, i);
            // Other comparisons leave `i` after the key and the scan goes on from there.
            if (i >= pattern.size() || pattern[i] != '=') continue;  // "!=", "IN", "LIKE": no file named
            ++i;
            SkipBlanks(pattern, i);
            View value;
            // Only a single-quoted value counts; anything else gives no term.
            if (i >= pattern.size() || pattern[i] != '\'' || !Quoted(pattern, i, value)) continue;
            const int kind = KindOfHashName(key);
            if (kind < 0) continue;
            // A known kind with a value of the wrong shape, e.g. MD5 = 'abc', gives no digest but
            // marks the whole pattern unreadable.
            if (IsDigestOf(value, kind)) terms.digests[kind].push_back(value);
            else terms.unreadable = true;
            continue;
        }
        if (rest.substr(0, 9) == "file:size") {
            i += 9;
            SkipBlanks(pattern, i);
            if (i >= pattern.size() || pattern[i] != '=') continue;
            ++i;
            SkipBlanks(pattern, i);
            const size_t start = i;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
            // Only the run of digits is kept; "file:size = 'x'" gives an empty size, which
            // ReadStixBundle then treats as no size.
            terms.size = pattern.substr(start, i - start);
            ++terms.sizes;
            continue;
        }
        ++i;
    }
}

// How deep the text's arrays and objects nest, strings aside.
int Depth(View json)
{
    int depth = 0, most = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            most = std::max(most, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return most;
}

const int kDeepest = 64;

}  // namespace

DigestList ReadStixBundle(View json, const ListReading& reading,
                          const std::function<void(const ListedDigest&)>& onEntry)
{
    DigestListReader reader(reading, onEntry);
    // The friend declaration lets the bundle reader fill the reader's own result and share its
    // TakeChosen/Take.
    DigestList& list = reader.list_;
    list.format = DigestList::Format::Stix;
    if (Depth(json) > kDeepest) {
        list.refusal = "STIX 文件嵌套过深，不能读取";
        return reader.Finish();
    }
    // Without exceptions: bad JSON comes back as a discarded value instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded()) {
        list.refusal = "不是有效的 JSON，不能作为 STIX 文件读取";
        return reader.Finish();
    }
    const nlohmann::json* objects = &root;
    const nlohmann::json single = nlohmann::json::array({root});
    // An array is used as it stands; an object with "objects" gives that member; any other object
    // is read as a bundle of itself alone.
    if (root.is_object()) objects = root.contains("objects") ? &root["objects"] : &single;
    if (!objects->is_array()) {
        list.refusal = "STIX 文件的 objects 不是数组";
        return reader.Finish();
    }
    // A missing or non-string member gives an empty view; the views point into `root`, which
    // outlives the loop.
    const auto text = [](const nlohmann::json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? View(found->get_ref<const std::string&>()) : View();
    };
    // Counts every element, non-objects included, so a malformed number is the object's 1-based
    // place in the array.
    int number = 0;
    Terms terms;
    for (const nlohmann::json& object : *objects) {
        ++number;
        if (!object.is_object() || text(object, "type") != "indicator") continue;
        const View patternType = text(object, "pattern_type");
        // A missing pattern_type counts as STIX; any other language is ignored.
        if (!patternType.empty() && patternType != "stix") {
            ++list.ignored;
            continue;
        }
        // One Terms is reused, cleared here, so that each object starts with no digests, no size
        // and nothing unreadable.
        for (auto& digests : terms.digests) digests.clear();
        terms.size = View();
        terms.sizes = 0;
        terms.unreadable = false;
        ReadPattern(text(object, "pattern"), terms);
        const View name = text(object, "name");
        size_t most = 0, all = 0;
        for (const auto& digests : terms.digests) {
            most = std::max(most, digests.size());
            all += digests.size();
        }
        // No usable digest: unreadable if a hash value was misshapen, else an indicator about no
        // file (ignored).
        if (all == 0) {
            if (terms.unreadable) list.malformedLines.push_back(number);
            else ++list.ignored;
            continue;
        }
        bool taken = false;
        if (most == 1) {
            // One file: the choice picks among its digests.
            const View digests[3] = {
                terms.digests[0].empty() ? View() : terms.digests[0][0],
                terms.digests[1].empty() ? View() : terms.digests[1][0],
                terms.digests[2].empty() ? View() : terms.digests[2][0],
            };
            // For example a single "file:size = 1024" gives size "1024"; two size terms give no
            // size at all.
            const bool sized = terms.sizes == 1 && !terms.size.empty();
            taken = reader.TakeChosen(digests, terms.size, sized, name, DigestListReader::NameKind::Comment);
        } else {
            // Several files, which digest belongs to which not told: each digest by itself.
            const int chosen = reading.choice == DigestChoice::Md5      ? ListedDigest::Md5
                               : reading.choice == DigestChoice::Sha1   ? ListedDigest::Sha1
                               : reading.choice == DigestChoice::Sha256 ? ListedDigest::Sha256
                                                                         : -1;
            for (int kind = 0; kind < 3; ++kind)
                if (chosen < 0 || chosen == kind)
                    for (const View digest : terms.digests[kind])
                        taken = reader.Take(digest, View(), name, DigestListReader::NameKind::Comment) || taken;
        }
        // A pattern with some unreadable hash is reported even when other digests of it were
        // taken.
        if (!taken || terms.unreadable) list.malformedLines.push_back(number);
    }
    return reader.Finish();
}
