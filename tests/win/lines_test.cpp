// Files read and written piece by piece: open modes, sharing, line reading, writing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/win/test_support.h"

namespace {

using Lines = std::vector<Text>;

// Reads lines until FileAtEnd, as the program's readers do. Every line read takes at
// least one byte, so more lines than bytes means the reader stood still.
Lines ReadFileLines(const Text& path, bool stopAtMarker)
{
    // Mode 1 opens an existing file for reading only, and share 1 lets others read and write, as
    // the mode and share tables below show. A failed open returns a one-item list that no case
    // expects, so the failure shows in the comparison.
    FileHandle h = FileOpen(path, 1, 1);
    if (!h) return {"<not opened>"};
    // The cap is the byte count plus one, so a reader that stops advancing ends the loop with one
    // line too many instead of looping forever. For example, "x\ny" (3 bytes) allows at most 4
    // lines, and an empty file allows 1.
    std::size_t most = static_cast<std::size_t>(FileSize(path)) + 1;
    Lines lines;
    while (!FileAtEnd(h, stopAtMarker) && lines.size() < most) lines.push_back(FileReadLine(h));
    FileClose(h);
    return lines;
}

// For long files: names the first line that differs instead of printing them all.
void ExpectSameLines(const Lines& actual, const Lines& expected)
{
    // A size mismatch is reported but does not stop the check, so the shared prefix is still
    // compared line by line.
    EXPECT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            // Only sizes are printed, because the lines can be 200000 bytes long and hold raw lead
            // bytes.
            ADD_FAILURE() << "line " << i + 1 << " differs: " << actual[i].size() << " bytes read, "
                          << expected[i].size() << " expected";
            return;
        }
    }
}

// The explicit size keeps embedded NUL bytes, which a plain literal passed as const char* would
// cut off at the first NUL.
std::string S(const char* bytes, std::size_t size) { return std::string(bytes, size); }

TEST(FileReadLine, SplitsAtLineEndsAsTheProgramReadsThem)
{
    // Each case lists the lines a reader returns. In the lead-byte cases a byte such as 0x80 or
    // 0x81 pairs with the byte after it, so a following LF belongs to the line instead of ending
    // it. In "two CRs keep one", only the CR directly before the LF is dropped, so "a\r\r\n" reads
    // as "a\r".
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    } cases[] = {
        {"LF only, no final end", "x\ny", {"x", "y"}},
        {"final CR LF gives no empty line", "x\r\n", {"x"}},
        {"empty line between", "a\r\n\r\nb", {"a", "", "b"}},
        {"two CRs keep one", "a\r\r\nb\r\n", {"a\r", "b"}},
        {"lone CR inside a line", "a\rb", {"a\rb"}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
        {"lead byte takes the LF with it", "\x80\ny\nz", {"\x80\ny", "z"}},
        {"two-byte text", "\xD6\xD0\xCE\xC4\r\n\xCA\xFD\xBE\xDD", {"\xD6\xD0\xCE\xC4", "\xCA\xFD\xBE\xDD"}},
        {"lead byte last in the file", "a\n\x81", {"a", "\x81"}},
    };
    ScratchFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same name, so each Put has to replace the previous content.
        Text path = f.Put("lines.txt", c.content);
        // None of these contents holds a NUL or a Ctrl-Z, so both marker settings must give the
        // same lines.
        EXPECT_EQ(ReadFileLines(path, false), c.lines);
        EXPECT_EQ(ReadFileLines(path, true), c.lines);
    }
}

TEST(FileReadLine, NulAndCtrlZEndTheReadingOnlyWhenAtEndStopsAtMarkers)
{
    // "stopping" is what a reader that stops at markers returns, and "passing" is what one that
    // reads on returns. Either way a NUL or Ctrl-Z ends the current line, and reading on yields an
    // empty line for the marker itself. For example, "a\x1Ab" gives {"a"} or {"a", "", "b"}.
    // Ctrl-Z right after a lead byte is taken as the pair's second byte, not as a marker.
    struct Case {
        const char* name;
        std::string content;
        Lines stopping, passing;
    } cases[] = {
        {"Ctrl-Z after the first line", "a\r\n\x1A" "b\r\n", {"a"}, {"a", "", "b"}},
        {"Ctrl-Z ends a line", "a\x1A" "b", {"a"}, {"a", "", "b"}},
        {"NUL ends a line", S("a\0b\r\nc", 6), {"a"}, {"a", "", "b", "c"}},
        {"marker first", S("\0x", 2), {}, {"", "x"}},
        {"marker last", "a\n\x1A", {"a"}, {"a", ""}},
        // A text holds no NUL: after a lead byte it still ends the line and the reading.
        {"lead byte before NUL", S("\x81\0z\n", 4), {"\x81"}, {"\x81", "", "z"}},
        {"two-byte text, then a lead byte before NUL", S("\xD6\xD0\x81\0z", 5), {"\xD6\xD0\x81"},
         {"\xD6\xD0\x81", "", "z"}},
        {"lead byte takes Ctrl-Z with it", "\x81\x1Az\n", {"\x81\x1Az"}, {"\x81\x1Az"}},
    };
    ScratchFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text path = f.Put("markers.txt", c.content);
        EXPECT_EQ(ReadFileLines(path, true), c.stopping);
        EXPECT_EQ(ReadFileLines(path, false), c.passing);
    }
}

TEST(FileReadLine, StopsBeforeAMarkerAndStepsOverItOnlyWhenCalledOnIt)
{
    ScratchFolder f;
    // Only the mode is given, so the default share applies.
    FileHandle h = FileOpen(f.Put("m.txt", "a\x1A" "b"), 1);
    ASSERT_TRUE(h);
    // The read stops in front of the Ctrl-Z and leaves the position on it, not after it.
    EXPECT_EQ(FileReadLine(h), "a");
    // The position stays on the Ctrl-Z: both views agree, repeatedly.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(FileAtEnd(h, true));
        EXPECT_FALSE(FileAtEnd(h));
    }
    EXPECT_EQ(FileReadLine(h), "");  // on the marker: steps over it
    // Once the marker is stepped over, the next byte is 'b', so even the marker-stopping view no
    // longer reports the end.
    EXPECT_FALSE(FileAtEnd(h, true));
    EXPECT_EQ(FileReadLine(h), "b");
    EXPECT_TRUE(FileAtEnd(h, true));
    EXPECT_TRUE(FileAtEnd(h));
    EXPECT_EQ(FileReadLine(h), "");  // at the end
    FileClose(h);
}

TEST(FileReadLine, LinesAcrossTheReadBuffer)
{
    std::string content;
    Lines expected;
    // This line is far larger than the 64 KiB read buffer, so it is assembled from several fills.
    std::string longLine(200000, 'q');
    expected.push_back(longLine);
    // Lead bytes at every odd offset, each followed by LF: wherever the reader's
    // buffer ends, a seam falls inside such a pair or between two of them.
    std::string pairs = "x";
    // The result is "x" followed by 300000 bytes of pairs, all in one line, because no LF here
    // ends a line.
    for (int i = 0; i < 150000; ++i) pairs += "\x80\n";
    expected.push_back(pairs);
    for (int i = 0; i < 3000; ++i)
        expected.push_back("line " + std::to_string(i) + std::string(i % 97, '-') + "\xB0\xA1");
    // Every expected line gets CR LF. Then "tail" is added without a line end, which checks a last
    // line that has no break.
    for (const Text& line : expected) content += line + "\r\n";
    content += "tail";
    expected.push_back("tail");
    ScratchFolder f;
    Text path = f.Put("long.txt", content);
    ExpectSameLines(ReadFileLines(path, true), expected);
}

TEST(FileReadLine, ALeadByteBeforeNulAtTheReadBuffersEdge)
{
    // The reader's buffer holds 64 KiB: the lead byte is its last byte, the NUL the
    // first of the next fill. Offsets around it put the pair on either side.
    for (std::size_t before : {65534u, 65535u, 65536u}) {
        SCOPED_TRACE(before);
        // For before = 65534 the lead byte and the NUL are both in the first fill, at offsets
        // 65534 and 65535. For 65535 the lead byte is the fill's last byte. For 65536 the lead
        // byte is the first byte of the second fill.
        const std::string line = std::string(before, 'a') + "\x81";
        ScratchFolder f;
        Text path = f.Put("seam.txt", line + std::string(1, '\0') + "z\r\n");
        ExpectSameLines(ReadFileLines(path, true), {line});
        // Reading on gives the line, an empty line for the NUL, then "z". The lead byte must not
        // take the NUL as its second byte, whichever fill each sits in.
        ExpectSameLines(ReadFileLines(path, false), {line, "", "z"});
    }
}

TEST(FileHandleZero, ReadsNothingAndReportsTheEnd)
{
    // Every call on handle zero returns its empty, at-end or failed value instead of touching a
    // file. FileClose accepts it too, which lets later tests close a failed open unchecked.
    EXPECT_EQ(FileReadLine(nullptr), "");
    EXPECT_TRUE(FileAtEnd(nullptr));
    EXPECT_TRUE(FileAtEnd(nullptr, true));
    EXPECT_FALSE(FileWriteText(nullptr, "x"));
    FileClose(nullptr);
}

TEST(FileOpen, BadArgumentsGiveHandleZero)
{
    ScratchFolder f;
    Text path = f.Put("a.txt", "a");
    // The tables below use modes 1 to 6 and shares 1 to 4. Modes 0, 7 and -1, shares 0 and 5, an
    // empty path and a folder all fall outside those and must give handle zero.
    struct Case {
        Text path;
        int mode, share;
    } cases[] = {
        {"", 6, 1}, {path, 0, 1}, {path, 7, 1}, {path, -1, 1},
        {path, 1, 0}, {path, 1, 5}, {f.Path(), 1, 1} /* a folder */,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.mode) + " " + std::to_string(c.share));
        FileHandle h = FileOpen(c.path, c.mode, c.share);
        EXPECT_EQ(h, nullptr);
        FileClose(h);
    }
    EXPECT_EQ(FileOpen(f / "missing.txt"), nullptr);  // default mode 3 needs the file
    FileHandle h = FileOpen(path);                      // default: read and write
    ASSERT_TRUE(h);
    EXPECT_TRUE(FileWriteText(h, "b"));
    // Writing "b" over the single byte moves the position past it to the end, so nothing is left
    // to read.
    EXPECT_EQ(FileReadLine(h), "");
    FileClose(h);
    // The file stays one byte long: the write replaced "a" in place, without truncating or
    // appending.
    EXPECT_EQ(ReadBytes(path), "b");
}

TEST(FileOpen, ModesFollowTheTable)
{
    // Per the table: mode 1 reads only. Mode 2 writes an existing file. Mode 3 reads and writes an
    // existing file. Mode 4 creates the file and empties it at open. Mode 5 creates and writes but
    // keeps the content. Mode 6 creates, reads and writes and keeps the content. Writes start at
    // offset 0 and overwrite in place, so "XY" over "abcdef" gives "XYcdef".
    struct Case {
        int mode;
        bool opensMissing, canRead;
        const char* afterWritingXY;  // into a file holding abcdef
    } cases[] = {
        {1, false, true, "abcdef"},  // the write fails
        {2, false, false, "XYcdef"},
        {3, false, true, "XYcdef"},
        {4, true, false, "XY"},
        {5, true, false, "XYcdef"},
        {6, true, true, "XYcdef"},
    };
    ScratchFolder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Text missing = f / "missing.txt";
        FileHandle h = FileOpen(missing, c.mode);
        EXPECT_EQ(h != nullptr, c.opensMissing);
        // The file exists afterwards exactly when the open succeeded, so a mode that cannot open a
        // missing file also creates nothing.
        EXPECT_EQ(FileExists(missing), c.opensMissing);
        if (h) {
            // A newly created file is empty, so the position starts at its end.
            EXPECT_TRUE(FileAtEnd(h));
        }
        FileClose(h);
        // Deleting it lets the next case start again from a missing file.
        DeleteFileA(missing.c_str());

        Text path = f.Put("six.txt", "abcdef");
        h = FileOpen(path, c.mode);
        ASSERT_TRUE(h);
        EXPECT_EQ(ReadBytes(path), c.mode == 4 ? "" : "abcdef");  // mode 4 empties at once
        // Only mode 1 refuses the write.
        EXPECT_EQ(FileWriteText(h, "XY"), c.mode != 1);
        FileClose(h);
        EXPECT_EQ(ReadBytes(path), c.afterWritingXY);

        h = FileOpen(path, c.mode);
        ASSERT_TRUE(h);
        if (c.canRead) {
            EXPECT_EQ(FileReadLine(h), c.mode == 1 ? "abcdef" : "XYcdef");
        } else {
            // Reading a write-only file is a read error: empty, and the position goes
            // to the end, where a write then appends.
            EXPECT_EQ(FileReadLine(h), "");
            EXPECT_TRUE(FileAtEnd(h));
            EXPECT_TRUE(FileWriteText(h, "!"));
        }
        FileClose(h);
    }
}

TEST(FileOpen, AReadOnlyFileOpensForReadingOnly)
{
    ScratchFolder f;
    Text path = f.Put("ro.txt", "kept\r\n");
    ASSERT_TRUE(ChangeFileAttributes(path, FILE_ATTRIBUTE_READONLY));
    // Every mode from 2 to 6 asks for write access, so each is refused on the read-only file,
    // although the file exists.
    for (int mode = 2; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(FileOpen(path, mode), nullptr);
    }
    FileHandle h = FileOpen(path, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(FileReadLine(h), "kept");
    FileClose(h);
    // The mode-1 open and its read left the file's bytes untouched.
    EXPECT_EQ(ReadBytes(path), "kept\r\n");
}

TEST(FileOpen, ShareSaysWhatOthersMayDoMeanwhile)
{
    ScratchFolder f;
    Text path = f.Put("s.txt", "s");
    // Share 1 lets others read and write, share 2 only write, share 3 only read, and share 4
    // neither. CanOpen asks with full sharing itself, so only this handle's share decides the
    // result. The handle is opened for reading, which that full sharing allows.
    struct Case {
        int share;
        bool othersRead, othersWrite;
    } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        FileHandle h = FileOpen(path, 1, c.share);
        ASSERT_TRUE(h);
        const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
        EXPECT_EQ(CanOpen(path, GENERIC_READ, all), c.othersRead);
        EXPECT_EQ(CanOpen(path, GENERIC_WRITE, all), c.othersWrite);
        FileClose(h);
    }
}

TEST(FileOpen, FailsWhenAnotherHandleConflictsWithTheShare)
{
    ScratchFolder f;
    Text path = f.Put("s.txt", "s");
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // The held handle shares everything, and FileOpen mode 1 only reads, so the open fails only
    // when its own share forbids what the holder already does. A writing holder conflicts with
    // shares 3 and 4, and a reading holder with shares 2 and 4.
    struct Case {
        DWORD heldAccess;
        int share;
        bool opens;
    } cases[] = {
        {GENERIC_WRITE, 1, true}, {GENERIC_WRITE, 2, true},
        {GENERIC_WRITE, 3, false}, {GENERIC_WRITE, 4, false},
        {GENERIC_READ, 1, true}, {GENERIC_READ, 2, false},
        {GENERIC_READ, 3, true}, {GENERIC_READ, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.heldAccess == GENERIC_READ ? "held for reading, share " : "held for writing, share ") +
                     std::to_string(c.share));
        HeldFile other(path, c.heldAccess, all);
        ASSERT_TRUE(other.IsOpen());
        FileHandle h = FileOpen(path, 1, c.share);
        EXPECT_EQ(h != nullptr, c.opens);
        FileClose(h);
    }
    // The other side's share counts too: a holder that allows only reading keeps writers out.
    HeldFile reader(path, GENERIC_READ, FILE_SHARE_READ);
    // Mode 5 needs write access, which the holder's read-only share denies.
    EXPECT_EQ(FileOpen(path, 5, 1), nullptr);
    // Reading with share 1 fits both the holder's share and its read access.
    FileHandle h = FileOpen(path, 1, 1);
    EXPECT_TRUE(h);
    FileClose(h);
}

TEST(FileWriteText, WritesValuesInTheirTextFormsWithNothingBetween)
{
    ScratchFolder f;
    Text path = f / "out.txt";
    FileHandle h = FileOpen(path, 4);
    ASSERT_TRUE(h);
    // Only the time is set. The unset date fields come out as year 2000, month 1, day 1 in the
    // expected text.
    DateTime when;
    when.hour = 14;
    when.minute = 5;
    when.second = 3;
    // The values are joined with nothing between them: "a", nothing for the empty Text, "53248",
    // "-1", "1.5", "2" for 2.0 (no decimal part), then the date and time.
    EXPECT_TRUE(FileWriteText(h, "a", Text(), 53248, -1, 1.5, 2.0, when));
    EXPECT_TRUE(FileWriteText(h, "\r\n"));
    FileClose(h);
    EXPECT_EQ(ReadBytes(path), "a53248-11.522000年1月1日14时5分3秒\r\n");
}

TEST(FileWriteText, WritesAtTheReadPositionAndReadingGoesOnAfterIt)
{
    ScratchFolder f;
    Text path = f.Put("rw.txt", "one\r\ntwo\r\nthree");
    FileHandle h = FileOpen(path, 3);
    ASSERT_TRUE(h);
    EXPECT_EQ(FileReadLine(h), "one");
    // After "one\r\n" the position is at "two", so "TW" overwrites its first two bytes.
    EXPECT_TRUE(FileWriteText(h, "TW"));
    // Reading resumes after the written bytes and returns what is left of that line.
    EXPECT_EQ(FileReadLine(h), "o");
    EXPECT_EQ(FileReadLine(h), "three");
    EXPECT_TRUE(FileAtEnd(h));
    // At the end the write appends, extending the file.
    EXPECT_TRUE(FileWriteText(h, "\r\nfour"));
    FileClose(h);
    EXPECT_EQ(ReadBytes(path), "one\r\nTWo\r\nthree\r\nfour");
}

TEST(FileWriteText, AFailedWriteLeavesThePositionWhereItWas)
{
    ScratchFolder f;
    Text path = f.Put("r.txt", "ab\ncd\n");
    FileHandle h = FileOpen(path, 1);
    ASSERT_TRUE(h);
    EXPECT_EQ(FileReadLine(h), "ab");
    // Mode 1 cannot write. Neither value is written, and the position stays at "cd".
    EXPECT_FALSE(FileWriteText(h, "zz", "yy"));
    EXPECT_EQ(FileReadLine(h), "cd");
    FileClose(h);
    EXPECT_EQ(ReadBytes(path), "ab\ncd\n");
}

TEST(FileClose, LeavesTheWrittenBytesForOthers)
{
    ScratchFolder f;
    Text path = f / "report.txt";
    // Mode 5 creates the file and share 4 keeps everyone else out while it is open.
    FileHandle h = FileOpen(path, 5, 4);
    ASSERT_TRUE(h);
    EXPECT_FALSE(CanOpen(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_TRUE(FileWriteText(h, "record\r\n"));
    FileClose(h);
    // After the close the record is there in full for any reader.
    EXPECT_EQ(ReadBytes(path), "record\r\n");
}

}  // namespace
