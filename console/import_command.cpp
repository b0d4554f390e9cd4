// --import: a public hash list appended to the size and MD5 databases.
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/commands.h"
#include "console/console_output.h"
#include "core/numbers.h"
#include "databases/hash_list.h"
#include "databases/load.h"
#include "platform/files.h"
#include "platform/profile.h"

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

// A database's new content is its old bytes, then what the import adds, written
// beside it a piece at a time; it replaces the database only when both databases'
// new files are whole on disk.
struct Database {
    const char* section;
    const char* what;
    Text path, text;
    std::unique_ptr<NewFileContent> fresh;  // made at the first addition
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
    // From the current directory, the configuration file's folder.
    if (!database.path.empty()) database.path = FullPath(database.path);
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

// The encoding of the list's names, from its bytes; false when it cannot be read.
bool DetectEncoding(const Text& path, ListEncoding& encoding)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    EncodingSniffer sniffer;
    Text piece(4u << 20, '\0');
    bool ok = true;
    for (DWORD got = 0;; ) {
        if (!ReadFile(file, &piece[0], static_cast<DWORD>(piece.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        sniffer.Feed(std::string_view(piece.data(), got));
    }
    CloseHandle(file);
    encoding = sniffer.Result();
    return ok;
}

// UTF-8 appended to `out` in code page 936, "?" for what it cannot hold.
void Utf8ToCodePage936(std::string_view utf8, Text& out)
{
    if (utf8.empty()) return;
    const int length = static_cast<int>(std::min<std::size_t>(utf8.size(), 1u << 20));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], length);
    if (wideLength <= 0) return;
    const int most = wideLength * 2;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(most));
    const int written = WideCharToMultiByte(936, 0, wide.data(), wideLength, &out[at], most, "?", nullptr);
    out.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
}

// Hands each line of the list to `reader`, reading the file a piece at a time;
// false when it cannot be opened or read.
bool ReadListLines(const Text& path, HashListReader& reader)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Text piece(4u << 20, '\0'), carried;  // carried: the start of a line the piece cut
    bool ok = true, wanted = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, &piece[0], static_cast<DWORD>(piece.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        std::string_view rest(piece.data(), got);
        for (std::size_t lf; wanted && (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            if (carried.empty()) {
                wanted = reader.Line(rest.substr(0, lf));
            } else {
                carried.append(rest.data(), lf);
                wanted = reader.Line(carried);
                carried.clear();
            }
        }
        if (!wanted) break;
        carried.append(rest.data(), rest.size());
    }
    if (ok && wanted && !carried.empty()) reader.Line(carried);
    CloseHandle(file);
    return ok;
}

}  // namespace

int RunImport(const ConsoleOptions& options, const Text& config)
{
    const DWORD listAttributes = GetFileAttributesA(options.importFile.c_str());
    if (listAttributes == INVALID_FILE_ATTRIBUTES || (listAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    Database size{kSizeSection, "大小数据库", {}, {}, {}};
    Database md5{kMd5Section, "MD5 数据库", {}, {}, {}};
    if (!ReadDatabase(config, size) || !ReadDatabase(config, md5)) return kError;

    // Judged by the scan's own indexes over the databases as the scan reads them,
    // entry by entry as the list is read; what is new goes straight to the new files.
    const SignatureIndexes indexes = BuildIndexes(ScannedText(md5.text), ScannedText(size.text));
    HashMerger merger(*indexes.sizes, *indexes.md5);
    Text failure;  // the first error of the writing, shown once
    const auto add = [&](Database& database, std::initializer_list<std::string_view> pieces) {
        if (!failure.empty()) return;
        if (!database.fresh) {
            const DWORD attributes = GetFileAttributesA(database.path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                failure = ConcatTexts(database.what, "是只读文件，未写入任何数据库：", database.path);
                return;
            }
            database.fresh = std::make_unique<NewFileContent>(database.path);
            database.fresh->Append(database.text);
            // A database that does not end its last line would join the first new entry to it.
            if (&database == &md5 && !md5.text.empty() && md5.text.back() != '\n') database.fresh->Append("\r\n");
        }
        bool written = true;  // a failed addition fails every later one
        for (std::string_view piece : pieces) written = database.fresh->Append(piece);
        if (!written) failure = ConcatTexts("无法写入", database.what, "：", database.path, "，未写入任何数据库");
    };
    HashListReader reader(options.note, options.hasNote, [&](const HashEntry& entry) {
        const HashMerger::Decision decision = merger.Take(entry);
        if (decision.addSize) add(size, {"#", entry.size});
        if (decision.addMd5) add(md5, {entry.md5, "|", entry.note, "\r\n\r\n"});
    });
    ListEncoding encoding = options.encoding == ConsoleOptions::Encoding::Utf8 ? ListEncoding::Utf8
                                                                              : ListEncoding::CodePage936;
    if (options.encoding == ConsoleOptions::Encoding::Detect && !DetectEncoding(options.importFile, encoding)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    if (encoding == ListEncoding::Utf8) reader.ReadUtf8(Utf8ToCodePage936);
    if (!ReadListLines(options.importFile, reader)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    const HashList list = reader.Finish();
    if (!list.refusal.empty()) {
        WriteError(list.refusal);
        return kError;
    }
    const int malformed = static_cast<int>(list.malformedLines.size());
    if (list.recognised == 0) {
        WriteError(ConcatTexts("列表中没有可以识别的行（", NumberToText(malformed), " 行无法识别），未写入任何数据库。"
                               "可以导入的格式：", kListFormats));
        return kError;
    }
    for (int i = 0; i < malformed && i < kLinesShown; ++i)
        WriteError(ConcatTexts("第 ", NumberToText(list.malformedLines[i]), " 行无法识别，已跳过"));
    if (malformed > kLinesShown)
        WriteError(ConcatTexts("……另有 ", NumberToText(malformed - kLinesShown), " 行无法识别"));

    std::vector<Database*> changed;
    std::vector<NewFileContent*> contents;
    for (Database* database : {&size, &md5}) {
        if (!database->fresh) continue;
        changed.push_back(database);
        contents.push_back(database->fresh.get());
    }
    if (failure.empty()) {
        const std::vector<std::size_t> unwritten = ReplaceFilesTogether(contents);
        if (!unwritten.empty()) {
            const Database& first = *changed[unwritten.front()];
            failure = ConcatTexts("无法写入", first.what, "：", first.path, "，未写入任何数据库");
        }
    }
    if (!failure.empty()) {
        WriteError(failure);
        return kError;
    }
    const MergeCounts& counts = merger.Counts();
    if (!options.quiet)
        WriteOut(ConcatTexts("导入完成：新增 ", NumberToText(counts.added), " 条，跳过 ",
                             NumberToText(counts.skipped), " 条（已存在），新增文件大小 ",
                             NumberToText(counts.sizesAdded), " 个，无法识别的行 ",
                             NumberToText(malformed), " 行"));
    return kNothingFound;
}
