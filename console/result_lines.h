// The lines a console scan gives as results (JSON Lines, UTF-8) and their syslog
// form for a collector; platform-free.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stores.h"
#include "core/text.h"

// The program version every line names.
extern const char* const kResultsVersion;  // "1.2"

// `utf8` as a JSON string, quotes included: " and \ escaped, control bytes as \u00XX.
Text JsonUtf8String(const Text& utf8);

// What a line says of one database the scan looked in.
struct DatabaseFacts {
    Text name;  // "size", "md5", "sha"
    std::uint64_t entries = 0, bytes = 0, fingerprint = 0;
};
// The entries of a database as the results count them: the sizes (runs of
// digits) of the size database, the lines with text of the MD5 and SHA ones.
std::uint64_t SizeEntries(std::string_view text);
std::uint64_t LineEntries(const Lines& lines);

// [{"name":"size","entries":N,"bytes":N,"fingerprint":"<16 hex>"},...]
Text DatabasesJson(const std::vector<DatabaseFacts>& databases);

// The lines of one scan, numbered from 1 in the order they are made.
class ResultLines {
public:
    ResultLines(Text hostUtf8, Text scanId) : host_(std::move(hostUtf8)), scanId_(std::move(scanId)) {}
    // {"type":TYPE,"host":...,"scanId":...,"seq":N,"version":"1.2"FIELDS}, where
    // `fields` is empty or begins with a comma.
    Text Next(const char* type, const Text& fields);
    const Text& ScanId() const { return scanId_; }

private:
    Text host_, scanId_;
    int seq_ = 0;
};

// 16 random bytes as a scan identity: 32 lowercase hex digits.
Text ScanIdOf(const unsigned char (&random)[16]);

// The host field of a result line, unescaped; empty when it has none.
Text HostOfLine(const Text& line);
// A syslog HOSTNAME from a host name: printable ASCII only (spaces and control
// characters become "_", other characters are left out), at most 255; "-" if empty.
Text SyslogHostName(const Text& utf8);
// One RFC 5424 message with octet-counting framing: "LEN <134>1 TIMESTAMP HOST
// SorvalenScan PROCID result - LINE", facility local0, severity info.
Text SyslogFrame(const Text& line, const Text& timestamp, unsigned long processId);
// "2026-12-13T15:04:05.123Z"
Text Rfc3339Utc(int year, int month, int day, int hour, int minute, int second, int millisecond);
