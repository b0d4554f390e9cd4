/*
 * Builds the JSON Lines records a console scan emits and wraps each one for a syslog collector.
 * ResultLines::Next stamps every record with the host, the scan identity, a sequence number and
 * kResultsVersion, escaping strings through JsonUtf8String. SyslogFrame reads the host back out of
 * such a record with HostOfLine, reduces it with SyslogHostName, and prefixes the octet count. The
 * other functions supply parts of the records: entry counts, the database array, the scan identity
 * and the timestamp.
 */
#include "console/result_lines.h"

#include <cstdio>
#include <string>

#include "core/fingerprint.h"

const char* const kResultsVersion = "1.2";

Text JsonUtf8String(const Text& utf8)
{
    Text json = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// Counts maximal runs of digits, whatever separates them: "12 345\n6" gives 3.
std::uint64_t SizeEntries(std::string_view text)
{
    std::uint64_t runs = 0;
    bool inRun = false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        runs += digit && !inRun;
        inRun = digit;
    }
    return runs;
}

std::uint64_t LineEntries(const Lines& lines)
{
    std::uint64_t entries = 0;
    for (int i = 0; i < lines.Count(); ++i) entries += !lines.Item(i).empty();
    return entries;
}

Text DatabasesJson(const std::vector<DatabaseFacts>& databases)
{
    Text json = "[";
    for (const DatabaseFacts& d : databases) {
        // Before the first element only the opening bracket is present, so a comma precedes each
        // later element; an empty list gives "[]".
        if (json.size() > 1) json += ",";
        json += "{\"name\":" + JsonUtf8String(d.name) + ",\"entries\":" + std::to_string(d.entries) +
                ",\"bytes\":" + std::to_string(d.bytes) + ",\"fingerprint\":\"" + FingerprintHex(d.fingerprint) +
                "\"}";
    }
    return json + "]";
}

Text ResultLines::Next(const char* type, const Text& fields)
{
    // seq_ is raised before use, so the first line is numbered 1. fields is pasted in unescaped
    // just before the closing brace.
    return "{\"type\":" + JsonUtf8String(type) + ",\"host\":" + JsonUtf8String(host_) +
           ",\"scanId\":" + JsonUtf8String(scanId_) + ",\"seq\":" + std::to_string(++seq_) +
           ",\"version\":" + JsonUtf8String(kResultsVersion) + fields + "}";
}

Text ScanIdOf(const unsigned char (&random)[16])
{
    static const char digits[] = "0123456789abcdef";
    Text id;
    for (const unsigned char byte : random) {
        // High nibble first: byte 0x3a gives "3a".
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

Text HostOfLine(const Text& line)
{
    static const char key[] = "\"host\":\"";
    const std::size_t at = line.find(key);
    if (at == Text::npos) return Text();
    Text host;
    // sizeof key counts the terminating NUL, hence the minus one to land on the value's first
    // character.
    for (std::size_t i = at + sizeof key - 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') return host;
        if (c != '\\') {
            host += c;
        } else if (i + 1 < line.size() && line[i + 1] == 'u' && i + 5 < line.size()) {
            // Only control characters are written as \u00XX.
            unsigned value = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const char h = line[k];
                value = value * 16 + (h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 0);
            }
            host += static_cast<char>(value & 0xff);
            i += 5;
        } else if (i + 1 < line.size()) {
            host += line[++i];
        }
    }
    return Text();  // no closing quote: not a line of ours
}

Text SyslogHostName(const Text& utf8)
{
    Text name;
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) continue;
        // "PC 01" becomes "PC_01"; a name made only of non-ASCII characters leaves nothing and
        // yields "-".
        name += u <= 0x20 || u == 0x7f ? '_' : c;
        if (name.size() == 255) break;
    }
    return name.empty() ? Text("-") : name;
}

Text SyslogFrame(const Text& line, const Text& timestamp, unsigned long processId)
{
    // 134 is facility 16 times 8 plus severity 6. "result" is the MSGID, and the "-" after it is
    // the empty structured data.
    const Text message = "<134>1 " + timestamp + " " + SyslogHostName(HostOfLine(line)) + " SorvalenScan " +
                         std::to_string(processId) + " result - " + line;
    // The prefix counts bytes, so multibyte UTF-8 in the line is counted per octet.
    return std::to_string(message.size()) + " " + message;
}

Text Rfc3339Utc(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute, second,
                  millisecond);
    return text;
}
