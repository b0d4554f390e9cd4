// The configuration window in this process, with its file dialog, folder picker
// and message box replaced: filling, the shared dialog's file name, saving.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "databases/config_window.h"
#include "databases/config_window_ids.h"
#include "platform/files.h"
#include "tests/win/test_support.h"

namespace {

// The five boxes in the order of config.ini's sections, so Boxes() and Fill() index them 0 to 4
// the same way.
const int kBoxes[] = {IDC_CONFIG_EDIT1, IDC_CONFIG_EDIT2, IDC_CONFIG_EDIT3, IDC_CONFIG_EDIT4,
                      IDC_CONFIG_EDIT5};
// The four file buttons, paired by index with the first four boxes; the fifth box has its own
// folder button.
const int kFileButtons[] = {IDC_CONFIG_BUTTON1, IDC_CONFIG_BUTTON2, IDC_CONFIG_BUTTON3,
                            IDC_CONFIG_BUTTON4};

// One answer of the open-file dialog: OK with a path, or Cancel.
struct FileAnswer {
    // A default answer is Cancel.
    bool ok = false;
    Text path;
};

// Members are initialised in declaration order, so the answer queues and record vectors exist
// before window is built. The callbacks then always find them, and config already holds its path
// inside the scratch folder.
struct ConfigFixture {
    ScratchFolder folder;
    Text config = folder / "config.ini";
    std::vector<FileAnswer> answers;  // the file dialog's, in turn
    std::vector<Text> dialogShowed;   // the file name each dialog opened with
    std::vector<std::string> filters;
    std::vector<HWND> owners;
    std::vector<Text> folders;  // the folder picker's answers
    std::vector<Text> shown;
    ConfigWindow window{
        config,
        {[this](HWND owner, const char* filter, Text& fileName) {
             owners.push_back(owner);
             std::size_t size = 0;
             while (filter[size] || filter[size + 1]) ++size;
             filters.emplace_back(filter, size + 2);
             dialogShowed.push_back(fileName);
             // Answers are used in turn; once the queue is empty every dialog is cancelled.
             FileAnswer a = answers.empty() ? FileAnswer{false, ""} : answers.front();
             if (!answers.empty()) answers.erase(answers.begin());
             // fileName is in and out: only OK overwrites it, and Cancel leaves whatever the
             // window passed in.
             if (a.ok) fileName = a.path;
             return a.ok;
         },
         [this] {
             // The folder picker gives its queued folders in turn, then empty text once they run
             // out.
             Text next = folders.empty() ? Text() : folders.front();
             if (!folders.empty()) folders.erase(folders.begin());
             return next;
         },
         [this](const Text& text) { shown.push_back(text); }}};

    // The text is read through a 4096-byte buffer; anything longer would be cut off.
    Text TextOf(int id) const
    {
        char buffer[4096] = {};
        GetWindowTextA(window.Control(id), buffer, sizeof buffer);
        return buffer;
    }
    void SetText(int id, const Text& text) const { SetWindowTextA(window.Control(id), text.c_str()); }
    void Click(int id) const
    {
        // SendMessage is synchronous, so the window has finished handling the click when Click
        // returns.
        SendMessageA(window.Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window.Control(id)));
    }
    std::vector<Text> Boxes() const
    {
        std::vector<Text> texts;
        for (int id : kBoxes) texts.push_back(TextOf(id));
        return texts;
    }
    void Fill(const std::vector<Text>& texts) const
    {
        // Fill expects at least five texts, one per box, in kBoxes order.
        for (int n = 0; n < 5; ++n) SetText(kBoxes[n], texts[n]);
    }
};

// Five sections, each with the same key. The section names include their blanks exactly: one in
// the MD5 name and two in the registry name.
const char kFullConfig[] =
    "[文件大小数据]\r\n数据=D:\\db\\size.txt\r\n"
    "[文件 MD5数据]\r\n数据=D:\\db\\md5.txt\r\n"
    "[附属文件数据]\r\n数据=D:\\db\\attached.txt\r\n"
    "[注册表  数据]\r\n数据=D:\\db\\registry.txt\r\n"
    "[保存结果位置]\r\n数据=D:\\results\r\n";
// The values of kFullConfig, in box order.
const std::vector<Text> kFullValues = {"D:\\db\\size.txt", "D:\\db\\md5.txt", "D:\\db\\attached.txt",
                                       "D:\\db\\registry.txt", "D:\\results"};

TEST(ConfigWindow, HasItsTitlePlaceSizeAndControls)
{
    ConfigFixture f;
    ASSERT_TRUE(f.window.Open());
    HWND w = f.window.Handle();
    char title[64] = {};
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "配置");
    RECT outer;
    GetWindowRect(w, &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 350);
    EXPECT_EQ(outer.bottom - outer.top, 272);
    struct Expected {
        int id;
        const char* className;
        const char* text;
        // right and bottom hold the expected width and height here, not coordinates.
        RECT place;  // left, top, width, height
    } controls[] = {
        {IDC_CONFIG_LABEL1, "Static", "文件大小数据：", {8, 14, 80, 16}},
        {IDC_CONFIG_EDIT1, "Edit", "", {88, 9, 184, 24}},
        {IDC_CONFIG_BUTTON1, "Button", "选择", {280, 8, 55, 27}},
        {IDC_CONFIG_LABEL2, "Static", "文件 MD5数据：", {8, 52, 80, 16}},
        {IDC_CONFIG_EDIT2, "Edit", "", {88, 47, 184, 24}},
        {IDC_CONFIG_BUTTON2, "Button", "选择", {280, 46, 55, 27}},
        {IDC_CONFIG_LABEL3, "Static", "附属文件数据：", {8, 92, 80, 16}},
        {IDC_CONFIG_EDIT3, "Edit", "", {88, 87, 184, 24}},
        {IDC_CONFIG_BUTTON3, "Button", "选择", {280, 86, 55, 27}},
        {IDC_CONFIG_LABEL4, "Static", "注册表  数据：", {8, 132, 80, 16}},
        {IDC_CONFIG_EDIT4, "Edit", "", {88, 127, 184, 24}},
        {IDC_CONFIG_BUTTON4, "Button", "选择", {280, 126, 55, 27}},
        {IDC_CONFIG_LABEL5, "Static", "保存结果位置：", {8, 158, 80, 48}},
        {IDC_CONFIG_EDIT5, "Edit", "", {88, 166, 184, 24}},
        {IDC_CONFIG_BUTTON5, "Button", "选择", {280, 166, 55, 27}},
        {IDC_CONFIG_BUTTON6, "Button", "保存", {8, 206, 96, 32}},
        {IDC_CONFIG_LABEL6, "Static", "所填写的内容下次生效", {112, 206, 216, 32}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.text);
        HWND control = f.window.Control(c.id);
        ASSERT_NE(control, nullptr);
        char cls[32] = {};
        GetClassNameA(control, cls, sizeof cls);
        EXPECT_STRCASEEQ(cls, c.className);
        EXPECT_EQ(f.TextOf(c.id), c.text);
        EXPECT_TRUE(IsWindowVisible(control));
        RECT r;
        GetWindowRect(control, &r);
        // The control's rectangle is converted from screen coordinates to the window's client
        // coordinates. The RECT is used as its two corner POINTs.
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.right - r.left, c.place.right);
        EXPECT_EQ(r.bottom - r.top, c.place.bottom);
    }
}

TEST(ConfigWindow, CreationFillsTheBoxesFromConfig)
{
    struct Case {
        const char* name;
        const char* config;  // nullptr: no config.ini
        std::vector<Text> boxes;
    } cases[] = {
        {"no config.ini", nullptr, {"", "", "", "", ""}},
        {"a complete file", kFullConfig, kFullValues},
        {"sections in another order, some missing",
         "[保存结果位置]\r\n数据=R\r\n[附属文件数据]\r\n数据=A\r\n[文件大小数据]\r\n数据=S\r\n",
         {"S", "", "A", "", "R"}},
        {"names with one blank too few are other sections",
         "[文件MD5数据]\r\n数据=M\r\n[注册表 数据]\r\n数据=G\r\n", {"", "", "", "", ""}},
        {"the five names as keys of one section",
         "[数据]\r\n文件大小数据=S\r\n文件 MD5数据=M\r\n", {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFixture f;
        if (c.config) f.folder.Put("config.ini", c.config);
        ASSERT_TRUE(f.window.Open());
        EXPECT_EQ(f.Boxes(), c.boxes);
    }
}

TEST(ConfigWindow, SavingWritesTheFiveSectionsInOrder)
{
    ConfigFixture f;
    ASSERT_TRUE(f.window.Open());
    // The third box holds a single blank. That is not empty, so the save goes on.
    f.Fill({"D:\\db\\size.txt", "D:\\db\\md5.txt", " ", "D:\\db\\registry.txt", "D:\\results"});
    f.Click(IDC_CONFIG_BUTTON6);
    EXPECT_EQ(f.shown, (std::vector<Text>{"数据已经保存！"}));
    const std::string written = ReadBytes(f.config);
    const char* sections[] = {"[文件大小数据]", "[文件 MD5数据]", "[附属文件数据]", "[注册表  数据]",
                              "[保存结果位置]"};
    // The blank is written as it is; Wine's profile writer drops it, as readers do.
    const char* values[] = {"数据=D:\\db\\size.txt\r\n", "数据=D:\\db\\md5.txt\r\n", "数据=",
                            "数据=D:\\db\\registry.txt\r\n", "数据=D:\\results\r\n"};
    // Each search starts where the previous value was found, so the sections must appear in this
    // order.
    std::size_t at = 0;
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(sections[n]);
        const std::size_t section = written.find(sections[n], at);
        ASSERT_NE(section, std::string::npos) << written;
        const std::size_t value = written.find(values[n], section);
        ASSERT_NE(value, std::string::npos) << written;
        // The blank value may come back with or without its blank, depending on the profile
        // writer.
        if (n == 2) {
            const std::string line = written.substr(value, written.find('\r', value) - value);
            EXPECT_TRUE(line == "数据=" || line == "数据= ") << line;
        }
        at = value;
    }
    // Saved values come back into the same boxes; the blank reads as nothing.
    DestroyWindow(f.window.Handle());
    ASSERT_TRUE(f.window.Open());
    EXPECT_EQ(f.Boxes(), (std::vector<Text>{"D:\\db\\size.txt", "D:\\db\\md5.txt", "",
                                            "D:\\db\\registry.txt", "D:\\results"}));
}

TEST(ConfigWindow, SavingReplacesValuesInPlaceAndKeepsOtherContent)
{
    ConfigFixture f;
    // An unrelated section placed ahead of the five must survive the save.
    f.folder.Put("config.ini", std::string("[其他]\r\n键=值\r\n") + kFullConfig);
    ASSERT_TRUE(f.window.Open());
    f.SetText(IDC_CONFIG_EDIT2, "E:\\md5.txt");
    f.Click(IDC_CONFIG_BUTTON6);
    const std::string written = ReadBytes(f.config);
    EXPECT_NE(written.find("[其他]"), std::string::npos);
    EXPECT_NE(written.find("键=值"), std::string::npos);
    EXPECT_EQ(written.find("D:\\db\\md5.txt"), std::string::npos);
    // The new MD5 value sits between its own section and the next one, so it replaced the old
    // value in place.
    EXPECT_LT(written.find("[文件 MD5数据]"), written.find("数据=E:\\md5.txt"));
    EXPECT_LT(written.find("数据=E:\\md5.txt"), written.find("[附属文件数据]"));
}

TEST(ConfigWindow, AnEmptyBoxStopsTheSaveAndLeavesConfigAsItWas)
{
    // Each box in turn is left empty, with and without an existing config.ini.
    for (bool existing : {false, true}) {
        for (int empty = 0; empty < 5; ++empty) {
            SCOPED_TRACE(std::string(existing ? "existing config, " : "no config, ") + "empty box " +
                         std::to_string(empty + 1));
            ConfigFixture f;
            if (existing) f.folder.Put("config.ini", kFullConfig);
            ASSERT_TRUE(f.window.Open());
            std::vector<Text> values = {"a", "b", "c", "d", "e"};
            values[empty] = "";
            f.Fill(values);
            f.Click(IDC_CONFIG_BUTTON6);
            EXPECT_EQ(f.shown, (std::vector<Text>{"数据不完整！"}));
            // An existing file stays byte for byte as it was; without one, no file is created.
            if (existing)
                EXPECT_EQ(ReadBytes(f.config), kFullConfig);
            else
                EXPECT_FALSE(FileExists(f.config));
        }
    }
}

TEST(ConfigWindow, ASaveThatCannotWriteConfigSaysSoAndNamesTheFile)
{
    struct Case {
        const char* name;
        // Puts the obstacle in the way; gives what is left to check afterwards.
        std::function<std::shared_ptr<void>(const ConfigFixture&)> block;
    } cases[] = {
        {"read-only config.ini",
         [](const ConfigFixture& f) {
             f.folder.Put("config.ini", kFullConfig);
             SetFileAttributesA(f.config.c_str(), FILE_ATTRIBUTE_READONLY);
             // A null shared_ptr built with a deleter still runs that deleter when released, which
             // clears the read-only flag.
             return std::shared_ptr<void>(nullptr, [path = f.config](void*) {
                 SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
             });
         }},
        {"config.ini held by another process sharing nothing",
         [](const ConfigFixture& f) {
             f.folder.Put("config.ini", kFullConfig);
             return std::make_shared<HeldFile>(f.config, GENERIC_READ, 0);
         }},
        {"a folder named config.ini",
         [](const ConfigFixture& f) {
             CreateDirectoryA(f.config.c_str(), nullptr);
             // An empty pointer has nothing to undo: the folder stays and is recognised after the
             // save.
             return std::shared_ptr<void>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFixture f;
        {
            auto blocked = c.block(f);
            ASSERT_TRUE(f.window.Open());
            f.Fill({"a", "b", "c", "d", "e"});
            f.Click(IDC_CONFIG_BUTTON6);
        }
        // The shown message ends with CR LF and then the full path of config.ini.
        EXPECT_EQ(f.shown, (std::vector<Text>{"数据保存失败！无法写入配置文件：\r\n" + f.config}));
        // For the folder case there is no file content to compare.
        if (!(GetFileAttributesA(f.config.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
            EXPECT_EQ(ReadBytes(f.config), kFullConfig);
        }
    }
}

TEST(ConfigWindow, TheFourFileButtonsShareOneDialogFileName)
{
    ConfigFixture f;
    ASSERT_TRUE(f.window.Open());
    // The fifth box is filled to show that the file buttons never touch it.
    f.Fill({"junk1", "junk2", "junk3", "junk4", "keep"});
    struct Step {
        int button;             // 0..3 for 按钮1..按钮4
        bool ok;                // the dialog's answer: OK with `chosen`, or Cancel
        const char* chosen;
        const char* opensWith;  // the file name the dialog shows when it opens
        const char* box;        // the button's box afterwards
    } steps[] = {
        {0, false, "", "", ""},  // Cancel before any choice empties the box
        {0, true, "D:\\db\\size.txt", "", "D:\\db\\size.txt"},
        {1, false, "", "D:\\db\\size.txt", "D:\\db\\size.txt"},
        {2, true, "D:\\db\\附属.txt", "D:\\db\\size.txt", "D:\\db\\附属.txt"},
        {3, false, "", "D:\\db\\附属.txt", "D:\\db\\附属.txt"},
        {0, false, "", "D:\\db\\附属.txt", "D:\\db\\附属.txt"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.box);
        // One answer is queued per click, so the dialog's reply is exactly this step's.
        f.answers = {FileAnswer{s.ok, s.chosen}};
        f.Click(kFileButtons[s.button]);
        ASSERT_FALSE(f.dialogShowed.empty());
        EXPECT_EQ(f.dialogShowed.back(), s.opensWith);
        EXPECT_EQ(f.TextOf(kBoxes[s.button]), s.box);
        EXPECT_EQ(f.owners.back(), f.window.Handle());
        // 24 bytes in all, including the NULs between the parts and the two closing NULs.
        EXPECT_EQ(f.filters.back(), std::string("文本 文档(*.txt)\0*.txt\0\0", 24));
    }
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT5), "keep");
    EXPECT_TRUE(f.shown.empty());

    // A new window starts with an empty file name.
    DestroyWindow(f.window.Handle());
    ASSERT_TRUE(f.window.Open());
    f.answers = {{false, ""}};
    f.Click(IDC_CONFIG_BUTTON2);
    EXPECT_EQ(f.dialogShowed.back(), "");
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT2), "");
}

TEST(ConfigWindow, TheFolderButtonPutsThePickersAnswerIntoTheFifthBox)
{
    ConfigFixture f;
    ASSERT_TRUE(f.window.Open());
    // The second answer is empty, so the second click empties the fifth box.
    f.folders = {"D:\\results", ""};
    f.Click(IDC_CONFIG_BUTTON5);
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT5), "D:\\results");
    f.Click(IDC_CONFIG_BUTTON5);
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT5), "");
    // The folder button never opens the file dialog.
    EXPECT_TRUE(f.dialogShowed.empty());
}

TEST(ConfigWindow, OpeningAgainKeepsTheOneWindowAsTheUserLeftIt)
{
    ConfigFixture f;
    f.folder.Put("config.ini", kFullConfig);
    ASSERT_TRUE(f.window.Open());
    HWND first = f.window.Handle();
    f.SetText(IDC_CONFIG_EDIT1, "typed");
    // The file changes before the second Open; unchanged boxes prove the window was not filled
    // again.
    f.folder.Put("config.ini", "[文件大小数据]\r\n数据=changed\r\n");  // the creation does not run again
    // Open on an existing minimized window restores it rather than creating another.
    ShowWindow(first, SW_MINIMIZE);
    ASSERT_TRUE(f.window.Open());
    EXPECT_EQ(f.window.Handle(), first);
    EXPECT_FALSE(IsIconic(first));
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT1), "typed");
    EXPECT_EQ(f.TextOf(IDC_CONFIG_EDIT2), "D:\\db\\md5.txt");
    // Only one window of the configuration class exists.
    EXPECT_EQ(FindWindowA(CONFIG_WINDOW_CLASS, nullptr), first);

    // Once closed, opening creates it anew from config.ini.
    SendMessageA(first, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(first));
    ASSERT_TRUE(f.window.Open());
    EXPECT_EQ(f.Boxes(), (std::vector<Text>{"changed", "", "", "", ""}));
}

}  // namespace
