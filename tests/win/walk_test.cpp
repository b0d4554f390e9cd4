// The folder listing and the file walk, against real folder trees.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/md5.h"
#include "core/stores.h"
#include "platform/files.h"
#include "platform/message.h"
#include "scan/walk.h"
#include "tests/win/test_support.h"

namespace {

using Paths = std::vector<Text>;

// Its GBK form ends in 0x5C, the byte of "\".
const char* const kTrailBackslashName = "誠";

void MakeFile(const Text& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
}

void MakeFolder(const Text& path, DWORD attributes = 0)
{
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    if (attributes) {
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << path;
    }
}

bool Exists(const Text& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The entry names of a folder in the order the system's search gives them.
Paths Listing(const Text& folder, bool folders)
{
    Paths names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders)
            names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

// The walk done the plain way, as the reference order: files by `mask`, then
// every subfolder by "*.*", each listing its own search.
void PlainWalk(const Text& folder, const Text& mask, Paths& out)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\" + mask).c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                out.push_back(folder + "\\" + entry.cFileName);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    for (const Text& name : Listing(folder, true))
        if (name != "." && name != "..") PlainWalk(folder + "\\" + name, mask, out);
}

Paths PlainWalk(const Text& folder, const Text& mask)
{
    Paths out;
    PlainWalk(folder, mask, out);
    return out;
}

// Records what the walk hands over; answers false to the Proceed after `stopAfter` adds.
struct RecordingSink : WalkSink {
    int stopAfter = -1;
    int proceeds = 0;
    Paths added;
    Paths messages;

    bool Proceed() override
    {
        ++proceeds;
        return stopAfter < 0 || static_cast<int>(added.size()) < stopAfter;
    }
    void Add(const Text& path) override { added.push_back(path); }
    void Message(const Text& text) override { messages.push_back(text); }
};

Paths Walk(Text path, Text mask = "")
{
    RecordingSink sink;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    EXPECT_TRUE(sink.messages.empty());
    return sink.added;
}

// Files interleaved with folders at several levels: hidden and system entries,
// names without a dot, a folder named like a file, empty folders, folders that
// hold only folders, and a name whose last byte is 0x5C.
void MakeMixedTree(const Text& t)
{
    MakeFile(t + "\\a.txt");
    MakeFile(t + "\\noext");
    MakeFile(t + "\\h.sys", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(t + "\\s.dat", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    MakeFile(t + "\\r.txt", FILE_ATTRIBUTE_READONLY);
    MakeFile(t + "\\x.dll");
    MakeFile(t + "\\" + kTrailBackslashName + ".dll");
    MakeFolder(t + "\\sub");
    MakeFile(t + "\\sub\\b.txt");
    MakeFile(t + "\\sub\\c.dll");
    MakeFolder(t + "\\hid", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(t + "\\hid\\h1.txt");
    MakeFolder(t + "\\hid\\deeper", FILE_ATTRIBUTE_SYSTEM);
    MakeFile(t + "\\hid\\deeper\\d.dll");
    MakeFolder(t + "\\sys", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    MakeFile(t + "\\sys\\s1.txt");
    MakeFolder(t + "\\empty");
    MakeFolder(t + "\\onlydirs");
    MakeFolder(t + "\\onlydirs\\in1");
    MakeFile(t + "\\onlydirs\\in1\\i.txt");
    MakeFolder(t + "\\onlydirs\\in2");
    MakeFolder(t + "\\onlydirs\\in3");
    MakeFile(t + "\\onlydirs\\in3\\j.dll");
    MakeFolder(t + "\\dir.dll");
    MakeFile(t + "\\dir.dll\\inner.txt");
    MakeFile(t + "\\dir.dll\\y.dll");
    MakeFolder(t + "\\" + kTrailBackslashName);
    MakeFile(t + "\\" + kTrailBackslashName + "\\f.txt");
    // Subfolders between and after files, so the folders pass ends at different places.
    MakeFolder(t + "\\many");
    for (char c = 'a'; c <= 'z'; ++c) {
        MakeFile(t + "\\many\\" + c + ".txt");
        if (c % 6 == 0) {
            Text folder = t + "\\many\\" + c + "dir";
            MakeFolder(folder);
            MakeFile(folder + "\\in.txt");
            MakeFile(folder + "\\in.dll");
        }
    }
    MakeFolder(t + "\\many\\zzlast");
    MakeFile(t + "\\many\\zzlast\\z.txt");
}

TEST(FindEntry, FilesOnlyGivesEveryFileInTheSystemsOrderAndNoFolders)
{
    ScratchFolder t;
    MakeMixedTree(t.Path());
    const Paths expected = Listing(t.Path(), false);
    ASSERT_EQ(expected.size(), 7u);

    SearchHandle handle;
    Paths got;
    for (Text name = FindEntry(t.Path() + "\\*.*", EntryMode::FilesOnly, handle); !name.empty();
         name = FindEntry("", EntryMode::FilesOnly, handle))
        got.push_back(name);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(FindEntry("", EntryMode::FilesOnly, handle), "");
}

TEST(FindEntry, FoldersOnlyGivesDotsAndEveryFolderAttributeAlike)
{
    ScratchFolder t;
    MakeMixedTree(t.Path());
    const Paths expected = Listing(t.Path(), true);
    ASSERT_EQ(expected.size(), 10u);  // ".", "..", 8 folders
    EXPECT_NE(std::find(expected.begin(), expected.end(), "."), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "hid"), expected.end());

    SearchHandle handle;
    Paths got;
    for (Text name = FindEntry(t.Path() + "\\*.*", EntryMode::FoldersOnly, handle);
         !name.empty(); name = FindEntry("", EntryMode::FoldersOnly, handle))
        got.push_back(name);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(handle.IsOpen());
}

TEST(FindEntry, NothingToFindLeavesTheHandleNone)
{
    ScratchFolder t;
    MakeFile(t / "only.txt");
    MakeFolder(t / "sub");
    struct Case {
        const char* what;
        Text pattern;
        EntryMode mode;
    } cases[] = {
        {"empty pattern", "", EntryMode::FilesOnly},
        {"missing folder", t.Path() + "\\gone\\*.*", EntryMode::FilesOnly},
        {"no match", t.Path() + "\\*.dll", EntryMode::FilesOnly},
        {"folders only, none match", t.Path() + "\\*.txt", EntryMode::FoldersOnly},
        {"files only, only folders match", t.Path() + "\\sub", EntryMode::FilesOnly},
        {"longer than the path limit", t.Path() + "\\" + Text(300, 'x') + "\\*.*",
         EntryMode::FoldersOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchHandle handle;
        EXPECT_EQ(FindEntry(c.pattern, c.mode, handle), "");
        EXPECT_FALSE(handle.IsOpen());
        EXPECT_EQ(FindEntry("", c.mode, handle), "");
    }
}

TEST(FindEntry, ANewPatternClosesTheOpenSearchAndTheDestructorClosesItsOwn)
{
    ScratchFolder t;
    MakeFolder(t / "first");
    MakeFile(t / "first\\1.txt");
    MakeFile(t / "first\\2.txt");
    MakeFolder(t / "second");
    MakeFile(t / "second\\3.txt");
    {
        SearchHandle handle;
        ASSERT_NE(FindEntry(t / "first\\*.*", EntryMode::FilesOnly, handle), "");
        // An open search keeps its folder from being removed.
        DeleteFileA((t / "first\\1.txt").c_str());
        DeleteFileA((t / "first\\2.txt").c_str());
        EXPECT_FALSE(RemoveDirectoryA((t / "first").c_str()));

        EXPECT_EQ(FindEntry(t / "second\\*.*", EntryMode::FilesOnly, handle), "3.txt");
        EXPECT_TRUE(handle.IsOpen());
        EXPECT_TRUE(RemoveDirectoryA((t / "first").c_str()));

        SearchHandle moved = std::move(handle);
        EXPECT_FALSE(handle.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        DeleteFileA((t / "second\\3.txt").c_str());
    }
    EXPECT_TRUE(RemoveDirectoryA((t / "second").c_str()));
}

TEST(WalkFolder, FilesOfAFolderComeBeforeItsSubfolderInTheSystemsOrder)
{
    ScratchFolder t;
    MakeFile(t / "a.txt");
    MakeFile(t / "h.sys", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(t / "s.bin", FILE_ATTRIBUTE_SYSTEM);
    MakeFolder(t / "sub");
    MakeFile(t / "sub\\b.txt");
    ASSERT_EQ(GetFileAttributesA((t / "h.sys").c_str()) & FILE_ATTRIBUTE_HIDDEN,
              DWORD{FILE_ATTRIBUTE_HIDDEN});

    Paths expected;
    for (const Text& name : Listing(t.Path(), false)) expected.push_back(t / name);
    ASSERT_EQ(expected.size(), 3u);
    expected.push_back(t / "sub\\b.txt");
    EXPECT_EQ(Walk(t.Path()), expected);
}

TEST(WalkFolder, MatchesThePlainWalkForEveryMask)
{
    ScratchFolder t;
    MakeMixedTree(t.Path());
    struct Case {
        Text mask;
        std::size_t count;
    } cases[] = {
        {"", 52}, {"*.*", 52}, {"*", 52}, {"*.dll", 10}, {"*.txt", 39}, {"?.txt", 32},
        {"b.txt", 2}, {"*.none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask \"" + c.mask + "\"");
        Paths got = Walk(t.Path(), c.mask);
        EXPECT_EQ(got, PlainWalk(t.Path(), c.mask.empty() ? "*.*" : c.mask));
        EXPECT_EQ(got.size(), c.count);
    }
    // A mask picks files only; every folder is walked, whatever its name.
    Paths dlls = Walk(t.Path(), "*.dll");
    for (const char* inside : {"\\dir.dll\\y.dll", "\\hid\\deeper\\d.dll", "\\onlydirs\\in3\\j.dll"})
        EXPECT_NE(std::find(dlls.begin(), dlls.end(), t.Path() + inside), dlls.end()) << inside;
    EXPECT_EQ(std::find(dlls.begin(), dlls.end(), t / "dir.dll"), dlls.end());
}

TEST(WalkFolder, SetsTheCallersPathAndMaskAndNeverDoublesTheBackslash)
{
    ScratchFolder t;
    MakeMixedTree(t.Path());
    const Paths expected = PlainWalk(t.Path(), "*.*");
    struct Case {
        Text path, mask;
    } cases[] = {
        {t.Path(), ""}, {t.Path() + "\\", ""}, {t.Path(), "*.*"}, {t.Path() + "\\", "*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " | " + c.mask);
        Text path = c.path, mask = c.mask;
        RecordingSink sink;
        EXPECT_TRUE(WalkFolder(path, mask, sink));
        EXPECT_EQ(path, t.Path() + "\\");
        EXPECT_EQ(mask, "*.*");
        EXPECT_EQ(sink.added, expected);
    }
}

TEST(WalkFolder, AFolderNameEndingInByte5CStillGetsItsBackslash)
{
    ASSERT_EQ(Text(kTrailBackslashName), "\xD5\x5C");
    ScratchFolder t;
    const Text folder = t / kTrailBackslashName;
    MakeFolder(folder);
    MakeFile(folder + "\\f.txt");
    // Siblings that a pattern without the backslash would pick up.
    MakeFile(folder + ".dll");
    MakeFile(folder + "x.txt");

    Text path = folder, mask;
    RecordingSink sink;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    EXPECT_EQ(path, folder + "\\");
    EXPECT_EQ(sink.added, Paths{folder + "\\f.txt"});
}

TEST(WalkFolder, FoldersWithNothingToListAddNothingAndSayNothing)
{
    ScratchFolder t;
    MakeFolder(t / "empty");
    MakeFolder(t / "dirs");
    MakeFolder(t / "dirs\\a");
    MakeFolder(t / "dirs\\a\\b");
    MakeFolder(t / "dirs\\c");
    MakeFolder(t / "onlyinside");
    MakeFolder(t / "onlyinside\\deep");
    MakeFolder(t / "onlyinside\\deep\\er");
    MakeFile(t / "onlyinside\\deep\\er\\x.txt");
    MakeFile(t / "file.txt");
    for (const char* folder : {"empty", "dirs", "missing", "missing\\too", "file.txt"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(Walk(t / folder), Paths{});
    }
    EXPECT_EQ(Walk(t / "onlyinside"), Paths{t / "onlyinside\\deep\\er\\x.txt"});
}

TEST(WalkFolder, AnEmptyPathIsRefusedWithAMessage)
{
    Text path, mask;
    RecordingSink sink;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    EXPECT_EQ(sink.messages, Paths{"目录名不能为空"});
    EXPECT_TRUE(sink.added.empty());
    EXPECT_EQ(sink.proceeds, 0);
    EXPECT_EQ(path, "");
}

TEST(WalkFolder, StopsAtOnceWhenTheSinkSaysSoAndLeavesNoSearchOpen)
{
    std::size_t total = 0;
    {
        ScratchFolder t;
        MakeMixedTree(t.Path());
        total = Walk(t.Path()).size();
    }
    ASSERT_EQ(total, 52u);
    for (int n : {0, 1, 8, 9, 30, 51, 52}) {
        SCOPED_TRACE(n);
        ScratchFolder t;
        MakeMixedTree(t.Path());
        const Paths full = PlainWalk(t.Path(), "*.*");
        Text path = t.Path(), mask;
        RecordingSink sink;
        sink.stopAfter = n;
        EXPECT_EQ(WalkFolder(path, mask, sink), n == static_cast<int>(total));
        EXPECT_EQ(sink.added, Paths(full.begin(), full.begin() + n));
        // Asked once before each add, and once more for the refused one.
        EXPECT_EQ(sink.proceeds, n == static_cast<int>(total) ? n : n + 1);
        RemoveTree(t.Path());
        EXPECT_FALSE(Exists(t.Path())) << "a search is still open";
    }
}

// Subfolders made while the files of their parent are handed over: they may
// come before the existing ones in the listing, and no existing one is lost.
TEST(WalkFolder, SubfoldersMadeDuringTheFilesPassLoseNoExistingOne)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ScratchFolder t;
        for (int i = 0; i < 3; ++i) MakeFile(t / ("f" + std::to_string(i) + ".txt"));
        Paths existing;
        for (const char* name : {"m1", "m2", "m3", "m4", "m5"}) {
            MakeFolder(t / name);
            MakeFile(t / name + "\\in.txt");
            existing.push_back(t / name + "\\in.txt");
        }
        struct MakingSink : RecordingSink {
            const ScratchFolder* t = nullptr;
            void Add(const Text& path) override
            {
                if (added.empty())
                    for (const char* name : {"a0", "a1", "b0", "c0", "k0", "n0", "x0", "z0", "0"}) {
                        CreateDirectoryA((*t / name).c_str(), nullptr);
                        MakeFile(*t / name + "\\new.txt");
                    }
                RecordingSink::Add(path);
            }
        } sink;
        sink.t = &t;
        Text path = t.Path(), mask;
        EXPECT_TRUE(WalkFolder(path, mask, sink));
        for (const Text& file : existing)
            EXPECT_NE(std::find(sink.added.begin(), sink.added.end(), file), sink.added.end())
                << file;
        EXPECT_EQ(sink.added.size(), 3u + 5u + 9u);  // the new folders are walked too
    }
}

// A folder in which the files pass saw no subfolder is listed only once when its
// write time shows nothing was made in it since its parent listed it. An old
// folder that gets a subfolder during its files pass must be listed again.
TEST(WalkFolder, AFolderThatGetsASubfolderDuringItsFilesPassIsListedAgain)
{
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        ScratchFolder t;
        const Text leaf = t / "leaf";
        MakeFolder(leaf);
        MakeFile(leaf + "\\a.txt");
        MakeFile(leaf + "\\b.txt");
        // Written long ago, as most folders of a disk are.
        HANDLE folder = CreateFileA(leaf.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        SYSTEMTIME old = {2015, 6, 0, 1, 12, 0, 0, 0};
        FILETIME written;
        SystemTimeToFileTime(&old, &written);
        ASSERT_TRUE(SetFileTime(folder, nullptr, nullptr, &written));
        CloseHandle(folder);

        struct MakingSink : RecordingSink {
            Text leaf;
            bool make = false;
            void Add(const Text& path) override
            {
                if (make && added.empty()) {
                    CreateDirectoryA((leaf + "\\late").c_str(), nullptr);
                    MakeFile(leaf + "\\late\\new.txt");
                }
                RecordingSink::Add(path);
            }
        } sink;
        sink.leaf = leaf;
        sink.make = changed;
        Text path = t.Path(), mask;
        EXPECT_TRUE(WalkFolder(path, mask, sink));
        Paths expected = {leaf + "\\a.txt", leaf + "\\b.txt"};
        if (changed) expected.push_back(leaf + "\\late\\new.txt");
        Paths got = sink.added;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST(WalkFolder, WalksThirtyLevelsDeep)
{
    ScratchFolder t;
    Text folder = t.Path();
    Paths expected;
    for (int level = 0; level < 30; ++level) {
        MakeFile(folder + "\\f.txt");
        expected.push_back(folder + "\\f.txt");
        folder += "\\d";
        MakeFolder(folder);
    }
    EXPECT_EQ(Walk(t.Path()), expected);
}

// Past the old path limit of 260 characters the walk goes on to the bottom,
// and every path it gives is read in full.
TEST(WalkFolder, FoldersPastThePathLimitAreWalkedAndRead)
{
    ScratchFolder t;
    std::wstring wide = L"\\\\?\\";
    for (char c : t.Path()) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    Text folder = t.Path();
    Paths expected;
    for (int level = 0; level < 40; ++level) {
        std::wstring file = wide + L"\\f.txt";
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << level;
        DWORD written = 0;
        WriteFile(h, "abc", 3, &written, nullptr);
        CloseHandle(h);
        expected.push_back(folder + "\\f.txt");
        wide += L"\\dddddddd";
        folder += "\\dddddddd";
        ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << level;
    }
    ASSERT_GT(folder.size(), 400u);

    EXPECT_EQ(Walk(t.Path()), expected);
    EXPECT_EQ(FileSize(expected.back()), 3);
    EXPECT_EQ(FileMd5Text(expected.back()), "900150983cd24fb0d6963f7d28e17f72");
}

// Device names and trailing dots and blanks are names like any other: the walk
// lists them, and each path it gives reads the file's own bytes.
TEST(WalkFolder, DeviceNamesAndTrailingDotsAreOrdinaryNames)
{
    ScratchFolder t;
    const char* const files[] = {"aux.bin", "com1.bin", "nul.exe", "con", "trail.bin.",
                                 "trail2.bin ", "dotdir.\\in.txt", "lpt1\\prn.txt"};
    ASSERT_TRUE(CreateDirectoryW((WidePath(t.Path()) + L"\\dotdir.").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((WidePath(t.Path()) + L"\\lpt1").c_str(), nullptr));
    for (const char* name : files) EXPECT_TRUE(PutWide(WidePath(t / name), name));

    Paths got = Walk(t.Path());
    std::sort(got.begin(), got.end());
    Paths expected;
    for (const char* name : files) expected.push_back(t / name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const Text& path : got) {
        const std::string name = path.substr(t.Path().size() + 1);
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSize(path), static_cast<int>(name.size()));
        EXPECT_EQ(FileMd5Text(path), Md5Text(name.data(), name.size()));
        EXPECT_TRUE(FileExists(path));
    }
}

// Names that code page 936 cannot hold, in files and folders: each path the walk
// gives is a code page text that opens the file itself, with the A functions too.
TEST(WalkFolder, NamesOutsideTheCodePageArePathsThatOpenTheFile)
{
    ScratchFolder t;
    const std::wstring root = WidePath(t.Path());
    const std::wstring folder = root + L"\\\x0926\x0947\x0935";       // Devanagari
    const std::wstring files[] = {
        root + L"\\a\xD83D\xDE00" L"b.bin",                             // an emoji
        root + L"\\\xD55C\xAE00.bin",                                   // Hangul
        root + L"\\\x4E2D\x6587.txt",                                   // held by 936
        folder + L"\\x.txt",
        folder + L"\\\xD83D\xDCBE.bin",
    };
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (std::size_t i = 0; i < std::size(files); ++i)
        EXPECT_TRUE(PutWide(files[i], "content " + std::to_string(i)));

    const Paths got = Walk(t.Path());
    ASSERT_EQ(got.size(), std::size(files));
    EXPECT_NE(std::find(got.begin(), got.end(), t / "中文.txt"), got.end());
    std::vector<std::string> contents;
    for (const Text& path : got) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path.find('?'), Text::npos);  // short names stand in
        EXPECT_EQ(path.compare(0, t.Path().size() + 1, t.Path() + "\\"), 0);
        const std::string content = ReadBytes(path);
        contents.push_back(content);
        EXPECT_EQ(FileMd5Text(path), Md5Text(content.data(), content.size()));
        EXPECT_EQ(FileSize(path), static_cast<int>(content.size()));
    }
    std::sort(contents.begin(), contents.end());
    for (std::size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(contents[i], "content " + std::to_string(i));
}

// Folder links (made by tests/scripts/links_test.sh as Linux symbolic links):
// two to their own folder, one to the folder above, one to the walk's root, and
// one to a folder elsewhere that links back. Each file is given once, the one
// elsewhere under the link's path, and the walk ends.
TEST(WalkFolder, FolderLinksBackOntoThePathAreNotFollowed)
{
    const char* tree = std::getenv("SORVALEN_LINK_TREE");
    if (!tree) GTEST_SKIP() << "the links are made by tests/scripts/links_test.sh";
    const Text t = tree;
    Text path = t, mask;
    RecordingSink sink;
    sink.stopAfter = 1000;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    Paths got = sink.added;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Paths{t + "\\ext\\o.txt", t + "\\f.txt", t + "\\sub\\g.txt"}));
}

// Eight sibling folders A0..A7, each with the file fN.txt and links L0..L7 to
// the seven others (made by tests/scripts/links_test.sh). Each folder is walked
// under its own path and at most once more, through the first link that reaches it.
TEST(WalkFolder, CrossLinkedFoldersAreWalkedAtMostTwice)
{
    const char* tree = std::getenv("SORVALEN_CROSS_TREE");
    if (!tree) GTEST_SKIP() << "the links are made by tests/scripts/links_test.sh";
    const Text x = tree;
    Text path = x, mask;
    RecordingSink sink;
    sink.stopAfter = 100000;
    const DWORD started = GetTickCount();
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    std::printf("[ figures  ] 8 cross-linked folders: %zu files given in %lu ms\n",
                sink.added.size(), static_cast<unsigned long>(GetTickCount() - started));
    std::set<Text> names;
    for (const Text& added : sink.added) names.insert(added.substr(added.rfind('\\') + 1));
    EXPECT_EQ(names.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const Text own = x + "\\A" + std::to_string(i) + "\\f" + std::to_string(i) + ".txt";
        EXPECT_EQ(std::count(sink.added.begin(), sink.added.end(), own), 1) << own;
    }
    EXPECT_LE(sink.added.size(), 16u);
}

TEST(StoreSink, AddsToTheStoreInWalkOrder)
{
    ScratchFolder t;
    MakeMixedTree(t.Path());
    ListStore store;
    StoreSink sink(store);
    Text path = t.Path(), mask;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    EXPECT_EQ(store.Items(), PlainWalk(t.Path(), "*.*"));
}

TEST(StoreSink, ShowsTheEmptyPathMessageInTheProgramsBox)
{
    const DWORD self = GetCurrentThreadId();
    Text title, text;
    std::thread answer([&] {
        HWND box = nullptr;
        for (int i = 0; i < 1000 && !box; ++i) {
            box = FindBoxOfThread(self);
            if (!box) Sleep(10);
        }
        if (!box) return;
        Sleep(50);
        char buffer[256] = {};
        GetWindowTextA(box, buffer, sizeof buffer);
        title = buffer;
        GetWindowTextA(GetDlgItem(box, 0xFFFF), buffer, sizeof buffer);
        text = buffer;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ListStore store;
    StoreSink sink(store);
    Text path, mask;
    EXPECT_TRUE(WalkFolder(path, mask, sink));
    answer.join();
    EXPECT_EQ(title, kDefaultMessageTitle);
    EXPECT_EQ(text, "目录名不能为空");
    EXPECT_EQ(store.Count(), 0);
}

}  // namespace
