/*
 * Turns the console program's argument list into a ConsoleOptions value, or into a single error
 * message. ParseConsoleOptions walks the arguments once and hands --checks and --send to helpers
 * that fill their fields. Local flags record which options were seen, so that repeats and
 * forbidden combinations can be refused once the walk ends. A scan and an --import are exclusive
 * modes: each scan-only option raises scanOption, and the rules after the loop tie --note,
 * --encoding and --hash to --import, and --ca and --plain-tcp to --send.
 */
#include "console/options.h"

#include "databases/hash_list.h"

const char* const kConsoleUsage =
    "用法：\r\n"
    "  SorvalenScan [--config 文件] [--folder 文件夹 | --all-drives]\r\n"
    "               [--checks md5,attached,registry] [--delete-registry] [--no-pause] [--quiet] [--json]\r\n"
    "               [--host 名称] [--send 主机:端口 [--ca 文件 | --plain-tcp]]\r\n"
    "  SorvalenScan --import 文件 [--config 文件] [--note 备注] [--encoding utf-8|936] [--hash md5|sha1|sha256]\r\n"
    "\r\n"
    "  --config 文件        配置文件，默认为程序所在文件夹中的 config.ini\r\n"
    "  --folder 文件夹      只扫描这个文件夹\r\n"
    "  --all-drives         扫描全部磁盘（默认）\r\n"
    "  --checks 检查项      用逗号分隔：md5（大小+MD5）、attached（扫描调用文件）、registry（注册表扫描），默认全部\r\n"
    "  --delete-registry    删除找到的注册表键值\r\n"
    "  --no-pause           不做每项之间 1 毫秒的停顿\r\n"
    "  --quiet              只输出错误信息\r\n"
    "  --json               在标准输出上以 JSON Lines（UTF-8）输出开始行、每个标记文件、注册表键值和摘要；\r\n"
    "                       不论有无此选项，同样的行都写入扫描文件夹中的 results.jsonl\r\n"
    "  --host 名称          结果中的计算机名，默认为本机的计算机名\r\n"
    "  --send 主机:端口     把每一行结果作为 syslog 消息（RFC 5424）经 TLS 发送到收集端；\r\n"
    "                       未确认送达的行保存在程序所在文件夹的 spool 文件夹中，下次运行时先发送\r\n"
    "  --ca 文件            收集端证书须由此 CA 证书（PEM 或 DER）签发，默认按系统信任的根证书检查\r\n"
    "  --plain-tcp          不加密，经普通 TCP 发送\r\n"
    "  --import 文件        把哈希列表（MD5:大小:名称、hashdeep 文件或 md5deep -z 输出）导入大小和 MD5 数据库\r\n"
    "  --note 备注          导入条目的备注，默认取列表中的名称\r\n"
    "  --encoding 编码      列表中名称的编码：utf-8 或 936；默认自动判断（有 UTF-8 标记或是有效的 UTF-8 时按 UTF-8）\r\n"
    "  --hash 算法          列表为一个文件给出多个哈希值时取哪一个：md5、sha1 或 sha256；\r\n"
    "                       默认有文件大小时取大小+MD5，否则依次取 SHA-256、SHA-1、MD5\r\n"
    "  --version            显示版本\r\n"
    "  --help               显示本说明\r\n"
    "\r\n"
    "退出代码：0 没有发现，1 有发现，2 出错、被中断或结果未能全部送达收集端。\r\n";

const char* const kConsoleVersion = "SorvalenScan 1.0\r\n";

namespace {

// Replaces the default of all three checks with exactly the ones named. An empty item, as in a
// trailing comma or "md5,,registry", counts as an unknown name and fails; a name given twice is
// accepted.
bool SetChecks(const Text& list, ConsoleOptions& options, Text& error)
{
    // Cleared first so that a check left out of the list stays off: "md5,registry" leaves attached
    // false.
    options.md5 = options.attached = options.registry = false;
    size_t at = 0;
    while (true) {
        const size_t comma = list.find(',', at);
        // With no comma left, the rest of the list is the item. Trace "md5,registry": comma 3
        // gives "md5", then at 4 with no comma gives "registry".
        const Text name = list.substr(at, comma == Text::npos ? Text::npos : comma - at);
        if (name == "md5") options.md5 = true;
        else if (name == "attached") options.attached = true;
        else if (name == "registry") options.registry = true;
        else {
            error = "未知的检查项：" + name + "（可用：md5、attached、registry）";
            return false;
        }
        // The last item has been read only when no comma followed it.
        if (comma == Text::npos) return true;
        at = comma + 1;
    }
}

// "host:port", "[v6 address]:port"; the port 1 to 65535.
bool SetCollector(const Text& value, ConsoleOptions& options, Text& error)
{
    // The last colon splits host from port, so a bracketed IPv6 address keeps its inner colons:
    // "[::1]:514" gives host "[::1]" and port "514".
    const size_t colon = value.rfind(':');
    Text host = colon == Text::npos ? Text() : value.substr(0, colon);
    const Text port = colon == Text::npos ? Text() : value.substr(colon + 1);
    // Brackets are stripped only when they enclose at least one character, so "[fe80::1]" becomes
    // "fe80::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int number = 0;
    // A non-digit, or a digit arriving after the value has passed 65535, pins the number at 65536,
    // so malformed or long ports are refused without int overflow. "70000" reaches 70000 and
    // "7000000" stops at 65536, and both are rejected below. Leading zeros pass, so "0514" is 514.
    for (const char c : port) number = c >= '0' && c <= '9' && number <= 65535 ? number * 10 + (c - '0') : 65536;
    // This also refuses an empty port (from "host:" or a value with no colon) and port 0.
    if (host.empty() || port.empty() || number < 1 || number > 65535)
        return error = "--send 的参数应为 主机:端口（端口 1 至 65535）：" + value, false;
    options.sendHost = host;
    options.sendPort = number;
    return true;
}

}  // namespace

// Returns false at the first fault, leaving options with whatever was read up to that point.
bool ParseConsoleOptions(const std::vector<Text>& args, ConsoleOptions& options, Text& error)
{
    // Reset so that defaults, such as all three checks being on, hold afresh for every call.
    options = ConsoleOptions();
    // These flags record options that were given, for the repeat and combination checks.
    // scanOption is raised by any option that only a scan uses.
    bool folder = false, allDrives = false, scanOption = false, checks = false, hash = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const Text& arg = args[i];
        // Consumes the argument after the option by advancing i, so the loop does not read it
        // again as an option. A missing or empty next argument fails. Because of this, a non-empty
        // field proves its option was given, which the repeat checks below rely on.
        auto value = [&](Text& into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "选项 " + arg + " 缺少参数";
                return false;
            }
            into = args[++i];
            return true;
        };
        // Help is only noted and the later arguments are still read, so an unknown option after
        // --help still fails.
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            options.help = true;
        } else if (arg == "--config") {
            if (!options.config.empty()) return error = "选项 --config 重复", false;
            if (!value(options.config)) return false;
        } else if (arg == "--folder") {
            if (folder) return error = "选项 --folder 重复", false;
            if (!value(options.folder)) return false;
            folder = scanOption = true;
        } else if (arg == "--all-drives") {
            // Repeating --all-drives, or any other plain switch, is accepted.
            allDrives = scanOption = true;
        } else if (arg == "--checks") {
            if (checks) return error = "选项 --checks 重复", false;
            Text list;
            // On an unknown name, SetChecks sets the error itself.
            if (!value(list) || !SetChecks(list, options, error)) return false;
            checks = scanOption = true;
        } else if (arg == "--delete-registry") {
            options.deleteRegistry = scanOption = true;
        } else if (arg == "--no-pause") {
            options.noPause = scanOption = true;
        } else if (arg == "--json") {
            options.json = scanOption = true;
        } else if (arg == "--host") {
            if (!options.host.empty()) return error = "选项 --host 重复", false;
            if (!value(options.host)) return false;
            scanOption = true;
        } else if (arg == "--send") {
            if (!options.sendHost.empty()) return error = "选项 --send 重复", false;
            Text collector;
            if (!value(collector) || !SetCollector(collector, options, error)) return false;
            scanOption = true;
        } else if (arg == "--ca") {
            // --ca, --plain-tcp, --quiet and --config do not raise scanOption, so --import does
            // not refuse them. --ca and --plain-tcp are still refused later, because --send is a
            // scan option.
            if (!options.caFile.empty()) return error = "选项 --ca 重复", false;
            if (!value(options.caFile)) return false;
        } else if (arg == "--plain-tcp") {
            options.plainTcp = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--import") {
            if (!options.importFile.empty()) return error = "选项 --import 重复", false;
            if (!value(options.importFile)) return false;
        } else if (arg == "--encoding") {
            // Detect is the default and cannot be chosen by name, so any other value means
            // --encoding was already given.
            if (options.encoding != ConsoleOptions::Encoding::Detect) return error = "选项 --encoding 重复", false;
            Text name;
            if (!value(name)) return false;
            // Each byte goes through FoldAZ before the names are compared.
            for (char& c : name) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
            if (name == "utf-8" || name == "utf8") options.encoding = ConsoleOptions::Encoding::Utf8;
            else if (name == "936" || name == "gbk" || name == "cp936") options.encoding = ConsoleOptions::Encoding::CodePage936;
            else return error = "未知的编码：" + name + "（可用：utf-8、936）", false;
        } else if (arg == "--hash") {
            if (hash) return error = "选项 --hash 重复", false;
            Text name;
            if (!value(name)) return false;
            for (char& c : name) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
            if (name == "md5") options.hash = DigestChoice::Md5;
            else if (name == "sha1" || name == "sha-1") options.hash = DigestChoice::Sha1;
            else if (name == "sha256" || name == "sha-256") options.hash = DigestChoice::Sha256;
            else return error = "未知的哈希算法：" + name + "（可用：md5、sha1、sha256）", false;
            hash = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--note") {
            if (options.hasNote) return error = "选项 --note 重复", false;
            if (!value(options.note)) return false;
            options.hasNote = true;
        } else {
            error = "未知的选项：" + arg + "（--help 显示用法）";
            return false;
        }
    }
    // With --help or --version the combination rules are skipped; repeats and unknown options have
    // already failed in the loop.
    if (options.help || options.version) return true;
    if (folder && allDrives) return error = "--folder 与 --all-drives 不能同时使用", false;
    // scanOption is set only by --folder, --all-drives, --checks, --delete-registry, --no-pause,
    // --json, --host and --send.
    if (!options.importFile.empty() && scanOption)
        return error = "--import 不能与扫描选项同时使用", false;
    if (options.hasNote && options.importFile.empty())
        return error = "--note 只能与 --import 同时使用", false;
    if (options.encoding != ConsoleOptions::Encoding::Detect && options.importFile.empty())
        return error = "--encoding 只能与 --import 同时使用", false;
    if (hash && options.importFile.empty()) return error = "--hash 只能与 --import 同时使用", false;
    if ((!options.caFile.empty() || options.plainTcp) && options.sendHost.empty())
        return error = "--ca 和 --plain-tcp 只能与 --send 同时使用", false;
    if (!options.caFile.empty() && options.plainTcp) return error = "--ca 与 --plain-tcp 不能同时使用", false;
    // A note is accepted only when SafeNote returns it unchanged. Nothing here tests its
    // characters or length directly.
    if (options.hasNote && SafeNote(options.note) != options.note)
        return error = "备注不能用作备注和报告文件名：不能有控制字符、不完整的字符或 \\ / : * ? \" < > |，"
                       "最多 100 个字符", false;
    return true;
}
