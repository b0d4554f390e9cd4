#include "databases/load.h"

#include "platform/files.h"
#include "platform/profile.h"
#include "scan/signature_index.h"

const char* const kSizeSection = "文件大小数据";
const char* const kMd5Section = "文件 MD5数据";
const char* const kAttachedSection = "附属文件数据";
const char* const kRegistrySection = "注册表  数据";
const char* const kResultSection = "保存结果位置";
const char* const kShaSection = "文件 SHA数据";
const char* const kDataKey = "数据";

const char* const kLoadFailedMessage = "数据库加载失败！请选择配置窗口后重新启动！";
const char* const kLoadSucceededMessage = "数据库加载成功！";

Text ConfigPath(const Text& runDirectory) { return ConcatTexts(runDirectory, "\\config.ini"); }

static Text DatabasePath(const Text& configPath, const Text& section)
{
    return ReadIniValue(configPath, section, kDataKey);
}

void LoadLineList(const Text& configPath, const Text& section, ListStore& store)
{
    // Read-only: a database marked read-only must load like any other.
    FileHandle file = FileOpen(DatabasePath(configPath, section), 1, 1);
    while (!FileAtEnd(file, true)) store.Add(FileReadLine(file));
    FileClose(file);
}

void LoadDatabases(ProgramState& state, Stores& stores, const Text& runDirectory,
                   const MessageSink& show)
{
    const Text config = ConfigPath(runDirectory);
    if (!FileExists(config)) {
        show(kLoadFailedMessage);
        return;
    }
    // Databases too large for the memory left are no success: nothing could be found.
    show(LoadDatabaseFiles(state, stores, config) ? kLoadSucceededMessage : kLoadFailedMessage);
}

static void LoadEveryDatabase(ProgramState& state, Stores& stores, const Text& config);

bool LoadDatabaseFiles(ProgramState& state, Stores& stores, const Text& config)
{
    try {
        LoadEveryDatabase(state, stores, config);
        return true;
    } catch (const std::exception&) {
        // Out of memory, or a database too large for this build's containers
        // (std::length_error): as without a configuration, nothing loaded and a
        // start refused, never a program ended by the exception.
        state.resultFolder.clear();
        state.resultLocation.clear();
        stores.md5DatabaseText.SetText(Text());
        stores.sizeDatabaseText.SetText(Text());
        stores.md5Lines.Clear();
        stores.shaDatabaseText.SetText(Text());
        stores.shaLines.Clear();
        stores.attachedNames.Clear();
        stores.registryLines.Clear();
        stores.sizeFile = stores.md5File = stores.shaFile = DatabaseFileFacts();
        return false;
    }
}

static void LoadEveryDatabase(ProgramState& state, Stores& stores, const Text& config)
{
    state.resultFolder = ConcatTexts(DatabasePath(config, kResultSection), "\\");
    state.resultLocation = state.resultFolder;
    // The MD5 database is read once: its lines are offsets into its whole text.
    // The texts are indexed now, once, so that no scan waits for it. Without a
    // SHA section the SHA database is empty and the scan forms MD5 texts only.
    // Each file's fingerprint is formed in the same reading, for the results to
    // name the databases they came from.
    const Text shaPath = DatabasePath(config, kShaSection);
    Fingerprint md5, size, sha;
    SharedText md5Text = std::make_shared<const Text>(ReadWholeText(DatabasePath(config, kMd5Section), &md5));
    SharedText sizeText = std::make_shared<const Text>(ReadWholeText(DatabasePath(config, kSizeSection), &size));
    SharedText shaText = std::make_shared<const Text>(shaPath.empty() ? Text() : ReadWholeText(shaPath, &sha));
    SetIndexedDatabases(stores, std::move(md5Text), std::move(sizeText), std::move(shaText));
    stores.md5File = {md5.Bytes(), md5.Value()};
    stores.sizeFile = {size.Bytes(), size.Value()};
    stores.shaFile = {sha.Bytes(), sha.Value()};
    LoadLineList(config, kAttachedSection, stores.attachedNames);
    LoadLineList(config, kRegistrySection, stores.registryLines);
}
