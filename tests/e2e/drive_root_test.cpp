// The program in the root of a drive, started from a folder of that drive: its
// relative paths still resolve against the root.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/e2e/driver.h"
#include "tests/win/test_support.h"
#include "ui/messages.h"

namespace {

// Wine's mount manager request that maps a drive letter to a Unix folder for every
// process of the prefix (what its drive configuration uses), with no folder: unmaps.
struct UnixDriveRequest {
    ULONG size, type, fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset, deviceOffset, labelOffset;
};
const DWORD kDefineUnixDrive = CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool DefineUnixDrive(char letter, const char* unixFolder)
{
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    const std::size_t folderSize = unixFolder ? std::strlen(unixFolder) + 1 : 0;
    std::vector<char> buffer(sizeof(UnixDriveRequest) + folderSize, '\0');
    auto* request = reinterpret_cast<UnixDriveRequest*>(buffer.data());
    request->size = static_cast<ULONG>(buffer.size());
    request->letter = static_cast<WCHAR>(letter - 'A' + 'a');
    if (unixFolder) {
        request->type = 3;  // a fixed disk
        request->mountPointOffset = sizeof(UnixDriveRequest);
        std::memcpy(buffer.data() + sizeof(UnixDriveRequest), unixFolder, folderSize);
    }
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(manager);
    return done != FALSE;
}

// A free drive letter mapped to a folder while the object lives.
class MappedDrive {
public:
    explicit MappedDrive(const Text& folder)
    {
        using UnixName = char*(CDECL*)(const WCHAR*);
        auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        for (char letter = 'Q'; letter <= 'Y' && !letter_; ++letter) {
            if (GetDriveTypeA((Text{letter, ':', '\\'}).c_str()) != DRIVE_NO_ROOT_DIR) continue;
            if (unixName) {
                std::vector<WCHAR> wide(folder.begin(), folder.end());
                wide.push_back(0);
                char* unixFolder = unixName(wide.data());
                if (unixFolder && DefineUnixDrive(letter, unixFolder)) {
                    letter_ = letter;
                    wine_ = true;
                }
                HeapFree(GetProcessHeap(), 0, unixFolder);
            } else if (DefineDosDeviceA(0, (Text{letter, ':'}).c_str(), folder.c_str())) {
                letter_ = letter;
            }
        }
    }
    ~MappedDrive()
    {
        if (!letter_) return;
        if (wine_)
            DefineUnixDrive(letter_, nullptr);
        else
            DefineDosDeviceA(DDD_REMOVE_DEFINITION, (Text{letter_, ':'}).c_str(), nullptr);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    // "Q:", or the empty text when no letter could be mapped.
    Text Root() const { return letter_ ? Text{letter_, ':'} : Text(); }

private:
    char letter_ = 0;
    bool wine_ = false;
};

LRESULT StoreSize(HWND main, StoreId store)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(main, WM_APP_STORE_SIZE, store, 0, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

TEST(DriveRoot, RelativeDatabasesAreReadFromTheRootWhenStartedInAFolderOfTheDrive)
{
    ScratchFolder folder;
    MappedDrive drive(folder.Path());
    if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
    const Text root = drive.Root();
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), (root + "\\Sorvalen.exe").c_str(), FALSE));
    folder.Put("config.ini",
               "[文件大小数据]\r\n数据=db\\size.txt\r\n"
               "[文件 MD5数据]\r\n数据=db\\md5.txt\r\n"
               "[附属文件数据]\r\n数据=db\\attached.txt\r\n"
               "[注册表  数据]\r\n数据=db\\registry.txt\r\n"
               "[保存结果位置]\r\n数据=results\r\n");
    CreateDirectoryA((folder / "db").c_str(), nullptr);
    folder.Put("db\\size.txt", "#1024#53248");
    folder.Put("db\\attached.txt", "\r\nA.dll\r\nB.ini");
    // The same relative names in the folder the program is started from.
    CreateDirectoryA((folder / "sub").c_str(), nullptr);
    CreateDirectoryA((folder / "sub\\db").c_str(), nullptr);
    folder.Put("sub\\db\\size.txt", "#1");
    folder.Put("sub\\db\\attached.txt", "x.dll");

    RunningProgram app(root + "\\Sorvalen.exe", root + "\\sub");
    ASSERT_TRUE(app.Started());
    HWND box = app.WaitMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "数据库加载成功！");
    AnswerMessageBox(box);
    HWND main = app.MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(StoreSize(main, STORE_SIZE_DATABASE_TEXT), 11);
    EXPECT_EQ(StoreSize(main, STORE_ATTACHED_NAMES), 3);
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.WaitExit(10000));
}

}  // namespace
