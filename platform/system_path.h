// Where the program's code page paths meet the system's wide file functions.
// Texts, reports and the window keep code page paths; the file layer turns them
// into wide paths here, and names found on disk back into texts.
#pragma once

#include <string>

#include "core/text.h"

// The wide form of `path` for the system's file functions. A full drive path
// ("C:\...") or network path ("\\server\share\...") gets the "\\?\" prefix, so
// device names, trailing dots and spaces are ordinary names and the length is
// not limited; a relative path, or one with "/", "." or ".." parts, goes as it
// is. A part holding "?" (a name the code page could not hold, see
// AppendNameText) becomes the entry of its folder whose name reads so, if any.
std::wstring SystemPath(const Text& path);

// Appends the text of the entry `name` of the folder `folder` (a wide path that
// ends in "\"). A name the code page cannot hold is given by its short (8.3)
// name, which opens the same entry; without one, by its code page form with "?"
// for what cannot be written, which SystemPath finds again.
void AppendNameText(Text& out, const std::wstring& folder, const wchar_t* name);

// The text of a full wide path ("C:\..."), each name as AppendNameText gives it,
// so that the text opens the same file.
Text PathText(const std::wstring& path);
