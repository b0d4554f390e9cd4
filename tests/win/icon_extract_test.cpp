// ExtractIconFile on executables, libraries and icon files built by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "process/icon_extract.h"
#include "tests/win/icon_fixture.h"
#include "tests/win/test_support.h"

using namespace icon_fixture;

namespace {

// A copy of this test program: it carries no icon of its own.
Text PlainExe(const ScratchFolder& folder, const Text& name)
{
    const Text path = folder / name;
    // The FALSE argument lets the copy overwrite an existing file of the same name, so a name can
    // be reused.
    CopyFileA(OwnPath().c_str(), path.c_str(), FALSE);
    return path;
}

TEST(ExtractIconFile, ModulesGiveTheirFirstGroupWithEveryImageWhateverTheirSuffix)
{
    ScratchFolder folder;
    const std::vector<Image> first = ThreeImages();
    const std::vector<Image> second = {{32, 1, Dib(32, 1, 0x0F)}};
    struct Case {
        const char* name;
    } cases[] = {{"two-groups.exe"}, {"two-groups.dll"}, {"two-groups.icl"}, {"TWO-GROUPS.EXE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resources are written into a file named build-…, which is then moved onto the name under
        // test, replacing any file already there.
        const Text exe = PlainExe(folder, Text("build-") + c.name);
        // A named group is enumerated before any numbered one.
        ASSERT_TRUE(AddIconGroup(exe, MAKEINTRESOURCEA(7), second, 20));
        // APPICON is added second, yet it is the group expected in the output file, while the
        // returned count of 2 covers both groups.
        ASSERT_TRUE(AddIconGroup(exe, "APPICON", first, 10));
        const Text source = folder / c.name;
        ASSERT_TRUE(MoveFileExA(exe.c_str(), source.c_str(), MOVEFILE_REPLACE_EXISTING));
        const Text out = folder / "out.ico";
        EXPECT_EQ(ExtractIconFile(source, out), 2);
        ExpectIconFile(ReadBytes(out), first);
        DeleteFileA(source.c_str());
    }
}

// One RT_ICON resource and a group whose `entries` entries all name it.
bool AddGroupNamingOneImage(const Text& exe, const Image& image, unsigned entries)
{
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update) return false;
    const WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    // Type 3 is RT_ICON and type 14 is RT_GROUP_ICON, and both are stored under ID 1 in the
    // neutral language.
    bool ok = UpdateResourceA(update, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(1), language,
                              const_cast<char*>(image.bytes.data()),
                              static_cast<DWORD>(image.bytes.size())) != FALSE;
    // The group directory holds reserved 0, type 1 for icons, and then the entry count in a 16-bit
    // field, so 65,535 is the largest count this can express.
    std::string group;
    Put16(group, 0);
    Put16(group, 1);
    Put16(group, entries);
    for (unsigned n = 0; n < entries; ++n) {
        // Each 14-byte entry gives the width and height as single bytes, no palette, reserved 0,
        // one plane, the bit count, the image's byte size and icon ID 1, so every entry names the
        // same image.
        group.append({static_cast<char>(image.size), static_cast<char>(image.size), 0, 0});
        Put16(group, 1);
        Put16(group, static_cast<unsigned>(image.bitCount));
        Put32(group, static_cast<unsigned>(image.bytes.size()));
        Put16(group, 1);
    }
    ok &= UpdateResourceA(update, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1), language,
                          group.data(), static_cast<DWORD>(group.size())) != FALSE;
    // When any update failed, EndUpdateResourceA discards the changes, and the result is true only
    // when every update and the commit succeeded.
    return EndUpdateResourceA(update, !ok) && ok;
}

// Entries that name one image over and over: read once, and refused as no icon
// once they add up to more than a few megabytes (65,535 times 9 KiB here).
TEST(ExtractIconFile, IconsWhoseEntriesNameOneImageOverAndOverAreBounded)
{
    ScratchFolder folder;
    const Image image{48, 32, Dib(48, 32, 0x56)};
    struct Case {
        unsigned entries;
        bool refused;
    } cases[] = {{3, false}, {65535, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const Text exe = PlainExe(folder, "repeat-" + std::to_string(c.entries) + ".exe");
        ASSERT_TRUE(AddGroupNamingOneImage(exe, image, c.entries));
        // The elapsed time is printed for inspection and is never asserted on.
        const DWORD started = GetTickCount();
        const ExtractedIcon icon = ExtractIconBytes(exe);
        std::printf("[ figures  ] %u entries naming one image: %lu ms\n", c.entries,
                    static_cast<unsigned long>(GetTickCount() - started));
        if (c.refused) {
            EXPECT_EQ(icon.groups, 0);
            EXPECT_TRUE(icon.file.empty());
        } else {
            // With three entries the group is accepted, and the output repeats the image once per
            // entry.
            EXPECT_EQ(icon.groups, 1);
            ExpectIconFile(std::string(icon.file.begin(), icon.file.end()),
                           std::vector<Image>(c.entries, image));
        }
    }
}

TEST(ExtractIconFile, IconFilesAreRewrittenInTheStandardLayoutAndCountOne)
{
    ScratchFolder folder;
    std::vector<Image> images = ThreeImages();
    images.push_back({32, 1, Dib(32, 1, 0xAA)});
    // Directory fields of the source are not trusted: they come from the images.
    std::string source = IconFile(images);
    // Offset 6 is the width byte of the first directory entry and offset 8 is its colour count;
    // the output still matches the images, so both fields are rebuilt from the image data.
    source[6] = 99;
    source[6 + 2] = 7;
    const Text path = folder.Put("given.ICO", source);
    // The 50,000 bytes are longer than the expected output, so any tail left behind would make
    // ExpectIconFile fail.
    const Text out = folder.Put("out.ico", std::string(50000, 'x'));  // replaced, not appended to
    // A plain icon file counts as one group.
    EXPECT_EQ(ExtractIconFile(path, out), 1);
    ExpectIconFile(ReadBytes(out), images);
}

TEST(ExtractIconFile, SourcesWithoutAUsableIconGiveZeroAndWriteNothing)
{
    ScratchFolder folder;
    std::string truncated = IconFile(ThreeImages());
    // Dropping the last 10 bytes leaves the last image's data running past the end of the file.
    truncated.resize(truncated.size() - 10);
    std::string cursor = IconFile(ThreeImages());
    cursor[2] = 2;  // type 2: a cursor file
    // These are valid icon bytes under a .txt name, so they are refused by the suffix alone.
    const Text iconNamedTxt = folder.Put("icon.txt", IconFile(ThreeImages()));
    struct Case {
        const char* what;
        Text source;
    } cases[] = {
        {"exe without icons", PlainExe(folder, "plain.exe")},
        {"missing exe", folder / "missing.exe"},
        {"missing ico", folder / "missing.ico"},
        {"empty ico", folder.Put("empty.ico", "")},
        {"ico cut short", folder.Put("short.ico", truncated)},
        {"cursor file", folder.Put("cursor.ico", cursor)},
        {"not an icon", folder.Put("text.ico", "hello, world")},
        {"unknown suffix", iconNamedTxt},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text out = folder / "out.ico";
        EXPECT_EQ(ExtractIconFile(c.source, out), 0);
        // No output file may exist afterwards, so a failed extraction writes nothing, not even a
        // partial file; out is the same path in every case.
        EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(ExtractIconFile, TheIconIsMadeFromMemoryAtThePictureSize)
{
    ScratchFolder folder;
    const Text exe = PlainExe(folder, "icons.exe");
    ASSERT_TRUE(AddIconGroup(exe, MAKEINTRESOURCEA(1), ThreeImages(), 1));
    const ExtractedIcon icon = ExtractIconBytes(exe);
    ASSERT_EQ(icon.groups, 1);
    // The icon is built in memory from the extracted bytes at a requested size of 32 pixels, and
    // the size of its colour bitmap confirms this.
    HICON made = IconFromIconFile(icon.file, 32);
    ASSERT_NE(made, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(made, &info));
    BITMAP colour = {};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // GetIconInfo returns both bitmaps for the caller to delete, along with destroying the icon
    // itself.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(made);
    // Empty bytes give no icon.
    EXPECT_EQ(IconFromIconFile(Bytes(), 32), nullptr);
}

}  // namespace
