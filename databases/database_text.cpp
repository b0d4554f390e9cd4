#include "databases/database_text.h"

#include <algorithm>

#include "core/stores.h"

AdditionPlace PlaceForAdditions(const Text& bytes, DatabaseReading reading)
{
    AdditionPlace place;
    if (reading == DatabaseReading::WholeText) {
        place.at = std::min(bytes.find('\0'), bytes.size());
        return place;
    }
    // Where the line reading stops, found by the line reading itself; its last
    // line ended at an LF unless it is still open (an LF taken by a lead byte
    // ends no line).
    const ReadingEnd end = Lines::EndOf(bytes);
    place.at = end.at;
    if (end.open && end.at > 0) place.lineEnd = bytes[end.at - 1] == '\r' ? "\n" : "\r\n";  // a CR alone keeps its line's text
    return place;
}

Text WithAddition(const Text& bytes, DatabaseReading reading, std::string_view addition,
                  bool entryLines)
{
    const AdditionPlace place = PlaceForAdditions(bytes, reading);
    Text result;
    result.reserve(bytes.size() + addition.size() + 2);
    result.append(bytes, 0, place.at);
    if (entryLines && !addition.empty()) result += place.lineEnd;
    result.append(addition);
    result.append(bytes, place.at);
    return result;
}

Text DatabaseBeside(const Text& path, const char* name)
{
    std::size_t folderEnd = 0;  // past the last separator
    for (std::size_t at = 0; at < path.size(); at += IsLeadByte(static_cast<unsigned char>(path[at])) ? 2 : 1)
        if (path[at] == '\\' || path[at] == '/') folderEnd = at + 1;
    return path.substr(0, folderEnd) + name;
}

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

Text WithIniValue(const Text& ini, const char* section, const char* key, const Text& value)
{
    const Text line = ConcatTexts(key, "=", value, "\r\n");
    for (std::size_t start = 0; start < ini.size();) {
        std::size_t end = ini.find('\n', start);
        end = end == Text::npos ? ini.size() : end + 1;
        std::string_view heading = TrimBlanks(std::string_view(ini).substr(start, end - start));
        if (!heading.empty() && heading.back() == '\n') heading = TrimBlanks(heading.substr(0, heading.size() - 1));
        if (heading.size() >= 2 && heading.front() == '[' && heading.back() == ']' &&
            TrimBlanks(heading.substr(1, heading.size() - 2)) == section) {
            // A heading on the last line without its line end gets one first.
            const bool ended = end > start && ini[end - 1] == '\n';
            return ConcatTexts(ini.substr(0, end), ended ? "" : "\r\n", line, ini.substr(end));
        }
        start = end;
    }
    const bool ended = ini.empty() || ini.back() == '\n';
    return ConcatTexts(ini, ended ? "" : "\r\n", "[", section, "]\r\n", line);
}
