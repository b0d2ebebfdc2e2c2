/*
 * Takes a finished mail message as text and loads it into a TIdMessage to be sent without
 * composing it anew. The text is cut into lines, the lines into Headers and Body, and the envelope
 * is then set from the options or, where they are silent, from the header fields. Only after that
 * are the header fields changed, because the Bcc: field removed there may be the source of
 * recipients. CheckPreparedMessageOptions is independent of the message and can refuse a
 * combination of options before ReadPreparedMessage consumes standard input.
 */
#include "app/PreparedMessage.h"

#include <algorithm>

#include "app/MessageOptions.h"
#include "message/IdHeaderList.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

constexpr const char* RSComposingWithMessage =
    "/MESSAGE sends a prepared message as it stands; it cannot be combined with %s, which "
    "composes one.";
constexpr const char* RSBothReadStandardInput =
    "/MESSAGE[-] and /PASSFILE[-] cannot both read standard input.";
constexpr const char* RSNoHeaderBlock =
    "/MESSAGE: \"%s\" is not a mail message: line %d is not a header field (\"Name: value\").";
constexpr const char* RSNoSender =
    "/MESSAGE: \"%s\" has no From: field with an address, and no /FROM gives the sender.";
constexpr const char* RSNoRecipient = "/MESSAGE: \"%s\" has no recipient: its To:, Cc: and Bcc: "
                                      "fields hold no address, and no /TO, /CC or /BCC is given.";

// The range leaves out the blank (32), so "Subject : x" is no header field, and neither is the
// "From ada Mon Jan 1 10:00:00" line that starts a message in a mailbox file, although it holds a
// colon.
bool IsFieldNameCharacter(char c) {
    return c >= 33 && c <= 126 && c != ':';
}

// "Name:" at the start of the line, the name of printable ASCII (RFC 5322 section 2.2).
bool IsHeaderField(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon != std::string::npos && colon > 0 &&
           std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       IsFieldNameCharacter);
}

// A line of blanks alone is a continuation too; the header block ends only at a line with nothing
// in it.
bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The text's lines: a line ends at LF, with or without CR before it; a last line without an
// end is a line too.
StringList SplitLines(const std::string& text) {
    StringList lines;
    std::size_t start = 0;
    // Text that ends in LF gives no extra empty line: "a\r\nb\n" yields "a" and "b". Empty text
    // yields no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t length = end - start;
        // The length test keeps end - 1 inside the current line; for an empty line at the start of
        // the text it would lie before the first octet. One CR is dropped, so a second one stays
        // in the line.
        if (length > 0 && text[end - 1] == '\r') {
            --length;
        }
        lines.Add(text.substr(start, length));
        start = end + 1;
    }
    return lines;
}

// Puts the header block into the message's Headers and the rest into its Body.
void SplitMessage(TIdMessage& message, const StringList& lines, const std::string& name) {
    int index = 0;
    for (; index < lines.Count() && !lines[index].empty(); ++index) {
        const std::string& line = lines[index];
        // A continuation needs a field before it, so it is refused as the first line. The message
        // counts lines from 1.
        RaiseIf<EInvalidOption>(!IsHeaderField(line) && (index == 0 || !IsContinuation(line)),
                                Format(RSNoHeaderBlock, {name, index + 1}));
        message.Headers().Add(line);
    }
    // Reached with index 0 when the text is empty or begins with an empty line.
    RaiseIf<EInvalidOption>(index == 0, Format(RSNoHeaderBlock, {name, 1}));
    // The first step skips the empty line between header and body. Without a body, index is
    // already the line count and the loop does not run.
    for (++index; index < lines.Count(); ++index) {
        message.Body().Add(lines[index]);
    }
}

void RemoveFields(TIdHeaderList& headers, std::string_view field) {
    for (int index = headers.IndexOfName(field); index >= 0; index = headers.IndexOfName(field)) {
        // The continuation lines have to go first, while index still points at their field; left
        // behind, they would continue the field above. The search is repeated because a field may
        // occur more than once.
        headers.DeleteContinuationLines(index);
        headers.Delete(index);
    }
}

// Unlike a /TO list, a field is not checked for empty entries or groups, just for the addresses
// the parser found. The text passed as key makes an error name the field, as in "/MESSAGE: the Cc:
// field: the address ...".
void ReadFieldAddresses(TIdEMailAddressList& list, const TIdHeaderList& headers,
                        std::string_view field) {
    list.SetListText(headers.Value(field));
    CheckListAddresses(list, "/MESSAGE: the " + std::string(field) + ": field");
}

void SetEnvelope(TIdMessage& message, const TSendOptions& options, const std::string& name) {
    const TIdHeaderList& headers = message.Headers();
    // /FROM takes precedence for the envelope, and a From: field in the message stays as it is.
    // The two branches differ in the option or field their errors name.
    if (!options.From.empty()) {
        message.From().SetText(options.From);
        CheckSenderAddress(message);
    } else {
        message.From().SetText(headers.Value("From"));
        CheckEnvelopeAddress("/MESSAGE: the From: field", message.From().Address());
    }
    // Needed after both branches, since the address checks let an empty address pass.
    RaiseIf<EInvalidOption>(message.From().Address().empty(), Format(RSNoSender, {name}));
    // One of the three options is enough to set the header fields aside as a source: with /BCC
    // alone, the addresses in To: and Cc: get no copy through this envelope.
    if (!options.To.empty() || !options.Cc.empty() || !options.Bcc.empty()) {
        SetRecipients(message, options);
        // A composed message keeps an empty /TO as one empty address; here it names none.
        if (options.To.empty()) {
            message.Recipients().Clear();
        }
    } else {
        ReadFieldAddresses(message.Recipients(), headers, "To");
        ReadFieldAddresses(message.CCList(), headers, "Cc");
        ReadFieldAddresses(message.BccList(), headers, "Bcc");
    }
    RaiseIf<EInvalidOption>(
        message.Recipients().Count() + message.CCList().Count() + message.BccList().Count() == 0,
        Format(RSNoRecipient, {name}));
}

} // namespace

void CheckPreparedMessageOptions(const TSendOptions& options) {
    if (options.Message.empty()) {
        return;
    }
    // The options that set the envelope (/FROM, /TO, /CC, /BCC) are missing here because they may
    // go with /MESSAGE. /ATTACH is tested on its own below, as it is a list and not a string.
    const std::pair<const std::string*, const char*> composing[] = {{&options.Body, "/BODY"},
                                                                    {&options.Atta, "/ATTA"},
                                                                    {&options.Subject, "/SUBJECT"},
                                                                    {&options.Html, "/HTML"}};
    for (const auto& [value, key] : composing) {
        RaiseIf<EInvalidOption>(!value->empty(), Format(RSComposingWithMessage, {key}));
    }
    RaiseIf<EInvalidOption>(!options.Attach.empty(), Format(RSComposingWithMessage, {"/ATTACH"}));
    RaiseIf<EInvalidOption>(options.Message == "-" && options.PassFile == "-",
                            RSBothReadStandardInput);
}

void LoadPreparedMessage(TIdMessage& message, const std::string& text, const std::string& name,
                         const TSendOptions& options, const std::string& messageId) {
    SplitMessage(message, SplitLines(text), name);
    SetEnvelope(message, options, name);
    TIdHeaderList& headers = message.Headers();
    // Has to follow SetEnvelope, which may have read the blind recipients from this field;
    // removing it keeps them out of the text that the other recipients get.
    RemoveFields(headers, "Bcc");
    if (headers.IndexOfName("From") < 0 && !options.From.empty()) {
        headers.SetValue("From", options.From);
    }
    // Fields the message already has are kept, so its own date and identifier survive.
    if (headers.IndexOfName("Date") < 0) {
        headers.SetValue("Date", FormatInternetDate(Now()));
    }
    if (headers.IndexOfName("Message-ID") < 0) {
        headers.SetValue("Message-ID", messageId);
    }
    // Marks the text as final, so that the lines loaded above go out as they stand.
    message.SetNoEncode(true);
}

// Reads the source to its end into memory and leaves line ends to SplitLines. A file that cannot
// be opened raises from the FileStream constructor.
std::string ReadPreparedMessage(const std::string& source, Stream& standardInput) {
    StringStream content;
    if (source == "-") {
        content.CopyToEnd(standardInput);
    } else {
        FileStream file(source, FileMode::fmOpenRead);
        content.CopyToEnd(file);
    }
    return content.DataString();
}
