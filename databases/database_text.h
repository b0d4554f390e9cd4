// Where new entries go in a database's bytes. The scan reads the size database
// up to its first NUL, and the other databases by lines, which end at the first
// NUL or at a Ctrl-Z that is no character's second byte. Whatever is added goes
// just there, so that the scan reads it, and the bytes after stay as they were.
// Platform-free.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/text.h"

enum class DatabaseReading {
    WholeText,  // the size database: its text up to the first NUL
    Lines,      // the MD5, attached-file and registry databases: line by line
};

struct AdditionPlace {
    std::size_t at = 0;  // the additions go before this byte
    // What ends the last line before it, for additions of whole lines: nothing
    // when it has its line end (or there is none), LF after a CR, else CR LF.
    const char* lineEnd = "";
};

AdditionPlace PlaceForAdditions(const Text& bytes, DatabaseReading reading);

// The database's bytes that the scan reads, as the lookups see them: up to the
// place for additions.
inline std::string_view ReadPart(const Text& bytes, DatabaseReading reading)
{
    return std::string_view(bytes).substr(0, PlaceForAdditions(bytes, reading).at);
}

// `bytes` with `addition` at its place. `entryLines`: the addition is whole lines
// (MD5 and registry entries), so a CR LF goes first when the bytes before do not
// end their line, lest the first new entry join the last old one.
Text WithAddition(const Text& bytes, DatabaseReading reading, std::string_view addition,
                  bool entryLines);

// A database path beside another as config.ini gives it: `name` in the folder of
// `path` (stepping by characters), or `name` alone when it has no folder.
Text DatabaseBeside(const Text& path, const char* name);

// The text of a profile (.ini) file with `key`=`value` in `section`, for a file
// whose section lacks a value: the key's line right after the section's first
// heading (the first of a key's lines is the one read), or the section at the
// end when there is none. Headings are matched with blanks around the name ignored.
Text WithIniValue(const Text& ini, const char* section, const char* key, const Text& value);
