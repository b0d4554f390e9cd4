// References for the signature index tests and its fuzzer.
#pragma once

#include <optional>
#include <vector>

#include "core/text.h"

// The plain searches the MD5 index replaces, step by step as the attached-file
// check and the console made them for every flagged file.
inline Text PlainNoteOf(const Text& database, const Text& md5)
{
    const Text t = database + "\r\n";
    const int a = FindText(t, md5);
    if (a == -1) return Text();
    const int e = FindText(t, "\r\n", a);
    return SplitAtLast(LeftText(t, e - 1), "|", "右");
}

inline std::optional<Text> PlainReportNameOf(const std::vector<Text>& lines, const Text& md5, bool ignoreCase)
{
    for (const Text& line : lines) {
        if (FindText(line, md5, 1, ignoreCase) != -1) return SplitAtLast(line, "|", "右");
    }
    return std::nullopt;
}

// The line reading of a database file, one line at a time, as the loader read it.
inline std::vector<Text> PlainLines(const Text& bytes)
{
    std::vector<Text> lines;
    std::size_t pos = 0;
    const auto marker = [](unsigned char c) { return c == 0x00 || c == 0x1A; };
    while (pos < bytes.size() && !marker(static_cast<unsigned char>(bytes[pos]))) {
        Text line;
        std::size_t i = pos;
        while (i < bytes.size()) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\n' || marker(c)) break;
            line += static_cast<char>(c);
            if (c >= 0x80 && i + 1 < bytes.size() && bytes[i + 1] != '\0') line += bytes[++i];
            ++i;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (i < bytes.size() && bytes[i] == '\n') {
            pos = i + 1;
        } else {
            break;
        }
    }
    return lines;
}
