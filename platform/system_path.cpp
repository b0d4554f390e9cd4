#include "platform/system_path.h"

#include <windows.h>

#include <string_view>

namespace {

std::wstring Widen(const char* text, int size)
{
    std::wstring wide;
    if (size <= 0) return wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, text, size, nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text, size, wide.data(), length);
    return wide;
}

// The code page form of a wide name; `lost` tells whether a character had no
// form there and was written as "?".
int Narrow(const wchar_t* name, int size, char* out, int room, bool& lost)
{
    // A UTF-8 code page holds every name and refuses the flag and the question.
    static const bool utf8 = GetACP() == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name, size,
                                           out, room, nullptr, utf8 ? nullptr : &usedDefault);
    lost = usedDefault != FALSE;
    return length;
}

Text NarrowText(const std::wstring& name, bool& lost)
{
    lost = false;
    if (name.empty()) return Text();
    const int size = static_cast<int>(name.size());
    const int length = Narrow(name.data(), size, nullptr, 0, lost);
    if (length <= 0) return Text();
    Text text(static_cast<std::size_t>(length), '\0');
    Narrow(name.data(), size, text.data(), length, lost);
    return text;
}

bool IsSeparator(wchar_t c) { return c == L'\\'; }

// "." and ".." parts, doubled or forward slashes: the system's own path rules
// must apply, so no prefix.
bool NeedsSystemRules(const std::wstring& path, std::size_t from)
{
    if (path.find(L'/') != std::wstring::npos) return true;
    std::size_t start = from;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring_view part(path.data() + start, end - start);
        if (part == L"." || part == L"..") return true;
        if (part.empty() && end != path.size()) return true;
        start = end + 1;
    }
    return false;
}

// The entry of `folder` (ending in "\") whose code page form with "?" reads
// `part`; the part itself when there is none.
std::wstring FindLostName(const std::wstring& folder, const std::wstring& part)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW((folder + part).c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return part;
    std::wstring found = part;
    do {
        bool lost = false;
        const Text text = NarrowText(entry.cFileName, lost);
        if (lost && Widen(text.data(), static_cast<int>(text.size())) == part) {
            found = entry.cFileName;
            break;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

}  // namespace

std::wstring SystemPath(const Text& path)
{
    std::wstring wide = Widen(path.data(), static_cast<int>(path.size()));
    std::size_t rootEnd = 0;  // where the first name after the root begins
    std::wstring prefix;
    if (wide.size() >= 3 && wide[1] == L':' && IsSeparator(wide[2]) &&
        ((wide[0] >= L'A' && wide[0] <= L'Z') || (wide[0] >= L'a' && wide[0] <= L'z'))) {
        prefix = L"\\\\?\\";
        rootEnd = 3;
    } else if (wide.size() > 2 && wide[0] == L'\\' && wide[1] == L'\\' && wide[2] != L'?' &&
               wide[2] != L'.') {
        // \\server\share\...: the share is part of the root.
        const std::size_t server = wide.find(L'\\', 2);
        const std::size_t share =
            server == std::wstring::npos ? server : wide.find(L'\\', server + 1);
        if (share == std::wstring::npos) return wide;
        prefix = L"\\\\?\\UNC\\";
        wide.erase(0, 2);
        rootEnd = share - 1;
    } else {
        return wide;
    }
    if (NeedsSystemRules(wide, rootEnd)) {
        return prefix == L"\\\\?\\" ? wide : L"\\\\" + wide;
    }
    wide.insert(0, prefix);
    rootEnd += prefix.size();

    // Names that the code page could not hold reach the text as "?", which no
    // name on disk holds: look each such part up in its folder.
    if (wide.find(L'?', rootEnd) == std::wstring::npos) return wide;
    std::size_t start = rootEnd;
    while (start < wide.size()) {
        std::size_t end = wide.find(L'\\', start);
        if (end == std::wstring::npos) end = wide.size();
        const std::wstring part = wide.substr(start, end - start);
        if (part.find(L'?') != std::wstring::npos) {
            const std::wstring name = FindLostName(wide.substr(0, start), part);
            wide.replace(start, end - start, name);
            end = start + name.size();
        }
        start = end + 1;
    }
    return wide;
}

void AppendNameText(Text& out, const std::wstring& folder, const wchar_t* name)
{
    // Room for any name of MAX_PATH characters at two bytes each.
    char text[2 * MAX_PATH + 8];
    bool lost = false;
    const int length = Narrow(name, -1, text, sizeof text, lost);
    if (length > 0 && !lost) {
        out.append(text, static_cast<std::size_t>(length - 1));
        return;
    }
    std::wstring full = folder + name;
    const DWORD size = GetShortPathNameW(full.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring shortPath(size, L'\0');
        const DWORD got = GetShortPathNameW(full.c_str(), shortPath.data(), size);
        shortPath.resize(got < size ? got : 0);
        const std::size_t cut = shortPath.find_last_of(L'\\');
        const std::wstring shortName =
            cut == std::wstring::npos ? shortPath : shortPath.substr(cut + 1);
        bool shortLost = false;
        const Text shortText = NarrowText(shortName, shortLost);
        if (!shortText.empty() && !shortLost && shortName != name) {
            out += shortText;
            return;
        }
    }
    out += NarrowText(name, lost);
}

Text PathText(const std::wstring& path)
{
    std::size_t start = path.find(L'\\');
    if (start == std::wstring::npos) {
        Text text;
        AppendNameText(text, std::wstring(), path.c_str());
        return text;
    }
    bool lost = false;
    Text text = NarrowText(path.substr(0, start + 1), lost);
    while (++start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring name = path.substr(start, end - start);
        AppendNameText(text, path.substr(0, start), name.c_str());
        if (end < path.size()) text += "\\";
        start = end;
    }
    return text;
}
