/*
 * Turns the icon of a program, library, icon library or icon file into the bytes of one icon file,
 * and picks one image from such bytes to make a window icon. The path's extension chooses the
 * reader. FromModule loads the file as data, enumerates its icon groups, reads the first group's
 * images and composes them. FromIconFile splits an icon file into its images and composes them
 * again. Images are checked with FormatOfIconImage and kept within kIconBytesLimit before
 * composing.
 */
#include "process/icon_extract.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/files.h"
#include "process/icon_file.h"

namespace {

Text KindOf(const Text& path)
{
    // Only the last three characters, folded, decide the kind: "Setup.EXE" gives "exe", and a path
    // shorter than three characters gives empty, which matches no kind.
    Text kind = path.size() >= 3 ? path.substr(path.size() - 3) : Text();
    for (char& c : kind) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
    return kind;
}

// A resource name as enumerated: an identifier or a string, kept beyond the callback.
struct ResourceName {
    WORD id = 0;
    Text text;
    // Gives the form FindResourceA accepts: the identifier packed by MAKEINTRESOURCEA, or the kept
    // string.
    LPCSTR Get() const { return text.empty() ? MAKEINTRESOURCEA(id) : text.c_str(); }
};

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    auto* names = reinterpret_cast<std::vector<ResourceName>*>(param);
    ResourceName n;
    // Identifiers come as small integer values in the pointer. A string name is copied so it
    // outlives the callback.
    if (IS_INTRESOURCE(name))
        n.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    else
        n.text = name;
    names->push_back(n);
    // TRUE continues the enumeration, so every group is collected.
    return TRUE;
}

Bytes ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type)
{
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    // The bytes are copied out of the loaded module, so they stay usable after FreeLibrary.
    return data ? Bytes(data, data + size) : Bytes();
}

// The images named by an icon group: 6-byte header, then 14-byte entries whose
// last two bytes are the identifier of an RT_ICON resource. Each resource is
// read once, however many entries name it; a group whose images add up to more
// than kIconBytesLimit gives none.
std::vector<Bytes> ImagesOfGroup(HMODULE module, const Bytes& group)
{
    std::vector<Bytes> images;
    if (group.size() < 6) return images;
    // The count is the little-endian 16-bit value at bytes 4 and 5. The loop also stops at the
    // last whole entry, so a count larger than the group holds reads nothing beyond it.
    const std::size_t count = group[4] | group[5] << 8;
    std::map<WORD, Bytes> read;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
        const std::size_t entry = 6 + 14 * i;
        const WORD id = static_cast<WORD>(group[entry + 12] | group[entry + 13] << 8);
        auto known = read.find(id);
        if (known == read.end()) {
            Bytes image =
                ResourceBytes(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3) /* RT_ICON */);
            // An unreadable image is stored as empty, so a repeated identifier is not read again
            // and is then skipped.
            if (!FormatOfIconImage(image).readable) image.clear();
            known = read.emplace(id, std::move(image)).first;
        }
        if (known->second.empty()) continue;
        total += known->second.size();
        // Duplicates count toward the total again, because each one is copied into the result.
        if (total > kIconBytesLimit) return {};
        images.push_back(known->second);
    }
    return images;
}

ExtractedIcon FromModule(const Text& path)
{
    ExtractedIcon icon;
    // LOAD_LIBRARY_AS_DATAFILE maps the file for its resources without running its code.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return icon;
    std::vector<ResourceName> groups;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, CollectName,
                       reinterpret_cast<LONG_PTR>(&groups));
    // Only the first group is composed. groups counts all of them and is set only when composing
    // succeeded, so zero means no icon.
    if (!groups.empty()) {
        const Bytes group = ResourceBytes(module, groups.front().Get(), MAKEINTRESOURCEA(14));
        icon.file = ComposeIconFile(ImagesOfGroup(module, group));
        if (!icon.file.empty()) icon.groups = static_cast<int>(groups.size());
    }
    FreeLibrary(module);
    return icon;
}

ExtractedIcon FromIconFile(const Text& path)
{
    ExtractedIcon icon;
    icon.file = ComposeIconFile(ImagesOfIconFile(ReadWholeFile(path)));
    if (!icon.file.empty()) icon.groups = 1;
    return icon;
}

}  // namespace

ExtractedIcon ExtractIconBytes(const Text& source)
{
    const Text kind = KindOf(source);
    if (kind == "exe" || kind == "dll" || kind == "icl") return FromModule(source);
    if (kind == "ico") return FromIconFile(source);
    return {};
}

int ExtractIconFile(const Text& source, const Text& destination)
{
    const ExtractedIcon icon = ExtractIconBytes(source);
    // Nothing is written when no icon was found.
    if (icon.groups == 0) return 0;
    WriteWholeFile(destination, icon.file);
    return icon.groups;
}

HICON IconFromIconFile(const Bytes& file, int size)
{
    const std::vector<Bytes> images = ImagesOfIconFile(file);
    const Bytes* best = nullptr;
    IconImageFormat bestFormat;
    for (const Bytes& image : images) {
        const IconImageFormat f = FormatOfIconImage(image);
        // The width closest to size wins, and a tie goes to more bits per pixel. For size 32,
        // given images of 16×16 at 8 bits, 32×32 at 4 bits and 32×32 at 32 bits, the last is
        // chosen. The first image is taken whatever its distance, since best is still null.
        const int distance = std::abs(f.width - size), bestDistance = std::abs(bestFormat.width - size);
        if (!best || distance < bestDistance ||
            (distance == bestDistance && f.bitCount > bestFormat.bitCount)) {
            best = &image;
            bestFormat = f;
        }
    }
    if (!best) return nullptr;
    // TRUE asks for an icon rather than a cursor, and 0x00030000 is the format version the
    // function expects.
    return CreateIconFromResourceEx(const_cast<PBYTE>(best->data()), static_cast<DWORD>(best->size()),
                                    TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}
