#include "scan/note_index.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/shown.h"

namespace {

// The plain searches the indexes replace, step by step as the attached-file
// check made them for every flagged file.
bool PlainContains(const Text& database, const Text& md5) { return FindText(database, md5) != -1; }

Text PlainNoteOf(const Text& database, const Text& md5)
{
    const Text t = database + "\r\n";
    const int a = FindText(t, md5);
    if (a == -1) return Text();
    const int e = FindText(t, "\r\n", a);
    return SplitAtLast(LeftText(t, e - 1), "|", "右");
}

std::optional<Text> PlainReportNameOf(const std::vector<Text>& lines, const Text& md5)
{
    for (const Text& line : lines) {
        if (FindText(line, md5) != -1) return SplitAtLast(line, "|", "右");
    }
    return std::nullopt;
}

void ExpectSameAnswers(const Text& database, const std::vector<Text>& lines,
                       const std::vector<Text>& sought)
{
    const NoteIndex notes(database);
    const ReportNameIndex names(lines);
    for (const Text& md5 : sought) {
        SCOPED_TRACE("database " + Shown(database) + ", sought " + Shown(md5));
        ASSERT_EQ(notes.Contains(md5), PlainContains(database, md5));
        ASSERT_EQ(notes.NoteOf(md5), PlainNoteOf(database, md5));
        ASSERT_EQ(names.ReportNameOf(md5), PlainReportNameOf(lines, md5));
    }
}

const Text kA = "0cc175b9c0f1b6a831c399e269772661";
const Text kB = "900150983cd24fb0d6963f7d28e17f72";

TEST(NoteIndexTest, AnswersTheDatabaseShapesOfTheCheck)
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
        {"no | at all", kA + " plain\r\n" + kB, {kA + " plain", kB}},
        {"capital letters do not match", "0CC175B9C0F1B6A831C399E269772661|A\r\n", {"0CC175B9C0F1B6A831C399E269772661|A"}},
        {"inside a longer run of digits", "7" + kA + "7|A\r\n", {"7" + kA + "7|A"}},
        {"twice: the first place counts", kB + "|1\r\n" + kA + "|2\r\n" + kA + "|3", {kB + "|1", kA + "|2", kA + "|3"}},
        // "\xB0" takes the "0" after it: the digits from there on are no match.
        {"behind a two-byte character", "\xB0" + kA + "|A\r\n\xB0|" + kB + "|B", {"\xB0" + kA + "|A", "\xB0|" + kB + "|B"}},
        // A lead byte at the end swallows the CR of the appended line end.
        {"a lead byte at the end", kA + "|A\xB0", {kA + "|A\xB0"}},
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
// LF apart and together, two-byte characters whose second byte is a digit, "|",
// CR or a hex letter, and capital letters.
TEST(NoteIndexTest, GivesThePlainSearchesAnswersOnRandomDatabases)
{
    std::mt19937 random(20261212);
    const std::vector<Text> md5s = {kA, kB, "ffffffffffffffffffffffffffffffff", kA.substr(16) + kB.substr(0, 16)};
    const std::vector<Text> pieces = {"|", "\r\n", "\r", "\n", "\r\n", "note", "a", "7", "F",
                                      "\x81" "0", "\xB0|", "\xC4\r", "\xB0" "a", "\xD6\xD0", " "};
    auto pick = [&](const std::vector<Text>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 400; ++round) {
        Text database;
        const int count = 1 + static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) {
            Text piece = random() % 3 == 0 ? pick(md5s) : pick(pieces);
            if (random() % 7 == 0) piece = piece.substr(0, random() % (piece.size() + 1));
            database += piece;
        }
        if (random() % 5 == 0) database += "\xB0";  // a lead byte cut off at the end
        // The loader's lines, and sometimes lines split elsewhere.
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

TEST(NoteIndexTest, AOneLineDatabaseOfThirtyMegabytesGivesTheLastNote)
{
    // 800,000 entries joined by LF alone: one line for the search.
    Text database;
    for (int k = 0; k < 800000; ++k) {
        char md5[33];
        std::snprintf(md5, sizeof md5, "%032x", static_cast<unsigned>(k) * 7919u);
        database += Text(md5) + "|entry " + std::to_string(k) + "\n";
    }
    ASSERT_GT(database.size(), 30000000u);
    const NoteIndex notes(database);
    const ReportNameIndex names({database});
    char md5[33];
    std::snprintf(md5, sizeof md5, "%032x", 1234u * 7919u);
    EXPECT_TRUE(notes.Contains(md5));
    EXPECT_EQ(notes.NoteOf(md5), "entry 799999\n");
    EXPECT_EQ(names.ReportNameOf(md5), Text("entry 799999\n"));
    EXPECT_FALSE(notes.Contains("ffffffffffffffffffffffffffffffff"));
}

}  // namespace
