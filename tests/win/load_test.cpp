// Loading config.ini and the four databases from real files.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "databases/load.h"
#include "tests/win/test_support.h"

namespace {

// Bundles everything one LoadDatabases call fills: the state, the stores, and each message it
// reports, in order.
struct Loaded {
    ProgramState state;
    Stores stores;
    std::vector<Text> messages;
};

void Load(const ScratchFolder& folder, Loaded& out)
{
    // Messages go into the list instead of onto the screen, so tests can compare them exactly.
    LoadDatabases(out.state, out.stores, folder.Path(),
                  [&](const Text& message) { out.messages.push_back(message); });
}

// ListStore returns its items at once. The LineStore overload below collects them through Count
// and ItemText.
std::vector<Text> Items(const ListStore& store) { return store.Items(); }
std::vector<Text> Items(const LineStore& store)
{
    std::vector<Text> items;
    for (int k = 0; k < store.Count(); ++k) items.push_back(store.ItemText(k));
    return items;
}

// A config.ini naming the four databases in the folder, and the result location.
std::string ConfigFor(const ScratchFolder& f, const std::string& result = "D:\\results")
{
    // Each section holds one key, 数据. It names a file in the folder, and that file may be missing.
    // The single and double spaces inside two of the section names are written as the tests use
    // them.
    return "[文件大小数据]\r\n数据=" + f / "size.txt" + "\r\n"
           "[文件 MD5数据]\r\n数据=" + f / "md5.txt" + "\r\n"
           "[附属文件数据]\r\n数据=" + f / "attached.txt" + "\r\n"
           "[注册表  数据]\r\n数据=" + f / "registry.txt" + "\r\n"
           "[保存结果位置]\r\n数据=" + result + "\r\n";
}

TEST(LoadDatabases, WithoutConfigShowsOnlyTheFailureAndLoadsNothing)
{
    ScratchFolder f;
    // A database file is present, but without config.ini it must not be loaded.
    f.Put("size.txt", "#1024");
    Loaded l;
    Load(f, l);
    EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载失败！请选择配置窗口后重新启动！"});
    EXPECT_EQ(l.state.resultFolder, "");
    EXPECT_EQ(l.state.resultLocation, "");
    EXPECT_EQ(*l.stores.sizeDatabaseText.Snapshot(), "");
    EXPECT_EQ(l.stores.md5Lines.Count(), 0);
}

TEST(LoadDatabases, ConfigsThatNameNoDatabaseStillSucceed)
{
    // The second case uses the five names only as keys inside one section, so no database and no
    // result location are found. Both cases must still report success.
    struct Case {
        const char* name;
        std::string config;
    } cases[] = {
        {"empty file", ""},
        {"the five names as keys of one section",
         "[数据]\r\n文件大小数据=x\r\n文件 MD5数据=x\r\n附属文件数据=x\r\n注册表  数据=x\r\n保存结果位置=D:\\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder f;
        f.Put("config.ini", c.config);
        f.Put("x", "#1024\r\n");
        Loaded l;
        Load(f, l);
        EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载成功！"});
        // An empty result location still gets the backslash, so both fields become a lone
        // backslash.
        EXPECT_EQ(l.state.resultFolder, "\\");
        EXPECT_EQ(l.state.resultLocation, "\\");
        EXPECT_EQ(*l.stores.sizeDatabaseText.Snapshot(), "");
        EXPECT_EQ(*l.stores.md5DatabaseText.Snapshot(), "");
        EXPECT_EQ(l.stores.attachedNames.Count(), 0);
        EXPECT_EQ(l.stores.registryLines.Count(), 0);
        EXPECT_EQ(l.stores.md5Lines.Count(), 0);
    }
}

TEST(LoadDatabases, ResultLocationGetsOneBackslashAppended)
{
    // Exactly one backslash is appended, even to a value that already ends in one. "D:\scan"
    // becomes "D:\scan\", "D:\" becomes "D:\\", and an empty value becomes "\".
    struct Case {
        const char* value;
        const char* folder;
    } cases[] = {{"D:\\scan", "D:\\scan\\"}, {"D:\\", "D:\\\\"}, {"", "\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScratchFolder f;
        const std::string config = ConfigFor(f, c.value);
        // Each step checked on its own, so a failure says which one went wrong:
        // the file written, found, then its value read.
        ASSERT_EQ(ReadBytes(f.Put("config.ini", config)), config);
        Loaded l;
        Load(f, l);
        EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载成功！"});
        EXPECT_EQ(l.state.resultFolder, c.folder);
        EXPECT_EQ(l.state.resultLocation, c.folder);
    }
}

TEST(LoadDatabases, ToolWrittenDatabasesFillEveryStore)
{
    ScratchFolder f;
    f.Put("config.ini", ConfigFor(f));
    // Blank lines separate the entries. The whole text is kept byte for byte, while the line list
    // keeps the empty lines as items.
    const std::string md5 =
        "0cc175b9c0f1b6a831c399e269772661|note A\r\n\r\n"
        "92eb5ffee6ae2fec3ad71c777531578f|note B\r\n\r\n";
    f.Put("size.txt", "#1024#53248");
    f.Put("md5.txt", md5);
    // The leading empty line becomes an item of its own.
    f.Put("attached.txt", "\r\nA.dll\r\nB.ini");
    f.Put("registry.txt", "HKEY_LOCAL_MACHINE\\Software\\X\\v|note A\r\nSoftware\\Y\\w|k|note B\r\n");
    Loaded l;
    Load(f, l);
    EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载成功！"});
    // The size database is kept only as its whole text.
    EXPECT_EQ(*l.stores.sizeDatabaseText.Snapshot(), "#1024#53248");
    EXPECT_EQ(*l.stores.md5DatabaseText.Snapshot(), md5);
    EXPECT_EQ(Items(l.stores.md5Lines),
              (std::vector<Text>{"0cc175b9c0f1b6a831c399e269772661|note A", "",
                                 "92eb5ffee6ae2fec3ad71c777531578f|note B", ""}));
    EXPECT_EQ(Items(l.stores.attachedNames), (std::vector<Text>{"", "A.dll", "B.ini"}));
    EXPECT_EQ(Items(l.stores.registryLines),
              (std::vector<Text>{"HKEY_LOCAL_MACHINE\\Software\\X\\v|note A",
                                 "Software\\Y\\w|k|note B"}));
}

TEST(LoadDatabases, LineListsFollowTheLineRules)
{
    // The attached-names list stands for every line list here. A NUL or Ctrl-Z ends the list at
    // that point, which is the same as a reader that stops at markers. A NUL in mid-line keeps the
    // part before it ("cc"), and a NUL at a line's start adds no item for that line.
    struct Case {
        const char* name;
        std::string content;
        std::vector<Text> items;
    } cases[] = {
        {"last line without a line break", "a\r\nb", {"a", "b"}},
        {"final CR LF adds no item", "a\r\nb\r\n", {"a", "b"}},
        {"empty lines are items", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
        {"empty file", "", {}},
        {"NUL in the middle of the third line", std::string("a\r\nb\r\ncc\0dd\r\ne\r\n", 16),
         {"a", "b", "cc"}},
        {"NUL at the start of the third line", std::string("a\r\nb\r\n\0dd\r\ne\r\n", 14),
         {"a", "b"}},
        {"Ctrl-Z ends the file", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
        {"two-byte names stay whole", "文件.dll\r\n附属\r\n", {"文件.dll", "附属"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder f;
        f.Put("config.ini", ConfigFor(f));
        f.Put("attached.txt", c.content);
        Loaded l;
        Load(f, l);
        EXPECT_EQ(Items(l.stores.attachedNames), c.items);
    }
}

TEST(LoadDatabases, WholeTextStopsAtTheFirstNul)
{
    ScratchFolder f;
    f.Put("config.ini", ConfigFor(f));
    // The explicit length keeps the NUL and the bytes after it in the file.
    f.Put("size.txt", std::string("#1024\0#2048", 11));
    Loaded l;
    Load(f, l);
    EXPECT_EQ(*l.stores.sizeDatabaseText.Snapshot(), "#1024");
}

TEST(LoadDatabases, ReadOnlyDatabasesLoadTheirLines)
{
    ScratchFolder f;
    f.Put("config.ini", ConfigFor(f));
    const Text md5 = f.Put("md5.txt", "0cc175b9c0f1b6a831c399e269772661|note A\r\n\r\n");
    const Text registry = f.Put("registry.txt", "Software\\X\\v|note A\r\n");
    // The read-only attribute must not keep either file from loading, as a line list or as whole
    // text.
    SetFileAttributesA(md5.c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(registry.c_str(), FILE_ATTRIBUTE_READONLY);
    Loaded l;
    Load(f, l);
    EXPECT_EQ(Items(l.stores.md5Lines),
              (std::vector<Text>{"0cc175b9c0f1b6a831c399e269772661|note A", ""}));
    EXPECT_EQ(Items(l.stores.registryLines), std::vector<Text>{"Software\\X\\v|note A"});
    EXPECT_EQ(*l.stores.md5DatabaseText.Snapshot(), "0cc175b9c0f1b6a831c399e269772661|note A\r\n\r\n");
}

// A missing database is not a failure: only its own store stays empty, and registry.txt still
// loads its single line.
TEST(LoadDatabases, MissingDatabasesLeaveTheirStoresEmpty)
{
    ScratchFolder f;
    f.Put("config.ini", ConfigFor(f));
    f.Put("registry.txt", "Software\\X\\v|note A\r\n");
    Loaded l;
    Load(f, l);
    EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载成功！"});
    EXPECT_EQ(*l.stores.md5DatabaseText.Snapshot(), "");
    EXPECT_EQ(l.stores.md5Lines.Count(), 0);
    EXPECT_EQ(l.stores.attachedNames.Count(), 0);
    EXPECT_EQ(l.stores.registryLines.Count(), 1);
}

}  // namespace

// An MD5 database larger than the 32-bit program can hold is no success: the
// failure message, nothing loaded and a start refused, never an empty database
// that silently finds nothing.
TEST(LoadDatabases, ADatabaseTooLargeForTheMemoryIsAFailure)
{
    // On a 64-bit build the file would fit, and the test would have nothing to show.
    if (sizeof(void*) == 8) GTEST_SKIP() << "a 64-bit program holds such a database";
    ScratchFolder f;
    f.Put("config.ini", ConfigFor(f));
    f.Put("size.txt", "#1024");
    // 2.5 GB without writing them: a sparse file.
    HANDLE file = CreateFileA((f / "md5.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    // The size is 2500 MiB, 2,621,440,000 bytes, more than a 32-bit process can hold as one block.
    end.QuadPart = 2500LL << 20;
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    Loaded l;
    Load(f, l);
    // The failure also discards the size database that did load and leaves the result folder
    // unset.
    EXPECT_EQ(l.messages, std::vector<Text>{"数据库加载失败！请选择配置窗口后重新启动！"});
    EXPECT_EQ(*l.stores.sizeDatabaseText.Snapshot(), "");
    EXPECT_EQ(l.stores.md5Lines.Count(), 0);
    EXPECT_EQ(l.state.resultFolder, "");
    DeleteFileA((f / "md5.txt").c_str());
}
