// The one place every byte of an SMTP data phase passes on its way to the I/O handler: line
// ends made CR LF (RFC 5321 section 2.3.8 forbids a bare CR or LF), a dot at the start of a
// line doubled (section 4.5.2), and the end of data.
#pragma once

#include <string>
#include <string_view>

class TIdIOHandler;

class TIdSMTPDataFilter {
public:
    /// Writes through handler (not owned), which must outlive the filter.
    explicit TIdSMTPDataFilter(TIdIOHandler& handler) : FHandler(handler) {}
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
    TIdIOHandler& Handler() const { return FHandler; }

private:
    /// Copies text up to pos into FOut, then the inserted bytes.
    void Insert(std::string_view text, size_t pos, std::string_view inserted);

    TIdIOHandler& FHandler;
    bool FAtLineStart = true;
    /// A CR was written last; its LF has not been seen yet.
    bool FAfterCR = false;
    /// Bytes of the current text already moved into FOut.
    size_t FCopied = 0;
    /// The changed text of the current write; kept for its capacity.
    std::string FOut;
};
