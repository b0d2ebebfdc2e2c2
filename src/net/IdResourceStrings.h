// Every fixed message and status text of the component library, byte for byte.
#pragma once

// Connection, socket handle and I/O handler.
inline constexpr const char* RSConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr const char* RSPackageSizeTooBig = "Package Size Too Big.";
inline constexpr const char* RSNotAllBytesSent = "Not all bytes sent.";
inline constexpr const char* RSCouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
// Takes two integers, the ends of the range: 1024 and 2048 give "Can not bind in port range (1024
// - 2048)".
inline constexpr const char* RSCannotBindRange = "Can not bind in port range (%d - %d)";
// Takes the same two integers as RSCannotBindRange, so one argument list fits both texts.
inline constexpr const char* RSInvalidPortRange = "Invalid Port Range (%d - %d)";
inline constexpr const char* RSCannotSetIPVersionWhenConnected =
    "Cannot change IPVersion when connected";
inline constexpr const char* RSWinsockLoadError = "Error on loading Winsock2 library (%s)";
// The function's name ends the text, with no period after it.
inline constexpr const char* RSWinsockCallError = "Error on call Winsock2 library function %s";
// Takes the error number, then its text. The CR LF is part of the format, so the result has two
// lines: 10061 with RSStackECONNREFUSED gives "Socket Error # 10061" and, below it, "Connection
// refused."
inline constexpr const char* RSStackError = "Socket Error # %d\r\n%s";
inline constexpr const char* RSWinsockInitializationError = "Winsock Initialization Error.";
inline constexpr const char* RSSetSizeExceeded = "Set Size Exceeded.";
inline constexpr const char* RSIPVersionUnsupported =
    "The requested IPVersion / Address family is not supported.";
inline constexpr const char* RSInvalidServiceName = "%s is not a valid service.";
inline constexpr const char* RSIPv6Unavailable = "IPv6 unavailable";
inline constexpr const char* RSStackClassUndefined = "Stack Class is undefined.";
inline constexpr const char* RSStackAlreadyCreated = "Stack already created.";
// The class name comes before the integer position; swapping the arguments would put a number
// where %s expects text.
inline constexpr const char* RSEndOfStream = "End of stream: Class %s at %d";
inline constexpr const char* RSNotEnoughDataInBuffer = "Not enough data in buffer.";
// Starts with a space so that it can follow another text: after RSNotEnoughDataInBuffer, 3 and 10
// give "Not enough data in buffer. (3/10)".
inline constexpr const char* RSNotEnoughDataInBufferCounts = " (%d/%d)";
// WriteBytes raises this when a single buffered write is larger than INT32_MAX, 2147483647 bytes.
inline constexpr const char* RSTooMuchDataInBuffer = "Too much data in buffer.";
inline constexpr const char* RSBufferMissingTerminator = "Buffer terminator must be specified.";
inline constexpr const char* RSBufferInvalidStartPos = "Buffer start position is invalid.";
inline constexpr const char* RSStreamNotEnoughBytes = "Not enough bytes read from stream.";
inline constexpr const char* RSAlreadyConnected = "Already connected.";
// Reads the same as RSStatusDisconnected, so the text alone does not tell an error from a status.
inline constexpr const char* RSClosedSocket = "Disconnected.";
// Also the opening words of RSReadTimeoutWaitingFor, so a comparison by prefix matches both.
inline constexpr const char* RSReadTimeout = "Read Timeout";
/// A read time-out of an SMTP client, naming what it waited for.
inline constexpr const char* RSReadTimeoutWaitingFor = "Read Timeout while waiting for %s";
inline constexpr const char* RSReadLnMaxLineLengthExceeded = "Max line length exceeded.";
inline constexpr const char* RSObjectTypeNotSupported = "Object type not supported.";
inline constexpr const char* RSNoDataToRead = "No data to read.";
// The escaped quotes belong to the message: a.txt gives File "a.txt" not found.
inline constexpr const char* RSFileNotFound = "File \"%s\" not found";
// Differs from RSConnectionNotConnected in the capital C and the missing period; an exact
// comparison has to use the right one.
inline constexpr const char* RSNotConnected = "Not Connected";
inline constexpr const char* RSConnectionNotConnected = "Not connected.";
inline constexpr const char* RSConnectTimeout = "Connect timed out.";
// Has no placeholder, so the limit that was passed does not appear in the message.
inline constexpr const char* RSMaximumNumberOfCaptureLineExceeded =
    "Maximum number of line allowed exceeded";
inline constexpr const char* RSRangeCheckError = "Range check error";
// CR or LF inside a command would end its line early and make the rest read as another command.
inline constexpr const char* RSCommandInvalidCharacter =
    "Command not sent: it holds a CR, LF or NUL character.";

// Socket error texts, by error number.
inline constexpr const char* RSStackEINTR = "Interrupted system call.";
// Like the other texts of this group it has no placeholder, so it can fill the %s of RSStackError
// as it stands.
inline constexpr const char* RSStackEBADF = "Bad file number.";
inline constexpr const char* RSStackEACCES = "Access denied.";
inline constexpr const char* RSStackEFAULT = "Buffer fault.";
inline constexpr const char* RSStackEINVAL = "Invalid argument.";
inline constexpr const char* RSStackEMFILE = "Too many open files.";
// On a non-blocking socket this means not ready yet, not that the connection is broken.
inline constexpr const char* RSStackEWOULDBLOCK = "Operation would block.";
// The usual answer to a non-blocking connect that has started and not yet finished.
inline constexpr const char* RSStackEINPROGRESS = "Operation now in progress.";
// Reported when a non-blocking connect is asked for again while the first is still under way.
inline constexpr const char* RSStackEALREADY = "Operation already in progress.";
inline constexpr const char* RSStackENOTSOCK = "Socket operation on non-socket.";
inline constexpr const char* RSStackEDESTADDRREQ = "Destination address required.";
// Concerns a datagram too large to go out in one piece; a stream socket splits its data instead.
inline constexpr const char* RSStackEMSGSIZE = "Message too long.";
inline constexpr const char* RSStackEPROTOTYPE = "Protocol wrong type for socket.";
inline constexpr const char* RSStackENOPROTOOPT = "Bad protocol option.";
inline constexpr const char* RSStackEPROTONOSUPPORT = "Protocol not supported.";
inline constexpr const char* RSStackESOCKTNOSUPPORT = "Socket type not supported.";
inline constexpr const char* RSStackEOPNOTSUPP = "Operation not supported on socket.";
inline constexpr const char* RSStackEPFNOSUPPORT = "Protocol family not supported.";
inline constexpr const char* RSStackEAFNOSUPPORT =
    "Address family not supported by protocol family.";
inline constexpr const char* RSStackEADDRINUSE = "Address already in use.";
// Typical of a bind to an address that does not belong to this machine, whereas RSStackEADDRINUSE
// means that the address is taken.
inline constexpr const char* RSStackEADDRNOTAVAIL = "Cannot assign requested address.";
inline constexpr const char* RSStackENETDOWN = "Network is down.";
inline constexpr const char* RSStackENETUNREACH = "Network is unreachable.";
inline constexpr const char* RSStackENETRESET = "Net dropped connection or reset.";
// The abort comes from the local side; RSStackECONNRESET is the counterpart for a reset sent by
// the peer.
inline constexpr const char* RSStackECONNABORTED = "Software caused connection abort.";
inline constexpr const char* RSStackECONNRESET = "Connection reset by peer.";
inline constexpr const char* RSStackENOBUFS = "No buffer space available.";
inline constexpr const char* RSStackEISCONN = "Socket is already connected.";
inline constexpr const char* RSStackENOTCONN = "Socket is not connected.";
inline constexpr const char* RSStackESHUTDOWN = "Cannot send or receive after socket is closed.";
inline constexpr const char* RSStackETOOMANYREFS = "Too many references, cannot splice.";
// Close to RSConnectTimeout, "Connect timed out.", but a different text; the two are not
// interchangeable in a comparison.
inline constexpr const char* RSStackETIMEDOUT = "Connection timed out.";
// Has the same wording as RSSocksServerConnectionRefusedError, so the text does not show whether a
// proxy reported the refusal.
inline constexpr const char* RSStackECONNREFUSED = "Connection refused.";
inline constexpr const char* RSStackELOOP = "Too many levels of symbolic links.";
inline constexpr const char* RSStackENAMETOOLONG = "File name too long.";
inline constexpr const char* RSStackEHOSTDOWN = "Host is down.";
inline constexpr const char* RSStackEHOSTUNREACH = "No route to host.";
// Carries no final period, unlike its neighbours; the texts are fixed byte for byte, so it stays
// that way.
inline constexpr const char* RSStackENOTEMPTY = "Directory not empty";
// Belongs to name resolution, where the lookup fails before there is an address to connect to.
inline constexpr const char* RSStackHOST_NOT_FOUND = "Host not found.";

// Text utilities.
inline constexpr const char* RSIndexOutOfBounds = "Index out of bounds.";
// Apart from the function named at the end, the same as RSInvalidCharPosInEOF.
inline constexpr const char* RSInvalidCharPosInSet = "Invalid ACharPos in CharIsInSet.";
inline constexpr const char* RSInvalidCharPosInEOF = "Invalid ACharPos in CharIsInEOF.";
inline constexpr const char* RSFailedTimeZoneInfo =
    "Failed attempting to retrieve time zone information.";

// Component status texts.
inline constexpr const char* RSStatusResolving = "Resolving hostname %s.";
// The period comes from the format, so the argument is the bare host: localhost gives "Connecting
// to localhost."
inline constexpr const char* RSStatusConnecting = "Connecting to %s.";
inline constexpr const char* RSStatusConnected = "Connected.";
inline constexpr const char* RSStatusDisconnecting = "Disconnecting.";
inline constexpr const char* RSStatusDisconnected = "Disconnected.";
// Passes a ready text through unchanged. As an argument, a percent sign in it is not taken for a
// placeholder, which it would be if the text were used as the format.
inline constexpr const char* RSStatusText = "%s";

// Message model and writer.
inline constexpr const char* RSTIdMessagePartCreate =
    "TIdMessagePart can not be created.  Use descendant classes. ";
inline constexpr const char* RSMessageCannotLoad = "Attachment %s is blocked.";
inline constexpr const char* RSErrorSavingAttachment = "Error saving attachment.";
inline constexpr const char* RSUnknownMessagePartType = "Unknown Message Part Type.";
// MIME allows a multipart body no encoding but 7bit, 8bit or binary; Base64 or quoted-printable
// goes on the individual parts.
inline constexpr const char* RSMessagePartsWithTransferEncoding =
    "Message parts cannot be used in a message which has a ContentTransferEncoding value.";
inline constexpr const char* RSEmailParseAtOutsideAddress = "@ Outside address";
// Takes the folder, then the reason: /tmp with RSStackEACCES gives Cannot create a temporary file
// in "/tmp". Access denied.
inline constexpr const char* RSCannotCreateTempFile =
    "Cannot create a temporary file in \"%s\". %s";
inline constexpr const char* RSHeaderLineBreak =
    "Header \"%s\" holds a line break that would start a new header line.";
inline constexpr const char* RSMsgClientEncodingText = "Encoding text";
inline constexpr const char* RSMsgClientEncodingAttachment = "Encoding attachment";
// A MIME preamble stands before the first boundary, where MIME readers skip it and older mail
// programs show it.
inline constexpr const char* RSMIMEPreamble = "This is a multi-part message in MIME format";
// Framed by seven dashes on both sides, the same as RSTextAttachmentEnd, so the two lines pair up.
inline constexpr const char* RSTextAttachmentStart = "------- Start of text attachment -------";
inline constexpr const char* RSTextAttachmentEnd = "------- End of text attachment -------";

// Content encoders.
inline constexpr const char* RSMessageEncoderNotFound = "Message encoder not found";
inline constexpr const char* RSBase64InstructionSetNotAvailable =
    "Base64 instruction set not available: %s";
// Part of the BinHex format and not just a message: decoders look for this line to find where the
// data starts, so its wording must not change.
inline constexpr const char* RSBinHexFirstLine = "(This file must be converted with BinHex 4.0)";
// The line's length is one character from a set of 64, which can express 0 to 63. A full line of
// 63 bytes is 21 groups of three, or 84 encoded characters. The %d is the count that was asked
// for.
inline constexpr const char* RSLineEncoderTooManyBytes =
    "A UUE or XXE line holds at most 63 bytes, not %d.";
// The limit is 2^32 - 1, the largest value of the 32-bit length field that a BinHex header has for
// a fork.
inline constexpr const char* RSBinHexForkTooLarge =
    "File too large for BinHex 4.0: a fork holds at most 4294967295 bytes.";

// Replies and the SMTP client.
inline constexpr const char* RSReplyInvalidCode = "Reply Code is not valid: %s";
// Ends in a space and has no placeholder, because the code is appended: with 250 it becomes "Reply
// already exists for 250".
inline constexpr const char* RSReplyCodeAlreadyExists = "Reply already exists for ";
// Takes the two limits, lines before bytes: 100 and 65536 give "Reply too long: more than 100
// lines or 65536 bytes".
inline constexpr const char* RSReplyTooLong = "Reply too long: more than %d lines or %d bytes";
inline constexpr const char* RSSMTPReplyInvalidReplyStr = "Invalid Reply String.";
inline constexpr const char* RSSMTPReplyInvalidClass = "Invalid Reply Class.";
// Both sizes are %s, so they must be passed as text already: first the message's size, then the
// server's limit. An integer argument would not match the format.
inline constexpr const char* RSSMTPMessageTooLarge =
    "The message is %s octets, more than the %s octets the server accepts (SIZE).";
// Adjacent literals join without a separator, so the space ending the first piece is what keeps
// "be" and "requested" apart.
inline constexpr const char* RSSMTPDSNNotOffered =
    "The server does not offer DSN: the delivery status notifications asked for cannot be "
    "requested, so nothing was sent.";
// Only the local part matters here: a domain has an ASCII form through IDNA, a local part has
// none.
inline constexpr const char* RSSMTPAddressNotASCII =
    "The address \"%s\" has a local part that is not ASCII and the server does not offer "
    "SMTPUTF8, so nothing was sent.";
/// A message sent as it stands (NoEncode) cannot be made 7-bit for a server without 8BITMIME.
inline constexpr const char* RSSMTPEightBitNotOffered =
    "The message holds 8-bit bytes and goes as it stands, but the server does not offer "
    "8BITMIME, so nothing was sent.";
inline constexpr const char* RSTLSSSLIOHandlerRequired =
    "SSL IOHandler is required for this setting";
inline constexpr const char* RSTLSSLCanNotSetWhileConnected =
    "This value can not be set while the client is connected.";
inline constexpr const char* RSTLSSSLSSLCmdFailed = "Start SSL negotiation command failed.";
inline constexpr const char* RSTLSSSLSSLNotAvailable = "SSL is not available on this server.";
/// Bytes that arrived before the TLS handshake: someone on the path may have injected them to
/// be read as replies from inside TLS (RFC 3207 section 6).
inline constexpr const char* RSTLSDataAfterStartTLS =
    "The server sent data after its STARTTLS reply; it may have been injected on the way, so "
    "the connection was closed before the TLS handshake.";
// Unlike RSTLSDataAfterStartTLS, it does not tie the early data to a STARTTLS reply.
inline constexpr const char* RSTLSDataBeforeHandshake =
    "Data arrived before the TLS handshake; the connection was closed before it.";
/// Opportunistic TLS that did not come up: credentials never go out in clear.
inline constexpr const char* RSTLSCredentialsNeedTLS =
    "TLS could not be started, and the user name and password are never sent without it; "
    "the session ended before AUTH.";
inline constexpr const char* RSSASLRequired = "Need SASL mechanisms to login with it!!";
// SMTP AUTH carries a challenge as Base64 text in a 334 reply, so anything else cannot be decoded
// for the mechanism.
inline constexpr const char* RSSASLChallengeNotBase64 =
    "The server's SASL challenge is not Base64.";
// The %d is the limit and not the length received, and it counts characters of the challenge.
inline constexpr const char* RSSASLChallengeTooLong =
    "The server's SASL challenge is longer than %d characters.";
// A bound on the rounds keeps a server from holding the client in an endless exchange.
inline constexpr const char* RSSASLTooManyChallenges =
    "The server sent more than %d SASL challenges.";
// The %s stands before "challenge", where a mechanism's name fits: CRAM-MD5 gives "The server sent
// a CRAM-MD5 challenge after the exchange had ended."
inline constexpr const char* RSSASLUnexpectedChallenge =
    "The server sent a %s challenge after the exchange had ended.";
inline constexpr const char* RSSASLMissingChallenge =
    "The server sent an empty %s challenge where one was required.";
// In PLAIN, for example, NUL separates the fields, so a NUL inside a user name would shift what
// follows it.
inline constexpr const char* RSSASLInvalidCredentials =
    "The user name or secret holds a character that %s cannot carry.";
// The format supplies the closing period, so the detail is passed without one.
inline constexpr const char* RSSASLSCRAMMalformed = "The server's SCRAM message is malformed: %s.";
// The server's nonce has to begin with the client's: for abc, abcXYZ is accepted and abXYZ is not.
inline constexpr const char* RSSASLSCRAMNonce =
    "The server's SCRAM nonce does not extend the client's nonce.";
// The count is passed as text and the limit as an integer. An upper limit matters because the
// client does the hashing, and a huge count would keep it busy for long.
inline constexpr const char* RSSASLSCRAMIterations =
    "The server's SCRAM iteration count %s is above %d.";
// Takes its arguments as RSSASLSCRAMIterations does, text and then integer: "1000" and 4096 report
// a count of 1000 below the minimum of 4096.
inline constexpr const char* RSSASLSCRAMFewIterations =
    "The server's SCRAM iteration count %s is below RFC 7677's minimum of %d, which would make "
    "the password cheap to guess offline; no proof was sent.";
// SCRAM lets the server's final message carry an error value in place of a signature, for instance
// invalid-proof.
inline constexpr const char* RSSASLSCRAMServerError =
    "The server ended the SCRAM exchange with the error \"%s\".";
// The signature is computed from keys derived from the password, so a matching one shows that the
// server holds them.
inline constexpr const char* RSSASLSCRAMWrongSignature =
    "The server's SCRAM signature is wrong: the server does not know the password.";
// Covers a missing signature, where RSSASLSCRAMWrongSignature covers one that was received and
// does not match.
inline constexpr const char* RSSASLSCRAMNoSignature =
    "The server accepted without its SCRAM signature, so it has not proved that it knows the "
    "password.";

// Proxy support.
inline constexpr const char* RSTransparentProxyCannotBind = "Transparent proxy cannot bind.";
// The integer comes first, before the colon: 1 gives "1: Circular links are not allowed".
inline constexpr const char* RSInterceptCircularLink = "%d: Circular links are not allowed";
inline constexpr const char* RSTransparentProxyUDPNotSupported = "UDP Not supported by this proxy.";
inline constexpr const char* RSSocksUDPNotSupported = "UDP is not support in this SOCKS version.";
// This text and the next two correspond to SOCKS 4 reply codes 91, 92 and 93.
inline constexpr const char* RSSocksRequestFailed = "Request rejected or failed.";
inline constexpr const char* RSSocksRequestServerFailed =
    "Request rejected because SOCKS server cannot connect.";
inline constexpr const char* RSSocksRequestIdentFailed =
    "Request rejected because the client program and identd report different user-ids.";
inline constexpr const char* RSSocksUnknownError = "Unknown socks error.";
inline constexpr const char* RSSocksServerRespondError = "Socks server did not respond.";
// About agreeing on a method, which in SOCKS 5 comes before the authentication that
// RSSocksAuthError reports on.
inline constexpr const char* RSSocksAuthMethodError = "Invalid socks authentication method.";
inline constexpr const char* RSSocksAuthError = "Authentication error to socks server.";
// From here to RSSocksServerAddressError the texts follow the order of SOCKS 5 reply codes 1 to 8,
// so this one is code 1 and "Connection refused." is code 5.
inline constexpr const char* RSSocksServerGeneralError = "General SOCKS server failure.";
inline constexpr const char* RSSocksServerPermissionError = "Connection not allowed by ruleset.";
inline constexpr const char* RSSocksServerNetUnreachableError = "Network unreachable.";
inline constexpr const char* RSSocksServerHostUnreachableError = "Host unreachable.";
inline constexpr const char* RSSocksServerConnectionRefusedError = "Connection refused.";
inline constexpr const char* RSSocksServerTTLExpiredError = "TTL expired.";
inline constexpr const char* RSSocksServerCommandError = "Command not supported.";
inline constexpr const char* RSSocksServerAddressError = "Address type not supported.";
// The %s ends the text, so whatever is passed for it closes the message without a further period.
inline constexpr const char* RSHTTPProxyRefused = "The HTTP proxy refused the tunnel: %s";
inline constexpr const char* RSHTTPProxyTruncated =
    "The HTTP proxy closed the connection before its reply ended.";
// Concerns a reply of the wrong kind, while RSHTTPProxyTruncated is for one that was cut off
// before its end.
inline constexpr const char* RSHTTPProxyNotHTTP = "The HTTP proxy's reply is not HTTP.";
