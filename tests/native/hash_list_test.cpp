// Hash lists read into database entries and merged into the database texts.
#include <gtest/gtest.h>

#include "tests/native/shown.h"

#include "databases/hash_list.h"

namespace {

const Text kA = "0123456789abcdef0123456789abcdef";
const Text kB = "fedcba9876543210fedcba9876543210";

TEST(HashList, SignatureLinesGiveEntriesAndNumberTheLinesThatAreNot)
{
    const Text list =
        "# a comment\r\n"
        "\r\n"
        "0123456789ABCDEF0123456789ABCDEF:1024:Tool.Sample-1\r\n"  // 3: capitals lowered
        "fedcba9876543210fedcba9876543210:*:AnySize\r\n"           // 4: * size
        "0123456789abcdef0123456789abcde:10:ShortDigest\r\n"       // 5: 31 digits
        "no separators here\r\n"                                    // 6
        "fedcba9876543210fedcba9876543210:12x:BadSize\r\n"         // 7
        "fedcba9876543210fedcba9876543210:53248:Name:with:colons\n"  // 8: LF only
        "0123456789abcdef0123456789abcdef:4294967295:Huge\r\n"     // 9
        "fedcba9876543210fedcba9876543210:5:Bar|Note";             // 10: "|" in the note
    const HashList parsed = ParseHashList(list, "", false);
    EXPECT_TRUE(parsed.refusal.empty());
    EXPECT_EQ(parsed.malformedLines, (std::vector<int>{4, 5, 6, 7, 10}));
    ASSERT_EQ(parsed.entries.size(), 3u);
    EXPECT_EQ(parsed.entries[0].md5, kA);
    EXPECT_EQ(parsed.entries[0].size, "1024");
    EXPECT_EQ(parsed.entries[0].note, "Tool.Sample-1");
    EXPECT_EQ(parsed.entries[1].note, "Name:with:colons");
    // The scan reads a size as a 32-bit signed number.
    EXPECT_EQ(parsed.entries[2].size, "-1");

    const HashList noted = ParseHashList(list, "甲", true);
    ASSERT_EQ(noted.entries.size(), 4u);  // the "|" name no longer matters
    for (const HashEntry& e : noted.entries) EXPECT_EQ(e.note, "甲");
}

TEST(HashList, HashdeepFilesNeedSizeAndMd5Columns)
{
    const Text header =
        "%%%% HASHDEEP-1.0\r\n"
        "%%%% size,md5,sha256,filename\r\n"
        "## Invoked from: C:\\work\r\n"
        "## $ hashdeep -c md5,sha256 -r .\r\n"
        "##\r\n";
    const Text sha = Text(64, 'a');
    const Text list = header + "1024," + kA + "," + sha + ",C:\\tools\\乙程序.exe\r\n" +
                      "2048," + kB + "," + sha + ",/home/u/a,b.bin\r\n" +  // comma in the name
                      "2048," + kB + "\r\n";                                // too few columns
    const HashList parsed = ParseHashList(list, "", false);
    EXPECT_EQ(parsed.format, HashList::Format::Hashdeep);
    EXPECT_TRUE(parsed.refusal.empty());
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].note, "乙程序.exe");
    EXPECT_EQ(parsed.entries[0].size, "1024");
    EXPECT_EQ(parsed.entries[1].note, "a,b.bin");
    EXPECT_EQ(parsed.malformedLines, (std::vector<int>{8}));

    const HashList noSize = ParseHashList(
        "%%%% HASHDEEP-1.0\r\n%%%% md5,sha256,filename\r\n" + kA + "," + sha + ",x\r\n", "", false);
    EXPECT_FALSE(noSize.refusal.empty());
}

TEST(HashList, PlainMd5ListsAreRefused)
{
    for (const Text& list : {kA + "  tool.exe\r\n", kA + " *tool.exe\n",
                             Text("# made by md5sum\r\n") + "MD5 (tool.exe) = " + kA + "\r\n"}) {
        const HashList parsed = ParseHashList(list, "", false);
        EXPECT_FALSE(parsed.refusal.empty()) << list;
        EXPECT_TRUE(parsed.entries.empty());
    }
}

TEST(HashList, MergeAddsOnlyWhatIsMissingInTheToolsShapes)
{
    Text sizes = "#10240#53248";
    Text md5 = kA + "|甲\r\n\r\n";
    const std::vector<HashEntry> entries = {
        {kA, "1024", "again"},  // digest there: skipped; 1024 stands in 10240, as the scan finds it
        {kB, "53248", "乙"},    // size there, digest new
        {kB, "777", "乙"},      // the same digest twice in the list
    };
    const MergeCounts counts = MergeHashEntries(entries, sizes, md5);
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.skipped, 2);
    EXPECT_EQ(counts.sizesAdded, 1);
    EXPECT_EQ(sizes, "#10240#53248#777");
    EXPECT_EQ(md5, kA + "|甲\r\n\r\n" + kB + "|乙\r\n\r\n");

    // A hand-written database without a final line end keeps its last line apart.
    Text bare = kA + "|甲";
    Text noSizes;
    MergeHashEntries({{kB, "5", "乙"}}, noSizes, bare);
    EXPECT_EQ(bare, kA + "|甲\r\n" + kB + "|乙\r\n\r\n");
    EXPECT_EQ(noSizes, "#5");

    // Presence is what the scan finds: a size behind a two-byte character, or
    // after a NUL, is not there; an MD5 text in capitals is.
    struct Case {
        Text sizes, md5, entryMd5, entrySize;
        bool sizeAdded, md5Added;
    } const cases[] = {
        {"\xB0" "1024", "", kA, "1024", true, true},
        {Text("#1\0#1024", 8), "", kA, "1024", true, true},
        {"#1024", "0123456789ABCDEF0123456789ABCDEF|x\r\n", kA, "1024", false, false},
        {"", kA + Text("|x\0", 3) + kB + "|y\r\n", kB, "1", true, true},
    };
    for (const Case& c : cases) {
        Text caseSizes = c.sizes, caseMd5 = c.md5;
        const MergeCounts merged = MergeHashEntries({{c.entryMd5, c.entrySize, "n"}}, caseSizes, caseMd5);
        EXPECT_EQ(merged.sizesAdded, c.sizeAdded ? 1 : 0) << Shown(c.sizes);
        EXPECT_EQ(merged.added, c.md5Added ? 1 : 0) << Shown(c.md5);
    }
}

}  // namespace
