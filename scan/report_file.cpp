#include "scan/report_file.h"

namespace {

bool IsUnusableByte(unsigned char c)
{
    return c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
           c == '"' || c == '<' || c == '>' || c == '|';
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices, whatever extension
// follows, so "CON.txt" would not be a file.
bool IsDeviceName(const Text& name)
{
    Text base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(FoldAZ(static_cast<unsigned char>(c)));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

Text ReportFileName(const Text& note)
{
    Text name;
    name.reserve(note.size() + 1);
    for (std::size_t i = 0; i < note.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(note[i]);
        if (IsLeadByte(c)) {
            // A whole two-byte character stays, whatever its second byte; a lead
            // byte cut off at the end is no character.
            if (i + 1 == note.size()) {
                name += '_';
            } else {
                name.append(note, i, 2);
                ++i;
            }
        } else {
            name += IsUnusableByte(c) ? '_' : static_cast<char>(c);
        }
    }
    if (IsDeviceName(name)) name.insert(0, 1, '_');
    return name;
}

Text ReportPath(const Text& resultFolder, const Text& note)
{
    return resultFolder + "\\" + ReportFileName(note) + ".txt";
}
