// Whole files, folders, attributes and the streamed file digest, against real files.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/md5.h"
#include "core/sha.h"
#include "platform/files.h"
#include "platform/slow_calls.h"
#include "tests/win/test_support.h"

namespace {

const char* const kNoDataMd5 = "d41d8cd98f00b204e9800998ecf8427e";

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Pseudo-random bytes, so a chunking or ordering fault changes the digest.
std::string Noise(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// A sparse file of `size` bytes: only its length matters.
bool MakeSparse(const Text& path, std::int64_t size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD ignored;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

// Whether a write through another handle at `offset`, inside a lock, fails as
// Windows makes it fail (Wine lets it through).
bool WritesRespectLocks(const Text& path, DWORD offset)
{
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED where = {};
    where.Offset = offset;
    DWORD written = 0;
    const bool wrote = WriteFile(probe, "x", 1, &written, &where) != 0;
    CloseHandle(probe);
    return !wrote;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable)
{
    char module[MAX_PATH];
    DWORD size = GetModuleFileNameA(nullptr, module, MAX_PATH);
    Text path(module, size);
    Text folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder + "\\files_test.exe", path);
}

TEST(WholeFile, WritesPartsInOrderAndReadsThemBackWithNulBytes)
{
    ScratchFolder f;
    Text path = f.Put("data.bin", "an older and longer content");
    Bytes a = B(std::string("ab\0c", 4)), empty, b = B("\r\nxyz");
    ASSERT_TRUE(WriteWholeFile(path, a, empty, b));
    EXPECT_EQ(ReadBytes(path), std::string("ab\0c\r\nxyz", 9));
    EXPECT_EQ(ReadWholeFile(path), B(std::string("ab\0c\r\nxyz", 9)));

    ASSERT_TRUE(WriteWholeFile(path, empty));
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_TRUE(ReadWholeFile(path).empty());
}

TEST(WholeFile, FailuresGiveTheEmptyArrayOrFalse)
{
    ScratchFolder f;
    Bytes data = B("x");
    EXPECT_TRUE(ReadWholeFile("").empty());
    EXPECT_TRUE(ReadWholeFile(f / "missing.txt").empty());
    EXPECT_TRUE(ReadWholeFile(f.Path()).empty());  // a folder
    EXPECT_FALSE(WriteWholeFile("", data));
    EXPECT_FALSE(WriteWholeFile(f / "no-such-folder\\a.txt", data));  // folders are not made
    EXPECT_FALSE(FileExists(f / "no-such-folder"));
    EXPECT_FALSE(WriteWholeFile(f.Path(), data));  // a folder
}

// The whole-file reader keeps writers out; the digest of a scan reads beside
// them, and only a file that lets no reader in digests as no data.
TEST(WholeFile, AFileHeldOpenForWritingIsDigestedButNotReadWhole)
{
    ScratchFolder f;
    Text path = f.Put("busy.txt", "abc");
    {
        HeldFile writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_TRUE(ReadWholeFile(path).empty());
        EXPECT_EQ(FileMd5Text(path), "900150983cd24fb0d6963f7d28e17f72");
    }
    {
        HeldFile writer(path, GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_TRUE(writer.IsOpen());
        EXPECT_EQ(FileMd5Text(path), "900150983cd24fb0d6963f7d28e17f72");
    }
    HeldFile locked(path, GENERIC_WRITE, 0);
    ASSERT_TRUE(locked.IsOpen());
    EXPECT_EQ(FileMd5Text(path), kNoDataMd5);
}

TEST(WholeFile, OtherReadersMayStayButNoOneElseDuringAWrite)
{
    ScratchFolder f;
    Text path = f.Put("shared.txt", "content");
    {
        HeldFile reader(path, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(ReadWholeFile(path), B("content"));
        EXPECT_EQ(FileMd5Text(path), Md5Text(B("content")));
        EXPECT_FALSE(WriteWholeFile(path, B("new")));  // exclusive: the reader is in the way
    }
    {
        HeldFile reader(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_FALSE(WriteWholeFile(path, B("new")));
    }
    EXPECT_EQ(ReadBytes(path), "content");
    EXPECT_TRUE(WriteWholeFile(path, B("new")));
    EXPECT_EQ(ReadBytes(path), "new");
}

TEST(WholeFile, AReadOnlyFileIsReadButNotWritten)
{
    ScratchFolder f;
    Text path = f.Put("locked.txt", "keep");
    ASSERT_TRUE(ChangeFileAttributes(path, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WriteWholeFile(path, B("lost")));
    EXPECT_EQ(ReadWholeFile(path), B("keep"));
    EXPECT_EQ(FileMd5Text(path), Md5Text(B("keep")));
}

// Names in `folder` that are not among `known`: what a replacement left behind.
std::vector<Text> OtherNames(const Text& folder, const std::vector<Text>& known)
{
    std::vector<Text> names;
    WIN32_FIND_DATAA e;
    HANDLE s = FindFirstFileA((folder + "\\*").c_str(), &e);
    if (s == INVALID_HANDLE_VALUE) return names;
    do {
        const Text n = e.cFileName;
        if (n != "." && n != ".." && std::find(known.begin(), known.end(), n) == known.end())
            names.push_back(n);
    } while (FindNextFileA(s, &e));
    FindClose(s);
    return names;
}


TEST(ReplaceFilesTogether, AllFilesGetTheirContentOrNoneChanges)
{
    struct Case {
        const char* name;
        const char* blocked;  // held open by "another program" that lets it be read only
        std::vector<std::size_t> failed;
    } cases[] = {
        {"nothing in the way", nullptr, {}},
        // Found only once a.txt and new.txt are in place: both are taken back.
        {"the last target cannot be replaced", "c.txt", {2}},
        {"the first target cannot be replaced", "a.txt", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder f;
        const Text a = f.Put("a.txt", "old a"), c3 = f.Put("c.txt", "old c");
        const Text fresh = f / "new.txt";
        SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_HIDDEN);
        std::unique_ptr<HeldFile> held;
        if (c.blocked)
            held = std::make_unique<HeldFile>(f / c.blocked, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_EQ(ReplaceFilesTogether({{a, B("new a")}, {fresh, B("new")}, {c3, B("new c")}}), c.failed);
        held.reset();
        const bool written = c.failed.empty();
        EXPECT_EQ(ReadBytes(a), written ? "new a" : "old a");
        EXPECT_EQ(ReadBytes(c3), written ? "new c" : "old c");
        EXPECT_EQ(GetFileAttributesA(fresh.c_str()) != INVALID_FILE_ATTRIBUTES, written);
        EXPECT_TRUE(GetFileAttributesA(a.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_TRUE(OtherNames(f.Path(), {"a.txt", "c.txt", "new.txt"}).empty());
        SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(ReplaceFilesTogether, RefusedTargetsAreNamedBeforeAnyIsTouched)
{
    ScratchFolder f;
    const Text a = f.Put("a.txt", "old a"), ro = f.Put("ro.txt", "old ro");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryA((f / "dir").c_str(), nullptr);
    EXPECT_EQ(ReplaceFilesTogether({{a, B("x")}, {ro, B("x")}, {f / "dir", B("x")},
                                    {f / "gone\\b.txt", B("x")}, {Text(), B("x")}}),
              (std::vector<std::size_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadBytes(a), "old a");
    EXPECT_EQ(ReadBytes(ro), "old ro");
    EXPECT_TRUE(OtherNames(f.Path(), {"a.txt", "ro.txt", "dir"}).empty());
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ReplaceFilesTogether, APathOfAThousandCharactersAndATargetNamedTwice)
{
    ScratchFolder f;
    Text deep = f.Path();
    while (deep.size() < 780) {
        deep += "\\" + Text(120, 'd');
        ASSERT_TRUE(CreateDirectoryW(WidePath(deep).c_str(), nullptr));
    }
    const Text target = deep + "\\" + Text(1000 - deep.size() - 1, 't');
    ASSERT_TRUE(PutWide(WidePath(target), "old"));
    const Text twice = f.Put("twice.txt", "old twice");
    EXPECT_TRUE(ReplaceFilesTogether({{target, B("new")}, {twice, B("first")}, {twice, B("second")}}).empty());
    EXPECT_EQ(BytesToText(ReadWholeFile(target)), "new");
    EXPECT_EQ(ReadBytes(twice), "second");
    // With a later failure, the target named twice is its old self again.
    const Text blocker = f.Put("blocker.txt", "held");
    HeldFile held(blocker, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(ReplaceFilesTogether({{twice, B("1")}, {twice, B("2")}, {target, B("x")}, {blocker, B("y")}}),
              (std::vector<std::size_t>{3}));
    EXPECT_EQ(ReadBytes(twice), "second");
    EXPECT_EQ(BytesToText(ReadWholeFile(target)), "new");
}

// A writer replaces a file only while it is still what the writer read: a file
// written, made or held open by another program meanwhile is left as that program
// left it, and the content says so.
TEST(ReplaceFilesTogether, OnlyWhatWasReadIsReplaced)
{
    struct Case {
        const char* name;
        bool there;                              // the target exists when it is read
        void (*meanwhile)(const Text& target);   // what another program does then
        bool replaced;
    } const cases[] = {
        {"nothing happens", true, [](const Text&) {}, true},
        {"nothing happens to a new file", false, [](const Text&) {}, true},
        {"rewritten", true, [](const Text& t) { ASSERT_TRUE(PutWide(WidePath(t), "other's longer content")); }, false},
        {"rewritten at the same length", true,
         [](const Text& t) {
             Sleep(20);
             ASSERT_TRUE(PutWide(WidePath(t), "OLD"));
         },
         false},
        {"made", false, [](const Text& t) { ASSERT_TRUE(PutWide(WidePath(t), "other's")); }, false},
        {"removed", true, [](const Text& t) { ASSERT_TRUE(DeleteFileA(t.c_str())); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder f;
        const Text target = f / "db.txt";
        if (c.there) f.Put("db.txt", "old");
        Text read;
        FileStamp stamp;
        ASSERT_EQ(ReadFileForChange(target, read, stamp), c.there ? ReadOutcome::Read : ReadOutcome::Missing);
        EXPECT_EQ(read, c.there ? "old" : "");
        NewFileContent fresh(target);
        fresh.ReplaceOnlyIf(stamp);
        ASSERT_TRUE(fresh.Append(read + "+new"));
        const std::string before = (c.meanwhile(target), ReadBytes(target));
        EXPECT_EQ(ReplaceFilesTogether(std::vector<NewFileContent*>{&fresh}).empty(), c.replaced);
        EXPECT_EQ(fresh.TargetChanged(), !c.replaced);
        EXPECT_EQ(ReadBytes(target), c.replaced ? read + "+new" : before);
        EXPECT_TRUE(OtherNames(f.Path(), {"db.txt"}).empty());
    }

    // Held open for writing by another program at the moment of replacing.
    ScratchFolder f;
    const Text target = f.Put("db.txt", "old");
    Text read;
    FileStamp stamp;
    ASSERT_EQ(ReadFileForChange(target, read, stamp), ReadOutcome::Read);
    NewFileContent fresh(target);
    fresh.ReplaceOnlyIf(stamp);
    fresh.Append("new");
    HeldFile writer(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_FALSE(ReplaceFilesTogether(std::vector<NewFileContent*>{&fresh}).empty());
    EXPECT_EQ(ReadBytes(target), "old");
}

// When an old file cannot be put back after a later target failed, the target
// keeps its new content and the content names the file that keeps the old one:
// never a failure that says nothing changed.
TEST(ReplaceFilesTogether, AnOldFileThatCannotGoBackIsNamed)
{
    static std::atomic<int> replaces;
    replaces = 0;
    // a.txt goes in place, c.txt fails, a.txt's old file cannot go back.
    SetSlowCallHook([](SlowCall call, const Text&) { return call != SlowCall::Replace || ++replaces == 1; });
    ScratchFolder f;
    const Text a = f.Put("a.txt", "old a"), c3 = f.Put("c.txt", "old c");
    NewFileContent first(a), second(c3);
    first.Append("new a");
    second.Append("new c");
    EXPECT_EQ(ReplaceFilesTogether(std::vector<NewFileContent*>{&first, &second}), (std::vector<std::size_t>{1}));
    SetSlowCallHook(nullptr);
    EXPECT_EQ(ReadBytes(a), "new a");
    EXPECT_EQ(ReadBytes(c3), "old c");
    ASSERT_FALSE(first.OldContentKeptIn().empty());
    EXPECT_EQ(ReadBytes(first.OldContentKeptIn()), "old a");
    EXPECT_TRUE(second.OldContentKeptIn().empty());

    // Put back when it can be: nothing named, nothing left beside.
    replaces = 0;
    SetSlowCallHook([](SlowCall call, const Text&) { return call != SlowCall::Replace || ++replaces != 2; });
    ScratchFolder g;
    const Text b = g.Put("a.txt", "old a"), d = g.Put("c.txt", "old c");
    NewFileContent third(b), fourth(d);
    third.Append("new a");
    fourth.Append("new c");
    EXPECT_EQ(ReplaceFilesTogether(std::vector<NewFileContent*>{&third, &fourth}), (std::vector<std::size_t>{1}));
    SetSlowCallHook(nullptr);
    EXPECT_EQ(ReadBytes(b), "old a");
    EXPECT_TRUE(third.OldContentKeptIn().empty());
    EXPECT_TRUE(OtherNames(g.Path(), {"a.txt", "c.txt"}).empty());
}

TEST(ReplaceFilesTogether, StreamedContentsLandWholeAndAnAbandonedOneLeavesNothing)
{
    ScratchFolder f;
    const Text big = f.Put("big.txt", "old big"), empty = f.Put("empty.txt", "old empty");
    const Text kept = f.Put("kept.txt", "old kept");
    // Small pieces around one larger than the piece the writer gathers.
    Text expected;
    NewFileContent streamed(big);
    for (int i = 0; i < 3000; ++i) {
        const Text piece = NumberToText(i) + (i == 1500 ? Text(5u << 20, 'x') : Text("|")) + "\r\n";
        expected += piece;
        ASSERT_TRUE(streamed.Append(piece));
    }
    NewFileContent nothing(empty);  // no addition: the file becomes empty
    {
        NewFileContent abandoned(kept);
        ASSERT_TRUE(abandoned.Append("never written"));
    }
    EXPECT_TRUE(ReplaceFilesTogether(std::vector<NewFileContent*>{&streamed, &nothing}).empty());
    EXPECT_EQ(ReadBytes(big), expected);
    EXPECT_EQ(ReadBytes(empty), "");
    EXPECT_EQ(ReadBytes(kept), "old kept");
    EXPECT_TRUE(OtherNames(f.Path(), {"big.txt", "empty.txt", "kept.txt"}).empty());
}

TEST(FileExistsAndSize, FollowADirectorySearch)
{
    ScratchFolder f;
    f.Put("seven.dll", "1234567");
    f.Put("empty.txt", "");
    ASSERT_TRUE(CreateFolder(f / "data"));
    f.Put("data\\inner.txt", "ab");
    struct Case {
        Text path;
        bool exists;
        int size;
    } cases[] = {
        {f / "seven.dll", true, 7},
        {f / "empty.txt", true, 0},
        {f / "data", true, 0},  // a folder counts, with size 0
        {f / "data\\", false, -1},
        {f.Path() + "\\", false, -1},
        {f / "*.dll", true, 7},
        {f / "sev?n.*", true, 7},
        {f / "*.exe", false, -1},
        {f / "data\\*.txt", true, 2},
        {f / "missing.txt", false, -1},
        {f / "missing\\inner.txt", false, -1},
        {f / "seven.dll\\x", false, -1},  // below a file
        {"", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.exists);
        EXPECT_EQ(FileSize(c.path), c.size);
    }
}

TEST(FileExistsAndSize, AGbkNameWhoseLastByteIs5CIsNoTrailingBackslash)
{
    ASSERT_EQ(GetACP(), 936u);
    ScratchFolder f;
    // U+4E68 "乨" is 0x81 0x5C in code page 936.
    Text name = "\x81\x5C";
    Text path = f.Put(name, "abc");
    ASSERT_EQ(ReadBytes(path), "abc");
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileSize(path), 3);
}

TEST(FileSize, IsTheLow32BitsReadAsSigned)
{
    ScratchFolder f;
    struct Case {
        std::int64_t length;
        int size;
    } cases[] = {
        {0x7FFFFFFFLL, 0x7FFFFFFF},
        {0x80000000LL, INT32_MIN},
        {0xFFFFFFFFLL, -1},
        {0x100000005LL, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Text path = f / "big.bin";
        ASSERT_TRUE(MakeSparse(path, c.length));
        EXPECT_EQ(FileSize(path), c.size);
        DeleteFileA(path.c_str());
    }
}

TEST(ChangeFileAttributes, KeepsOnlyTheFourKnownBits)
{
    ScratchFolder f;
    Text path = f.Put("a.txt", "a");
    ASSERT_TRUE(ChangeFileAttributes(path, 1 | 2 | 0x100 /* temporary: dropped */));
    // Wine reports every file with the archive bit.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(ChangeFileAttributes(path, 0));
    DWORD plain = GetFileAttributesA(path.c_str());
    EXPECT_TRUE(plain == FILE_ATTRIBUTE_NORMAL || plain == FILE_ATTRIBUTE_ARCHIVE) << plain;
    EXPECT_FALSE(ChangeFileAttributes(f / "missing.txt", 32));
}

TEST(CreateFolder, MakesOneNewFolderOnly)
{
    ScratchFolder f;
    EXPECT_TRUE(CreateFolder(f / "new"));
    EXPECT_TRUE(FileExists(f / "new"));
    EXPECT_FALSE(CreateFolder(f / "new"));  // exists already
    EXPECT_FALSE(CreateFolder(f / "a\\b"));  // parent missing
    EXPECT_FALSE(FileExists(f / "a"));
    EXPECT_FALSE(CreateFolder(""));
}

TEST(FileMd5Text, StreamsAFileOfSeveralChunksToTheDigestOfItsBytes)
{
    ScratchFolder f;
    std::string content = Noise((3u << 20) + 12345);  // three full chunks and a part
    Text path = f.Put("large.bin", content);
    int asked = 0;
    Text digest = FileMd5Text(path, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(digest, Md5Text(content.data(), content.size()));
    EXPECT_GE(asked, 3);
    EXPECT_EQ(FileMd5Text(path), digest);
}

TEST(FileMd5Text, AbandonsWhenToldNotToProceed)
{
    ScratchFolder f;
    Text path = f.Put("large.bin", Noise(3u << 20));
    int asked = 0;
    EXPECT_EQ(FileMd5Text(path, [&] { return ++asked < 2; }), "");
    EXPECT_EQ(asked, 2);
}

TEST(FileMd5Text, SmallAndMissingFiles)
{
    ScratchFolder f;
    EXPECT_EQ(FileMd5Text(f.Put("abc.txt", "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileMd5Text(f.Put("empty.txt", "")), kNoDataMd5);
    EXPECT_EQ(FileMd5Text(f / "missing.txt"), kNoDataMd5);
    EXPECT_EQ(FileMd5Text(f.Path()), kNoDataMd5);  // a folder
    EXPECT_EQ(FileMd5Text(""), kNoDataMd5);
}

// Every digest that is asked for comes from the one read, the others stay empty;
// a file that cannot be read gives the digests of no data, a stop none at all.
TEST(FileDigestTexts, FormsTheAskedDigestsInOneRead)
{
    ScratchFolder f;
    const std::string content = Noise((2u << 20) + 77);
    const Text path = f.Put("two chunks.bin", content);
    const struct {
        bool sha1, sha256;
    } asks[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& ask : asks) {
        int asked = 0;
        const FileDigests d = FileDigestTexts(path, ask.sha1, ask.sha256, [&] {
            ++asked;
            return true;
        });
        EXPECT_EQ(d.md5, Md5Text(content.data(), content.size()));
        EXPECT_EQ(d.sha1, ask.sha1 ? Sha1Text(content.data(), content.size()) : "");
        EXPECT_EQ(d.sha256, ask.sha256 ? Sha256Text(content.data(), content.size()) : "");
        EXPECT_EQ(asked, 4);  // before the open and between the three chunks: one read
    }
    const FileDigests missing = FileDigestTexts(f / "missing.bin", true, true);
    EXPECT_EQ(missing.md5, kNoDataMd5);
    EXPECT_EQ(missing.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(missing.sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    int asked = 0;
    const FileDigests stopped = FileDigestTexts(path, true, true, [&] { return ++asked < 2; });
    EXPECT_EQ(stopped.md5 + stopped.sha1 + stopped.sha256, "");
}

// Where a volume gives no short name, a name outside the code page is written
// with "?" for each character it cannot hold; that path still reaches the very
// entry, and not a neighbour that a wildcard "?" would match as well.
TEST(FileMd5Text, APathWithQuestionMarksReachesTheNameTheCodePageCouldNotHold)
{
    ScratchFolder f;
    const std::wstring root = WidePath(f.Path());
    EXPECT_TRUE(PutWide(root + L"\\a12b.bin", "neighbour"));
    EXPECT_TRUE(PutWide(root + L"\\a\xD83D\xDE00" L"b.bin", "emoji"));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\\x0926\x0947").c_str(), nullptr));
    EXPECT_TRUE(PutWide(root + L"\\\x0926\x0947\\x.txt", "inside"));
    EXPECT_TRUE(PutWide(root + L"\\\x0926\x0947\\\xD55C.bin", "hangul"));
    struct Case {
        Text path;
        std::string content;
    } cases[] = {
        {f / "a??b.bin", "emoji"},
        {f / "??\\x.txt", "inside"},
        {f / "??\\?.bin", "hangul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileMd5Text(c.path), Md5Text(c.content.data(), c.content.size()));
        EXPECT_EQ(FileSize(c.path), static_cast<int>(c.content.size()));
        EXPECT_TRUE(FileExists(c.path));
    }
    EXPECT_EQ(FileMd5Text(f / "a1?b.bin"), kNoDataMd5);  // no such lost name
}

struct StuckRead {
    Text pipe;
    bool stop;
    std::atomic<bool> cancelled{false};
    Text digest = "unset";
};

DWORD WINAPI DigestStuckRead(void* p)
{
    StuckRead& r = *static_cast<StuckRead*>(p);
    r.digest = FileMd5Text(r.pipe, [&] { return !(r.stop && r.cancelled); });
    return 0;
}

// A read that waits for ever (a pipe nobody writes to) ends when the worker's
// pending read is cancelled: with no digest once the scan is stopped, as an
// unreadable file otherwise.
TEST(FileMd5Text, ACancelledStuckReadEndsAtOnce)
{
    const Text pipe = "\\\\.\\pipe\\sorvalen-stuck-" + std::to_string(GetCurrentProcessId());
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 64, 64, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        StuckRead read{pipe, stop};
        HANDLE reader = CreateThread(nullptr, 0, DigestStuckRead, &read, 0, nullptr);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(WaitForSingleObject(reader, 300), DWORD{WAIT_TIMEOUT}) << "the read waits";
        read.cancelled = true;
        EXPECT_TRUE(CancelSynchronousIo(reader));
        EXPECT_EQ(WaitForSingleObject(reader, 2000), DWORD{WAIT_OBJECT_0});
        CloseHandle(reader);
        EXPECT_EQ(read.digest, stop ? "" : kNoDataMd5);
        CloseHandle(server);
    }
}

// A file past 4 GiB: the size text keeps the low 32 bits, the digest covers
// every byte (the figure is md5sum's for the same layout, made on Linux).
TEST(FileMd5Text, AFileOver4GiBDigestsWholeAndSizesByItsLow32Bits)
{
    ScratchFolder f;
    const Text path = f / "big.bin";
    const std::int64_t size = (std::int64_t{1} << 32) + 1000;
    ASSERT_TRUE(MakeSparse(path, size));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct Piece {
        std::int64_t at;
        const char* bytes;
    } pieces[] = {{0, "begin"}, {(std::int64_t{1} << 32) - 3, "middle"}, {size - 3, "end"}};
    for (const Piece& p : pieces) {
        LARGE_INTEGER at;
        at.QuadPart = p.at;
        DWORD written = 0;
        ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(WriteFile(file, p.bytes, static_cast<DWORD>(strlen(p.bytes)), &written, nullptr));
    }
    CloseHandle(file);
    EXPECT_EQ(FileSize(path), 1000);
    EXPECT_EQ(FileMd5Text(path), "f6ef7944436f14b1682f0ccf2851e7ec");
}

TEST(AppendToFile, CreatesAMissingFileAndAddsAtTheEnd)
{
    ScratchFolder folder;
    const Text path = folder / "N.txt";
    ASSERT_TRUE(AppendToFile(path, "first\r\n"));
    ASSERT_TRUE(AppendToFile(path, std::string("\xA1\xAA") + "second"));
    ASSERT_TRUE(AppendToFile(path, ""));
    EXPECT_EQ(ReadBytes(path), "first\r\n\xA1\xAAsecond");
}

TEST(AppendToFile, AFileThatCannotBeOpenedKeepsItsContent)
{
    ScratchFolder folder;
    const std::string old = "earlier records\r\n";

    {
        SCOPED_TRACE("held without sharing");
        const Text path = folder.Put("held.txt", old);
        HeldFile held(path, GENERIC_READ, 0);
        ASSERT_TRUE(held.IsOpen());
        EXPECT_FALSE(AppendToFile(path, "new record"));
    }
    EXPECT_EQ(ReadBytes(folder / "held.txt"), old);
    EXPECT_TRUE(AppendToFile(folder / "held.txt", "next"));
    EXPECT_EQ(ReadBytes(folder / "held.txt"), old + "next");

    {
        SCOPED_TRACE("read-only");
        const Text path = folder.Put("readonly.txt", old);
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_FALSE(AppendToFile(path, "new record"));
        EXPECT_EQ(ReadBytes(path), old);
    }

    {
        SCOPED_TRACE("folder missing");
        EXPECT_FALSE(AppendToFile(folder / "missing\\N.txt", "new record"));
        EXPECT_EQ(GetFileAttributesA((folder / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(AppendToFile, AWriteThatFailsPartWayIsCutBackToTheOldEnd)
{
    ScratchFolder folder;
    const std::string old = "earlier records\r\n";
    const Text path = folder.Put("locked.txt", old);
    // A reader's lock from 100,000 bytes past the end: the open succeeds, the
    // first 64 KB piece is written, a later one fails.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DWORD lockStart = static_cast<DWORD>(old.size()) + 100000;
    ASSERT_TRUE(LockFile(held, lockStart, 0, 1u << 20, 0));
    if (!WritesRespectLocks(path, lockStart)) {
        CloseHandle(held);
        GTEST_SKIP() << "byte-range locks do not stop other handles' writes here";
    }

    EXPECT_FALSE(AppendToFile(path, std::string(300000, 'r')));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(held, &size));
    EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(old.size()));
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(path), old);
    ASSERT_TRUE(AppendToFile(path, "next"));
    EXPECT_EQ(ReadBytes(path), old + "next");
}

}  // namespace
