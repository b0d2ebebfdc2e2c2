// /MESSAGE[file|-]: an RFC 5322 message prepared elsewhere (a mail client, git, a script),
// sent as it stands instead of a message composed from the options.
#pragma once

#include <string>

#include "app/CommandLine.h"
#include "message/IdMessage.h"
#include "platform/Streams.h"

/// Raises EInvalidOption when /MESSAGE comes with an option that composes a message (/BODY,
/// /ATTA, /ATTACH, /SUBJECT, /HTML), or reads standard input that /PASSFILE[-] reads too.
void CheckPreparedMessageOptions(const TSendOptions& options);

/// Fills the message from the prepared message's bytes so that it is sent as it stands
/// (NoEncode): its header lines and body lines, a bare LF taken as a line end like CR LF.
/// The envelope sender is /FROM or else the address of the From: field; the recipients are
/// /TO, /CC and /BCC when any is given, else the addresses of the To:, Cc: and Bcc: fields.
/// Every Bcc: field is removed; a missing Date: or Message-ID: is added (messageId), and a
/// missing From: field is /FROM when given. Text
/// without a header block, without a sender or without a recipient, and an address the
/// options would refuse, raise EInvalidOption naming /MESSAGE; `name` names the source.
void LoadPreparedMessage(TIdMessage& message, const std::string& text, const std::string& name,
                         const TSendOptions& options, const std::string& messageId);

/// The prepared message's bytes: the file, or standard input for "-".
std::string ReadPreparedMessage(const std::string& source, Stream& standardInput);
