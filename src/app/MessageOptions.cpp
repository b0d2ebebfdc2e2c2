/*
 * Turns the option values for recipients, HTML text and attachments into parts of a TIdMessage,
 * and refuses unusable ones with exceptions. A list value is divided by SplitAddressList, checked
 * entry by entry in ReadList and then read whole by the address-list parser, whose addresses meet
 * the same limits as a single one. AddHtmlVersion has to run before AddAttachFiles, because it
 * takes over the Body and puts its alternative part ahead of the attachments. CheckHeaderValues
 * belongs after both, when the values it tests are in place. NewMessageId stands apart and touches
 * no message.
 */
#include "app/MessageOptions.h"

#include <algorithm>
#include <optional>

#include "app/HtmlText.h"
#include "message/IdHeaderList.h"
#include "message/IdText.h"
#include "net/IdResourceStrings.h"
#include "openssl/Crypto.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Idna.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "protocols/IdGlobal.h"

namespace {

constexpr const char* RSEmptyListEntry = "%s: entry %d of the list is empty.";
constexpr const char* RSGroupInList =
    "%s: groups (\"name: address, ...;\") are not supported; list the addresses.";
constexpr const char* RSEntryWithoutAddress = "%s: entry %d (%s) holds no address.";
constexpr const char* RSControlInAddress = "%s: the address \"%s\" holds a control character.";
constexpr const char* RSAddressNotUtf8 = "%s: the address \"%s\" is not valid UTF-8.";
constexpr const char* RSLocalPartTooLong =
    "%s: the address \"%s\" has a local part of %d octets; RFC 5321 allows 64.";
constexpr const char* RSAddressTooLong =
    "%s: the address \"%s\" is %d octets; RFC 5321 allows 254 (a path of 256 with its "
    "angle brackets).";
constexpr const char* RSDomainNotIdn =
    "%s: the domain of the address \"%s\" has no ASCII form (IDNA): %s.";
constexpr const char* RSListNotRead = "%s: the list could not be read as %d addresses.";
constexpr const char* RSEmptyAttachName = "/ATTACH: no file name given.";
constexpr const char* RSHtmlWithNul = "/HTML: the file \"%s\" is not text: it holds a NUL byte.";
constexpr const char* RSHtmlNotUtf8 =
    "/HTML: the file \"%s\" is not text in UTF-8, the character set of the message text.";
constexpr const char* RSCannotOpenFile = "Cannot open file \"%s\". %s";

constexpr size_t MaxLocalPartOctets = 64;
constexpr size_t MaxAddressOctets = 254;

// Covers the octets 0 to 31 and 127. The cast matters because a plain char may be signed: the
// octets of UTF-8 text above 127 would then be negative and count as control characters.
bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127;
    });
}

/// Whether the entry uses group syntax: a ":" or ";" outside quotes, angle brackets and
/// comments.
bool IsGroup(std::string_view entry) {
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        // Inside quotes a backslash takes the next octet with it, so an escaped quote does not end
        // the quoted text and a colon after it still counts as quoted.
        if (quoted) {
            i += c == '\\' ? 1 : 0;
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<' || c == '>') {
            angle += c == '<' ? 1 : -1;
        } else if (c == '(' || c == ')') {
            comment += c == '(' ? 1 : -1;
        } else if ((c == ':' || c == ';') && angle <= 0 && comment <= 0) {
            return true;
        }
    }
    return false;
}

/// RFC 5321 section 4.5.3.1: a local part of at most 64 octets, a path ("<" address ">") of
/// at most 256; and text that is UTF-8, which is all an address may be besides ASCII.
void CheckAddressLimits(const std::string& key, const std::string& address) {
    RaiseIf<EInvalidOption>(!IsValidUtf8(address), Format(RSAddressNotUtf8, {key, address}));
    // The last @ divides the address, since a quoted local part may hold one too: in "a@b"@x.org
    // the local part is 5 octets, quotes included. Without an @ the whole text counts as local
    // part and the domain is empty.
    const size_t at = address.rfind('@');
    const size_t localPart = at == std::string::npos ? address.size() : at;
    RaiseIf<EInvalidOption>(
        localPart > MaxLocalPartOctets,
        Format(RSLocalPartTooLong, {key, address, static_cast<int32_t>(localPart)}));
    RaiseIf<EInvalidOption>(
        address.size() > MaxAddressOctets,
        Format(RSAddressTooLong, {key, address, static_cast<int32_t>(address.size())}));
    // A server without SMTPUTF8 gets the domain as A-labels: one that has none fails here.
    const std::string domain = at == std::string::npos ? "" : address.substr(at + 1);
    if (std::any_of(domain.begin(), domain.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // Called for its exception alone: the converted domain is dropped and the address keeps
        // the form it was given in.
        try {
            DomainToAscii(domain);
        } catch (const EIdnaError& refusal) {
            throw EInvalidOption(Format(RSDomainNotIdn, {key, address, refusal.Message()}));
        }
    }
}

// The full check for a recipient; CheckSenderAddress goes straight to CheckAddressLimits and so
// skips the control character test. An empty address passes, and a caller that needs one must test
// for it.
void CheckAddress(const std::string& key, const std::string& address) {
    RaiseIf<EInvalidOption>(HasControlCharacter(address),
                            Format(RSControlInAddress, {key, address}));
    CheckAddressLimits(key, address);
}

/// Reads a list value with the address-list parser, after checking each entry.
void ReadList(TIdEMailAddressList& list, const std::string& key, const std::string& value) {
    const std::vector<std::string> entries = SplitAddressList(value);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto number = static_cast<int32_t>(i + 1);
        const std::string& entry = entries[i];
        RaiseIf<EInvalidOption>(std::all_of(entry.begin(), entry.end(), IsBlankOrControl),
                                Format(RSEmptyListEntry, {key, number}));
        RaiseIf<EInvalidOption>(IsGroup(entry), Format(RSGroupInList, {key}));
        // A throwaway item shows whether the parser finds an address in this entry; the list
        // itself is filled from the whole value after the loop.
        TIdEMailAddressItem probe;
        probe.SetText(entry);
        RaiseIf<EInvalidOption>(probe.Address().empty(),
                                Format(RSEntryWithoutAddress, {key, number, entry}));
    }
    list.SetListText(value);
    // The split and the parser divide the text separately. If their counts differ, the entries
    // checked above are not the ones the list now holds, so the value is refused.
    RaiseIf<EInvalidOption>(list.Count() != static_cast<int>(entries.size()),
                            Format(RSListNotRead, {key, static_cast<int32_t>(entries.size())}));
    CheckListAddresses(list, key);
}

/// A file that reading would not find or may not read raises EFOpenError. A pipe or device
/// is only checked for permission: opening it here could take data from its writer.
void CheckReadable(const std::string& path) {
    // No result means that the path is not a special file and the open below decides. Zero means a
    // special file that may be read, another number is the system error to report.
    if (const std::optional<int> error = SpecialFileReadError(path)) {
        if (*error != 0) {
            throw EFOpenError(
                Format(RSCannotOpenFile, {ExpandFileName(path), SysErrorMessage(*error)}));
        }
        return;
    }
    // Opened for the exception the constructor raises on failure; the stream is gone again when
    // the function returns.
    FileStream probe(path, FileMode::fmOpenRead);
}

// Decides whether a host name can follow the @ of a Message-ID as it is. An empty name, or one
// with a character such as an underscore, makes NewMessageId write localhost instead.
bool IsUsableHostName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

} // namespace

std::vector<std::string> SplitAddressList(std::string_view value) {
    std::vector<std::string> entries(1);
    bool quoted = false;
    // Depths of open brackets. A stray closing one takes its counter below zero, and the tests for
    // <= 0 let later commas divide all the same.
    int angle = 0;
    int comment = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The escaped octet is copied with its backslash and not examined, so an escaped quote
        // does not close the quoted text. A backslash at the very end has no partner and is added
        // like an ordinary octet.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            entries.back() += c;
            entries.back() += value[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '<' || c == '>')) {
            angle += c == '<' ? 1 : -1;
        } else if (!quoted && (c == '(' || c == ')')) {
            comment += c == '(' ? 1 : -1;
        } else if (c == ',' && !quoted && angle <= 0 && comment <= 0) {
            entries.emplace_back();
            continue;
        }
        entries.back() += c;
    }
    return entries;
}

void CheckEnvelopeAddress(const std::string& key, const std::string& address) {
    CheckAddress(key, address);
}

void CheckListAddresses(const TIdEMailAddressList& list, const std::string& key) {
    for (int i = 0; i < list.Count(); ++i) {
        CheckAddress(key, list.Items(i)->Address());
    }
}

void SetRecipients(TIdMessage& message, const TSendOptions& options) {
    // A single entry skips the parser, so a display name typed with it becomes part of the
    // address. An empty /TO goes this way too and adds one recipient with an empty address, which
    // SetEnvelope in PreparedMessage.cpp clears again.
    if (SplitAddressList(options.To).size() == 1) {
        CheckAddress("/TO", options.To);
        message.Recipients().Add()->SetAddress(options.To);
    } else {
        ReadList(message.Recipients(), "/TO", options.To);
    }
    if (!options.Cc.empty()) {
        ReadList(message.CCList(), "/CC", options.Cc);
    }
    if (!options.Bcc.empty()) {
        ReadList(message.BccList(), "/BCC", options.Bcc);
    }
}

void CheckSenderAddress(TIdMessage& message) {
    CheckAddressLimits("/FROM", message.From().Address());
}

void AddHtmlVersion(TIdMessage& message, const std::string& file, bool bodyGiven, bool utf8) {
    FileStream source(file, FileMode::fmOpenRead);
    StringStream content;
    content.CopyToEnd(source);
    const std::string& html = content.DataString();
    // Both content tests come before the first part is added, so a refused file leaves the message
    // as it was.
    RaiseIf<EInvalidOption>(html.find('\0') != std::string::npos,
                            Format(RSHtmlWithNul, {ExpandFileName(file)}));
    RaiseIf<EInvalidOption>(utf8 && !IsValidUtf8(html),
                            Format(RSHtmlNotUtf8, {ExpandFileName(file)}));
    TIdMessageParts& parts = message.MessageParts();
    TIdText* alternative = parts.Add<TIdText>();
    alternative->SetContentType("multipart/alternative");
    // This index ties the text and the HTML to their container through SetParentPart below.
    const int32_t parent = alternative->Index();
    TIdText* text = parts.Add<TIdText>();
    // The plain text is added before the HTML because readers of multipart/alternative prefer the
    // last version they can show.
    if (bodyGiven) {
        text->Body().Assign(message.Body());
    } else {
        for (const std::string& line : HtmlToTextLines(html, utf8)) {
            text->Body().Add(line);
        }
    }
    TIdText* markup = parts.Add<TIdText>();
    markup->Body().SetText(html);
    markup->SetContentType("text/html");
    for (TIdText* part : {text, markup}) {
        // 7bit unless the writer finds 8-bit text (8bit, or quoted-printable without
        // 8BITMIME) or a line too long for SMTP (quoted-printable).
        part->SetContentTransfer("7bit");
        part->SetParentPart(parent);
    }
    // Cleared only now, after the text part has taken its copy.
    message.Body().Clear();
}

// The caller has to keep the returned vector until the message is sent, since dropping it removes
// the attachments. When a later file fails, the owners made so far are destroyed as the exception
// leaves, and their parts go with them.
std::vector<std::unique_ptr<TIdAttachmentFile>>
AddAttachFiles(TIdMessage& message, const std::vector<std::string>& files) {
    std::vector<std::unique_ptr<TIdAttachmentFile>> attachments;
    for (const std::string& file : files) {
        RaiseIf<EInvalidOption>(file.empty(), RSEmptyAttachName);
        CheckReadable(file);
        attachments.emplace_back(message.MessageParts().Add<TIdAttachmentFile>(file));
    }
    return attachments;
}

void CheckHeaderValues(TIdMessage& message) {
    for (int i = 0; i < message.MessageParts().Count(); ++i) {
        // A part that is not an attachment gives a null pointer here and is passed over.
        const auto* attachment = dynamic_cast<TIdAttachment*>(message.MessageParts()[i]);
        RaiseIf<EIdHeaderLineBreak>(attachment != nullptr && attachment->FileName().find_first_of(
                                                                 "\r\n") != std::string::npos,
                                    Format(RSHeaderLineBreak, {"Content-Disposition"}));
    }
    // Run for its exceptions; the attachment names were tested separately above.
    message.GenerateHeaders();
}

namespace {

// 16 random bytes from the kernel's generator; starting OpenSSL's generator would cost more
// memory than the rest of a plain send. OpenSSL's is the fallback where the kernel has none.
TIdBytes MessageIdRandom() {
    TIdBytes random(16);
    return SystemRandomBytes(random) ? random : RandomBytes(random.size());
}

} // namespace

std::string NewMessageId(const std::string& hostName) {
    static constexpr char kBase32[] = "abcdefghijklmnopqrstuvwxyz234567";
    const TIdBytes random = MessageIdRandom();
    std::string id = "<";
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t byte : random) {
        // Old bits run off the top of the 32-bit value without harm: at most 4 are left from the
        // byte before, so no more than 12 are in use.
        bits = bits << 8 | byte;
        count += 8;
        // Takes 5 bits a character from the top: a first byte of 255 gives index 31, the character
        // 7, and leaves 3 bits for the next round.
        while (count >= 5) {
            count -= 5;
            id += kBase32[(bits >> count) & 31];
        }
    }
    // The 128 bits fill 25 characters and leave 3 bits, which are moved up by 2 to make the 26th.
    id += kBase32[(bits << (5 - count)) & 31];
    return id + "@" + (IsUsableHostName(hostName) ? hostName : "localhost") + ">";
}
