// The console scanner's command line, read into options; platform-free.
#pragma once

#include <vector>

#include "core/text.h"
#include "databases/list_reader.h"

struct ConsoleOptions {
    bool help = false;
    Text config;                 // empty: config.ini beside the program
    Text folder;                 // --folder; empty: every drive
    bool md5 = true, attached = true, registry = true;
    bool deleteRegistry = false;
    bool noPause = false;
    bool quiet = false;
    bool json = false;           // --json: JSON Lines on standard output
    Text host;                   // --host: the name the result lines give; empty: the computer's
    Text sendHost;               // --send HOST:PORT; empty: the lines are not sent
    int sendPort = 0;
    Text caFile;                 // --ca: the CA the collector's certificate must come from
    bool plainTcp = false;       // --plain-tcp: sent without TLS
    Text importFile;             // --import; empty: a scan
    Text note;                   // --note
    bool hasNote = false;
    enum class Encoding { Detect, Utf8, CodePage936 } encoding = Encoding::Detect;  // --encoding
    DigestChoice hash = DigestChoice::Preferred;  // --hash: the digest of a file the list gives several of
    bool version = false;
};

// False with `error` set (one line, code page 936) when the arguments are not valid.
bool ParseConsoleOptions(const std::vector<Text>& args, ConsoleOptions& options, Text& error);

// The text of --help.
extern const char* const kConsoleUsage;
// The text of --version.
extern const char* const kConsoleVersion;
