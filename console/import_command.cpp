// --import: a public hash list appended to the size and MD5 databases.
#include <windows.h>

#include "console/commands.h"
#include "console/console_output.h"
#include "core/numbers.h"
#include "core/profile.h"
#include "databases/hash_list.h"
#include "databases/load.h"

namespace {

const int kLinesShown = 20;

// The whole file; false when it cannot be opened or read to its end.
bool ReadAll(const Text& path, Text& content, bool& missing)
{
    content.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        missing = error == ERROR_FILE_NOT_FOUND;
        return false;
    }
    missing = false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;
    if (ok) {
        content.resize(static_cast<size_t>(size.QuadPart));
        DWORD done = 0;
        ok = content.empty() || (ReadFile(file, &content[0], static_cast<DWORD>(content.size()),
                                          &done, nullptr) &&
                                 done == content.size());
    }
    CloseHandle(file);
    return ok;
}

// Replaces the file's content only once the new content is whole on disk: it
// is written to a file of its own in the same folder, then moved over the old.
bool ReplaceWhole(const Text& path, const Text& content)
{
    const DWORD old = GetFileAttributesA(path.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) return false;
    const int slash = FindLastText(path, "\\");
    const Text folder = slash == -1 ? Text(".") : LeftText(path, slash);
    char fresh[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "svn", 0, fresh)) return false;
    HANDLE file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        ok = (content.empty() || (WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                                            &written, nullptr) &&
                                  written == content.size())) &&
             FlushFileBuffers(file);
        CloseHandle(file);
    }
    ok = ok && MoveFileExA(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileA(fresh);
        return false;
    }
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        SetFileAttributesA(path.c_str(), old);
    return true;
}

struct Database {
    const char* section;
    const char* what;
    Text path, text, original;
};

bool ReadDatabase(const Text& config, Database& database)
{
    database.path = ReadIniValue(config, database.section, kDataKey);
    if (database.path.empty()) {
        WriteError(ConcatTexts("配置文件没有指定", database.what, "：[", database.section,
                               "]，未写入任何数据库"));
        return false;
    }
    bool missing = false;
    if (!ReadAll(database.path, database.text, missing) && !missing) {
        WriteError(ConcatTexts("无法读取", database.what, "：", database.path, "，未写入任何数据库"));
        return false;
    }
    database.original = database.text;
    return true;
}

}  // namespace

int RunImport(const ConsoleOptions& options, const Text& config)
{
    Text content;
    bool missing = false;
    if (!ReadAll(options.importFile, content, missing)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    const HashList list = ParseHashList(content, options.note, options.hasNote);
    if (!list.refusal.empty()) {
        WriteError(list.refusal);
        return kError;
    }
    const int malformed = static_cast<int>(list.malformedLines.size());
    for (int i = 0; i < malformed && i < kLinesShown; ++i)
        WriteError(ConcatTexts("第 ", NumberToText(list.malformedLines[i]), " 行无法识别，已跳过"));
    if (malformed > kLinesShown)
        WriteError(ConcatTexts("……另有 ", NumberToText(malformed - kLinesShown), " 行无法识别"));

    Database size{kSizeSection, "大小数据库", {}, {}, {}};
    Database md5{kMd5Section, "MD5 数据库", {}, {}, {}};
    if (!ReadDatabase(config, size) || !ReadDatabase(config, md5)) return kError;
    const MergeCounts counts = MergeHashEntries(list.entries, size.text, md5.text);

    // A database that cannot be replaced is found before either is written.
    for (const Database* database : {&size, &md5}) {
        const DWORD attributes = GetFileAttributesA(database->path.c_str());
        if (database->text != database->original && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY)) {
            WriteError(ConcatTexts(database->what, "是只读文件，未写入任何数据库：", database->path));
            return kError;
        }
    }
    bool sizeWritten = false;
    for (Database* database : {&size, &md5}) {
        if (database->text == database->original) continue;
        if (!ReplaceWhole(database->path, database->text)) {
            WriteError(ConcatTexts("无法写入", database->what, "：", database->path,
                                   sizeWritten ? "（大小数据库已写入）" : "，未写入任何数据库"));
            return kError;
        }
        sizeWritten = database == &size;
    }
    if (!options.quiet)
        WriteOut(ConcatTexts("导入完成：新增 ", NumberToText(counts.added), " 条，跳过 ",
                             NumberToText(counts.skipped), " 条（已存在），新增文件大小 ",
                             NumberToText(counts.sizesAdded), " 个，无法识别的行 ",
                             NumberToText(malformed), " 行"));
    return kNothingFound;
}
