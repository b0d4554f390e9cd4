// A TCP connection, over the system's TLS (Schannel) unless asked otherwise,
// every call bounded by a deadline. Knows nothing of what is sent over it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text.h"

struct StreamOptions {
    bool tls = true;
    // A CA certificate (PEM or DER) the server's certificate must be issued by;
    // empty: the system's trusted roots.
    Text caFile;
};

class StreamSocket {
public:
    StreamSocket();
    ~StreamSocket();
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    // Connects to host:port, with the TLS handshake and the check of the server's
    // certificate and name. `deadline` is a GetTickCount64 value. False with
    // `error` (code page 936) set; `refused` when the server's certificate was.
    bool Connect(const Text& host, int port, const StreamOptions& options, std::uint64_t deadline,
                 Text& error, bool& refused);
    bool Send(const char* data, std::size_t size, std::uint64_t deadline);
    // Ends our side (TLS close_notify, then shutdown for sending) and waits for the
    // server to close its own in order: true only when it did before the deadline,
    // which means it read everything sent before.
    bool CloseAndConfirm(std::uint64_t deadline);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lowers the socket library's start-up; once per process, before any connection.
bool StartSockets();
