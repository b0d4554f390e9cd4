// A text as a test failure shows it: printable ASCII as is, every other byte as \xNN.
#pragma once

#include <cstdio>
#include <string>

#include "core/text.h"

inline std::string Shown(const Text& text)
{
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}
