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
#include "databases/database_text.h"
#include "databases/hash_list.h"
#include "databases/load.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system_path.h"
#include "platform/write_lock.h"

namespace {

const int kLinesShown = 20;

// A database's new content is its old bytes with what the import adds placed
// where the scan reads it, written beside it a piece at a time; it replaces the
// database only when both databases' new files are whole on disk, and only while
// the database is still what was read.
struct Database {
    const char* section;
    const char* what;
    DatabaseReading reading;
    Text path, text;
    FileStamp stamp;
    AdditionPlace place;
    std::unique_ptr<NewFileContent> fresh;  // made at the first addition
};

// The part of a database the scan reads, shared rather than copied when that is all of it.
SharedText ReadPartOf(const Database& database)
{
    if (database.place.at == database.text.size()) return SharedText(SharedText(), &database.text);
    return std::make_shared<const Text>(database.text, 0, database.place.at);
}

Text DatabasePathOf(const Text& config, const char* section)
{
    const Text path = ReadIniValue(config, section, kDataKey);
    // From the current directory, the configuration file's folder.
    return path.empty() ? path : FullPath(path);
}

bool ReadDatabase(Database& database)
{
    if (database.path.empty()) {
        WriteError(ConcatTexts("配置文件没有指定", database.what, "：[", database.section,
                               "]，未写入任何数据库"));
        return false;
    }
    if (ReadFileForChange(database.path, database.text, database.stamp) == ReadOutcome::Failed) {
        WriteError(ConcatTexts("无法读取", database.what, "：", database.path, "，未写入任何数据库"));
        return false;
    }
    database.place = PlaceForAdditions(database.text, database.reading);
    return true;
}

HANDLE OpenList(const Text& path)
{
    return CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// The encoding of the list's names, from its bytes; false when it cannot be read.
bool DetectEncoding(const Text& path, ListEncoding& encoding)
{
    HANDLE file = OpenList(path);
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
    HANDLE file = OpenList(path);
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

// What a failed replacement of the databases left, for the user.
Text ReplaceFailure(const std::vector<Database*>& changed, std::size_t first)
{
    Text kept;  // databases that keep the new content, their old one in a file of its own
    for (const Database* database : changed)
        if (!database->fresh->OldContentKeptIn().empty())
            kept += ConcatTexts("\r\n", database->what, "已是新内容：", database->path, "，原内容保存在：",
                                database->fresh->OldContentKeptIn());
    const Database& failed = *changed[first];
    if (!kept.empty()) return ConcatTexts("无法写入", failed.what, "：", failed.path, "，且以下数据库无法恢复原状：", kept);
    if (failed.fresh->TargetChanged())
        return ConcatTexts(failed.what, "在导入期间被其他程序改动：", failed.path, "，未写入任何数据库");
    return ConcatTexts("无法写入", failed.what, "：", failed.path, "，未写入任何数据库");
}

}  // namespace

int RunImport(const ConsoleOptions& options, const Text& config)
{
    const DWORD listAttributes = GetFileAttributesW(SystemPath(options.importFile).c_str());
    if (listAttributes == INVALID_FILE_ATTRIBUTES || (listAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    Database size{kSizeSection, "大小数据库", DatabaseReading::WholeText, {}, {}, {}, {}, {}};
    Database md5{kMd5Section, "MD5 数据库", DatabaseReading::Lines, {}, {}, {}, {}, {}};
    // The paths as the configuration window saved them, not halfway through a save
    // (a folder where no lock can be made, read-only, has no such window saving).
    // Ctrl-C or Ctrl-Break ends a wait for another writer.
    const auto notStopped = [] { return WaitForSingleObject(StopEvent(), 0) != WAIT_OBJECT_0; };
    FileWriteLock lock;
    const bool configSaving = !lock.Take({config}, WriterWaitMs(), notStopped) && lock.TimedOut();
    if (!configSaving) {
        size.path = DatabasePathOf(config, size.section);
        md5.path = DatabasePathOf(config, md5.section);
    }
    // One writer at a time, from before the databases are read until they are replaced.
    if (configSaving || !lock.Take({size.path, md5.path}, WriterWaitMs(), notStopped)) {
        if (!notStopped()) {
            WriteError("导入已停止，未写入任何数据库");
            return kError;
        }
        WriteError(lock.TimedOut()
                       ? ConcatTexts("数据库正被另一个程序写入，等待超时：", lock.Busy(), "，未写入任何数据库")
                       : ConcatTexts("无法锁定数据库：", lock.Busy(), "，未写入任何数据库"));
        return kError;
    }
    if (!ReadDatabase(size) || !ReadDatabase(md5)) return kError;

    // Judged by the scan's own indexes over the part of each database the scan
    // reads, entry by entry as the list is read; what is new goes straight to the
    // new files, placed where the scan reads it.
    const SignatureIndexes indexes = BuildIndexes(ReadPartOf(md5), ReadPartOf(size));
    HashMerger merger(*indexes.sizes, *indexes.md5);
    Text failure;  // the first error of the writing, shown once
    const auto add = [&](Database& database, std::initializer_list<std::string_view> pieces) {
        if (!failure.empty()) return;
        if (!database.fresh) {
            const DWORD attributes = GetFileAttributesW(SystemPath(database.path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                failure = ConcatTexts(database.what, "是只读文件，未写入任何数据库：", database.path);
                return;
            }
            database.fresh = std::make_unique<NewFileContent>(database.path);
            database.fresh->ReplaceOnlyIf(database.stamp);
            database.fresh->Append(std::string_view(database.text).substr(0, database.place.at));
            // Lest the first new entry join the last line there.
            if (database.reading == DatabaseReading::Lines) database.fresh->Append(database.place.lineEnd);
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
        // The bytes after the end of the reading stay after the additions.
        database->fresh->Append(std::string_view(database->text).substr(database->place.at));
        changed.push_back(database);
        contents.push_back(database->fresh.get());
    }
    if (failure.empty()) {
        const std::vector<std::size_t> unwritten = ReplaceFilesTogether(contents);
        if (!unwritten.empty()) failure = ReplaceFailure(changed, unwritten.front());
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
