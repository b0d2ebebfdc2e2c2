// What the program puts into its message beyond the original eight options: several
// recipients in /TO, /CC and /BCC lists, the /ATTACH files and a Message-ID. Every value is
// checked here, before any network activity; a value that cannot be used raises
// EInvalidOption.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"

/// The entries of an address list: the text split at every comma outside double quotes,
/// angle brackets and parentheses (a backslash protects the next character in quotes).
std::vector<std::string> SplitAddressList(std::string_view value);

/// Fills Recipients from /TO, CCList from /CC and BccList from /BCC. A /TO value with one
/// entry is stored as typed, unparsed, as the address of one recipient; a value with more
/// entries, and every /CC and /BCC value, is read with the address-list parser. A list with
/// an empty entry or a group, an entry without an address, and an address holding a control
/// character, that is not valid UTF-8, beyond RFC 5321's limits (a local part of 64 octets,
/// a path of 256), or whose domain has no A-label form (DomainToAscii) raise EInvalidOption
/// naming the option and the address.
void SetRecipients(TIdMessage& message, const TSendOptions& options);

/// Checks an address as SetRecipients checks each (EInvalidOption naming `key`).
void CheckEnvelopeAddress(const std::string& key, const std::string& address);

/// Checks every address of the list as SetRecipients checks each.
void CheckListAddresses(const TIdEMailAddressList& list, const std::string& key);

/// The sender's address checked for UTF-8 and RFC 5321's limits as the recipients' are
/// (EInvalidOption naming /FROM).
void CheckSenderAddress(TIdMessage& message);

/// Gives the message an HTML version of its text (/HTML[file]): a multipart/alternative part
/// holding the text first (the message's Body, or with bodyGiven false the text of the HTML)
/// and the HTML second, both written by the text rules (charset, 8bit or quoted-printable);
/// the Body is emptied. Must come before the attachments are added, which then follow it in
/// the message's multipart/mixed. A file that cannot be read raises EFOpenError; one that is
/// not text (a NUL byte, or not valid UTF-8 when utf8 says the text is UTF-8, as the locale
/// makes it) raises EInvalidOption.
void AddHtmlVersion(TIdMessage& message, const std::string& file, bool bodyGiven, bool utf8);

/// Adds one file attachment per /ATTACH value, in order. Each file must exist and be
/// readable now (EFOpenError otherwise, as when the file is opened to be sent); an empty
/// value raises EInvalidOption. The attachments stay in the message's parts; the returned
/// owners take them out again when they are destroyed.
std::vector<std::unique_ptr<TIdAttachmentFile>>
AddAttachFiles(TIdMessage& message, const std::vector<std::string>& files);

/// Generates the header block once, so that a value that cannot be written (a line break
/// that would start a header line of its own, EIdHeaderLineBreak) fails before connecting
/// rather than inside the data phase; an attachment file name with CR or LF fails the same
/// way.
void CheckHeaderValues(TIdMessage& message);

/// A new message identifier "<" random "@" host ">" (RFC 5322 section 3.6.4): 26 letters
/// and digits from 128 bits of OpenSSL's generator, and the host's name ("localhost" when
/// the name is empty or not usable in an identifier).
std::string NewMessageId(const std::string& hostName);
