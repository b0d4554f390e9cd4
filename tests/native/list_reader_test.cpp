// Digest lists as the tools write them, read into entries.
#include <gtest/gtest.h>

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/native/shown.h"

#include "databases/hash_list.h"
#include "databases/list_reader.h"

namespace {

using Kind = ListedDigest::Kind;

// A list of tests/native/lists (see its README.md for how each was made).
Text Fixture(const char* name)
{
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "lists" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 into code page 936 as the console turns names, "?" for what 936 cannot hold.
void Utf8To936(std::string_view utf8, Text& out)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    Text in(utf8);
    char* from = in.data();
    size_t left = in.size();
    while (left > 0) {
        char buffer[256];
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(cd, &from, &left, &to, &room);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '?';
            // Past the character 936 lacks (or a stray byte).
            do {
                ++from;
                --left;
            } while (left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
        }
    }
    iconv_close(cd);
}

ListReading Utf8Reading()
{
    ListReading reading;
    reading.toCodePage936 = Utf8To936;
    return reading;
}

struct Read {
    DigestList list;
    std::vector<ListedDigest> entries;
};

// Line by line, as the console feeds a file, and as a whole text: the two agree.
Read ReadList(std::string_view content, const ListReading& reading)
{
    Read read;
    read.list = ReadDigestList(content, reading, [&](const ListedDigest& e) { read.entries.push_back(e); });
    if (read.list.format == DigestList::Format::Stix) return read;
    std::vector<ListedDigest> again;
    DigestListReader reader(reading, [&](const ListedDigest& e) { again.push_back(e); });
    std::string_view rest = content;
    for (size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1))
        if (!reader.Line(rest.substr(0, lf))) break;
    if (!rest.empty()) reader.Line(rest);
    const DigestList lines = reader.Finish();
    EXPECT_EQ(lines.malformedLines, read.list.malformedLines);
    EXPECT_EQ(lines.refusal, read.list.refusal);
    EXPECT_EQ(again.size(), read.entries.size());
    return read;
}

struct Want {
    Kind kind;
    Text digest, size, note;
};

void ExpectEntries(const Read& read, const std::vector<Want>& want, const std::string& where)
{
    ASSERT_EQ(read.entries.size(), want.size()) << where << " " << read.list.refusal;
    EXPECT_EQ(read.list.recognised, static_cast<long long>(want.size())) << where;
    for (size_t i = 0; i < want.size(); ++i) {
        const ListedDigest& got = read.entries[i];
        EXPECT_EQ(got.kind, want[i].kind) << where << " entry " << i;
        EXPECT_EQ(got.digest, want[i].digest) << where << " entry " << i;
        EXPECT_EQ(got.size, want[i].size) << where << " entry " << i;
        EXPECT_EQ(got.note, want[i].note) << where << " entry " << i << ": " << Shown(got.note);
    }
}

const Text kA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const Text kA1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const Text kA5 = "900150983cd24fb0d6963f7d28e17f72";
const Text kE256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const Text kE1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const Text kE5 = "d41d8cd98f00b204e9800998ecf8427e";
const Text kT256 = "67adcd1086be37ccf08376a039b8424ca3bfd93881c4895942c8e7defc817bd4";
const Text kT1 = "4ae032b921ea02f2eb91f3af084ce66229f20591";
const Text kT5 = "502d055a1cd0926f2dd8eb167a1f06c0";
const Text kTool = "工具 one.exe";  // code page 936, as the UTF-8 names become

TEST(DigestList, ListsAsTheToolsWriteThem)
{
    using F = DigestList::Format;
    const struct {
        const char* file;
        F format;
        std::vector<Want> entries;
        std::vector<int> malformed;
    } cases[] = {
        // A "\" parts folders as in the paths of Windows lists; a line break in a name is no note's.
        {"sha256sum.txt", F::Lines,
         {{Kind::Sha256, kA256, "", "a.txt"},
          {Kind::Sha256, "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881", "", "slash.dll"},
          {Kind::Sha256, kE256, "", "empty.bin"},
          {Kind::Sha256, "a1fce4363854ff888cff4b8e7875d600c2682390412a8cf79b37d0b11148b0fa", "", "new_line.sys"},
          {Kind::Sha256, kT256, "", kTool}},
         {}},
        {"sha1sum_binary.txt", F::Lines,
         {{Kind::Sha1, kA1, "", "a.txt"},
          {Kind::Sha1, "11f6ad8ec52a2984abaafd7c3b516503785c2072", "", "slash.dll"},
          {Kind::Sha1, kE1, "", "empty.bin"},
          {Kind::Sha1, "95cb0bfd2977c761298d9624e4b4d4c72a39974a", "", "new_line.sys"},
          {Kind::Sha1, kT1, "", kTool}},
         {}},
        {"md5sum.txt", F::Lines,
         {{Kind::Md5, kA5, "", "a.txt"},
          {Kind::Md5, "9dd4e461268c8034f5c8564e155c67a6", "", "slash.dll"},
          {Kind::Md5, kE5, "", "empty.bin"},
          {Kind::Md5, "415290769594460e2e485922904f345d", "", "new_line.sys"},
          {Kind::Md5, kT5, "", kTool}},
         {}},
        {"sha256sum_tag.txt", F::Lines, {{Kind::Sha256, kA256, "", "a.txt"}}, {}},
        // hashdeep writes a line break in a name as it is: the rest is a line of its own.
        {"hashdeep_sha256_md5.txt", F::Hashdeep,
         {{Kind::Md5, "415290769594460e2e485922904f345d", "1", "new"},
          {Kind::Md5, kT5, "11", kTool},
          {Kind::Md5, "9dd4e461268c8034f5c8564e155c67a6", "1", "slash.dll"},
          {Kind::Md5, kE5, "0", "empty.bin"},
          {Kind::Md5, kA5, "3", "a.txt"}},
         {7}},
        {"hashdeep_sha1.txt", F::Hashdeep, {{Kind::Sha1, kA1, "3", "a.txt"}, {Kind::Sha1, kE1, "0", "empty.bin"}}, {}},
        {"sigtool_sha256.hsb", F::Lines, {{Kind::Sha256, kA256, "3", "a.txt"}, {Kind::Sha256, kT256, "11", kTool}}, {}},
        {"sigtool_sha1.hsb", F::Lines, {{Kind::Sha1, kA1, "3", "a.txt"}}, {}},
        {"sigtool_md5.hdb", F::Lines, {{Kind::Md5, kA5, "3", "a.txt"}, {Kind::Md5, kE5, "0", "empty.bin"}}, {}},
        {"powershell_list.txt", F::PowerShellList,
         {{Kind::Sha256, kA256, "", "a.txt"}, {Kind::Sha1, kA1, "", "b.txt"}},  // b.txt: the wrapped path's end
         {11}},                                                                   // a block without its hash
        {"certutil.txt", F::CertUtil,
         {{Kind::Sha256, kA256, "", "a.txt"}, {Kind::Sha1, kA1, "", "a.txt"}, {Kind::Md5, kE5, "", "empty.bin"}},
         {}},
        {"indicators.txt", F::Lines,
         {{Kind::Md5, "44d88612fea8a8f36de82e1278abb02f", "", "EICAR test file"},
          {Kind::Sha1, "3395856ce81f2b7382dee72602f798b642f14140", "", "EICAR Test File SHA1"},
          {Kind::Sha256, "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f", "", "EICAR score 80"},
          {Kind::Md5, "44d88612fea8a8f36de82e1278abb02f", "", "EICAR test file"},  // twice: the merge's matter
          {Kind::Sha256, kA256, "", "Tool https___example.org_a;b"},          // a comment is not cut as a path
          {Kind::Md5, kA5, "", "样本 _ 工具"},                               // a character 936 lacks
          {Kind::Sha1, kA1, "", "哈希列表"}},                                // no comment
         {11, 12}},
        {"archive_export.csv", F::Csv,
         {{Kind::Sha256, kA256, "", "AgentTesla"},
          {Kind::Sha256, kE256, "", "empty, really.bin"},
          {Kind::Sha256, kT256, "", "Remcos_RAT"},  // a tab in the signature
          {Kind::Sha1, "11f6ad8ec52a2984abaafd7c3b516503785c2072", "", "back.dll"}},
         {11, 12}},
        {"archive_sha256_export.txt", F::Lines,
         {{Kind::Sha256, kA256, "", "哈希列表"}, {Kind::Sha256, kE256, "", "哈希列表"}},
         {}},
        {"stix_bundle.json", F::Stix,
         {{Kind::Sha256, kA256, "", "Loader 样本"},
          {Kind::Md5, kA5, "3", "Dropper"},  // size and MD5 of the file's several digests
          {Kind::Md5, kE5, "", "Two builds"},
          {Kind::Md5, kT5, "", "Two builds"}},
         {6}},  // the place of the indicator in the bundle
    };
    for (const auto& c : cases) {
        const Read read = ReadList(Fixture(c.file), Utf8Reading());
        EXPECT_TRUE(read.list.refusal.empty()) << c.file << ": " << read.list.refusal;
        EXPECT_EQ(read.list.format, c.format) << c.file;
        EXPECT_EQ(read.list.malformedLines, c.malformed) << c.file;
        ExpectEntries(read, c.entries, c.file);
    }

    // Windows PowerShell 5.1 redirects as UTF-16LE; the console turns it into UTF-8 first.
    Text utf8;
    ASSERT_TRUE(Utf16ToUtf8(Fixture("powershell_table_utf16le.txt"), utf8));
    const Read table = ReadList(utf8, Utf8Reading());
    EXPECT_EQ(table.list.format, F::PowerShellTable);
    EXPECT_EQ(table.list.malformedLines, (std::vector<int>{7}));  // SHA512 is not taken
    ExpectEntries(table,
                  {{Kind::Sha256, kA256, "", "a.txt"}, {Kind::Sha256, kT256, "", kTool},
                   {Kind::Sha256, kE256, "", "e..."}},  // a path the table cut, as written
                  "powershell table");
    // Fed as it is, not turned: refused rather than read as garbage.
    EXPECT_FALSE(ReadList(Fixture("powershell_table_utf16le.txt"), Utf8Reading()).list.refusal.empty());
}

TEST(DigestList, SignatureLinesTakeEveryDigestKindAndAnySizeWithItsLevel)
{
    const Text list = "\xEF\xBB\xBF" + kA256 + ":*:Win.Trojan.Any-1:73\r\n" +  // 1: a mark, any size
                      kA5 + ":*:NoLevel\r\n" +                                  // 2: "*" needs the level
                      kA1 + ":1024:Win.Tool.A-2:73:255\r\n" +                  // 3: lowest and highest level
                      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD:5:Name:with:colons\n" +
                      kA5 + ":12x:BadSize\r\n" +                                // 5
                      kA256.substr(1) + ":5:ShortDigest\r\n" +                  // 6
                      kA5 + ":4294967295:Huge\r\n";                             // 7
    const Read read = ReadList(list, ListReading());
    EXPECT_EQ(read.list.malformedLines, (std::vector<int>{2, 5, 6}));
    ExpectEntries(read,
                  {{Kind::Sha256, kA256, "", "Win.Trojan.Any-1"},
                   {Kind::Sha1, kA1, "1024", "Win.Tool.A-2"},
                   {Kind::Sha256, kA256, "5", "Name_with_colons"},
                   {Kind::Md5, kA5, "-1", "Huge"}},  // the scan's 32-bit size
                  "signatures");

    // A section's signature (size first) refuses the whole list, as the MD5 import does.
    for (const Text& section : {"45056:" + kA1 + ":Win.Trojan.Section-1", "*:" + kA256 + ":Any.Section:73",
                                "45056:" + kA5 + ":Md5.Section"}) {
        Read refused = ReadList(kA5 + ":5:Whole\r\n" + section + "\r\n", ListReading());
        EXPECT_NE(refused.list.refusal.find("可执行文件"), Text::npos) << section;
        EXPECT_NE(refused.list.refusal.find("第 2 行"), Text::npos) << refused.list.refusal;
    }

    // --note replaces every name.
    ListReading noted;
    noted.note = "甲";
    noted.hasNote = true;
    for (const ListedDigest& e : ReadList(list, noted).entries) EXPECT_EQ(e.note, "甲");
}

TEST(DigestList, SizeFirstAndSumLinesOfOtherTools)
{
    // md5deep -z / sha256deep -z: size, digest, path; busybox-style one blank; a tab.
    const Text list = "      1024  " + kA5 + "  /home/u/known/tool one.exe\n" +
                      "4294967296\t" + kA256 + "\tC:\\x\\b.bin\r\n" + kA1 + " single blank.exe\n" +
                      kA1 + "\tC:\\t\\tabbed.exe\n" + "\\" + kA5 + "  bad\\escape\n";  // 5: "\e" is no escape
    const Read read = ReadList(list, ListReading());
    EXPECT_EQ(read.list.malformedLines, (std::vector<int>{5}));
    ExpectEntries(read,
                  {{Kind::Md5, kA5, "1024", "tool one.exe"},
                   {Kind::Sha256, kA256, "0", "b.bin"},
                   {Kind::Sha1, kA1, "", "single blank.exe"},
                   {Kind::Sha1, kA1, "", "tabbed.exe"}},
                  "size first");
}

TEST(DigestList, SeveralDigestsOfOneFileFollowThePreferenceOrTheChoice)
{
    const Text sha = kA256, one = kA1, md5 = kA5;
    const struct {
        Text columns, row;
        DigestChoice choice;
        Want want;  // kind Md5 with an empty digest: the row is unreadable
    } cases[] = {
        {"size,md5,sha1,sha256,filename", "3," + md5 + "," + one + "," + sha + ",a", DigestChoice::Preferred,
         {Kind::Md5, md5, "3", "a"}},
        {"md5,sha1,sha256,filename", md5 + "," + one + "," + sha + ",a", DigestChoice::Preferred,
         {Kind::Sha256, sha, "", "a"}},
        {"md5,sha1,filename", md5 + "," + one + ",a", DigestChoice::Preferred, {Kind::Sha1, one, "", "a"}},
        {"size,sha1,sha256,filename", "3," + one + "," + sha + ",a", DigestChoice::Preferred,
         {Kind::Sha256, sha, "3", "a"}},
        {"md5,filename", md5 + ",a", DigestChoice::Preferred, {Kind::Md5, md5, "", "a"}},
        {"size,md5,sha1,sha256,filename", "3," + md5 + "," + one + "," + sha + ",a", DigestChoice::Sha1,
         {Kind::Sha1, one, "3", "a"}},
        {"size,md5,sha256,filename", "3," + md5 + "," + sha + ",a", DigestChoice::Sha256,
         {Kind::Sha256, sha, "3", "a"}},
        {"md5,sha256,filename", md5 + "," + sha + ",a", DigestChoice::Md5, {Kind::Md5, md5, "", "a"}},
        // An empty digest in a column offered: unreadable, not passed over.
        {"size,md5,sha256,filename", "3,," + sha + ",a", DigestChoice::Md5, {Kind::Md5, "", "", ""}},
    };
    for (const auto& c : cases) {
        ListReading reading;
        reading.choice = c.choice;
        const Read read = ReadList("%%%% HASHDEEP-1.0\n%%%% " + c.columns + "\n" + c.row + "\n", reading);
        const std::string where = c.columns + " / choice " + std::to_string(static_cast<int>(c.choice));
        EXPECT_TRUE(read.list.refusal.empty()) << where;
        if (c.want.digest.empty()) {
            EXPECT_EQ(read.list.malformedLines, (std::vector<int>{3})) << where;
            EXPECT_TRUE(read.entries.empty()) << where;
        } else {
            ExpectEntries(read, {c.want}, where);
        }
    }

    // A chosen kind the file lacks entirely refuses it; so does a file of no digest at all.
    ListReading sha1Only;
    sha1Only.choice = DigestChoice::Sha1;
    EXPECT_NE(ReadList("%%%% HASHDEEP-1.0\n%%%% size,md5,filename\n3," + md5 + ",a\n", sha1Only).list.refusal.find("sha1"),
              Text::npos);
    EXPECT_FALSE(ReadList("%%%% HASHDEEP-1.0\n%%%% size,tiger,filename\n", ListReading()).list.refusal.empty());
    EXPECT_FALSE(ReadList("%%%% HASHDEEP-1.0\n3," + md5 + ",a\n", ListReading()).list.refusal.empty());

    // The choice in a CSV row and a STIX pattern; a line of one digest gives it whatever was chosen.
    ListReading md5Choice = Utf8Reading();
    md5Choice.choice = DigestChoice::Md5;
    const Read csv = ReadList(Fixture("archive_export.csv"), md5Choice);
    EXPECT_EQ(csv.list.malformedLines, (std::vector<int>{10, 11, 12}));  // 10: no MD5 in the row
    ExpectEntries(csv,
                  {{Kind::Md5, kA5, "", "AgentTesla"}, {Kind::Md5, kE5, "", "empty, really.bin"},
                   {Kind::Md5, kT5, "", "Remcos_RAT"}},
                  "csv md5");
    ListReading sha256Choice = Utf8Reading();
    sha256Choice.choice = DigestChoice::Sha256;
    const Read stix = ReadList(Fixture("stix_bundle.json"), sha256Choice);
    EXPECT_EQ(stix.list.malformedLines, (std::vector<int>{5, 6}));  // 5: two MD5s, no SHA-256
    EXPECT_EQ(stix.list.ignored, 2);                                  // an address, a YARA rule
    ExpectEntries(stix, {{Kind::Sha256, kA256, "", "Loader 样本"}, {Kind::Sha256, kA256, "3", "Dropper"}}, "stix sha256");
    ExpectEntries(ReadList(Fixture("sigtool_md5.hdb"), sha256Choice),
                  {{Kind::Md5, kA5, "3", "a.txt"}, {Kind::Md5, kE5, "0", "empty.bin"}}, "one digest a line");
}

TEST(DigestList, CertUtilHeadingsInOtherLanguagesAndTitledPlainLists)
{
    // A Chinese Windows writes code page 936.
    const Text chinese = "C:\\样本\\工具 one.exe 的 SHA256 哈希:\r\n" + kT256 +
                         "\r\nCertUtil: -hashfile 命令成功完成。\r\n"
                         "other.dll 的 MD4 哈希:\r\n" +  // 4: MD4 is 32 digits too, and no MD5
                         kA5 + "\r\nCertUtil: -hashfile 命令成功完成。\r\n"
                         "Hash-Wert von x.bin:\r\n" + kA1 + "\r\nCertUtil: -hashfile-Befehl wurde erfolgreich ausgeführt.\r\n";
    const Read read = ReadList(chinese, ListReading());
    EXPECT_EQ(read.list.format, DigestList::Format::CertUtil);
    EXPECT_EQ(read.list.malformedLines, (std::vector<int>{5}));
    // A heading the reader cannot part: SHA-1, which certutil takes unless told.
    ExpectEntries(read, {{Kind::Sha256, kT256, "", kTool}, {Kind::Sha1, kA1, "", "哈希列表"}}, "certutil 936");

    // The same heading turned into UTF-8 (certutil redirected by PowerShell).
    const Text utf8Heading = "C:\\x\\a.txt \xE7\x9A\x84 SHA256 \xE5\x93\x88\xE5\xB8\x8C:\n" + kA256 + "\n";
    ExpectEntries(ReadList(utf8Heading, Utf8Reading()), {{Kind::Sha256, kA256, "", "a.txt"}}, "certutil utf-8");

    // A plain list under a title that ends with a colon is a plain list, whether the
    // title names the digests' kind or another.
    for (const Text title : {"SHA256 hashes:", "Hash list:", "MD5 hashes of the samples:"}) {
        const Read titled = ReadList(title + "\n" + kA256 + "\n" + kE256 + "\n", ListReading());
        EXPECT_EQ(titled.list.format, DigestList::Format::Lines) << title;
        EXPECT_TRUE(titled.list.malformedLines.empty()) << title;
        EXPECT_EQ(titled.entries.size(), 2u) << title;
    }

    // A run that failed leaves its heading without a digest: that heading's line is unreadable.
    const Text failed = "SHA256 hash of a.txt:\n" + kA256 + "\nCertUtil: -hashfile command completed successfully.\n" +
                        "SHA256 hash of gone.exe:\nCertUtil: -hashfile command FAILED: 0x80070002\n" +
                        "SHA256 hash of b.txt:\n" + kE256 + "\nCertUtil: -hashfile command completed successfully.\n" +
                        "SHA256 hash of last.exe:\n";
    const Read runs = ReadList(failed, ListReading());
    EXPECT_EQ(runs.list.malformedLines, (std::vector<int>{4, 9}));
    ExpectEntries(runs, {{Kind::Sha256, kA256, "", "a.txt"}, {Kind::Sha256, kE256, "", "b.txt"}}, "failed run");
}

TEST(DigestList, StixBundlesThatCannotBeRead)
{
    for (const Text& json : {Text("{\"objects\": [1, 2"), Text(100, '[') + Text(100, ']'),
                             Text("{\"type\": \"bundle\", \"objects\": 5}")})
        EXPECT_FALSE(ReadList(json, Utf8Reading()).list.refusal.empty()) << json.substr(0, 40);
    // One indicator by itself; the name escaped in JSON.
    const Text single = "{\"type\":\"indicator\",\"name\":\"a\\\"b\",\"pattern\":\"[file:hashes.'SHA1' = '" + kA1 +
                        "' AND file:size = 99999999999]\"}";
    ExpectEntries(ReadList(single, Utf8Reading()), {{Kind::Sha1, kA1, "1215752191", "a_b"}}, "single indicator");
    // A size no file can have in a pattern of one file: unreadable.
    const Text oversize = "[{\"type\":\"indicator\",\"pattern\":\"[file:hashes.MD5 = '" + kA5 +
                          "' AND file:size = 99999999999999999999]\"}]";
    const Read read = ReadList(oversize, Utf8Reading());
    EXPECT_EQ(read.list.malformedLines, (std::vector<int>{1}));
    EXPECT_TRUE(read.entries.empty());
}

TEST(DigestList, Utf16TurnsIntoUtf8PieceByPiece)
{
    const struct {
        Text bytes, utf8;
    } cases[] = {
        {Text("\xFF\xFE" "A\0\x2D\x4E\n\0", 8), "A\xE4\xB8\xAD\n"},         // LE: "A中\n"
        {Text("\xFE\xFF\0A\x4E\x2D", 6), "A\xE4\xB8\xAD"},                   // BE
        {Text("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},           // a surrogate pair
        {Text("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},             // a lone high surrogate
        {Text("\xFF\xFE\x00\xDE", 4), "\xEF\xBF\xBD"},                       // a lone low one
        {Text("\xFF\xFE" "A\0B", 5), "A\xEF\xBF\xBD"},                       // an odd last byte
        {Text("\xFF\xFE\x3D\xD8", 4), "\xEF\xBF\xBD"},                       // a pair cut by the end
        {Text("\xFF\xFE\xFF\xFE" "A\0", 6), "\xEF\xBB\xBF" "A"},             // only the first mark goes
    };
    for (const auto& c : cases) {
        Text whole;
        ASSERT_TRUE(Utf16ToUtf8(c.bytes, whole));
        EXPECT_EQ(whole, c.utf8) << Shown(c.bytes);
        // Any cut between two pieces gives the same text.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            bool bigEndian = false;
            ASSERT_TRUE(Utf16Decoder::Marked(c.bytes, bigEndian));
            Utf16Decoder decoder(bigEndian);
            Text pieces;
            decoder.Feed(std::string_view(c.bytes).substr(0, cut), pieces);
            decoder.Feed(std::string_view(c.bytes).substr(cut), pieces);
            decoder.Finish(pieces);
            EXPECT_EQ(pieces, c.utf8) << Shown(c.bytes) << " cut at " << cut;
        }
    }
    Text untouched = "kept";
    EXPECT_FALSE(Utf16ToUtf8("ab", untouched));
    EXPECT_FALSE(Utf16ToUtf8("\xFF", untouched));
    EXPECT_EQ(untouched, "kept");
}

TEST(DigestList, NothingUsableIsTheCallersErrorWithItsCounts)
{
    const Read read = ReadList("# only comments\n\nnot a list\nnor this\n", ListReading());
    EXPECT_TRUE(read.list.refusal.empty());
    EXPECT_EQ(read.list.recognised, 0);
    EXPECT_EQ(read.list.malformedLines, (std::vector<int>{3, 4}));
    EXPECT_EQ(read.list.format, DigestList::Format::None);

    // A Get-FileHash block without its hash is judged at its end: the numbers stay in order.
    const Read block = ReadList("Algorithm : SHA1\nBogus line\nPath      : C:\\x.exe\n\n", ListReading());
    EXPECT_EQ(block.list.malformedLines, (std::vector<int>{1, 2}));
    EXPECT_TRUE(block.entries.empty());
}

}  // namespace
