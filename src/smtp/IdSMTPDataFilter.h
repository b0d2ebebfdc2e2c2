// The one place every byte of an SMTP data phase passes on its way to the I/O handler: line
// ends made CR LF (RFC 5321 section 2.3.8 forbids a bare CR or LF), a dot at the start of a
// line doubled (section 4.5.2), and the end of data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

class TIdIOHandler;

class TIdSMTPDataFilter {
public:
    /// Where the filtered text goes.
    using TOutput = std::function<void(std::string_view text)>;

    /// Writes through handler (not owned), which must outlive the filter.
    explicit TIdSMTPDataFilter(TIdIOHandler& handler) : FHandler(&handler) {}
    /// Hands the filtered text to output instead of a handler (to measure a message).
    explicit TIdSMTPDataFilter(TOutput output) : FOutput(std::move(output)) {}
    TIdSMTPDataFilter(const TIdSMTPDataFilter&) = delete;
    TIdSMTPDataFilter& operator=(const TIdSMTPDataFilter&) = delete;

    /// Writes message text in one handler write: a CR or LF that is not part of a CR LF pair
    /// becomes CR LF (also across writes), and a "." that begins a line gets one more "." in
    /// front. Text already in that form goes to the handler as it is.
    void Write(std::string_view text);
    /// Ends the data: CR LF when the text so far did not end at a line start, then ".", all in
    /// one handler write (so that, with write buffering on, it leaves with the text's tail).
    /// The filter is then at a line start again, ready for another data phase.
    void Finish();
    /// Whether the next byte written begins a line.
    bool AtLineStart() const { return FAtLineStart; }
    /// The handler written to; none when the filter has an output of its own.
    TIdIOHandler* Handler() const { return FHandler; }
    /// The dots put in front of lines so far: sent, but not part of the message (RFC 1870
    /// section 4 leaves them out of its size).
    int64_t DoubledDots() const { return FDoubledDots; }

private:
    void Emit(std::string_view text);
    /// Copies text up to pos into FOut, then the inserted bytes.
    void Insert(std::string_view text, size_t pos, std::string_view inserted);

    TIdIOHandler* FHandler = nullptr;
    TOutput FOutput;
    int64_t FDoubledDots = 0;
    bool FAtLineStart = true;
    /// A CR was written last; its LF has not been seen yet.
    bool FAfterCR = false;
    /// Bytes of the current text already moved into FOut.
    size_t FCopied = 0;
    /// The changed text of the current write; kept for its capacity.
    std::string FOut;
};
