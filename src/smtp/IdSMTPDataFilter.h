// The one place every byte of an SMTP data phase passes on its way to the I/O handler: line
// ends made CR LF (RFC 5321 section 2.3.8 forbids a bare CR or LF), a dot at the start of a
// line doubled (section 4.5.2), and the end of data. With chunking the same text goes as BDAT
// chunks (RFC 3030): no dot is doubled and no end-of-data line is written.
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
    /// Told the octets of each BDAT chunk once it was written, and whether it was the LAST.
    using TChunkWritten = std::function<void(size_t size, bool last)>;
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
    /// Makes the data go as BDAT chunks instead of dot-protected text: "BDAT n" and CR LF
    /// followed by n octets of text (line ends still CR LF, no dot doubled), each chunk at
    /// least chunkSize octets but the last, which Finish writes as "BDAT n LAST" (n may be 0).
    /// chunkWritten is called after each chunk was written to the output.
    void SetChunking(size_t chunkSize, TChunkWritten chunkWritten);
    /// Whether the data goes as BDAT chunks.
    bool Chunking() const { return FChunkSize > 0; }
    /// Whether the next byte written begins a line.
    bool AtLineStart() const { return FAtLineStart; }
    /// The handler written to; none when the filter has an output of its own.
    TIdIOHandler* Handler() const { return FHandler; }
    /// The dots put in front of lines so far: sent, but not part of the message (RFC 1870
    /// section 4 leaves them out of its size).
    int64_t DoubledDots() const { return FDoubledDots; }

private:
    void Emit(std::string_view text);
    /// The filtered text of a write: to the output, or into the current chunk.
    void Deliver(std::string_view text);
    /// The BDAT line, then the chunk's octets.
    void WriteChunk(std::string_view chunk, bool last);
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
    /// The least octets of a chunk that is not the last; 0 without chunking.
    size_t FChunkSize = 0;
    TChunkWritten FChunkWritten;
    /// Text of the chunk being collected, when writes are smaller than a chunk.
    std::string FChunk;
};
