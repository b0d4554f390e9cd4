// --import: a public hash list appended to the size and MD5 databases.
#include <windows.h>

#include <algorithm>
#include <functional>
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
#include "databases/list_reader.h"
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

// Hands the list's bytes to `onPiece` a piece at a time, as UTF-8 when the list
// is UTF-16 with a byte-order mark (as Windows PowerShell redirects its output);
// `onPiece` answers false when it needs no more. False when the list cannot be
// opened or read.
bool ReadListPieces(const Text& path, const std::function<bool(std::string_view)>& onPiece,
                    bool* wasUtf16 = nullptr)
{
    HANDLE file = OpenList(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    Text piece(4u << 20, '\0'), utf8;
    std::unique_ptr<Utf16Decoder> utf16;
    bool ok = true, first = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, &piece[0], static_cast<DWORD>(piece.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        std::string_view bytes(piece.data(), got);
        if (first) {
            first = false;
            bool bigEndian = false;
            if (Utf16Decoder::Marked(bytes, bigEndian)) utf16 = std::make_unique<Utf16Decoder>(bigEndian);
            if (wasUtf16) *wasUtf16 = utf16 != nullptr;
        }
        if (utf16) {
            utf8.clear();
            if (got == 0) utf16->Finish(utf8); else utf16->Feed(bytes, utf8);
            bytes = utf8;
        }
        if (!bytes.empty() && !onPiece(bytes)) break;
        if (got == 0) break;
    }
    CloseHandle(file);
    return ok;
}

// The encoding of the list's names, from its bytes; false when it cannot be read.
bool DetectEncoding(const Text& path, ListEncoding& encoding)
{
    EncodingSniffer sniffer;
    bool utf16 = false;
    const bool ok = ReadListPieces(
        path,
        [&](std::string_view bytes) {
            sniffer.Feed(bytes);
            return true;
        },
        &utf16);
    // What was UTF-16 is UTF-8 now, whatever characters it holds.
    encoding = utf16 ? ListEncoding::Utf8 : sniffer.Result();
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

// Hands each line of the list to `reader` (without its LF); false when the list
// cannot be opened or read.
bool ReadListLines(const Text& path, DigestListReader& reader)
{
    Text carried;  // the start of a line a piece cut
    bool wanted = true;
    const bool ok = ReadListPieces(path, [&](std::string_view rest) {
        for (std::size_t lf; wanted && (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1)) {
            if (carried.empty()) {
                wanted = reader.Line(rest.substr(0, lf));
            } else {
                carried.append(rest.data(), lf);
                wanted = reader.Line(carried);
                carried.clear();
            }
        }
        if (wanted) carried.append(rest.data(), rest.size());
        return wanted;
    });
    if (ok && wanted && !carried.empty()) reader.Line(carried);
    return ok;
}

// A STIX bundle is JSON: its first character past blanks and a byte-order mark is "{" or "[".
bool LooksLikeJson(const Text& path, bool& json)
{
    json = false;
    bool atStart = true;
    return ReadListPieces(path, [&](std::string_view bytes) {
        if (atStart && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        atStart = false;
        for (char c : bytes) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            json = c == '{' || c == '[';
            return false;
        }
        return true;
    });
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
    Database sha{kShaSection, "SHA 数据库", DatabaseReading::Lines, {}, {}, {}, {}, {}};
    // Without a SHA database in the configuration the import names one beside the
    // MD5 database, and adds it to config.ini together with its first entries.
    Database configuration{"", "配置文件", DatabaseReading::WholeText, config, {}, {}, {}, {}};
    Text shaValue;  // what config.ini is to say, when it says nothing yet

    // The paths as the configuration window saved them, not halfway through a save
    // (a folder where no lock can be made, read-only, has no such window saving).
    // Ctrl-C or Ctrl-Break ends a wait for another writer.
    const auto notStopped = [] { return WaitForSingleObject(StopEvent(), 0) != WAIT_OBJECT_0; };
    FileWriteLock lock;
    bool locked = false;
    for (int attempt = 0; attempt < 3 && !locked; ++attempt) {
        const bool configSaving = !lock.Take({config}, WriterWaitMs(), notStopped) && lock.TimedOut();
        if (configSaving) break;
        const Text paths[] = {DatabasePathOf(config, size.section), DatabasePathOf(config, md5.section),
                              DatabasePathOf(config, sha.section)};
        size.path = paths[0];
        md5.path = paths[1];
        sha.path = paths[2];
        shaValue.clear();
        if (sha.path.empty()) {
            shaValue = DatabaseBeside(ReadIniValue(config, md5.section, kDataKey), "sha.txt");
            sha.path = FullPath(shaValue);
        }
        // One writer at a time, from before the databases are read until they are
        // replaced; config.ini too while it may gain the SHA database.
        std::vector<Text> locking = {size.path, md5.path, sha.path};
        if (!shaValue.empty()) locking.push_back(config);
        bool taken = lock.Take(locking, WriterWaitMs(), notStopped);
        // A folder where config.ini's lock cannot be made (read-only) has no window
        // saving it either: the databases are written as before.
        if (!taken && !shaValue.empty() && !lock.TimedOut() && lock.Busy() == config) {
            locking.pop_back();
            taken = lock.Take(locking, WriterWaitMs(), notStopped);
        }
        if (!taken) break;
        // The configuration window may have saved other paths between the two locks.
        locked = DatabasePathOf(config, size.section) == paths[0] &&
                 DatabasePathOf(config, md5.section) == paths[1] &&
                 DatabasePathOf(config, sha.section) == paths[2];
    }
    if (!locked) {
        if (!notStopped()) {
            WriteError("导入已停止，未写入任何数据库");
            return kError;
        }
        WriteError(lock.TimedOut() || lock.Busy().empty()
                       ? ConcatTexts("数据库正被另一个程序写入，等待超时：",
                                     lock.Busy().empty() ? config : lock.Busy(), "，未写入任何数据库")
                       : ConcatTexts("无法锁定数据库：", lock.Busy(), "，未写入任何数据库"));
        return kError;
    }
    if (!ReadDatabase(size) || !ReadDatabase(md5) || !ReadDatabase(sha)) return kError;
    if (!shaValue.empty() && !ReadDatabase(configuration)) return kError;

    // Judged by the scan's own indexes over the part of each database the scan
    // reads, entry by entry as the list is read; what is new goes straight to the
    // new files, placed where the scan reads it.
    const SignatureIndexes indexes = BuildIndexes(ReadPartOf(md5), ReadPartOf(size));
    const ShaIndex shas(ReadPartOf(sha), nullptr);
    HashMerger merger(*indexes.sizes, *indexes.md5, &shas);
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
    HashEntry md5Entry;
    const auto onEntry = [&](const ListedDigest& entry) {
        HashMerger::Decision decision;
        if (entry.kind == ListedDigest::Md5) {
            md5Entry.md5 = entry.digest;
            md5Entry.size = entry.size;
            decision = merger.Take(md5Entry);
        } else {
            decision = merger.TakeSha(entry.digest, entry.size);
        }
        if (decision.addSize) add(size, {"#", entry.size});
        if (decision.addEverySize) add(size, {"#*"});
        if (decision.addMd5) add(md5, {entry.digest, "|", entry.note, "\r\n\r\n"});
        if (decision.addSha) add(sha, {entry.digest, "|", entry.note, "\r\n\r\n"});
    };

    ListReading reading;
    reading.note = options.note;
    reading.hasNote = options.hasNote;
    reading.choice = options.hash;
    bool json = false;
    if (!LooksLikeJson(options.importFile, json)) {
        WriteError("无法读取列表文件：" + options.importFile);
        return kError;
    }
    DigestList list;
    if (json) {
        // A bundle is read whole; JSON is UTF-8.
        Text bundle;
        const bool read = ReadListPieces(options.importFile, [&](std::string_view bytes) {
            bundle.append(bytes.data(), bytes.size());
            return true;
        });
        if (!read) {
            WriteError("无法读取列表文件：" + options.importFile);
            return kError;
        }
        reading.toCodePage936 = Utf8ToCodePage936;
        list = ReadStixBundle(bundle, reading, onEntry);
    } else {
        ListEncoding encoding = options.encoding == ConsoleOptions::Encoding::Utf8 ? ListEncoding::Utf8
                                                                                  : ListEncoding::CodePage936;
        if (options.encoding == ConsoleOptions::Encoding::Detect && !DetectEncoding(options.importFile, encoding)) {
            WriteError("无法读取列表文件：" + options.importFile);
            return kError;
        }
        if (encoding == ListEncoding::Utf8) reading.toCodePage936 = Utf8ToCodePage936;
        DigestListReader reader(reading, onEntry);
        if (!ReadListLines(options.importFile, reader)) {
            WriteError("无法读取列表文件：" + options.importFile);
            return kError;
        }
        list = reader.Finish();
    }
    if (!list.refusal.empty()) {
        WriteError(list.refusal);
        return kError;
    }
    // A bundle's unreadable parts are its objects, counted from 1; a list's its lines.
    const bool bundle = list.format == DigestList::Format::Stix;
    const char* const unit = bundle ? " 个对象" : " 行";
    const int malformed = static_cast<int>(list.malformedLines.size());
    if (list.recognised == 0) {
        WriteError(ConcatTexts("列表中没有可以识别的", bundle ? "对象" : "行", "（", NumberToText(malformed), unit,
                               "无法识别），未写入任何数据库。可以导入的格式：", kDigestListFormats));
        return kError;
    }
    for (int i = 0; i < malformed && i < kLinesShown; ++i)
        WriteError(ConcatTexts("第 ", NumberToText(list.malformedLines[i]), unit, "无法识别，已跳过"));
    if (malformed > kLinesShown)
        WriteError(ConcatTexts("……另有 ", NumberToText(malformed - kLinesShown), unit, "无法识别"));

    std::vector<Database*> changed;
    std::vector<NewFileContent*> contents;
    if (sha.fresh && !shaValue.empty()) {
        // config.ini names the new SHA database, replaced together with it.
        const Text named = WithIniValue(configuration.text, kShaSection, kDataKey, shaValue);
        configuration.fresh = std::make_unique<NewFileContent>(config);
        configuration.fresh->ReplaceOnlyIf(configuration.stamp);
        configuration.fresh->Append(named);
        configuration.place.at = configuration.text.size();
    }
    for (Database* database : {&size, &md5, &sha, &configuration}) {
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
    if (!options.quiet) {
        WriteOut(ConcatTexts("导入完成：新增 ", NumberToText(counts.added), " 条，跳过 ",
                             NumberToText(counts.skipped), " 条（已存在），新增文件大小 ",
                             NumberToText(counts.sizesAdded), " 个，无法识别的行 ",
                             NumberToText(malformed), " 行"));
        if (list.ignored > 0)
            WriteOut(ConcatTexts("另有 ", NumberToText(static_cast<int>(list.ignored)),
                                 " 个指标不是按摘要描述文件，未导入"));
        if (counts.shaAdded > 0)
            WriteOut(ConcatTexts("其中 SHA-1/SHA-256 条目 ", NumberToText(counts.shaAdded), " 条，写入 SHA 数据库：",
                                 sha.path));
        if (configuration.fresh)
            WriteOut(ConcatTexts("已在配置文件中加入 SHA 数据库：[", kShaSection, "] ", kDataKey, "=", shaValue));
        if (counts.everySizeAdded)
            WriteOut("列表中有不带文件大小的条目：已在大小数据库中加入“*”（任意大小），"
                     "今后每次扫描都将读取每一个文件，用时会长得多");
    }
    return kNothingFound;
}
