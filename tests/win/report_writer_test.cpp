// Additions to reports that cannot be written at once: what waits, in which
// order it lands, and the one message about what never did.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "scan/report_writer.h"
#include "tests/win/test_support.h"

namespace {

using Kind = ReportWriter::Kind;

TEST(ReportWriter, OnlyTheBlockedReportWaitsAndItsAdditionsKeepTheirOrder)
{
    ScratchFolder scratch;
    const Text a = scratch.Put("A.txt", "a:");
    const Text b = scratch.Put("B.txt", "b:");
    ReportWriter reports;
    ReportBlock block(Blocking::HeldOpen, a);
    ASSERT_TRUE(block.Blocked());

    EXPECT_FALSE(reports.Append(a, "1", Kind::Record));
    EXPECT_TRUE(reports.Append(b, "1", Kind::Record));
    EXPECT_FALSE(reports.Append(a, "2", Kind::RegistryLine));
    block.Release();
    EXPECT_TRUE(reports.Append(a, "3", Kind::RegistryLine));
    EXPECT_EQ(ReadBytes(a), "a:123");
    EXPECT_EQ(ReadBytes(b), "b:1");
    reports.EndPhase();
    EXPECT_EQ(reports.TakeLossMessage(), "");
}

TEST(ReportWriter, TheMessageCountsBothKindsAndNamesAtMostTenReports)
{
    ScratchFolder scratch;
    const Text missing = scratch / "gone";
    ReportWriter reports;
    for (int k = 1; k <= 12; ++k) {
        const Text report = missing + "\\" + std::to_string(k) + ".txt";
        reports.Append(report, "record", Kind::Record);
        if (k == 1) reports.Append(report, "line", Kind::RegistryLine);
    }
    reports.EndPhase();
    // A later phase's addition still waiting when the scan is stopped counts too.
    reports.Append(missing + "\\1.txt", "line", Kind::RegistryLine);
    EXPECT_EQ(reports.TakeLossMessage(),
              "有 12 条记录和 2 条注册表记录未能写入报告：1.txt、2.txt、3.txt、4.txt、5.txt、"
              "6.txt、7.txt、8.txt、9.txt、10.txt 等 12 个报告");
    EXPECT_EQ(reports.TakeLossMessage(), "");
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
