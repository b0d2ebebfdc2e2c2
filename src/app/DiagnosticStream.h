// Where the program's reports beside the send go (the protocol trace, the progress line,
// warnings): output that must never end a send.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Streams.h"

/// Passes writes on to another stream until one fails (a full disk, a closed standard error);
/// from then on it accepts and drops them, as a C++ output stream does once it has failed, so
/// that a trace or a progress line that cannot be shown never ends the send. Reads, seeks and
/// sizes pass through. Writes may come from several threads (the trace from the thread that
/// sends a large message, the progress line from the main one): each is written whole, one
/// at a time.
class TDiagnosticStream : public Stream {
public:
    /// Writes to target, which must outlive this stream.
    explicit TDiagnosticStream(Stream& target);
    /// Writes to a stream it owns.
    explicit TDiagnosticStream(std::unique_ptr<Stream> target);

    int64_t Read(void* buffer, int64_t count) override;
    /// Writes all count bytes to the target, or drops them once a write has failed; returns
    /// count either way.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

private:
    std::unique_ptr<Stream> FOwnedTarget;
    Stream& FTarget;
    std::mutex FWriting;
    bool FFailed = false;
};
