// Report file names, each made as a real file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "scan/report_file.h"
#include "tests/win/test_support.h"

namespace {

TEST(ReportFileName, MapsWhatAFileNameCannotHoldAndKeepsEverythingElse)
{
    struct Case {
        const char* note;
        const char* name;
    } cases[] = {
        {"", ""},
        {"note 1.v2 (beta)", "note 1.v2 (beta)"},
        {"中文备注", "中文备注"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01\x1F", "tab_here__"},
        {"\x7F~#%", "\x7F~#%"},
        // Second bytes 0x7C and 0x5C belong to their characters.
        {"億|乗\\", "億_乗_"},
        // A lead byte cut off at the end is no character.
        {"中\xD6", "中_"},
        {"CON", "_CON"},
        {"nul.log", "_nul.log"},
        {"Com7 ", "_Com7 "},
        {"lpt1.x.y", "_lpt1.x.y"},
        {"CONSOLE", "CONSOLE"},
        {"COM0", "COM0"},
        {"xCON", "xCON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(ReportFileName(c.note), c.name);
    }
    EXPECT_EQ(ReportPath("C:\\scan", "a:b"), "C:\\scan\\a_b.txt");
    EXPECT_EQ(ReportPath("C:\\scan", ""), "C:\\scan\\.txt");
}

TEST(ReportFileName, EveryMappedNameCanBeCreated)
{
    ScratchFolder folder;
    for (const char* note : {"a\\b/c:d*e?f\"g<h>i|j", "tab\there", "億乗", "CON", "aux.txt", ""}) {
        SCOPED_TRACE(note);
        const Text path = ReportPath(folder.Path(), note);
        ASSERT_TRUE(AppendToFile(path, "x"));
        EXPECT_EQ(ReadBytes(path), "x");
    }
}

}  // namespace
