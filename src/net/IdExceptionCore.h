// The component exception classes, each with its parent and the data it carries.
// The fixed messages they are raised with are in IdResourceStrings.h.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdException.h"

/// Conditions a caller may treat as the normal end of a conversation.
VELTRO_DECLARE_EXCEPTION(EIdSilentException, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdSilentException)

VELTRO_DECLARE_EXCEPTION(EIdSocketHandleError, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdPackageSizeTooBig, EIdSocketHandleError)
VELTRO_DECLARE_EXCEPTION(EIdNotAllBytesSent, EIdSocketHandleError)
VELTRO_DECLARE_EXCEPTION(EIdCouldNotBindSocket, EIdSocketHandleError)
VELTRO_DECLARE_EXCEPTION(EIdCanNotBindPortInRange, EIdSocketHandleError)
VELTRO_DECLARE_EXCEPTION(EIdInvalidPortRange, EIdSocketHandleError)
VELTRO_DECLARE_EXCEPTION(EIdCannotSetIPVersionWhenConnected, EIdSocketHandleError)

/// The socket library or one of its functions could not be loaded.
class EIdWinsockStubError : public EIdException {
public:
    using EIdException::EIdException;
    /// Message: the summary, then ": " and the system's text for a non-zero code.
    EIdWinsockStubError(const std::string& summary, int32_t osErrorCode);
    const char* ClassName() const override { return "EIdWinsockStubError"; }

    int32_t OsErrorCode() const { return FOsErrorCode; }
    const std::string& OsErrorText() const { return FOsErrorText; }
    const std::string& Summary() const { return FSummary; }

private:
    int32_t FOsErrorCode = 0;
    std::string FOsErrorText;
    std::string FSummary;
};

/// A socket call failed; the message is composed as "Socket Error # %d\r\n%s".
class EIdSocketError : public EIdException {
public:
    using EIdException::EIdException;
    EIdSocketError(int32_t socketErrorCode, const std::string& message)
        : EIdException(message), FSocketErrorCode(socketErrorCode) {}
    const char* ClassName() const override { return "EIdSocketError"; }

    int32_t SocketErrorCode() const { return FSocketErrorCode; }

private:
    int32_t FSocketErrorCode = 0;
};
VELTRO_DECLARE_EXCEPTION(EIdNotASocket, EIdSocketError)

VELTRO_DECLARE_EXCEPTION(EIdStackError, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdStackInitializationFailed, EIdStackError)
VELTRO_DECLARE_EXCEPTION(EIdStackSetSizeExceeded, EIdStackError)
VELTRO_DECLARE_EXCEPTION(EIdIPVersionUnsupported, EIdStackError)
VELTRO_DECLARE_EXCEPTION(EIdInvalidServiceName, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdIPv6Unavailable, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdEndOfStream, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdNotEnoughDataInBuffer, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdTooMuchDataInBuffer, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdAlreadyConnected, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdClosedSocket, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdReadTimeout, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdTCPConnectionError, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdObjectTypeNotSupported, EIdTCPConnectionError)
VELTRO_DECLARE_EXCEPTION(EIdNoDataToRead, EIdTCPConnectionError)
VELTRO_DECLARE_EXCEPTION(EIdFileNotFound, EIdTCPConnectionError)
/// A command text that would not stay one command line (it holds CR, LF or NUL).
VELTRO_DECLARE_EXCEPTION(EIdCommandInvalidCharacter, EIdTCPConnectionError)
VELTRO_DECLARE_EXCEPTION(EIdNotConnected, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdConnectException, EIdException)

VELTRO_DECLARE_EXCEPTION(EIdTransparentProxyCantBind, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdTransparentProxyCircularLink, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdTransparentProxyUDPNotSupported, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdSocksError, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdSocksRequestFailed, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksRequestServerFailed, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksRequestIdentFailed, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksUnknownError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerRespondError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksAuthMethodError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksAuthError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerGeneralError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerPermissionError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerNetUnreachableError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerHostUnreachableError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerConnectionRefusedError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerTTLExpiredError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerCommandError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksServerAddressError, EIdSocksError)
VELTRO_DECLARE_EXCEPTION(EIdSocksUDPNotSupportedBySOCKSVersion, EIdException)
/// An HTTP proxy refused the tunnel, closed before its reply ended or did not answer HTTP.
VELTRO_DECLARE_EXCEPTION(EIdHTTPProxyError, EIdException)

VELTRO_DECLARE_EXCEPTION(EIdMessageException, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdCanNotCreateMessagePart, EIdMessageException)
VELTRO_DECLARE_EXCEPTION(EIdMessageCannotLoad, EIdMessageException)
VELTRO_DECLARE_EXCEPTION(EIdMaxCaptureLineExceeded, EIdException)

VELTRO_DECLARE_EXCEPTION(EIdReplyError, EIdException)

/// A reply with a code the exchange did not accept; the message is the reply's text.
class EIdReplyRFCError : public EIdReplyError {
public:
    using EIdReplyError::EIdReplyError;
    EIdReplyRFCError(int32_t replyCode, const std::string& message)
        : EIdReplyError(message), FReplyCode(replyCode) {}
    const char* ClassName() const override { return "EIdReplyRFCError"; }

    int32_t ReplyCode() const { return FReplyCode; }

private:
    int32_t FReplyCode = 0;
};

VELTRO_DECLARE_EXCEPTION(EIdSMTPReply, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdSMTPReplyInvalidReplyString, EIdSMTPReply)
VELTRO_DECLARE_EXCEPTION(EIdSMTPReplyInvalidClass, EIdSMTPReply)
/// A message larger than the limit the server gave with SIZE (RFC 1870), found before MAIL.
VELTRO_DECLARE_EXCEPTION(EIdSMTPMessageTooLarge, EIdException)
/// Delivery status notifications asked for from a server that does not offer DSN (RFC 3461).
VELTRO_DECLARE_EXCEPTION(EIdSMTPDSNNotOffered, EIdException)
/// An address whose local part is not ASCII, for a server that does not offer SMTPUTF8
/// (RFC 6531).
VELTRO_DECLARE_EXCEPTION(EIdSMTPAddressNotASCII, EIdException)
/// An 8-bit message sent as it stands to a server that does not offer 8BITMIME (RFC 6152).
VELTRO_DECLARE_EXCEPTION(EIdSMTPEightBitNotOffered, EIdException)

VELTRO_DECLARE_EXCEPTION(EIdTLSClientException, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdTLSClientSSLIOHandlerRequred, EIdTLSClientException)
VELTRO_DECLARE_EXCEPTION(EIdTLSClientCanNotSetWhileConnected, EIdTLSClientException)
VELTRO_DECLARE_EXCEPTION(EIdTLSClientTLSNotAvailable, EIdTLSClientException)
VELTRO_DECLARE_EXCEPTION(EIdTLSClientTLSHandShakeFailed, EIdTLSClientException)
/// Received bytes waiting before a TLS handshake, which must never be read as if they came
/// from inside TLS.
VELTRO_DECLARE_EXCEPTION(EIdTLSClientDataBeforeHandshake, EIdTLSClientException)
/// A client certificate or its key that cannot be presented: not PEM, an encrypted key, or a
/// key that does not belong to the certificate.
VELTRO_DECLARE_EXCEPTION(EIdTLSClientCertificateError, EIdTLSClientException)

VELTRO_DECLARE_EXCEPTION(EIdFailedToRetreiveTimeZoneInfo, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdEmailParseError, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdSASLException, EIdException)
VELTRO_DECLARE_EXCEPTION(EIdSASLMechNeeded, EIdSASLException)
/// A server challenge that cannot be answered: not Base64, too long, malformed, too many, or
/// one that arrives when the mechanism expects none.
VELTRO_DECLARE_EXCEPTION(EIdSASLChallengeError, EIdSASLException)
/// The server could not prove that it knows the password (SCRAM server signature).
VELTRO_DECLARE_EXCEPTION(EIdSASLServerNotVerified, EIdSASLException)
/// A user name or secret that the mechanism cannot carry (it holds a separator of its format).
VELTRO_DECLARE_EXCEPTION(EIdSASLInvalidCredentials, EIdSASLException)
/// The server does not offer the mechanism asked for, or none that may be used.
VELTRO_DECLARE_EXCEPTION(EIdSASLNotOffered, EIdSASLException)

/// Raised by a header decoder that is not on the sending road; outside the component tree.
VELTRO_DECLARE_EXCEPTION(EIdMissingColon, Exception)
