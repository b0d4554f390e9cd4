#include "scan/signature_index.h"

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/plain_searches.h"
#include "tests/native/shown.h"

#include "core/numbers.h"

namespace {

bool Reference(const Text& text, const Text& sought)
{
    return FindText(text, sought, 1, true) != -1;
}

SharedText Shared(const Text& text) { return std::make_shared<const Text>(text); }

TEST(SignatureIndexTest, AnswersTheExactFileMatchCases)
{
    const Text md5 = "9e107d9d372bb6826bd81d3542a419d6";
    const Text md5Db = "9E107D9D372BB6826BD81D3542A419D6|note 1\r\n\r\n";
    // "\x81\x31" and "\xB0\x61" are two-byte characters whose second byte is "1" and "a".
    struct Case {
        const char* what;
        Text sizeDb, md5Db, sought;
        bool found;
    };
    const Case cases[] = {
        {"size of an entry", "#1024#53248", "", "53248", true},
        {"size before a mark", "#1024#53248", "", "1024", true},
        {"start of a size", "#1024#53248", "", "53", true},
        {"end of a size", "#1024#53248", "", "248", true},
        {"across a mark", "#1024#53248", "", "12", false},
        {"across two entries", "#1024#53248", "", "245", false},
        {"inside a longer size", "#10240", "", "1024", true},
        {"longer than the entry", "#1024", "", "10240", false},
        {"negative size", "#-1#5", "", "-1", true},
        {"negative size, no minus", "#1#5", "", "-1", false},
        {"second byte is not a start", "\x81\x31" "23", "", "123", false},
        {"after a two-byte character", "\x81\x31" "23", "", "23", true},
        {"lead byte cut off at the end", "#12\x81", "", "12", true},
        {"empty database", "", "", "0", false},
        {"empty sought", "#1", "", "", true},
        {"empty sought, empty database", "", "", "", false},
        {"MD5 in capitals", "", md5Db, md5, true},
        {"capitals sought", "", md5Db, "9E107D9D372BB6826bd81d3542a419d6", true},
        {"MD5 one digit short", "", md5Db.substr(1), md5, false},
        {"MD5 starting on a second byte", "", "\xB0" + md5 + "|", md5, false},
        {"MD5 after a two-byte character", "", "\xB0\x61" + md5 + "|", md5, true},
        {"MD5 inside a longer hex run", "", "ab" + md5 + "cd", md5, true},
        {"MD5 split by a two-byte character", "", md5.substr(0, 10) + "\xB0\x61" + md5.substr(10), md5,
         false},
        {"MD5 empty database", "", "", md5, false},
    };
    for (const auto& c : cases) {
        const SizeIndex sizes(Shared(c.sizeDb));
        const Md5Index md5s(Shared(c.md5Db), nullptr);
        const Text& db = c.sizeDb.empty() ? c.md5Db : c.sizeDb;
        ASSERT_EQ(Reference(db, c.sought), c.found) << c.what;  // the case itself is right
        EXPECT_EQ(c.sizeDb.empty() ? md5s.ContainsAnyCase(c.sought) : sizes.Contains(c.sought), c.found)
            << c.what;
    }
}

// Texts from an alphabet where windows of digits and hex digits meet often,
// with two-byte characters whose second byte is a digit, a hex letter or "|".
class RandomTexts {
public:
    explicit RandomTexts(std::uint32_t seed) : rng_(seed) {}

    int Below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    Text Piece()
    {
        static const char* const kPieces[] = {
            "0", "1", "2", "3", "5", "9", "-", "#", "|", "a", "e", "f", "A", "F", "B",
            "g", "G", "\r\n", "\x81\x31", "\xB0\x61", "\xD7\x7C", "\xFE\x46", "\xB0\xA1"};
        return kPieces[Below(sizeof kPieces / sizeof kPieces[0])];
    }

    Text Hex(int length)
    {
        static const char kHex[] = "0123456789abcdefABCDEF";
        Text hex;
        for (int k = 0; k < length; ++k) hex += kHex[Below(sizeof kHex - 1)];
        return hex;
    }

    Text Digits(int length)
    {
        static const char kDigits[] = "0123456789-";
        Text digits;
        for (int k = 0; k < length; ++k) digits += kDigits[Below(sizeof kDigits - 1)];
        return digits;
    }

    Text Number()
    {
        const int bits = Below(32);
        std::int64_t value = static_cast<std::int64_t>(rng_() & ((std::uint64_t(1) << bits) - 1));
        if (Below(4) == 0) value = -value - Below(2);
        if (value > INT_MAX) value = INT_MAX;
        return NumberToText(static_cast<int>(value));
    }

    Text Database()
    {
        Text text;
        const int parts = Below(40);
        for (int p = 0; p < parts; ++p) {
            switch (Below(7)) {
            case 0: text += Hex(30 + Below(6)); break;  // around the MD5 length
            case 1: text += '#'; text += Number(); break;
            case 2: text += Digits(12 + Below(8)); break;  // around the longest indexed size
            default: text += Piece(); break;
            }
        }
        if (Below(8) == 0) text += "\x81";  // a lead byte cut off at the end
        return text;
    }

    // Sought texts of every shape: pieces of the text from any byte, size texts,
    // MD5-like runs and short texts from the same alphabet.
    Text Sought(const Text& text)
    {
        switch (Below(5)) {
        case 0:
        case 1: {
            if (text.empty()) return Piece();
            const std::size_t from = static_cast<std::size_t>(Below(static_cast<int>(text.size())));
            const int lengths[] = {1, 2, 3, 5, 11, 16, 17, 31, 32, 33};
            return text.substr(from, static_cast<std::size_t>(lengths[Below(10)]));
        }
        case 2: return Number();
        case 3: return Hex(31 + Below(3));
        default: {
            Text sought;
            const int pieces = Below(4);
            for (int p = 0; p < pieces; ++p) sought += Piece();
            return sought;
        }
        }
    }

private:
    std::mt19937 rng_;
};

TEST(SignatureIndexTest, AgreesWithFindTextOnRandomTexts)
{
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        RandomTexts random(seed);
        const Text text = random.Database();
        const SizeIndex sizes(Shared(text));
        const Md5Index md5s(Shared(text), nullptr);
        for (int q = 0; q < 150; ++q) {
            Text sought = random.Sought(text);
            if (random.Below(4) == 0) {
                // The same text in the other case where it has letters.
                for (auto& c : sought) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                }
            }
            const bool expected = Reference(text, sought);
            ASSERT_EQ(sizes.Contains(sought), expected)
                << "size index, seed " << seed << ", text \"" << Shown(text) << "\", sought \""
                << Shown(sought) << '"';
            ASSERT_EQ(md5s.ContainsAnyCase(sought), expected)
                << "MD5 index, seed " << seed << ", text \"" << Shown(text) << "\", sought \""
                << Shown(sought) << '"';
        }
    }
}


// ---- Notes and report names ----

std::vector<Text> ItemsOf(const Lines& lines)
{
    std::vector<Text> items;
    for (int k = 0; k < lines.Count(); ++k) items.emplace_back(lines.Item(k));
    return items;
}

// The index over the database and the given lines, and over the database and
// its own lines (the loader's shape: one text, lines as offsets into it).
void ExpectSameAnswers(const Text& database, const std::vector<Text>& lines,
                       const std::vector<Text>& sought)
{
    LineStore store;
    for (const Text& line : lines) store.Add(line);
    ASSERT_EQ(ItemsOf(*store.Snapshot()), lines);
    const SharedText text = Shared(database);
    const SharedLines own = Lines::Of(text);
    const std::vector<Text> ownItems = PlainLines(database);
    ASSERT_EQ(ItemsOf(*own), ownItems) << Shown(database);

    const Md5Index separate(text, store.Snapshot());
    const Md5Index shared(text, own);
    for (const Text& md5 : sought) {
        SCOPED_TRACE("database " + Shown(database) + ", sought " + Shown(md5));
        for (const Md5Index* index : {&separate, &shared}) {
            ASSERT_EQ(index->Contains(md5), FindText(database, md5) != -1);
            ASSERT_EQ(index->ContainsAnyCase(md5), FindText(database, md5, 1, true) != -1);
            ASSERT_EQ(index->NoteOf(md5), PlainNoteOf(database, md5));
        }
        for (const bool ignoreCase : {false, true}) {
            ASSERT_EQ(separate.ReportNameOf(md5, ignoreCase), PlainReportNameOf(lines, md5, ignoreCase));
            ASSERT_EQ(shared.ReportNameOf(md5, ignoreCase), PlainReportNameOf(ownItems, md5, ignoreCase));
        }
    }
}

const Text kA = "0cc175b9c0f1b6a831c399e269772661";
const Text kB = "900150983cd24fb0d6963f7d28e17f72";

TEST(SignatureIndexTest, AnswersTheDatabaseShapesOfTheCheck)
{
    struct Case {
        const char* name;
        Text database;
        std::vector<Text> lines;
    } cases[] = {
        {"lines ending in CR LF", kA + "|note A\r\n" + kB + "|note B\r\n", {kA + "|note A", kB + "|note B"}},
        {"a note holding | and no final line end", kA + "|x|y\r\n" + kB + "|", {kA + "|x|y", kB + "|"}},
        // One line for the loader: the note of the whole text's last "|".
        {"lines ending in LF alone", kA + "|A\n" + kB + "|B\n", {kA + "|A\n" + kB + "|B\n"}},
        {"CR alone, and CR CR LF", kA + "|A\r" + kB + "|B\r\r\n" + kA + "|C", {kA + "|A\r" + kB + "|B\r"}},
        {"no | at all", kA + " plain\r\n" + kB, {kA + " plain", kB}},
        {"capital letters", "0CC175B9C0F1B6A831C399E269772661|A\r\n", {"0CC175B9C0F1B6A831C399E269772661|A"}},
        {"inside a longer run of digits", "7" + kA + "7|A\r\n", {"7" + kA + "7|A"}},
        {"twice: the first place counts", kB + "|1\r\n" + kA + "|2\r\n" + kA + "|3", {kB + "|1", kA + "|2", kA + "|3"}},
        // "\xB0" takes the "0" after it: the digits from there on are no match.
        {"behind a two-byte character", "\xB0" + kA + "|A\r\n\xB0|" + kB + "|B", {"\xB0" + kA + "|A", "\xB0|" + kB + "|B"}},
        // A lead byte at the end swallows the CR of the appended line end.
        {"a lead byte at the end", kA + "|A\xB0", {kA + "|A\xB0"}},
        {"a lead byte before the line end", kA + "|\xB0\n" + kB + "|B\r\n", {kA + "|\xB0\n" + kB + "|B"}},
        // The line reading stops at Ctrl-Z; the whole text goes on.
        {"Ctrl-Z ends the lines", kB + "|1\r\n\x1A" + kA + "|2\r\n", {kB + "|1"}},
        {"Ctrl-Z inside a line", kB + "|1\x1A" "2\r\n" + kA + "|3", {kB + "|1"}},
        {"Ctrl-Z after a lead byte", kB + "|\xB0\x1A" + kA + "|3", {kB + "|\xB0\x1A" + kA + "|3"}},
        {"NUL ends the lines", kB + "|1\r\n" + Text("\0", 1) + kA + "|2\r\n", {kB + "|1"}},
        {"NUL after a lead byte", kB + "|\xB0" + Text("\0", 1) + kA + "|2", {kB + "|\xB0"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAnswers(c.database, c.lines,
                          {kA, kB, "0CC175B9C0F1B6A831C399E269772661", "0cc175b9", "", "|", "note A",
                           "00000000000000000000000000000000"});
    }
}

// Random databases built from pieces that meet at every boundary the searches
// care about: MD5 texts that repeat, overlap and touch other digits, "|", CR and
// LF apart and together, Ctrl-Z, two-byte characters whose second byte is a
// digit, "|", CR, LF or a hex letter, and capital letters.
TEST(SignatureIndexTest, GivesThePlainSearchesAnswersOnRandomDatabases)
{
    std::mt19937 random(20261212);
    const std::vector<Text> md5s = {kA, kB, "ffffffffffffffffffffffffffffffff",
                                    kA.substr(16) + kB.substr(0, 16), "0CC175B9C0F1B6A831C399E269772661"};
    const std::vector<Text> pieces = {"|", "\r\n", "\r", "\n", "\r\n", "note", "a", "7", "F", "\x1A",
                                      "\x81" "0", "\xB0|", "\xC4\r", "\xB0\n", "\xB0" "a", "\xD6\xD0", " "};
    auto pick = [&](const std::vector<Text>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 600; ++round) {
        Text database;
        const int count = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) {
            Text piece = random() % 3 == 0 ? pick(md5s) : pick(pieces);
            if (random() % 7 == 0) piece = piece.substr(0, random() % (piece.size() + 1));
            database += piece;
        }
        if (random() % 5 == 0) database += "\xB0";  // a lead byte cut off at the end
        // Lines split elsewhere than the loader would.
        std::vector<Text> lines;
        std::size_t from = 0;
        while (true) {
            const std::size_t end = database.find(random() % 4 == 0 ? "\n" : "\r\n", from);
            lines.push_back(database.substr(from, end == Text::npos ? Text::npos : end - from));
            if (end == Text::npos) break;
            from = end + 1;
        }
        std::vector<Text> sought = md5s;
        // Every 32 bytes of the database, whatever they hold.
        for (std::size_t at = 0; at + 32 <= database.size(); ++at) sought.push_back(database.substr(at, 32));
        sought.push_back(pick(md5s).substr(0, 5));
        ExpectSameAnswers(database, lines, sought);
        if (HasFailure()) return;
    }
}

TEST(SignatureIndexTest, AOneLineDatabaseOfThirtyMegabytesGivesTheLastNote)
{
    // 800,000 entries joined by LF alone and no "|" in the last 8 KiB: one line for
    // the search, and the last "|" lies blocks before the line end.
    Text database;
    for (int k = 0; k < 800000; ++k) {
        char md5[33];
        std::snprintf(md5, sizeof md5, "%032x", static_cast<unsigned>(k) * 7919u);
        database += Text(md5) + "|entry " + std::to_string(k) + "\n";
    }
    database += Text(9000, 'x');
    ASSERT_GT(database.size(), 30000000u);
    LineStore lines;
    lines.Add(database);
    const Md5Index index(Shared(database), lines.Snapshot());
    char md5[33];
    std::snprintf(md5, sizeof md5, "%032x", 1234u * 7919u);
    EXPECT_TRUE(index.Contains(md5));
    EXPECT_EQ(index.NoteOf(md5), "entry 799999\n" + Text(9000, 'x'));
    EXPECT_EQ(index.ReportNameOf(md5), "entry 799999\n" + Text(9000, 'x'));
    EXPECT_FALSE(index.Contains("ffffffffffffffffffffffffffffffff"));
}

// Databases of one long line in the shapes that break an index of every place:
// random digits, one digit again and again, short and longer periods, two-byte
// characters now and then whose second byte is a digit. Sought: texts taken
// from the line (case changed where it has letters), and absent ones that begin
// or end like a place of the line, so that their first 8 or 16 digits repeat in
// it. The index answers as the plain searches and takes under 2 bytes a byte.
struct LineShape {
    const char* name;
    Text (*make)(std::size_t bytes, const char* alphabet, std::mt19937& random);
};

Text RandomLine(std::size_t bytes, const char* alphabet, std::mt19937& random)
{
    const std::size_t n = std::strlen(alphabet);
    Text text(bytes, ' ');
    for (char& c : text) c = alphabet[random() % n];
    return text;
}
Text Periodic(std::size_t bytes, std::size_t period, const char* alphabet, std::mt19937& random)
{
    const Text unit = RandomLine(period, alphabet, random);
    Text text;
    while (text.size() < bytes) text += unit;
    return text;
}
const LineShape kLineShapes[] = {
    {"random", RandomLine},
    {"one symbol", [](std::size_t bytes, const char* alphabet, std::mt19937&) { return Text(bytes, alphabet[1]); }},
    {"period 2", [](std::size_t bytes, const char* a, std::mt19937& r) { return Periodic(bytes, 2, a, r); }},
    {"period 7", [](std::size_t bytes, const char* a, std::mt19937& r) { return Periodic(bytes, 7, a, r); }},
    {"period 17", [](std::size_t bytes, const char* a, std::mt19937& r) { return Periodic(bytes, 17, a, r); }},
    {"period 1000", [](std::size_t bytes, const char* a, std::mt19937& r) { return Periodic(bytes, 1000, a, r); }},
    {"two-byte characters", [](std::size_t bytes, const char* alphabet, std::mt19937& random) {
         Text text = RandomLine(bytes, alphabet, random);
         for (std::size_t at = random() % 3000; at + 1 < text.size(); at += 1 + random() % 3000) text[at] = '\xB0';
         return text;
     }},
};

// A text of `length` bytes from the line, and the same with one end changed.
std::pair<Text, Text> PresentAndAbsent(const Text& line, std::size_t length, const char* alphabet,
                                       std::mt19937& random)
{
    const std::size_t at = random() % (line.size() - length);
    Text present = line.substr(at, length), absent = present;
    char& end = random() % 2 == 0 ? absent.back() : absent.front();
    end = end == alphabet[0] ? alphabet[1] : alphabet[0];
    return {present, absent};
}

TEST(SignatureIndexTest, OneLineDatabasesOfEveryShapeAnswerAsThePlainSearches)
{
    std::mt19937 random(20261213);
    const char* const kHex = "0123456789abcdefABCDEF";
    const char* const kSizes = "0123456789-";
    for (const LineShape& shape : kLineShapes) {
        SCOPED_TRACE(shape.name);
        {
            const Text line = shape.make(1000000, kHex, random);
            const Md5Index index(Shared(line), nullptr);
            EXPECT_LT(index.MemoryBytes(), 2 * line.size());
            std::vector<Text> sought;
            for (int q = 0; q < 12; ++q) {
                auto [present, absent] = PresentAndAbsent(line, 32, kHex, random);
                if (q % 3 == 0)
                    for (char& c : present) c = static_cast<char>(c >= 'a' ? c - 32 : c);
                sought.insert(sought.end(), {present, absent});
            }
            sought.push_back(line.substr(line.size() - 32));
            sought.push_back(line.substr(0, 32));
            for (const Text& md5 : sought) {
                SCOPED_TRACE(Shown(md5));
                ASSERT_EQ(index.ContainsAnyCase(md5), FindText(line, md5, 1, true) != -1);
                ASSERT_EQ(index.Contains(md5), FindText(line, md5) != -1);
                ASSERT_EQ(index.NoteOf(md5), PlainNoteOf(line, md5));
            }
        }
        {
            const Text line = shape.make(4000000, kSizes, random);
            const SizeIndex index(Shared(line));
            EXPECT_LT(index.MemoryBytes(), 2 * line.size());
            for (std::size_t length = 1; length <= 17; ++length) {
                for (int q = 0; q < 2; ++q) {
                    const auto [present, absent] = PresentAndAbsent(line, length, kSizes, random);
                    for (const Text& size : {present, absent})
                        ASSERT_EQ(index.Contains(size), Reference(line, size)) << Shown(size);
                }
            }
        }
    }
}

// A line store's items stay as they were added, whatever bytes they end with,
// and a reader keeps the lines it took while more are added.
TEST(SignatureIndexTest, LineStoreItemsAndSnapshots)
{
    LineStore store;
    const std::vector<Text> items = {"a", "", "b\r", "\r", "c\n", "\xB0", "d"};
    for (std::size_t k = 0; k < 3; ++k) store.Add(items[k]);
    const SharedLines before = store.Snapshot();
    for (std::size_t k = 3; k < items.size(); ++k) store.Add(items[k]);
    EXPECT_EQ(ItemsOf(*before), std::vector<Text>(items.begin(), items.begin() + 3));
    EXPECT_EQ(ItemsOf(*store.Snapshot()), items);
    EXPECT_EQ(store.ItemText(-1), "");
    EXPECT_EQ(store.ItemText(store.Count()), "");
    // Lines of a loaded text, then one added: the loaded ones keep their ends.
    LineStore loaded;
    loaded.SetLines(Lines::Of(Shared("x\r\ny\x1Aignored")));
    loaded.Add("z");
    EXPECT_EQ(ItemsOf(*loaded.Snapshot()), (std::vector<Text>{"x", "y", "z"}));
}

}  // namespace
