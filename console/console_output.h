// Standard output and error of the console programs: code page 936 bytes as
// they are, lines ended by CR LF, and the progress line only on a console.
#pragma once

#include "core/text.h"

void WriteOut(const Text& line);   // the line and CR LF, on standard output
void WriteError(const Text& line);  // the line and CR LF, on standard error
// Shows `line` in place of the last progress line; only when standard error is a console.
void ShowProgress(const Text& line);
void ClearProgress();
bool ErrorIsConsole();
// A JSON Lines record: `utf8` and LF, on standard output.
void WriteJsonLine(const Text& utf8);
// `text`, code page 936, as a JSON string in UTF-8, quotes included.
Text JsonString(const Text& text);
// `text`, code page 936, in UTF-8.
Text Utf8Of(const Text& text);
// `path` made full from the current directory.
Text FullPath(const Text& path);
