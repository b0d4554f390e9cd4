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
// The content is the old text followed by the addition, never joined in memory.
bool ReplaceWhole(const Text& path, const Text& old, const Text& addition)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    const int slash = FindLastText(path, "\\");
    const Text folder = slash == -1 ? Text(".") : LeftText(path, slash);
    char fresh[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "svn", 0, fresh)) return false;
    HANDLE file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        for (const Text* piece : {&old, &addition}) {
            for (std::size_t done = 0; ok && done < piece->size();) {
                const std::size_t left = piece->size() - done;
                const DWORD chunk = left > (16u << 20) ? (16u << 20) : static_cast<DWORD>(left);
                DWORD written = 0;
                ok = WriteFile(file, piece->data() + done, chunk, &written, nullptr) && written == chunk;
                done += chunk;
            }
        }
        ok = ok && FlushFileBuffers(file);
        CloseHandle(file);
    }
    ok = ok && MoveFileExA(fresh, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileA(fresh);
        return false;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        SetFileAttributesA(path.c_str(), attributes);
    return true;
}

struct Database {
    const char* section;
    const char* what;
    Text path, text, addition;
};

// The text the scan would read of a database: up to its first NUL.
SharedText ScannedText(const Text& text)
{
    const std::size_t nul = text.find('\0');
    // Shared, not copied, in the usual case of a text without NUL.
    if (nul == Text::npos) return SharedText(SharedText(), &text);
    return std::make_shared<const Text>(text.substr(0, nul));
}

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
    Text().swap(content);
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
    // Judged by the scan's own indexes over the databases as the scan reads them.
    MergeCounts counts;
    {
        const SizeIndex sizes(ScannedText(size.text));
        const Md5Index md5s(ScannedText(md5.text), nullptr);
        HashAdditions additions = HashAdditionsFor(list.entries, md5.text, sizes, md5s);
        size.addition.swap(additions.sizeText);
        md5.addition.swap(additions.md5Text);
        counts = additions.counts;
    }

    // A database that cannot be replaced is found before either is written.
    for (const Database* database : {&size, &md5}) {
        const DWORD attributes = GetFileAttributesA(database->path.c_str());
        if (!database->addition.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY)) {
            WriteError(ConcatTexts(database->what, "是只读文件，未写入任何数据库：", database->path));
            return kError;
        }
    }
    bool sizeWritten = false;
    for (Database* database : {&size, &md5}) {
        if (database->addition.empty()) continue;
        if (!ReplaceWhole(database->path, database->text, database->addition)) {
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
