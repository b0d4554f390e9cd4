// Full scans on the real program: all three checks over a prepared tree, the
// reports compared byte for byte with records built here from the format, and
// the registry values of the databases kept or deleted by the menu toggle.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/main_window_ids.h"
#include "core/md5.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/scan_session.h"
#include "tests/win/test_support.h"

namespace {

const std::string kDash = "——————————————————";  // 18 em dashes
const std::string kNotRunning = "暂无运行、或已运行360保险箱！";

struct Record {
    std::string note, path, size, md5, process;
    std::vector<std::string> attached;
};

// One record as the report format lays it out.
std::string Layout(const Record& r)
{
    std::string s = "文件备注：" + r.note + "\r\n" + std::string(34, '=') + "\r\n";
    s += "文件路径：" + r.path + "\r\n" + kDash + "\r\n";
    s += "文件尺寸：" + r.size + "\r\n" + kDash + "\r\n";
    s += "文件MD5：" + r.md5 + "\r\n" + kDash + "\r\n";
    s += "运行进程：" + r.process + "\r\n" + kDash + "\r\n";
    for (const std::string& name : r.attached) s += "所包含附属文件：" + name + "\r\n" + kDash + "\r\n";
    s += "\r\n" + kDash + "\r\n注册表键值：\r\n";
    return s;
}

std::string Md5Of(const std::string& bytes) { return Md5Text(bytes.data(), bytes.size()); }

// Values under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in a key of this test's own.
class RegistryFixture {
public:
    RegistryFixture() : key_("Software\\SorvalenReports" + std::to_string(GetCurrentProcessId())) {}
    ~RegistryFixture()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.c_str());
    }
    const std::string& Key() const { return key_; }
    void Set(HKEY root, const char* value) const
    {
        HKEY k = nullptr;
        RegCreateKeyExA(root, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
        RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(k);
    }
    bool Has(HKEY root, const char* value) const
    {
        return RegGetValueA(root, key_.c_str(), value, RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    }

private:
    std::string key_;
};

// The scanned tree under C:\windows, where the picker opens:
//   a\one.exe       a running copy of the idle helper, note 甲, beside helper.dll and settings.ini
//   a\sub\two.exe   note 甲, in a folder with no attached file; listed after a\one.exe
//   b\three.exe     note 乙, beside settings.ini only
//   b\other.txt     not in the databases
struct Tree {
    Text path = "C:\\windows\\sorvalen-reports-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount());
    std::string two = "the second file of note 甲\r\n", three = "the file of note 乙\r\n";
    Tree()
    {
        for (const char* folder : {"", "\\a", "\\a\\sub", "\\b"})
            CreateDirectoryA((path + folder).c_str(), nullptr);
        Put("a\\helper.dll", "h");
        Put("a\\settings.ini", "s");
        Put("a\\sub\\two.exe", two);
        Put("b\\three.exe", three);
        Put("b\\settings.ini", "s");
        Put("b\\other.txt", "an ordinary file");
    }
    ~Tree() { RemoveTree(path); }
    void Put(const Text& name, const std::string& bytes) const
    {
        HANDLE f = CreateFileA((path + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
};

TEST(Reports, AFullScanWritesEveryReportAndTheToggleDecidesTheDeletion)
{
    Tree tree;
    HelperProcess one(tree.path + "\\a\\one.exe", 300);
    ASSERT_TRUE(one.Running());
    const std::string oneBytes = ReadBytes(one.Path());
    ASSERT_FALSE(oneBytes.empty());

    RegistryFixture registry;
    for (const char* value : {"Run", "Second", "Third", "Orphan"}) registry.Set(HKEY_CURRENT_USER, value);
    registry.Set(HKEY_LOCAL_MACHINE, "Second");
    const std::string key = registry.Key();
    // The root named on a line does not choose the root; names of any case are removed.
    const std::string run = "HKEY_LOCAL_MACHINE\\" + key + "\\Run";
    const std::string second = "hkey_current_user\\" + key + "\\Second";
    const std::string third = "HKEY_CURRENT_USER\\" + key + "\\Third";
    const std::string orphan = "HKEY_CURRENT_USER\\" + key + "\\Orphan";
    const std::string absent = "HKEY_CURRENT_USER\\" + key + "\\Absent";

    ScratchFolder program, results;
    const Text exe = program / "Sorvalen.exe";
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), exe.c_str(), FALSE));
    program.Put("size.txt", "#" + std::to_string(oneBytes.size()) + "#" +
                                std::to_string(tree.two.size()) + "#" +
                                std::to_string(tree.three.size()));
    program.Put("md5.txt", Md5Of(oneBytes) + "|甲\r\n\r\n" + Md5Of(tree.two) + "|甲\r\n\r\n" +
                               Md5Of(tree.three) + "|乙\r\n\r\n");
    program.Put("attached.txt", "helper.dll\r\nsettings.ini\r\nmissing.dll");
    program.Put("registry.txt", run + "|甲\r\n" + absent + "|乙\r\n" + second + "|甲\r\n" +
                                    orphan + "|丙\r\n" + third + "|乙");
    program.Put("config.ini", "[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=md5.txt\r\n"
                              "[附属文件数据]\r\n数据=attached.txt\r\n[注册表  数据]\r\n"
                              "数据=registry.txt\r\n[保存结果位置]\r\n数据=" +
                                  results.Path() + "\r\n");

    Session s(exe);
    ASSERT_NE(s.main, nullptr);
    for (int box : {IDC_CHECK1, IDC_CHECK2, IDC_CHECK4}) PostClick(s.Control(box));
    s.PickFolder(IDOK);
    ASSERT_FALSE(s.picked.empty());
    // The paths as the walk forms them from the chosen folder.
    const Text root = s.picked + tree.path.substr(Text("C:\\windows").size());
    const Record records[] = {
        {"甲", root + "\\a\\one.exe", std::to_string(oneBytes.size()), Md5Of(oneBytes), "one.exe",
         {"helper.dll", "settings.ini"}},
        {"甲", root + "\\a\\sub\\two.exe", std::to_string(tree.two.size()), Md5Of(tree.two),
         kNotRunning, {}},
        {"乙", root + "\\b\\three.exe", std::to_string(tree.three.size()), Md5Of(tree.three),
         kNotRunning, {"settings.ini"}},
    };
    const std::string recordsOfJia = Layout(records[0]) + Layout(records[1]);
    const std::string recordOfYi = Layout(records[2]);

    struct Round {
        const char* what;
        bool deleting;
        std::string jia, yi;
    } rounds[] = {
        {"without the check mark", false,
         recordsOfJia + "\r\n" + run + "\r\n" + second, recordOfYi + "\r\n" + third},
        {"with the check mark", true,
         recordsOfJia + "\r\n" + run + "  此注册表键值已经删除\r\n" + second + "  此注册表键值已经删除",
         recordOfYi + "\r\n" + third + "  此注册表键值已经删除"},
    };
    std::vector<Text> seen;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.deleting) {
            PostMessageA(s.main, WM_COMMAND, IDM_CLEAR_REGISTRY, 0);
            Sleep(1100);  // the next scan folder gets a name of its own
        }
        PostClick(s.Control(IDC_BUTTON1));
        ASSERT_TRUE(WaitUntil([&] { return !s.Enabled(IDC_BUTTON1); }, 10000));
        ASSERT_TRUE(WaitUntil(
            [&] { return s.Enabled(IDC_BUTTON1) && s.TextOf(IDC_LABEL5) == kEnded; }, 120000));
        EXPECT_EQ(s.StoreSize(STORE_MATCHED_FILES), 3);

        std::vector<Text> folders = Entries(results.Path());
        for (const Text& old : seen) folders.erase(std::find(folders.begin(), folders.end(), old));
        ASSERT_EQ(folders.size(), 1u);
        seen.push_back(folders[0]);
        const Text scanFolder = results / folders[0];
        std::vector<Text> reports = Entries(scanFolder);
        std::sort(reports.begin(), reports.end());
        EXPECT_EQ(reports, (std::vector<Text>{"甲.txt", "乙.txt"}));  // none for 丙
        EXPECT_EQ(ReadBytes(scanFolder + "\\甲.txt"), r.jia);
        EXPECT_EQ(ReadBytes(scanFolder + "\\乙.txt"), r.yi);

        for (const char* value : {"Run", "Second", "Third", "Orphan"})
            EXPECT_EQ(registry.Has(HKEY_CURRENT_USER, value), !r.deleting) << value;
        // Deleted under the first root that has it only.
        EXPECT_TRUE(registry.Has(HKEY_LOCAL_MACHINE, "Second"));
    }
    EXPECT_EQ(kDash.size(), 36u);
}

}  // namespace
