#include "message/IdMessageSize.h"

#include <algorithm>

#include "coders/IdMessageCoderMIME.h"
#include "message/IdAttachment.h"
#include "message/IdMessage.h"
#include "message/IdMessageWriter.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStream.h"
#include "platform/DateTime.h"
#include "protocols/IdGlobal.h"
#include "smtp/IdSMTPDataFilter.h"

namespace {

/// A stream that counts what is written to it as the data filter sends it. It holds nothing
/// to read.
class TMessageCounter : public TIdStream {
public:
    TMessageCounter()
        : FFilter([this](std::string_view text) { FSent += static_cast<int64_t>(text.size()); }) {}

    int32_t ReadBlock(TIdBytes& /*target*/, int32_t count, bool exact,
                      int32_t /*offset*/) override {
        RaiseIf<EIdException>(exact && count > 0, RSStreamNotEnoughBytes);
        return 0;
    }
    std::string ReadTextLine(int32_t /*maxLength*/, bool raiseAtEnd) override {
        if (raiseAtEnd) {
            throw EIdEndOfStream(Format(RSEndOfStream, {ClassName(), 0}));
        }
        return {};
    }
    std::string ReadSizedText() override {
        ReadNetInt32(); // raises: there is no length to read
        return {};
    }
    void WriteRawText(std::string_view text) override { FFilter.Write(text); }
    void WriteBlock(const TIdBytes& bytes, int32_t count) override {
        const size_t size =
            count < 0 ? bytes.size() : std::min(bytes.size(), static_cast<size_t>(count));
        FFilter.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
    }
    const char* ClassName() const override { return "TMessageCounter"; }

    /// Counts whole lines written elsewhere, none of them beginning with ".".
    void AddLines(int64_t octets) { FLines += octets; }
    /// The message's octets: without the dots the filter doubled.
    int64_t Size() const { return FSent - FFilter.DoubledDots() + FLines; }

private:
    int64_t FSent = 0;
    int64_t FLines = 0;
    TIdSMTPDataFilter FFilter;
};

/// The octets of Base64 lines for size bytes: 76 characters and CR LF for every 57 bytes,
/// the last line shorter, nothing for none.
int64_t Base64LinesSize(int64_t size) {
    constexpr int64_t perLine = TIdMessageEncoderMIME::BytesPerLine;
    const int64_t rest = size % perLine;
    return size / perLine * (perLine / 3 * 4 + 2) + (rest == 0 ? 0 : (rest + 2) / 3 * 4 + 2);
}

/// A writer that counts attachments from their sizes instead of reading them.
class TSizingWriter : public TIdMessageWriter {
public:
    explicit TSizingWriter(TMessageCounter& counter)
        : TIdMessageWriter(counter), FCounter(counter) {}

    /// Whether every attachment's length was known.
    bool Known() const { return FKnown; }

protected:
    void WriteAttachmentContent(TIdAttachment& part) override {
        const std::optional<int64_t> size = part.ContentSize();
        if (size && TextEqualsNoCase(part.ContentTransfer(), "base64")) {
            // Base64 lines start after the part's blank line, end with CR LF, and never
            // begin with ".".
            FCounter.AddLines(Base64LinesSize(*size));
        } else {
            FKnown = false;
        }
    }

private:
    TMessageCounter& FCounter;
    bool FKnown = true;
};

/// A Date header taken from the clock is made again when the message is written; by then a
/// day of one digit may have become a day of two.
int64_t DateAllowance(const TIdMessage& msg) {
    return !msg.NoEncode() && msg.UseNowForDate() && DecodeDateTime(Now()).Day < 10 ? 1 : 0;
}

} // namespace

std::optional<int64_t> MessageDataSize(TIdMessage& msg, bool eightBitAllowed, bool utf8Headers) {
    TMessageCounter counter;
    TSizingWriter writer(counter);
    writer.SetEightBitAllowed(eightBitAllowed);
    writer.SetUtf8Headers(utf8Headers);
    writer.WriteMessage(msg);
    if (!writer.Known()) {
        return std::nullopt;
    }
    return counter.Size() + DateAllowance(msg);
}
