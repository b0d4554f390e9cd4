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
