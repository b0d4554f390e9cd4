// The SHA database index and the size database's "*" against plain searches.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/signature_index.h"
#include "tests/native/plain_searches.h"
#include "tests/native/shown.h"

namespace {

SharedText Shared(const Text& text) { return std::make_shared<const Text>(text); }

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Folded(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; }

// Whether `digest` stands in `text` as a whole run of hex digits at character
// starts: walked character by character, as the scan reads a database.
bool PlainHolds(const Text& text, const Text& digest)
{
    // Only 40- or 64-digit queries can match, the SHA-1 and SHA-256 lengths. Any other length
    // answers false before the text is read, so the 32-digit case is never found.
    if (digest.size() != 40 && digest.size() != 64) return false;
    for (char c : digest)
        if (!IsHex(c)) return false;
    // A match may start only where the character before is not a one-byte hex digit. That is why
    // "0" + kSha1 finds nothing even though the 40 digits are all there.
    bool afterHex = false;  // the character before is a one-byte hex digit
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The window compares raw bytes. Any lead byte (0x80 or above) inside it is not hex, so it
        // fails the comparison, and a digest can never span a two-byte character.
        if (!afterHex && i + digest.size() <= text.size()) {
            bool same = true;
            // Folded lowers only A-F, so case is ignored for hex letters alone. A "G" in the text
            // still differs from a "g" in the query.
            for (std::size_t k = 0; same && k < digest.size(); ++k) same = Folded(text[i + k]) == Folded(digest[k]);
            // The run must stop at the end of the text or at a non-hex byte. With kSha1 + "f", the
            // byte after the window is hex, so there is no match.
            if (same && (i + digest.size() == text.size() || !IsHex(text[i + digest.size()]))) return true;
        }
        // For a two-byte character this reads the lead byte, which is never hex. So in "\xC4" "1"
        // the trailing "1" does not count as a digit before the digest, and the digest after it
        // still matches.
        afterHex = IsHex(static_cast<char>(c));
        // A lead byte consumes the next byte too, whatever it is. In "\xB0" + kSha1 the digest's
        // first digit is swallowed, and the comparison starts at its second digit. A lead byte in
        // the last position steps past the end, which ends the loop.
        i += c >= 0x80 ? 2 : 1;
    }
    return false;
}

// The first line that holds the digest decides the answer, even if later lines hold it too. The
// note is what SplitAtLast gives for that line's last "|", so "x|digest|a|一" yields "一".
std::optional<Text> PlainShaNote(const std::vector<Text>& lines, const Text& digest)
{
    for (const Text& line : lines)
        if (PlainHolds(line, digest)) return SplitAtLast(line, "|", "右");
    return std::nullopt;
}

const Text kSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const Text kSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Only a-f are raised, which is enough to write a digest in capitals.
Text Upper(Text text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    return text;
}

TEST(ShaIndexTest, AnswersWholeRunsOfTheDigestsLengthCaseFolded)
{
    struct Case {
        const char* name;
        Text database, sought;
        // An empty note means the digest is expected to be absent, so Contains must also be false.
        std::optional<Text> note;  // nothing: not there
    };
    const Case cases[] = {
        {"SHA-1, upper case sought", kSha1 + "|甲\r\n\r\n", Upper(kSha1), Text("甲")},
        {"SHA-256 written in upper case", Upper(kSha256) + "|乙\r\n\r\n", kSha256, Text("乙")},
        {"40 digits of a 64-digit run", kSha256 + "|乙\r\n\r\n", kSha256.substr(0, 40), std::nullopt},
        {"40 digits at a 64-digit run's end", kSha256 + "|乙\r\n\r\n", kSha256.substr(24), std::nullopt},
        {"a digit more before", "0" + kSha1 + "|甲\r\n\r\n", kSha1, std::nullopt},
        {"a digit more after", kSha1 + "f|甲\r\n\r\n", kSha1, std::nullopt},
        // A two-byte character whose second byte is a digit ends no run of its own:
        // the digest after it stands alone.
        {"after a two-byte character ending in a digit", "\xC4" "1" + kSha1 + "|丙\r\n\r\n", kSha1, Text("丙")},
        // A lead byte takes the digest's first digit: 39 digits are left.
        {"its first digit taken by a lead byte", "\xB0" + kSha1 + "|丙\r\n\r\n", kSha1, std::nullopt},
        {"the first of two lines, the note after the last bar",
         "x|" + kSha1 + "|a|一\r\n\r\n" + Upper(kSha1) + "|二\r\n\r\n", kSha1, Text("一")},
        {"a 32-digit query", kSha1 + "|甲\r\n\r\n", kSha1.substr(0, 32), std::nullopt},
        {"not hex", kSha1 + "|甲\r\n\r\n", "g" + kSha1.substr(1), std::nullopt},
        {"an empty database", "", kSha256, std::nullopt},
    };
    for (const Case& c : cases) {
        const SharedText text = Shared(c.database);
        // Lines::Of splits the shared text the way the loader does. Both the index and PlainLines
        // must agree on where lines end.
        const ShaIndex index(text, Lines::Of(text));
        EXPECT_EQ(index.Contains(c.sought), c.note.has_value()) << c.name;
        EXPECT_EQ(index.ReportNameOf(c.sought), c.note) << c.name;
        EXPECT_EQ(PlainShaNote(PlainLines(c.database), c.sought), c.note) << c.name << " (the plain search)";
    }
}

TEST(ShaIndexTest, TellsWhichDigestLengthsItHolds)
{
    struct Case {
        Text database;
        bool sha1, sha256;
    };
    const Case cases[] = {
        {"", false, false},
        {kSha1 + "|a\r\n\r\n", true, false},
        {kSha256 + "|a\r\n\r\n", false, true},
        {kSha1 + "|a\r\n\r\n" + Upper(kSha256) + "|b\r\n\r\n", true, true},
        // An MD5 text, or a run of 41 digits, is neither.
        {"900150983cd24fb0d6963f7d28e17f72|a\r\n\r\n0" + kSha1 + "|b\r\n\r\n", false, false},
    };
    for (const Case& c : cases) {
        // No lines are passed because only the digest lengths are asked for. HasSha1 and HasSha256
        // look for at least one whole run of exactly 40 or 64 digits.
        const ShaIndex index(Shared(c.database), nullptr);
        EXPECT_EQ(index.HasSha1(), c.sha1) << Shown(c.database);
        EXPECT_EQ(index.HasSha256(), c.sha256) << Shown(c.database);
    }
}

TEST(ShaIndexTest, GivesThePlainSearchesAnswersOnRandomDatabases)
{
    // "\xD7\x7C" is a two-byte character whose second byte is "|", and "\x1A" is Ctrl-Z. Both sit
    // among digits to cut runs or join them.
    static const char* const kPieces[] = {"|", "\r\n", "\r\n\r\n", "x", "G", "\xB0", "\xC4" "1",
                                         "\xD7\x7C", "\x1A", "5", "f"};
    static const char kHex[] = "0123456789abcdefABCDEF";
    // Each seed gives the same database on every run, so a failure message that names the seed can
    // be replayed.
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const auto below = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
        const auto hex = [&](int n) {
            Text t;
            // Subtracting 1 leaves out the string's terminating NUL, giving 22 choices.
            for (int k = 0; k < n; ++k) t += kHex[below(sizeof kHex - 1)];
            return t;
        };
        // A few digests, repeated in either case among pieces that cut or join runs.
        std::vector<Text> digests;
        for (int k = 0; k < 4; ++k) digests.push_back(hex(below(2) ? 40 : 64));
        // Digests that share their first 16 digits or more, which the index's keys do not tell apart.
        if (seed % 2)
            for (int k = 1; k < 4; ++k) {
                // The shared prefix is 16 to 39 digits. It is below 40, so at least the last digit
                // of each copied digest stays random.
                const std::size_t shared = 16 + static_cast<std::size_t>(below(24));
                digests[k].replace(0, shared, digests[0].substr(0, shared));
            }
        Text database;
        for (int k = 0; k < 60; ++k) {
            if (below(3) == 0) {
                Text d = digests[below(4)];
                database += below(2) ? Upper(d) : d;
            } else if (below(6) == 0) {
                // Runs of 36 to 67 digits fall on both sides of 40 and 64. Some happen to have a
                // valid length and many are near misses.
                database += hex(36 + below(32));
            } else {
                database += kPieces[below(sizeof kPieces / sizeof kPieces[0])];
            }
        }
        // The loader's lines share the text; lines added one by one have bytes of their own.
        const SharedText text = Shared(database);
        const std::vector<Text> plainLines = PlainLines(database);
        LineStore store;
        for (const Text& line : plainLines) store.Add(line);
        const ShaIndex shared(text, Lines::Of(text));
        // Both the index over offsets into the text and the index over separately stored lines
        // must give the same notes.
        const ShaIndex separate(text, store.Snapshot());
        std::vector<Text> sought = digests;
        for (const Text& d : digests) {
            sought.push_back(Upper(d));
            // For a 40-digit digest the first and last 40 digits are the digest itself. For a
            // 64-digit one they are proper parts of a longer run, which must not match.
            sought.push_back(d.substr(0, 40));
            sought.push_back(d.substr(d.size() - 40));
        }
        // Windows of 40 bytes are taken at random steps of 1 to 9 bytes. They catch runs that the
        // random pieces joined by chance.
        for (std::size_t at = 0; at + 40 <= database.size(); at += 1 + below(9)) sought.push_back(database.substr(at, 40));
        for (const Text& s : sought) {
            const bool holds = PlainHolds(database, s);
            const std::optional<Text> note = PlainShaNote(plainLines, s);
            // ASSERT stops at the first mismatch, so a failing seed does not flood the output.
            ASSERT_EQ(shared.Contains(s), holds) << "seed " << seed << ", \"" << Shown(s) << "\" in \"" << Shown(database) << '"';
            ASSERT_EQ(shared.ReportNameOf(s), note) << "seed " << seed << ", \"" << Shown(s) << '"';
            ASSERT_EQ(separate.ReportNameOf(s), note) << "seed " << seed << ", \"" << Shown(s) << '"';
        }
    }
}

// Passes is true when the size is present or the database holds a "*" anywhere. "#12*34#"
// therefore lets "-1" through, while an empty database passes nothing.
TEST(SizeIndexTest, AStarAnywhereLetsEverySizePass)
{
    struct Case {
        const char* database;
        const char* size;
        bool passes;
    };
    const Case cases[] = {
        {"", "5", false},
        {"#5#", "5", true},
        {"#5#", "6", false},
        {"#5#*", "6", true},
        {"*", "0", true},
        {"#12*34#", "-1", true},
        {"#12#34#", "99", false},
    };
    for (const Case& c : cases) {
        const SizeIndex index(Shared(c.database));
        EXPECT_EQ(index.Passes(c.size), c.passes) << c.database << " / " << c.size;
        // Contains stays the plain search: a "*" is no size.
        EXPECT_EQ(index.Contains(c.size), FindText(c.database, c.size, 1, true) != -1) << c.database;
    }
}

}  // namespace
