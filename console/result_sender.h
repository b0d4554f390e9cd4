// Delivery of the spooled result lines to a collector, as syslog messages over
// TCP (TLS unless asked otherwise). A batch counts as delivered only when the
// collector, after our side ended the connection, closed its own in order: it
// then has read everything sent.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"

struct Collector {
    Text host;
    int port = 0;
    bool tls = true;
    Text caFile;  // empty: the system's trusted roots
};

struct Delivery {
    bool delivered = false;  // every spool file that could be read sent, confirmed and removed
    bool refused = false;    // the collector's certificate was not trusted: nothing sent
    Text reason;             // why not, code page 936
};

// Sends the spool files of `spoolFolder` (*.jsonl), oldest first and `ownFile`
// last, in batches of a few megabytes, one connection each, and removes each
// batch's files once the collector confirmed it; a file another running scan
// still writes is left to that scan. Each connection may take `connectMs` to be
// made; everything ends by `deadline` (GetTickCount64).
Delivery SendSpool(const Collector& collector, const Text& spoolFolder, const Text& ownFile,
                   std::uint64_t connectMs, std::uint64_t deadline);
