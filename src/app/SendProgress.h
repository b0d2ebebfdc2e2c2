// The progress line of a long send: one line on a terminal, redrawn as the message data goes
// out, showing the bytes sent, the total, the rate and the time left; cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "message/IdMessage.h"
#include "net/IdComponent.h"
#include "platform/Streams.h"

/// Messages smaller than this are sent without a progress line.
inline constexpr int64_t ProgressThreshold = 4 * 1024 * 1024;

/// "12.3 MB of 200.0 MB, 45.6 MB/s, 0:04 left" (1 MB = 10^6 bytes); the rate and the time
/// left are left out until a rate can be told.
std::string ProgressText(int64_t done, int64_t total, double seconds);

/// The size of the message's data as sent, estimated from the body lines and the sizes of
/// its attachment files as Base64 (76 characters and CR LF for every 57 bytes).
int64_t EstimatedMessageSize(TIdMessage& message);

/// Draws the line from the write work of a component (the SMTP client relays its I/O
/// handler's): the outermost work phase draws it, each count of work redraws it (at most
/// every 100 ms), the end of the phase clears it. Destroying it clears a line still shown,
/// so its output must not raise (the program's is a TDiagnosticStream).
class TSendProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TSendProgress(Stream& out, int64_t total, Clock clock = std::chrono::steady_clock::now);
    ~TSendProgress();
    TSendProgress(const TSendProgress&) = delete;
    TSendProgress& operator=(const TSendProgress&) = delete;

    /// Sets the component's work events to this line's handlers.
    void Attach(TIdComponent& component);

    void Begin();
    void Update(int64_t done);
    void End();

private:
    void Draw(int64_t done);

    Stream& FOut;
    int64_t FTotal;
    Clock FClock;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastDraw;
    bool FShown = false;
};

/// A progress line on standardError (which must outlive it) for the client's send of the
/// message, or none when standard error is not a terminal or the message is smaller than
/// ProgressThreshold.
std::unique_ptr<TSendProgress> MakeSendProgress(TIdMessage& message, TIdComponent& client,
                                                Stream& standardError);
