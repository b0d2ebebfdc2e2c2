// The message client: a connection that sends messages in a data phase. The text of a
// message comes from the MIME writer (TIdMessageWriter); every byte of it passes the data
// phase's filter (TIdSMTPDataFilter), which gives it CR LF line ends and dot protection
// (RFC 5321 sections 2.3.8 and 4.5.2) and writes the end of data.
#pragma once

#include <memory>

#include "smtp/IdExplicitTLSClientServerBase.h"
#include "smtp/IdSMTPDataFilter.h"

class TIdMessage;

class TIdMessageClient : public TIdExplicitTLSClient {
public:
    using TIdExplicitTLSClient::TIdExplicitTLSClient;
    ~TIdMessageClient() override;

    /// Writes the message into a new data phase: with NoEncode its Headers unchanged, a blank
    /// line and its Body; otherwise SendHeaders and (unless headersOnly) SendBody. The end of
    /// data is EndData's. An attachment name holding CR or LF raises EIdHeaderLineBreak
    /// before anything is written.
    virtual void SendMessage(TIdMessage& msg, bool headersOnly = false);
    /// GenerateHeaders, then the generated header lines (no blank line after them).
    virtual void SendHeaders(TIdMessage& msg);
    /// Everything after the header block: the whole body encoded, a plain-text message with
    /// UUE or XXE attachments, or a MIME message with its parts and boundaries.
    virtual void SendBody(TIdMessage& msg);
    /// The message's Body lines.
    virtual void WriteBodyText(TIdMessage& msg);

    /// The filter of the current data phase, over the I/O handler: every byte of message text
    /// goes through it. Made when first needed (and again for another handler).
    TIdSMTPDataFilter& DataFilter();
    /// Ends the data phase through its filter: CR LF when the text did not end with a line
    /// end, then "." (with chunking the LAST chunk). The next data phase starts with a new
    /// filter.
    void EndData();
    /// Makes the filters of the data phases that follow write BDAT chunks (see
    /// TIdSMTPDataFilter::SetChunking); a chunkSize of 0 turns chunking off again.
    void SetDataChunking(size_t chunkSize, TIdSMTPDataFilter::TChunkWritten chunkWritten);

    /// Whether 8-bit text may go out as it is (true, the default); false makes the writer
    /// send a text part holding 8-bit bytes quoted-printable.
    bool EightBitAllowed() const { return FEightBitAllowed; }
    void SetEightBitAllowed(bool value) { FEightBitAllowed = value; }
    /// Whether header text goes out in UTF-8 as it is (false, the default: encoded words);
    /// for a session that carries it (SMTPUTF8, RFC 6532).
    bool Utf8Headers() const { return FUtf8Headers; }
    void SetUtf8Headers(bool value) { FUtf8Headers = value; }

private:
    /// Runs write on a MIME writer whose stream leads into the data filter.
    template <class Write> void WriteThroughFilter(Write write);

    std::unique_ptr<TIdSMTPDataFilter> FDataFilter;
    size_t FChunkSize = 0;
    TIdSMTPDataFilter::TChunkWritten FChunkWritten;
    bool FEightBitAllowed = true;
    bool FUtf8Headers = false;
};
