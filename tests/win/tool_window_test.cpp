// The entry authoring tool: its line splitting, the bytes it appends to the four
// databases, how it keeps a database it cannot replace, and its window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/md5.h"
#include "databases/tool_window.h"
#include "databases/tool_window_ids.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/win/test_support.h"

namespace {

using Lines = std::vector<Text>;

// Takes an explicit length so that embedded NUL bytes survive; a plain const char* would be cut at
// the first NUL.
std::string S(const char* bytes, std::size_t size) { return std::string(bytes, size); }

// MD5 texts of the files the tests write, and of no content.
const char kMd5OfAbc[] = "900150983cd24fb0d6963f7d28e17f72";
const char kMd5OfNothing[] = "d41d8cd98f00b204e9800998ecf8427e";

// Each case is checked twice: SplitTextLines against the expected list, and then against the same
// bytes read back line by line through FileReadLine, so the splitter has to agree with the file
// reader on every case.
TEST(ToolWindowLines, RegistryTextSplitsAsTheDatabaseReaderSplitsAFile)
{
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    } cases[] = {
        {"empty", "", {}},
        {"two lines from the edit box", "R1\r\nR2", {"R1", "R2"}},
        {"a final line end adds nothing", "R1\r\nR2\r\n", {"R1", "R2"}},
        {"LF alone ends a line", "R1\nR2", {"R1", "R2"}},
        {"an empty line in between", "R1\r\n\r\nR2", {"R1", "", "R2"}},
        {"only a line end", "\r\n", {""}},
        {"two CRs keep one", "R1\r\r\nR2", {"R1\r", "R2"}},
        {"a lone CR stays", "a\rb", {"a\rb"}},
        {"Ctrl-Z ends the text", "R1\r\nR2\x1AR3\r\nR4", {"R1", "R2"}},
        {"Ctrl-Z first in a line", "R1\r\n\x1AR2", {"R1"}},
        {"NUL ends the text", S("R1\0R2\r\nR3", 10), {"R1"}},
        {"two-byte text", "软件\\键|值\r\n注册表", {"软件\\键|值", "注册表"}},
        {"a lead byte takes the LF with it", "\x80\ny\nz", {"\x80\ny", "z"}},
        {"a lead byte last", "a\n\x81", {"a", "\x81"}},
        {"a lead byte before NUL", S("a\x81\0b", 4), {"a\x81"}},
    };
    // One folder serves all the cases; Put empties lines.txt each time, so no case sees the bytes
    // of the one before.
    ScratchFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitTextLines(c.text), c.lines);
        // The same text as a file, read line by line as the databases are read.
        FileHandle h = FileOpen(f.Put("lines.txt", c.text), 1, 1);
        ASSERT_NE(h, nullptr);
        // The size bound stops the loop after at most one more line than the text has bytes, so a
        // reader that never reports the end cannot hang the test.
        Lines fromFile;
        while (!FileAtEnd(h, true) && fromFile.size() <= c.text.size()) fromFile.push_back(FileReadLine(h));
        FileClose(h);
        EXPECT_EQ(SplitTextLines(c.text), fromFile);
    }
}

// Takes the vector by value and returns it sorted, for comparing listings whose order depends on
// the folder search.
std::vector<Text> Sorted(std::vector<Text> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A program folder with a config.ini naming four databases in db\.
struct Profile {
    // Declared first so it is built before the paths below, which are made from it in member
    // order.
    ScratchFolder folder;
    Text config = folder / "config.ini";
    Text md5 = folder / "db\\md5.txt";
    Text size = folder / "db\\size.txt";
    Text attached = folder / "db\\attached.txt";
    Text registry = folder / "db\\registry.txt";

    // The section names in config.ini are given byte for byte, including the double space in the
    // registry section, and the results location points at the folder itself.
    explicit Profile(bool withConfig = true)
    {
        // db is made even without a config, so the databases can still be written into it.
        CreateDirectoryA((folder / "db").c_str(), nullptr);
        if (withConfig)
            folder.Put("config.ini", "[文件大小数据]\r\n数据=" + size + "\r\n[文件 MD5数据]\r\n数据=" +
                                         md5 + "\r\n[附属文件数据]\r\n数据=" + attached +
                                         "\r\n[注册表  数据]\r\n数据=" + registry +
                                         "\r\n[保存结果位置]\r\n数据=" + folder.Path() + "\r\n");
    }
    struct Contents {
        std::string md5, size, attached, registry;
        // The defaulted comparison lets EXPECT_EQ compare all four files at once.
        bool operator==(const Contents&) const = default;
    };
    void Put(const Contents& c) const
    {
        folder.Put("db\\md5.txt", c.md5);
        folder.Put("db\\size.txt", c.size);
        folder.Put("db\\attached.txt", c.attached);
        folder.Put("db\\registry.txt", c.registry);
    }
    // ReadBytes gives an empty string for a missing file, so a database that was never made reads
    // the same as an empty one.
    Contents Read() const { return {ReadBytes(md5), ReadBytes(size), ReadBytes(attached), ReadBytes(registry)}; }
    // Names in db\ other than the four databases: leftovers of a write.
    std::vector<Text> Leftovers() const
    {
        std::vector<Text> names;
        WIN32_FIND_DATAA e;
        HANDLE s = FindFirstFileA((folder / "db\\*").c_str(), &e);
        if (s == INVALID_HANDLE_VALUE) return names;
        do {
            const Text n = e.cFileName;
            // Files and folders are both counted, so a temporary file left behind by a write shows
            // up here.
            if (n != "." && n != ".." && n != "md5.txt" && n != "size.txt" && n != "attached.txt" &&
                n != "registry.txt")
                names.push_back(n);
        } while (FindNextFileA(s, &e));
        FindClose(s);
        return names;
    }
};

// gtest finds this PrintTo by argument-dependent lookup in the same namespace and uses it to show
// Contents in failure messages.
void PrintTo(const Profile::Contents& c, std::ostream* os)
{
    *os << "{md5 \"" << c.md5 << "\", size \"" << c.size << "\", attached \"" << c.attached
        << "\", registry \"" << c.registry << "\"}";
}

// The folder main.exe ("abc"), a.dll, b.ini with main.exe selected and note X.
EntryFields Example(const Text& registryText = Text())
{
    // The size and MD5 texts are what the boxes show for main.exe holding the three bytes abc.
    EntryFields f;
    f.sizeText = "3";
    f.md5Text = kMd5OfAbc;
    f.note = "X";
    f.registryText = registryText;
    f.listedNames = {"main.exe", "a.dll", "b.ini"};
    f.mainName = "main.exe";
    return f;
}

// Each case runs once with the four databases missing and once with them present but empty; both
// runs must give the same bytes and leave no other file in db.
TEST(WriteEntries, EmptyDatabasesReceiveExactlyTheEntryBytes)
{
    // The MD5 database gets the digest, a bar, the note, a line end and then an empty line.
    const std::string md5Entry = std::string(kMd5OfAbc) + "|X\r\n\r\n";
    // The cases fix the format: size is # and the typed text, attached is each name other than the
    // main one after a CRLF, and registry is each split line plus |note and CRLF, or a lone CRLF
    // when the text has no lines.
    struct Case {
        const char* name;
        EntryFields fields;
        Profile::Contents expected;
    } cases[] = {
        {"no registry line", Example(), {md5Entry, "#3", "\r\na.dll\r\nb.ini", "\r\n"}},
        {"registry lines R1 and R2", Example("R1\r\nR2"), {md5Entry, "#3", "\r\na.dll\r\nb.ini", "R1|X\r\nR2|X\r\n"}},
        {"registry lines with a final line end", Example("R1\r\nR2\r\n"),
         {md5Entry, "#3", "\r\na.dll\r\nb.ini", "R1|X\r\nR2|X\r\n"}},
        {"an empty registry line in between", Example("R1\r\n\r\nR2"),
         {md5Entry, "#3", "\r\na.dll\r\nb.ini", "R1|X\r\n|X\r\nR2|X\r\n"}},
        {"Ctrl-Z ends the registry text", Example("R1\x1AR2"), {md5Entry, "#3", "\r\na.dll\r\nb.ini", "R1|X\r\n"}},
        {"two-byte registry text and note",
         [] {
             EntryFields f = Example("软件\\值");
             f.note = "报告";
             return f;
         }(),
         {std::string(kMd5OfAbc) + "|报告\r\n\r\n", "#3", "\r\na.dll\r\nb.ini", "软件\\值|报告\r\n"}},
        {"no item selected: every name is attached",
         [] {
             EntryFields f = Example();
             // An empty main name matches no listed name, so all three names are attached.
             f.mainName = "";
             return f;
         }(),
         {md5Entry, "#3", "\r\nmain.exe\r\na.dll\r\nb.ini", "\r\n"}},
        {"a typed main name that is listed differently",
         [] {
             EntryFields f = Example();
             // The match against the listed names is exact: a name that differs only in case
             // selects nothing, so main.exe stays attached.
             f.mainName = "MAIN.EXE";
             return f;
         }(),
         {md5Entry, "#3", "\r\nmain.exe\r\na.dll\r\nb.ini", "\r\n"}},
        {"empty boxes are written as they are", EntryFields{}, {"|\r\n\r\n", "#", "", "\r\n"}},
        {"a size of -1 is written unchanged",
         [] {
             EntryFields f = Example();
             // -1 and the digest of no content are what the window shows for a missing file; here
             // they are written as text like any other value.
             f.sizeText = "-1";
             f.md5Text = kMd5OfNothing;
             return f;
         }(),
         {std::string(kMd5OfNothing) + "|X\r\n\r\n", "#-1", "\r\na.dll\r\nb.ini", "\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool filesExist : {false, true}) {
            SCOPED_TRACE(filesExist ? "empty files" : "no files");
            Profile p;
            // Put with empty Contents makes four zero-byte files.
            if (filesExist) p.Put({});
            // An empty result means that no database failed.
            EXPECT_TRUE(WriteDatabaseEntries(p.config, c.fields).empty());
            EXPECT_EQ(p.Read(), c.expected);
            EXPECT_TRUE(p.Leftovers().empty());
        }
    }
}

TEST(WriteEntries, EachWriteAppendsToWhatTheDatabasesHold)
{
    Profile p;
    p.Put({"0cc175b9c0f1b6a831c399e269772661|a\r\n\r\n", "#1024", "\r\nold.dll", "K\\v|a\r\n"});
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R1")).empty());
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R1")).empty());
    const std::string entry = std::string(kMd5OfAbc) + "|X\r\n\r\n";
    // Size entries run together with no separator, and every attached name starts with its own
    // CRLF, so repeated writes chain without blank lines.
    EXPECT_EQ(p.Read(), (Profile::Contents{"0cc175b9c0f1b6a831c399e269772661|a\r\n\r\n" + entry + entry,
                                           "#1024#3#3", "\r\nold.dll\r\na.dll\r\nb.ini\r\na.dll\r\nb.ini",
                                           "K\\v|a\r\nR1|X\r\nR1|X\r\n"}));
}

// Without config.ini the call reports no failure, leaves the four files as they were, and does not
// create the config.
TEST(WriteEntries, WithoutConfigNothingIsWritten)
{
    Profile p(false);
    const Profile::Contents before = {"m", "s", "a", "r"};
    p.Put(before);
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R1")).empty());
    EXPECT_EQ(p.Read(), before);
    EXPECT_TRUE(p.Leftovers().empty());
    EXPECT_FALSE(FileExists(p.config));
}

// Each case blocks one database in a different way; that database must be the only one named in
// the result, all four files must be unchanged byte for byte, and no temporary names may be left.
TEST(WriteEntries, ADatabaseThatCannotBeReplacedLeavesAllFourAsTheyWere)
{
    const Profile::Contents before = {"m|old\r\n\r\n", "#7", "\r\nold.dll", "K|old\r\n"};
    enum Database { kMd5, kSize, kAttached, kRegistry };
    struct Case {
        const char* name;
        Database which;
        // Blocks the database (or its replacement) until the returned object goes.
        std::function<std::shared_ptr<void>(const Text&)> block;
    } cases[] = {
        {"read-only MD5 database", kMd5,
         [](const Text& path) {
             SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
             // The deleter of a shared_ptr holding null still runs, so the read-only mark is
             // cleared when blocked leaves its scope, before the files are read back.
             return std::shared_ptr<void>(nullptr, [path](void*) {
                 SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
             });
         }},
        {"another process holds the MD5 database open, sharing nothing", kMd5,
         [](const Text& path) { return std::make_shared<HeldFile>(path, GENERIC_READ, 0); }},
        // Found only when the other three have been replaced: they are put back.
        {"another process lets the registry database be read but not replaced", kRegistry,
         [](const Text& path) {
             // Read and write sharing without delete sharing: the file can still be opened for
             // reading and writing, but it cannot be renamed or replaced.
             return std::make_shared<HeldFile>(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
         }},
        {"the same for the attached-file database", kAttached,
         [](const Text& path) {
             return std::make_shared<HeldFile>(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        p.Put(before);
        // Indexed by Database, so c.which picks both the file to block and the one expected in the
        // result.
        const Text path[] = {p.md5, p.size, p.attached, p.registry};
        {
            // The inner scope drops the block before the files are read back and compared.
            auto blocked = c.block(path[c.which]);
            EXPECT_EQ(WriteDatabaseEntries(p.config, Example()), std::vector<Text>{path[c.which]});
        }
        EXPECT_EQ(p.Read(), before);
        EXPECT_TRUE(p.Leftovers().empty());
    }
}

// Databases whose reading ends early (a NUL, a Ctrl-Z) or whose last line has no
// end get the entries where the program reads them, each line apart, and keep
// the bytes after that end.
TEST(WriteEntries, EntriesGoWhereTheDatabasesAreRead)
{
    // nul is a single zero byte, built from a count because a string literal would end at it.
    const std::string nul(1, '\0'), entry = std::string(kMd5OfAbc) + "|X\r\n\r\n";
    Profile p;
    // Each database ends early in its own way: md5 at a NUL after a complete line, size at a NUL,
    // attached at a Ctrl-Z, and registry at a Ctrl-Z right after K|old with no line end.
    p.Put({"m|old\r\n" + nul + "after", "#5" + nul + "#6", "a.exe\x1A" "rest", "K|old\x1A" "K2|y\r\n"});
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R1")).empty());
    // K|old had no line end before the Ctrl-Z, so a CRLF comes before R1; attached names already
    // start with one, and size entries need none.
    EXPECT_EQ(p.Read(), (Profile::Contents{"m|old\r\n" + entry + nul + "after", "#5#3" + nul + "#6",
                                           "a.exe\r\na.dll\r\nb.ini\x1A" "rest",
                                           "K|old\r\nR1|X\r\n\x1A" "K2|y\r\n"}));
    // A registry database without a final line end, written twice.
    p.Put({"", "", "", "K|old"});
    // The first write ends the line K|old; the second then finds a final line end and adds no
    // extra one.
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R1")).empty());
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example("R2")).empty());
    EXPECT_EQ(ReadBytes(p.registry), "K|old\r\nR1|X\r\nR2|X\r\n");
    EXPECT_TRUE(p.Leftovers().empty());
}

TEST(WriteEntries, DatabasesAtAThousandCharacterPathAreWrittenWhole)
{
    // The size database sits 1,000 characters deep; the others beside config.ini.
    Profile p;
    p.Put({"m", "", "", ""});
    std::wstring deep = WidePath(p.folder / "db");
    Text deepText = p.folder / "db";
    // Folders of 120 characters are added until the text passes 780 characters; each step is also
    // appended to the wide path by widening each byte, which works for these ASCII names.
    while (deepText.size() < 780) {
        const Text part = "\\" + Text(120, 'd');
        deepText += part;
        deep += std::wstring(part.begin(), part.end());
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    // The file name fills the rest, less one for the backslash, so the whole path is exactly 1000
    // characters: with deepText at 800, the name is 199 characters long.
    const Text size = deepText + "\\" + Text(1000 - deepText.size() - 1, 's');
    ASSERT_EQ(size.size(), 1000u);
    ASSERT_TRUE(PutWide(WidePath(size), "#5"));
    // config.ini is rewritten so that it names the deep size database; this one has no results
    // section.
    p.folder.Put("config.ini", "[文件大小数据]\r\n数据=" + size + "\r\n[文件 MD5数据]\r\n数据=" +
                                   p.md5 + "\r\n[附属文件数据]\r\n数据=" + p.attached +
                                   "\r\n[注册表  数据]\r\n数据=" + p.registry + "\r\n");
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example()).empty());
    // The last line had no line end: the entry starts a line of its own.
    EXPECT_EQ(ReadBytes(p.md5), "m\r\n" + std::string(kMd5OfAbc) + "|X\r\n\r\n");
    EXPECT_EQ(BytesToText(ReadWholeFile(size)), "#5#3");
    EXPECT_EQ(ReadBytes(p.attached), "\r\na.dll\r\nb.ini");
    // Nothing else in the deep folder: its one file is the database.
    WIN32_FIND_DATAW e;
    HANDLE search = FindFirstFileW((deep + L"\\*").c_str(), &e);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
        // Here only . and .. start with a dot, so exactly one other entry means nothing was left
        // beside the database.
        if (e.cFileName[0] != L'.') ++entries;
    } while (FindNextFileW(search, &e));
    FindClose(search);
    EXPECT_EQ(entries, 1);
}

// Names a write could pick for its new file are taken first, one of them by a folder; the write
// must still succeed, leave them untouched, and add no name of its own.
TEST(WriteEntries, TheUsersOwnFilesBesideADatabaseAreLeftAlone)
{
    // Names a write might take for its new file: a file of the user's, a folder.
    Profile p;
    p.Put({"m|old\r\n\r\n", "#7", "", ""});
    const Text mine = p.folder.Put("db\\md5.txt.new", "mine");
    CreateDirectoryA((p.size + ".new").c_str(), nullptr);
    const Text md5Tmp = p.folder.Put("db\\md5.tmp", "mine too");
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example()).empty());
    EXPECT_EQ(p.Read(), (Profile::Contents{"m|old\r\n\r\n" + std::string(kMd5OfAbc) + "|X\r\n\r\n", "#7#3",
                                           "\r\na.dll\r\nb.ini", "\r\n"}));
    EXPECT_EQ(ReadBytes(mine), "mine");
    EXPECT_EQ(ReadBytes(md5Tmp), "mine too");
    EXPECT_NE(GetFileAttributesA((p.size + ".new").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Leftovers holds exactly the three prepared names, so the write left nothing else behind.
    EXPECT_EQ(Sorted(p.Leftovers()), (std::vector<Text>{"md5.tmp", "md5.txt.new", "size.txt.new"}));
}

// Failed databases come back in the order md5, size, attached, registry, whichever of them fail.
TEST(WriteEntries, DatabasesThatCannotBeWrittenAreNamedInOrder)
{
    struct Case {
        const char* name;
        std::function<void(const Profile&)> prepare;
        std::vector<Text> (*failed)(const Profile&);
    } cases[] = {
        {"read-only size and registry databases",
         [](const Profile& p) {
             SetFileAttributesA(p.size.c_str(), FILE_ATTRIBUTE_READONLY);
             SetFileAttributesA(p.registry.c_str(), FILE_ATTRIBUTE_READONLY);
         },
         [](const Profile& p) { return std::vector<Text>{p.size, p.registry}; }},
        {"a folder where the attached-file database should be",
         [](const Profile& p) {
             DeleteFileA(p.attached.c_str());
             CreateDirectoryA(p.attached.c_str(), nullptr);
         },
         [](const Profile& p) { return std::vector<Text>{p.attached}; }},
        {"the databases' folder is gone",
         [](const Profile& p) { RemoveTree(p.folder / "db"); },
         [](const Profile& p) { return std::vector<Text>{p.md5, p.size, p.attached, p.registry}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        p.Put({"m", "#7", "", "r"});
        c.prepare(p);
        EXPECT_EQ(WriteDatabaseEntries(p.config, Example()), c.failed(p));
        EXPECT_TRUE(p.Leftovers().empty());
        // When all four fail, the db folder is gone, so md5 is checked only in the other cases,
        // where it must still hold its single byte.
        if (c.failed(p).size() < 4) {
            EXPECT_EQ(ReadBytes(p.md5), "m");
        }
        // Clears read-only again so that the scratch folder can remove the files.
        for (const Text& path : c.failed(p)) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Hidden and archive are set before the write; the hidden mark must be on the file that ends up
// holding the appended bytes.
TEST(WriteEntries, ReplacedDatabasesKeepHiddenAndSystemMarks)
{
    Profile p;
    p.Put({"", "#1", "", ""});
    SetFileAttributesA(p.size.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(WriteDatabaseEntries(p.config, Example()).empty());
    EXPECT_EQ(ReadBytes(p.size), "#1#3");
    EXPECT_TRUE(GetFileAttributesA(p.size.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// ---- The window, with the folder picker and the message box replaced ----

struct ToolFixture {
    // Declared before window, which is built from profile.config in member order.
    Profile profile;
    std::vector<Text> folders;  // what the picker answers, in turn ("" for Cancel)
    std::vector<Text> shown;
    std::function<void()> whilePicking;
    // The first callback answers the folder picker with the next queued folder, or an empty text,
    // which is how Cancel is answered, once the queue is empty; the second collects each
    // message-box text in shown instead of showing it.
    ToolWindow window{profile.config,
                      {[this] {
                           // whilePicking runs before the answer is returned, so a test can post a
                           // message that gets handled after the picker returns.
                           if (whilePicking) whilePicking();
                           Text next = folders.empty() ? Text() : folders.front();
                           if (!folders.empty()) folders.erase(folders.begin());
                           return next;
                       },
                       [this](const Text& text) { shown.push_back(text); }}};

    HWND Control(int id) const { return window.Control(id); }
    Text TextOf(int id) const
    {
        // A text of 4096 bytes or more is cut short; the tests' texts are far shorter.
        char buffer[4096] = {};
        GetWindowTextA(Control(id), buffer, sizeof buffer);
        return buffer;
    }
    void SetText(int id, const Text& text) const { SetWindowTextA(Control(id), text.c_str()); }
    void Click(int id) const
    {
        // Sends the same WM_COMMAND a real click would send, and sends it synchronously, so the
        // handler has run by the time Click returns.
        SendMessageA(window.Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Control(id)));
    }
    // Clicks 写入 and handles the messages until the write has ended.
    void Write()
    {
        Click(IDC_TOOL_BUTTON2);
        // Up to 3000 rounds of at most 10 ms each, about 30 seconds, handling messages until
        // Writing turns false.
        for (int i = 0; i < 3000 && window.Writing(); ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            ProcessPendingMessages();
        }
        EXPECT_FALSE(window.Writing());
    }
    std::vector<Text> Items() const
    {
        std::vector<Text> items;
        HWND combo = Control(IDC_TOOL_COMBO1);
        // Reads the items in list order; the combo has no CBS_SORT, so that is the order in which
        // they were added.
        const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char item[MAX_PATH] = {};
            SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            items.push_back(item);
        }
        return items;
    }
    // Selects a listed item as the user does, which runs ShowFileSignature.
    void Select(const Text& item) const
    {
        HWND combo = Control(IDC_TOOL_COMBO1);
        // CB_SELECTSTRING changes the selection without notifying the parent, so the CBN_SELCHANGE
        // that a user's choice would cause is sent by hand.
        SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item.c_str()));
        SendMessageA(window.Handle(), WM_COMMAND, MAKEWPARAM(IDC_TOOL_COMBO1, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    }
};

// A program folder: main.exe holding "abc", a.dll and b.ini.
struct ExampleFolder {
    ScratchFolder folder;
    ExampleFolder()
    {
        folder.Put("main.exe", "abc");
        folder.Put("a.dll", "dll");
        folder.Put("b.ini", "[x]");
    }
};

// Builds the attached text a write should produce: every listed name except main, in list order,
// each after a CRLF; an empty main keeps every name.
Text AttachedOf(const std::vector<Text>& items, const Text& main)
{
    Text text;
    for (const Text& item : items)
        if (item != main) text += "\r\n" + item;
    return text;
}

TEST(ToolWindow, HasItsTitlePlaceSizeAndControls)
{
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    HWND w = t.window.Handle();
    char title[64] = {};
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "工具窗口");
    RECT outer;
    GetWindowRect(w, &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 390);
    EXPECT_EQ(outer.bottom - outer.top, 288);
    struct Expected {
        int id;
        const char* className;
        const char* text;
        RECT place;  // left, top, width, height
    } controls[] = {
        {IDC_TOOL_LABEL1, "Static", "所在文件夹：", {8, 13, 80, 16}},
        {IDC_TOOL_EDIT1, "Edit", "", {80, 8, 128, 24}},
        {IDC_TOOL_BUTTON1, "Button", "选择", {216, 8, 72, 24}},
        {IDC_TOOL_LABEL5, "Static", "主程序名：", {20, 40, 56, 24}},
        {IDC_TOOL_COMBO1, "ComboBox", "", {80, 40, 184, 20}},
        {IDC_TOOL_LABEL2, "Static", "程序大小：", {19, 77, 56, 16}},
        {IDC_TOOL_EDIT2, "Edit", "", {80, 72, 208, 24}},
        {IDC_TOOL_LABEL3, "Static", "程序 MD5：", {18, 109, 56, 16}},
        {IDC_TOOL_EDIT3, "Edit", "", {80, 104, 208, 24}},
        {IDC_TOOL_LABEL4, "Static", "程序备注：", {17, 136, 56, 32}},
        {IDC_TOOL_EDIT4, "Edit", "", {80, 136, 208, 24}},
        {IDC_TOOL_LABEL6, "Static", "注册表键值：", {8, 176, 68, 24}},
        {IDC_TOOL_EDIT5, "Edit", "", {80, 168, 208, 88}},
        {IDC_TOOL_BUTTON2, "Button", "写入", {294, 200, 84, 24}},
        {IDC_TOOL_BUTTON3, "Button", "退出", {294, 232, 85, 24}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.text);
        HWND control = t.Control(c.id);
        ASSERT_NE(control, nullptr);
        char cls[32] = {};
        GetClassNameA(control, cls, sizeof cls);
        EXPECT_STRCASEEQ(cls, c.className);
        EXPECT_EQ(t.TextOf(c.id), c.text);
        EXPECT_TRUE(IsWindowVisible(control));
        RECT r;
        GetWindowRect(control, &r);
        // Converts the control's screen rectangle to the window's client coordinates; place.right
        // and place.bottom hold the width and height.
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.right - r.left, c.place.right);
        EXPECT_EQ(r.bottom - r.top, c.place.bottom);
    }
    const LONG comboStyle = GetWindowLongA(t.Control(IDC_TOOL_COMBO1), GWL_STYLE);
    // The low two style bits hold the combo type; CBS_DROPDOWN lets a main name be typed as well
    // as chosen.
    EXPECT_EQ(comboStyle & 3, CBS_DROPDOWN);
    EXPECT_FALSE(comboStyle & CBS_SORT);
    EXPECT_TRUE(GetWindowLongA(t.Control(IDC_TOOL_EDIT5), GWL_STYLE) & ES_MULTILINE);
}

TEST(ToolWindow, AProgramFolderFromListingToDatabases)
{
    ExampleFolder example;
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    t.folders = {example.folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT1), example.folder.Path());
    // items keeps the listed order, which the attached database follows; only the set of names is
    // fixed by the folder.
    const std::vector<Text> items = t.Items();
    EXPECT_EQ(Sorted(items), (std::vector<Text>{"a.dll", "b.ini", "main.exe"}));

    // Selecting main.exe fills the size and MD5 boxes from the file that holds abc.
    t.Select("main.exe");
    EXPECT_EQ(t.TextOf(IDC_TOOL_COMBO1), "main.exe");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT2), "3");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT3), kMd5OfAbc);
    t.SetText(IDC_TOOL_EDIT4, "X");
    t.SetText(IDC_TOOL_EDIT5, "R1\r\nR2");
    t.Write();
    EXPECT_EQ(t.shown, (std::vector<Text>{"写入成功！下次运行生效！"}));
    EXPECT_EQ(t.profile.Read(), (Profile::Contents{std::string(kMd5OfAbc) + "|X\r\n\r\n", "#3",
                                                   AttachedOf(items, "main.exe"), "R1|X\r\nR2|X\r\n"}));
    // Nothing is written outside the databases' own folder.
    EXPECT_TRUE(t.profile.Leftovers().empty());
}

TEST(ToolWindow, ASecondFolderAppendsItsNamesAndCancelKeepsTheList)
{
    ExampleFolder first;
    ScratchFolder second;
    second.Put("c.txt", "c");
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    // With a trailing backslash the folder is taken as it is.
    t.folders = {first.folder.Path(), second.Path() + "\\", ""};
    t.Click(IDC_TOOL_BUTTON1);
    t.Select("main.exe");
    // The second folder's names are added after the first folder's three, so c.txt is the fourth
    // item.
    t.Click(IDC_TOOL_BUTTON1);
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT1), second.Path() + "\\");
    const std::vector<Text> items = t.Items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[3], "c.txt");
    EXPECT_TRUE(t.shown.empty());

    // An empty answer clears the folder box and shows a message, but keeps the list and the
    // selection.
    t.Click(IDC_TOOL_BUTTON1);  // the picker cancelled
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT1), "");
    EXPECT_EQ(t.shown, (std::vector<Text>{"目录名不能为空"}));
    EXPECT_EQ(t.Items(), items);

    t.SetText(IDC_TOOL_EDIT4, "X");
    t.Write();
    EXPECT_EQ(ReadBytes(t.profile.attached), AttachedOf(items, "main.exe"));
    // The selection of main.exe survived the second listing and the cancel, so its size is still
    // written.
    EXPECT_EQ(ReadBytes(t.profile.size), "#3");
}

TEST(ToolWindow, WithoutASelectionEveryNameIsAttachedAndTheBoxesAreTakenAsTyped)
{
    ExampleFolder example;
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    t.folders = {example.folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    t.SetText(IDC_TOOL_EDIT2, "12");
    t.SetText(IDC_TOOL_EDIT3, "typed");
    t.SetText(IDC_TOOL_EDIT4, "N");
    t.Write();
    // The typed boxes are written as typed, and with nothing selected every item is attached.
    EXPECT_EQ(t.profile.Read(), (Profile::Contents{"typed|N\r\n\r\n", "#12", AttachedOf(t.Items(), ""), "\r\n"}));
}

TEST(ToolWindow, AFileGoneSinceListingShowsMinusOneAndTheDigestOfNothing)
{
    ExampleFolder example;
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    t.folders = {example.folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    DeleteFileA((example.folder / "a.dll").c_str());
    t.Select("a.dll");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT2), "-1");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT3), kMd5OfNothing);
    // Held open by another process that shares nothing: found, but unreadable.
    HeldFile held(example.folder / "b.ini", GENERIC_READ, 0);
    ASSERT_TRUE(held.IsOpen());
    t.Select("b.ini");
    // The size is still found even though the content cannot be read, so the boxes pair a size of
    // 3 with the digest of no content.
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT2), "3");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT3), kMd5OfNothing);
}

TEST(ToolWindow, WithoutConfigTheWriteStillReportsSuccess)
{
    ToolFixture t;
    DeleteFileA(t.profile.config.c_str());
    ASSERT_TRUE(t.window.OpenAfresh());
    t.SetText(IDC_TOOL_EDIT4, "X");
    t.Write();
    EXPECT_EQ(t.shown, (std::vector<Text>{"写入成功！下次运行生效！"}));
    EXPECT_TRUE(t.profile.Leftovers().empty());
    // Without config.ini the write reports success and creates no database.
    EXPECT_FALSE(FileExists(t.profile.md5));
}

TEST(ToolWindow, AFailedWriteNamesTheDatabasesInsteadOfSuccess)
{
    ToolFixture t;
    t.profile.Put({"m", "#7", "", "r"});
    SetFileAttributesA(t.profile.size.c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(t.profile.registry.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(t.window.OpenAfresh());
    t.SetText(IDC_TOOL_EDIT4, "X");
    t.Write();
    // The message names the failed databases in order, one per line after the heading, and none of
    // the four has changed.
    EXPECT_EQ(t.shown, (std::vector<Text>{"写入失败！以下数据库无法写入，四个数据库的内容都保持不变：\r\n" +
                                          t.profile.size + "\r\n" + t.profile.registry}));
    EXPECT_EQ(t.profile.Read(), (Profile::Contents{"m", "#7", "", "r"}));
    // Clears read-only again so that the scratch folder can remove the files.
    SetFileAttributesA(t.profile.size.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(t.profile.registry.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ToolWindow, ExitDestroysAndOpeningAfreshStartsEmpty)
{
    ExampleFolder example;
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    t.folders = {example.folder.Path(), example.folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    t.SetText(IDC_TOOL_EDIT4, "typed");
    HWND first = t.window.Handle();
    // OpenAfresh destroys the window that is open and makes a new one, with every box and the list
    // empty.
    ASSERT_TRUE(t.window.OpenAfresh());
    EXPECT_FALSE(IsWindow(first));
    for (int id : {IDC_TOOL_EDIT1, IDC_TOOL_EDIT2, IDC_TOOL_EDIT3, IDC_TOOL_EDIT4, IDC_TOOL_EDIT5,
                   IDC_TOOL_COMBO1})
        EXPECT_EQ(t.TextOf(id), "") << id;
    EXPECT_TRUE(t.Items().empty());
    // Nor does its 写入 take the names listed in the window it replaced.
    t.Write();
    EXPECT_EQ(t.shown, (std::vector<Text>{"写入成功！下次运行生效！"}));
    EXPECT_EQ(ReadBytes(t.profile.attached), "");

    HWND second = t.window.Handle();
    // 退出 destroys the window and leaves Handle returning null.
    t.Click(IDC_TOOL_BUTTON3);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(t.window.Handle(), nullptr);
}

// Runs a function when the message posted to it is handled.
struct PostedCall {
    // A message-only window whose WM_APP handler runs call, so a test can run code from inside
    // whatever message loop handles the queue next, such as one inside a listing or a digest.
    std::function<void()> call;
    HWND window = nullptr;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // GWLP_USERDATA stays zero until the constructor stores this, so a WM_APP that arrives
        // before then is ignored.
        if (message == WM_APP)
            if (auto* self = reinterpret_cast<PostedCall*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
                self->call();
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    explicit PostedCall(std::function<void()> f) : call(std::move(f))
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ToolTestPostedCall";
        // Registering the class a second time fails and leaves the first registration, which uses
        // the same Proc, so every PostedCall still works.
        RegisterClassA(&wc);
        // HWND_MESSAGE makes a message-only window: it is never shown and only receives messages.
        window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
        // The window keeps a pointer to this object, so the object must stay in place and alive
        // while a WM_APP is queued.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PostedCall() { DestroyWindow(window); }
    void Post() const { PostMessageA(window, WM_APP, 0, 0); }
};

TEST(ToolWindow, MessagesAreHandledWhileListingAndTheWindowMayGoMeanwhile)
{
    ScratchFolder many;
    for (int i = 0; i < 50; ++i) many.Put("f" + std::to_string(i) + ".txt", "x");
    struct Case {
        const char* name;
        bool reopen;  // the menu opens the window afresh; otherwise 退出 is clicked
    } cases[] = {{"退出 while listing", false}, {"opened afresh while listing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolFixture t;
        ASSERT_TRUE(t.window.OpenAfresh());
        HWND first = t.window.Handle();
        // The posted call either reopens the window or clicks 退出 while the listing is running, so
        // the listing has to cope with its window being gone.
        PostedCall during([&] {
            if (c.reopen)
                t.window.OpenAfresh();
            else
                t.Click(IDC_TOOL_BUTTON3);
        });
        // Posted while the picker is up, so the listing's first turn handles it.
        t.whilePicking = [&] { during.Post(); };
        t.folders = {many.Path()};
        t.Click(IDC_TOOL_BUTTON1);
        // The first window is gone in both cases, and a reopened one shows nothing from the
        // listing that was given up.
        EXPECT_FALSE(IsWindow(first));
        if (c.reopen) {
            ASSERT_NE(t.window.Handle(), nullptr);
            EXPECT_TRUE(t.Items().empty());
            EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT1), "");
        } else {
            EXPECT_EQ(t.window.Handle(), nullptr);
        }
    }
}

TEST(ToolWindow, TheSizeAndMd5BoxesDescribeOneFileWhileADigestRuns)
{
    // big.bin takes several chunks to digest, with the messages handled between them.
    ExampleFolder example;
    // Eight MiB of b: 8u << 20 is 8388608 bytes, the size the first case expects.
    const std::string big(8u << 20, 'b');
    example.folder.Put("big.bin", big);
    const Text bigMd5 = Md5Text(big.data(), big.size());
    const Text dllMd5 = Md5Text("dll", 3);
    struct Seen {
        Text size, md5;
        bool writeEnabled, waitCursor;
    };
    struct Case {
        const char* name;
        bool selectDll;  // otherwise 写入 is clicked
        const char* size;
        Text md5, combo;
    } cases[] = {
        {"写入 clicked meanwhile is refused", false, "8388608", bigMd5, "big.bin"},
        {"another file selected meanwhile takes over", true, "3", dllMd5, "a.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolFixture t;
        ASSERT_TRUE(t.window.OpenAfresh());
        t.folders = {example.folder.Path()};
        t.Click(IDC_TOOL_BUTTON1);
        t.Select("main.exe");
        ASSERT_EQ(t.TextOf(IDC_TOOL_EDIT3), kMd5OfAbc);
        t.SetText(IDC_TOOL_EDIT4, "X");

        std::vector<Seen> seen;
        // Records what the window shows at the moment the posted call runs during the digest, then
        // either clicks 写入 or selects a.dll.
        PostedCall during([&] {
            seen.push_back({t.TextOf(IDC_TOOL_EDIT2), t.TextOf(IDC_TOOL_EDIT3),
                            IsWindowEnabled(t.Control(IDC_TOOL_BUTTON2)) != FALSE,
                            GetCursor() == LoadCursorA(nullptr, IDC_WAIT)});
            if (c.selectDll)
                t.Select("a.dll");
            else
                t.Click(IDC_TOOL_BUTTON2);
        });
        // Posted before the selection, so it is already queued when the digest first handles
        // messages.
        during.Post();  // handled between two chunks of big.bin
        t.Select("big.bin");
        ASSERT_EQ(seen.size(), 1u);
        // While the digest runs, both boxes are empty, 写入 is disabled and the wait cursor shows,
        // so the boxes never pair values from two different files.
        EXPECT_EQ(seen[0].size, "");
        EXPECT_EQ(seen[0].md5, "");
        EXPECT_FALSE(seen[0].writeEnabled);
        EXPECT_TRUE(seen[0].waitCursor);

        // In the refused case the big.bin pair stays; in the takeover case a.dll's size and digest
        // replace it.
        EXPECT_EQ(t.TextOf(IDC_TOOL_COMBO1), c.combo);
        EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT2), c.size);
        EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT3), c.md5);
        EXPECT_TRUE(IsWindowEnabled(t.Control(IDC_TOOL_BUTTON2)));
        EXPECT_NE(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
        EXPECT_TRUE(t.shown.empty());
        // The click during the digest wrote nothing.
        EXPECT_FALSE(FileExists(t.profile.size));

        // Once both boxes are set, 写入 writes the pair of the one file.
        t.Write();
        EXPECT_EQ(t.shown, (std::vector<Text>{"写入成功！下次运行生效！"}));
        EXPECT_EQ(ReadBytes(t.profile.size), "#" + std::string(c.size));
        EXPECT_EQ(ReadBytes(t.profile.md5), c.md5 + "|X\r\n\r\n");
    }
}

// Lists a folder of `count` empty files; gives the names in the listed order.
std::vector<Text> ListNames(ToolFixture& t, const ScratchFolder& folder, int count)
{
    for (int i = 0; i < count; ++i) folder.Put("f" + std::to_string(i) + ".dll", "");
    t.folders = {folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    const std::vector<Text> items = t.Items();
    EXPECT_EQ(items.size(), static_cast<std::size_t>(count));
    return items;
}

TEST(ToolWindow, TheWriteRunsBesideTheWindowWhichKeepsAnswering)
{
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    const int kNames = 2000;  // two seconds of pauses at least
    ScratchFolder folder;
    const std::vector<Text> items = ListNames(t, folder, kNames);
    t.SetText(IDC_TOOL_EDIT4, "X");
    const DWORD clicked = GetTickCount();
    t.Click(IDC_TOOL_BUTTON2);
    // Click returns within a second even though the write takes at least two, so the write runs
    // apart from the click handler.
    EXPECT_LT(GetTickCount() - clicked, 1000u);
    ASSERT_TRUE(t.window.Writing());
    EXPECT_FALSE(IsWindowEnabled(t.Control(IDC_TOOL_BUTTON2)));
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    // A second click meanwhile starts nothing: the entries are written once.
    t.Click(IDC_TOOL_BUTTON2);
    int answered = 0;
    PostedCall during([&] { ++answered; });
    // Each round posts a call and handles messages; more than ten answered calls show the window
    // kept handling messages during the write, and the bound of 1000 ends the loop if Writing
    // never clears.
    while (t.window.Writing() && answered < 1000) {
        during.Post();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        ProcessPendingMessages();
    }
    EXPECT_GT(answered, 10);
    for (int i = 0; i < 3000 && t.window.Writing(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        ProcessPendingMessages();
    }
    ASSERT_FALSE(t.window.Writing());
    // Ties the duration to the number of names: 2000 names must take at least 2000 ms.
    EXPECT_GE(GetTickCount() - clicked, static_cast<DWORD>(kNames));
    EXPECT_EQ(t.shown, (std::vector<Text>{"写入成功！下次运行生效！"}));
    EXPECT_TRUE(IsWindowEnabled(t.Control(IDC_TOOL_BUTTON2)));
    // With no selection, md5 gets only |X, size only #, and all 2000 names are attached.
    EXPECT_EQ(t.profile.Read(), (Profile::Contents{"|X\r\n\r\n", "#", AttachedOf(items, ""), "\r\n"}));
}

TEST(ToolWindow, ClosingTheWindowWhileWritingLeavesTheDatabasesUntouched)
{
    struct Case {
        const char* name;
        bool reopen;  // the menu opens the window afresh; otherwise 退出 is clicked
    } cases[] = {{"退出 while writing", false}, {"opened afresh while writing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolFixture t;
        t.profile.Put({"m", "#7", "", "r"});
        ASSERT_TRUE(t.window.OpenAfresh());
        ScratchFolder folder;
        // 3000 names make the write long enough to be interrupted while it runs.
        ListNames(t, folder, 3000);
        t.Click(IDC_TOOL_BUTTON2);
        ASSERT_TRUE(t.window.Writing());
        if (c.reopen) {
            ASSERT_TRUE(t.window.OpenAfresh());
            EXPECT_TRUE(IsWindowEnabled(t.Control(IDC_TOOL_BUTTON2)));
        } else {
            t.Click(IDC_TOOL_BUTTON3);
            EXPECT_EQ(t.window.Handle(), nullptr);
        }
        // Closing or reopening the window ends Writing at once.
        EXPECT_FALSE(t.window.Writing());
        const DWORD stopping = GetTickCount();
        t.window.StopWriting();
        // StopWriting has to return quickly even after the window is gone.
        EXPECT_LT(GetTickCount() - stopping, 1000u);
        // Handles whatever the interrupted write may still post; none of it may show a message or
        // change a file.
        for (int i = 0; i < 10; ++i) ProcessPendingMessages();
        EXPECT_TRUE(t.shown.empty());
        EXPECT_EQ(t.profile.Read(), (Profile::Contents{"m", "#7", "", "r"}));
        EXPECT_TRUE(t.profile.Leftovers().empty());
    }
}

TEST(ToolWindow, TheProgramEndingDoesNotWaitForADigest)
{
    ExampleFolder example;
    example.folder.Put("big.bin", std::string(8u << 20, 'b'));
    ToolFixture t;
    ASSERT_TRUE(t.window.OpenAfresh());
    t.folders = {example.folder.Path()};
    t.Click(IDC_TOOL_BUTTON1);
    // The posted call puts WM_QUIT in the queue from inside the digest's message handling.
    PostedCall during([] { PostQuitMessage(0); });
    during.Post();
    t.Select("big.bin");
    // Abandoned at the next chunk: neither box is set, and the end is left to the loop.
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT2), "");
    EXPECT_EQ(t.TextOf(IDC_TOOL_EDIT3), "");
    MSG quit;
    // Finding WM_QUIT still queued shows that the digest did not take it off the queue.
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
