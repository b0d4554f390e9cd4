// Hash lists read into database entries and merged into the database texts.
#include <gtest/gtest.h>

#include "tests/native/shown.h"

#include "databases/database_text.h"
#include "databases/hash_list.h"
#include "databases/list_reader.h"

namespace {

const Text kA = "0123456789abcdef0123456789abcdef";
const Text kB = "fedcba9876543210fedcba9876543210";

struct Parsed {
    DigestList list;
    std::vector<ListedDigest> entries;
};

// The whole list read as the import reads it, the entries collected.
Parsed Parse(const Text& list, const Text& note = "", bool hasNote = false)
{
    ListReading reading;
    reading.note = note;
    reading.hasNote = hasNote;
    Parsed parsed;
    parsed.list = ReadDigestList(list, reading, [&](const ListedDigest& e) { parsed.entries.push_back(e); });
    return parsed;
}

TEST(HashList, SignatureLinesGiveEntriesAndNumberTheLinesThatAreNot)
{
    const Text list =
        "# a comment\r\n"
        "\r\n"
        "0123456789ABCDEF0123456789ABCDEF:1024:Tool.Sample-1\r\n"  // 3: capitals lowered
        "fedcba9876543210fedcba9876543210:*:AnySize\r\n"           // 4: * size without its level
        "0123456789abcdef0123456789abcde:10:ShortDigest\r\n"       // 5: 31 digits
        "no separators here\r\n"                                    // 6
        "fedcba9876543210fedcba9876543210:12x:BadSize\r\n"         // 7
        "fedcba9876543210fedcba9876543210:53248:Name:with:colons\n"  // 8: LF only
        "0123456789abcdef0123456789abcdef:4294967295:Huge\r\n"     // 9
        "fedcba9876543210fedcba9876543210:5:Bar|Note";             // 10: "|" in the note
    const Parsed parsed = Parse(list);
    EXPECT_TRUE(parsed.list.refusal.empty());
    EXPECT_EQ(parsed.list.malformedLines, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(parsed.list.recognised, 4);
    ASSERT_EQ(parsed.entries.size(), 4u);
    EXPECT_EQ(parsed.entries[3].note, "Bar_Note");
    EXPECT_EQ(parsed.entries[0].digest, kA);
    EXPECT_EQ(parsed.entries[0].kind, ListedDigest::Md5);
    EXPECT_EQ(parsed.entries[0].size, "1024");
    EXPECT_EQ(parsed.entries[0].note, "Tool.Sample-1");
    EXPECT_EQ(parsed.entries[1].note, "Name_with_colons");  // no ":" in a report file name
    // The scan reads a size as a 32-bit signed number.
    EXPECT_EQ(parsed.entries[2].size, "-1");

    const Parsed noted = Parse(list, "甲", true);
    ASSERT_EQ(noted.entries.size(), 4u);  // the "|" name no longer matters
    for (const ListedDigest& e : noted.entries) EXPECT_EQ(e.note, "甲");
}

TEST(HashList, HashdeepFilesTakeTheirSizeAndMd5OrElseTheirBestDigest)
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
    const Parsed parsed = Parse(list);
    EXPECT_EQ(parsed.list.format, DigestList::Format::Hashdeep);
    EXPECT_TRUE(parsed.list.refusal.empty());
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].note, "乙程序.exe");
    EXPECT_EQ(parsed.entries[0].size, "1024");
    EXPECT_EQ(parsed.entries[0].digest, kA);
    EXPECT_EQ(parsed.entries[1].note, "a,b.bin");
    EXPECT_EQ(parsed.list.malformedLines, (std::vector<int>{8}));

    // Without a size column the SHA-256 stands for the file, with any size.
    const Parsed noSize = Parse("%%%% HASHDEEP-1.0\r\n%%%% md5,sha256,filename\r\n" + kA + "," + sha + ",x\r\n");
    ASSERT_EQ(noSize.entries.size(), 1u);
    EXPECT_EQ(noSize.entries[0].kind, ListedDigest::Sha256);
    EXPECT_EQ(noSize.entries[0].digest, sha);
    EXPECT_TRUE(noSize.entries[0].size.empty());
}

TEST(HashList, Md5deepSizeFirstLinesAndSectionSignatures)
{
    // md5deep -z: the size right-aligned in ten places, two blanks, MD5, two blanks, the path.
    const Text list = "      1024  " + kA + "  /home/u/known/tool one.exe\n" +
                      "4294967296\t" + kB + "\tC:\\x\\b.bin\r\n" +
                      "      1024  " + kA.substr(1) + "  short.exe\n";
    const Parsed parsed = Parse(list);
    EXPECT_TRUE(parsed.list.refusal.empty());
    EXPECT_EQ(parsed.list.malformedLines, (std::vector<int>{3}));
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].note, "tool one.exe");
    EXPECT_EQ(parsed.entries[0].size, "1024");
    EXPECT_EQ(parsed.entries[1].note, "b.bin");
    EXPECT_EQ(parsed.entries[1].size, "0");

    // size:md5:name signs a section of an executable: the whole list is refused,
    // even after lines that were whole-file signatures.
    for (const Text& section : {"45056:" + kA + ":Win.Trojan.Section-1", "*:" + kB + ":Any.Section"}) {
        const DigestList refused = ReadDigestList(kB + ":5:Whole\r\n" + section + "\r\n", ListReading(),
                                                  [](const ListedDigest&) {});
        EXPECT_NE(refused.refusal.find("可执行文件"), Text::npos) << section;
        EXPECT_NE(refused.refusal.find("第 2 行"), Text::npos) << refused.refusal;
    }
}

TEST(HashList, NotesAreSafeForBothDatabasesAndAsReportNames)
{
    const struct {
        Text name, note;
    } cases[] = {
        {"plain.exe", "plain.exe"},
        {"乙程序.exe", "乙程序.exe"},
        {Text("a\0b", 3), "a_b"},
        {"a\x1A" "b", "a_b"},
        {"a\rb\nc|d", "a_b_c_d"},
        {"a:b*c?d\"e<f>g", "a_b_c_d_e_f_g"},
        {"tool\xB0", "tool_"},          // an unpaired last byte
        {"x\xB0\r", "x__"},              // its CR stays out of the character
        {"x\xB0|", "x__"},                // a second byte "|" would end the line
        {"\x95\x5C.exe", "\x95\x5C.exe"},  // a second byte 0x5C is a character's
        {"", "_"},
        {Text(150, 'a'), Text(100, 'a')},
        {[] { Text t; for (int i = 0; i < 120; ++i) t += "中"; return t; }(),
         [] { Text t; for (int i = 0; i < 100; ++i) t += "中"; return t; }()},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeNote(c.name), c.note) << Shown(c.name);

    // Each name of a list is made so; a --note that is not safe never reaches the reader.
    const Parsed parsed = Parse(kA + ":1:bad\x1A" "name\r\n" + kB + ":2:tail\xB0\r\n");
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].note, "bad_name");
    EXPECT_EQ(parsed.entries[1].note, "tail_");
}

TEST(HashList, Utf8ListsAreDetectedAndTheirNamesConverted)
{
    const struct {
        Text bytes;
        ListEncoding encoding;
    } cases[] = {
        {"\xEF\xBB\xBF" "abc", ListEncoding::Utf8},
        {"\xEF\xBB\xBF", ListEncoding::Utf8},
        {"plain ascii", ListEncoding::CodePage936},
        {"known/\xE4\xB8\xAD/x.exe", ListEncoding::Utf8},   // 中 in UTF-8
        {"known/\xD6\xD0/x.exe", ListEncoding::CodePage936},  // 中 in code page 936
        {"\xE4\xB8", ListEncoding::CodePage936},              // cut short
        {"\xC0\x80", ListEncoding::CodePage936},              // overlong
        {"\xED\xA0\x80", ListEncoding::CodePage936},          // a surrogate
        {"\xF0\x9F\x98\x80", ListEncoding::Utf8},
    };
    for (const auto& c : cases) {
        EncodingSniffer sniffer;
        sniffer.Feed(c.bytes);
        EXPECT_EQ(sniffer.Result(), c.encoding) << Shown(c.bytes);
        // Fed a byte at a time, as pieces of a file cut anywhere.
        EncodingSniffer bytewise;
        for (char b : c.bytes) bytewise.Feed(Text(1, b));
        EXPECT_EQ(bytewise.Result(), c.encoding) << Shown(c.bytes);
    }

    // Names split by UTF-8 characters: the byte after 0xE4 0xB8 0xAD is "/", not a
    // second byte; then converted (here: "?" for each character beyond ASCII) and made safe.
    std::vector<ListedDigest> entries;
    ListReading reading;
    reading.toCodePage936 = [](std::string_view utf8, Text& out) {
        for (unsigned char c : utf8)
            if (c < 0x80) out += static_cast<char>(c); else if (c >= 0xC0) out += '?';
    };
    DigestListReader reader(reading, [&](const ListedDigest& e) { entries.push_back(e); });
    const Text sha = Text(64, 'a');
    reader.Line("\xEF\xBB\xBF%%%% HASHDEEP-1.0");
    reader.Line("%%%% size,md5,sha256,filename");
    reader.Line("7," + kA + "," + sha + ",known/\xE4\xB8\xAD/\xE8\xBF\x9C|x.exe");
    const DigestList list = reader.Finish();
    EXPECT_TRUE(list.refusal.empty());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].note, "__x.exe");  // "?" is no file name's either
}

TEST(HashList, PlainMd5ListsGiveEntriesWithoutSize)
{
    for (const Text& list : {kA + "  tool.exe\r\n", kA + " *tool.exe\n",
                             Text("# made by md5sum\r\n") + "MD5 (tool.exe) = " + kA + "\r\n"}) {
        const Parsed parsed = Parse(list);
        EXPECT_TRUE(parsed.list.refusal.empty()) << list;
        ASSERT_EQ(parsed.entries.size(), 1u) << list;
        EXPECT_EQ(parsed.entries[0].kind, ListedDigest::Md5);
        EXPECT_EQ(parsed.entries[0].digest, kA);
        EXPECT_TRUE(parsed.entries[0].size.empty());
        EXPECT_EQ(parsed.entries[0].note, "tool.exe");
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

// Whatever ends a database's reading early, a merged entry is read by the scan:
// its size found, its MD5 found with either lookup and its own note, and the
// bytes after the end kept as they were.
TEST(HashList, MergedEntriesStandWhereTheScanReads)
{
    const Text nul("\0", 1);
    struct Case {
        const char* what;
        Text md5, sizes;
        Text md5Tail, sizeTail;  // the bytes from where the reading ends
    } const cases[] = {
        {"NUL inside", kA + "|甲\r\n\r\n" + nul + "junk\r\n", "#1" + nul + "#2",
         nul + "junk\r\n", nul + "#2"},
        {"Ctrl-Z at the end", kA + "|甲\r\n\r\n\x1A", "#1\x1A", "\x1A", ""},
        {"Ctrl-Z inside a line", kA + "|甲\x1A" "乙\r\n", "#1", "\x1A" "乙\r\n", ""},
        {"Ctrl-Z between entries", kA + "|甲\r\n\r\n\x1A" + kB + "|旧\r\n\r\n", "",
         "\x1A" + kB + "|旧\r\n\r\n", ""},
        {"CR alone", kA + "|甲\r", "#1\r", "", ""},
        {"lead byte before LF", kA + "|\xB0\n", "", "", ""},
        {"lead byte before Ctrl-Z", kA + "|\xB0\x1A", "", "", ""},
        {"NUL first", nul + kA + "|甲\r\n", nul + "#5", nul + kA + "|甲\r\n", nul + "#5"},
        {"empty", "", "", "", ""},
    };
    // As the scan loads them: each text up to its first NUL, the MD5 text's lines.
    const auto whole = [](const Text& t) { return std::make_shared<const Text>(t.substr(0, t.find('\0'))); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SharedText oldText = whole(c.md5);
        const std::optional<Text> oldNote = Md5Index(oldText, Lines::Of(oldText)).ReportNameOf(kA);
        Text md5 = c.md5, sizes = c.sizes;
        const MergeCounts counts = MergeHashEntries({{kB, "777", "乙"}}, sizes, md5);
        EXPECT_EQ(counts.added, 1);
        EXPECT_EQ(counts.sizesAdded, 1);
        EXPECT_TRUE(md5.ends_with(c.md5Tail)) << Shown(md5);
        EXPECT_TRUE(sizes.ends_with(c.sizeTail)) << Shown(sizes);

        const SharedText md5Text = whole(md5);
        const Md5Index index(md5Text, Lines::Of(md5Text));
        EXPECT_TRUE(SizeIndex(whole(sizes)).Contains("777")) << Shown(sizes);
        EXPECT_TRUE(index.Contains(kB)) << Shown(md5);
        EXPECT_EQ(index.ReportNameOf(kB).value_or("(none)"), "乙") << Shown(md5);
        EXPECT_EQ(index.NoteOf(kB), "乙") << Shown(md5);
        // The entry that was there keeps its report.
        EXPECT_EQ(index.ReportNameOf(kA), oldNote) << Shown(md5);
    }
}

}  // namespace

namespace {

TEST(HashList, ShaAndSizelessEntriesAreMergedOnceEach)
{
    const Text sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const Text sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    Text upper256 = sha256;
    for (char& c : upper256) c = static_cast<char>(toupper(c));
    const SizeIndex sizes(std::make_shared<const Text>("#10240"));
    const Md5Index md5s(std::make_shared<const Text>(kA + "|甲\r\n\r\n"));
    const ShaIndex shas(std::make_shared<const Text>(upper256 + "|乙\r\n\r\n"), nullptr);
    HashMerger merger(sizes, md5s, &shas);

    const struct {
        const char* what;
        bool sha;
        Text digest, size;
        bool addSize, addEverySize, addDigest;
    } steps[] = {
        {"a SHA-256 there in capitals", true, sha256, "", false, true, false},
        {"a SHA-1 with a new size", true, sha1, "3", true, false, true},
        {"the SHA-1 again, sizeless", true, sha1, "", false, false, false},
        {"an MD5 without size: * is there already", false, kB, "", false, false, true},
        {"a SHA-1 of 40 digits is no SHA-256", true, sha256.substr(0, 40), "", false, false, true},
        {"an MD5 that is there", false, kA, "1024", false, false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const HashMerger::Decision d = s.sha ? merger.TakeSha(s.digest, s.size) : merger.Take({s.digest, s.size, "n"});
        EXPECT_EQ(d.addSize, s.addSize);
        EXPECT_EQ(d.addEverySize, s.addEverySize);
        EXPECT_EQ(s.sha ? d.addSha : d.addMd5, s.addDigest);
    }
    const MergeCounts& counts = merger.Counts();
    EXPECT_EQ(counts.added, 3);
    EXPECT_EQ(counts.shaAdded, 2);
    EXPECT_EQ(counts.skipped, 3);
    EXPECT_TRUE(counts.everySizeAdded);

    // A size database that lets every size pass needs no second "*".
    const SizeIndex everySize(std::make_shared<const Text>("#1#*"));
    HashMerger withStar(everySize, md5s, &shas);
    EXPECT_FALSE(withStar.TakeSha(sha1, "").addEverySize);
}

TEST(DatabaseText, TheShaDatabaseIsNamedBesideTheMd5OneWhereverTheSectionStands)
{
    EXPECT_EQ(DatabaseBeside("db\\md5.txt", "sha.txt"), "db\\sha.txt");
    EXPECT_EQ(DatabaseBeside("md5.txt", "sha.txt"), "sha.txt");
    EXPECT_EQ(DatabaseBeside("D:/lists/md5.txt", "sha.txt"), "D:/lists/sha.txt");
    // 0x5C as the second byte of a character is no separator.
    EXPECT_EQ(DatabaseBeside("\xB1\x5C" "md5.txt", "sha.txt"), "sha.txt");

    const struct {
        const char* what;
        Text ini, with;
    } cases[] = {
        {"no section", "[a]\r\nx=1\r\n", "[a]\r\nx=1\r\n[S]\r\nk=v\r\n"},
        {"no final line end", "[a]\r\nx=1", "[a]\r\nx=1\r\n[S]\r\nk=v\r\n"},
        {"an empty file", "", "[S]\r\nk=v\r\n"},
        {"the section without the key", "[S]\r\n[a]\r\n", "[S]\r\nk=v\r\n[a]\r\n"},
        {"an empty value: the new line read first", "[ S ] \r\nk=\r\n", "[ S ] \r\nk=v\r\nk=\r\n"},
        {"the heading last, without its line end", "[a]\n[S]", "[a]\n[S]\r\nk=v\r\n"},
        {"a longer name is another section", "[SS]\r\n", "[SS]\r\n[S]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shown(WithIniValue(c.ini, "S", "k", "v")), Shown(c.with));
    }
}

}  // namespace
