// The SMTP client (RFC 5321): connects and introduces itself with EHLO or HELO, logs on with
// AUTH LOGIN or SASL mechanisms (RFC 4954), sends the envelope one command at a time or
// pipelined (RFC 2920), transfers the message in the data phase and says goodbye with QUIT.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "smtp/IdSASLCollection.h"
#include "smtp/IdSMTPBase.h"

class TIdEMailAddressList;
class TIdReplySMTP;

enum class TIdSMTPAuthenticationType { atNone, atDefault, atSASL };

/// Delivery status notifications asked of the server (RFC 3461); empty fields are left out.
struct TIdSMTPDeliveryNotification {
    /// "NEVER", or a comma-separated choice of "SUCCESS", "FAILURE" and "DELAY"; every RCPT
    /// then also names its address as ORCPT.
    std::string Notify;
    /// "FULL" or "HDRS": what of the message a notification returns.
    std::string Ret;
    /// The sender's own identifier of the transaction, returned in notifications.
    std::string EnvId;

    bool Requested() const { return !Notify.empty() || !Ret.empty() || !EnvId.empty(); }
};

/// A recipient the server refused in a send that went on without it.
struct TIdSMTPRefusedRecipient {
    std::string Address;
    /// The refusal as the server wrote it: code, enhanced code and text of its last line.
    std::string Reply;
};

/// Milliseconds of the waits of a session (RFC 5321 section 4.5.3.2); 0 leaves the
/// connection's ReadTimeout in force (the default: no limit). A reply's time-out bounds the
/// whole reply, however slowly its bytes come; ReadTimeout bounds each read.
struct TIdSMTPStepTimeouts {
    /// From "DATA" to the last line of its reply.
    int32_t Data = 0;
    /// Each send of message data (a server that stops reading).
    int32_t DataBlock = 0;
    /// From the final "." to the last line of its reply.
    int32_t EndOfData = 0;
    /// Every other reply (the greeting, EHLO, STARTTLS, AUTH, RSET, MAIL FROM, RCPT TO, QUIT
    /// ...), from its command to its last line.
    int32_t Reply = 0;
};

/// The SMTP client: connects, introduces itself, logs on when Username is set, and sends a
/// TIdMessage to the addresses of its To, Cc and Bcc lists. Every failure is an exception
/// (a refused reply is EIdSMTPReplyError with the server's text).
///
/// \code{.cpp}
/// TIdSMTP client;
/// client.SetHost("mail.example.org");
/// client.SetUsername("alice");
/// client.SetPassword(secret);
/// client.Connect();
/// client.Send(message);
/// client.Disconnect();
/// \endcode
///
/// For TLS, give it a TlsIOHandler (veltro::openssl) and a TLS mode before connecting.
class TIdSMTP : public TIdSMTPBase {
public:
    /// An owned, empty SASLMechanisms list; AuthType atDefault, UseEhlo and PipeLine true,
    /// Port 25.
    explicit TIdSMTP(Component* owner = nullptr);
    ~TIdSMTP() override;

    /// Bytes the data phase collects before it hands them to the socket in one send.
    static constexpr int32_t DataWriteThreshold = 256 * 1024;
    /// The same over TLS. The sending thread spends its time encrypting, so half the block
    /// keeps the send as fast and its memory lower; smaller blocks cost speed in hand-overs.
    static constexpr int32_t TlsDataWriteThreshold = 128 * 1024;

    /// The least octets of a BDAT chunk but the last, by default.
    static constexpr size_t DefaultChunkSize = 64 * 1024;
    /// BDAT chunks sent to a server that offers PIPELINING before their replies are read.
    static constexpr int32_t ChunksInFlight = 256;

    /// Whether the message goes as BDAT chunks (RFC 3030: no dot doubling, no end-of-data
    /// line) to a server that offers CHUNKING; false by default, so the data phase is DATA
    /// and ".". Each chunk's reply is checked: without PIPELINING before the next chunk is
    /// sent, with it in batches of ChunksInFlight and at the end. A refusal raises
    /// EIdSMTPReplyError with the server's text and nothing more of the message is sent.
    bool Chunking() const { return FChunking; }
    void SetChunking(bool value) { FChunking = value; }
    /// The least octets of a chunk but the last (DefaultChunkSize); a write of the message
    /// text that is at least as large goes as one chunk of its own.
    size_t ChunkSize() const { return FChunkSize; }
    void SetChunkSize(size_t value) { FChunkSize = value > 0 ? value : DefaultChunkSize; }
    /// Whether the data phase sends blocks on a second thread while the next is encoded
    /// (true by default); the bytes on the wire are the same either way.
    bool OverlapData() const { return FOverlapData; }
    void SetOverlapData(bool value) { FOverlapData = value; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& value) { FUsername = value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    TIdSMTPAuthenticationType AuthType() const { return FAuthType; }
    void SetAuthType(TIdSMTPAuthenticationType value) { FAuthType = value; }
    /// The mechanisms used with atSASL (references, not owned by the list).
    TIdSASLEntries& SASLMechanisms() { return *FSASLMechanisms; }
    /// Whether MAIL FROM declares the message's size (" SIZE=n", RFC 1870) to a server that
    /// offers SIZE, when the size can be known before sending (MessageDataSize); false by
    /// default.
    bool DeclareSize() const { return FDeclareSize; }
    void SetDeclareSize(bool value) { FDeclareSize = value; }
    /// Notifications to ask for; none by default. A server that does not offer DSN ends the
    /// send with QUIT and EIdSMTPDSNNotOffered before MAIL FROM: who asked for a notification
    /// must not silently get none.
    const TIdSMTPDeliveryNotification& DeliveryNotification() const {
        return FDeliveryNotification;
    }
    void SetDeliveryNotification(const TIdSMTPDeliveryNotification& value) {
        FDeliveryNotification = value;
    }
    /// Whether a send goes on to the recipients the server accepted when it refuses others
    /// (false by default: any refusal ends the send and nothing is sent). With none accepted
    /// the first refusal raises as always.
    bool AllowRecipientRefusals() const { return FAllowRecipientRefusals; }
    void SetAllowRecipientRefusals(bool value) { FAllowRecipientRefusals = value; }
    /// The recipients refused in the last send that went on without them.
    const std::vector<TIdSMTPRefusedRecipient>& RefusedRecipients() const {
        return FRefusedRecipients;
    }
    const TIdSMTPStepTimeouts& StepTimeouts() const { return FStepTimeouts; }
    void SetStepTimeouts(const TIdSMTPStepTimeouts& value) { FStepTimeouts = value; }

    /// Stores the value; false also sets AuthType to atDefault and, with a STARTTLS setting,
    /// turns TLS and PipeLine off.
    void SetUseEhlo(bool value) override;
    /// As for every TLS client; a STARTTLS setting also turns UseEhlo on.
    void SetUseTLS(TIdUseTLS value) override;

    /// Opens the connection, reads the 220 greeting and introduces the client. A failure of
    /// the greeting or the introduction disconnects (QUIT when still connected) before it
    /// propagates; a failure of that QUIT is ignored, the first failure wins.
    void Connect() override;
    /// QUIT when asked and connected, then closes; clears the authenticated state.
    void Disconnect(bool notifyPeer) override;
    using TIdTCPConnection::Disconnect;
    /// Sends "QUIT", accepting 221.
    void SayGoodbye() override;
    /// The command exchange; a read time-out while it waits raises EIdReadTimeout "Read
    /// Timeout while waiting for the reply to " and the command's verb (never its
    /// arguments). The reply to "DATA" must be complete within StepTimeouts().Data, any other
    /// within StepTimeouts().Reply, when they are set.
    int16_t SendCommand(const std::string& command, const TIdReplyCodes& accepted) override;
    using TIdTCPConnection::SendCommand;
    /// A 421 reply (RFC 5321 section 3.8: the server closes the channel) raises whatever the
    /// command accepts; then the accepted codes are checked.
    int16_t CheckReplyCode(int16_t code, const TIdReplyCodes& accepted) override;
    /// The reply's lines; while a reply's time-out runs, each line is read within what is
    /// left of it, and its end raises EIdReadTimeout.
    void ReadReplyLines() override;
    /// "EHLO " and HeloName (or the host name), keeping the capability lines of a 250 reply;
    /// on any other code, or without UseEhlo, "HELO " and the name, accepting 250.
    void IntroduceClient() override;

    /// Logs on, then sends the envelope of the message (its Recipients, CCList and BccList)
    /// and the message itself; a refused reply raises EIdSMTPReplyError. An address holding
    /// CR, LF or NUL raises EIdCommandInvalidCharacter before anything is sent. With a
    /// server offering 8BITMIME, a message with 8-bit text says " BODY=8BITMIME" on MAIL
    /// FROM; without it, 8-bit text parts go out quoted-printable (RFC 6152). With
    /// DeclareSize and a server offering SIZE, MAIL FROM says " SIZE=n" before any BODY
    /// parameter; a message larger than the server's SIZE limit raises EIdSMTPMessageTooLarge
    /// before MAIL FROM, the connection left as it was. The data phase is written with write
    /// buffering, and the final "." leaves in the same send as the message's tail; with
    /// Chunking and a server offering CHUNKING, BDAT chunks replace DATA and ".". When the
    /// server stops taking the message and closes, a reply it sent before (such as 552) is
    /// what raises, not the failed send. Addresses beyond ASCII (RFC 6531) go as they are,
    /// MAIL FROM saying " SMTPUTF8", to a server that offers SMTPUTF8, with Utf8Headers set for
    /// the message (header text in UTF-8, RFC 6532) and an ORCPT of the utf-8 type (RFC 6533)
    /// for such a recipient; to any other the domains of the message's addresses become
    /// A-labels (DomainToAscii), and an address whose local part is not ASCII ends the
    /// session with QUIT and EIdSMTPAddressNotASCII before MAIL FROM.
    void Send(TIdMessage& msg) override;
    /// The STARTTLS step, then Authenticate; the connection counts as logged on when neither
    /// raised. With utUseExplicitTLS (TLS when offered) a connection that stayed unencrypted
    /// never carries credentials: when it would authenticate (a user name with atDefault, or
    /// atSASL) it says QUIT and raises EIdTLSClientTLSNotAvailable instead.
    virtual void LogOn();
    /// AUTH LOGIN with Username and Password when a user name is set, the server offers LOGIN
    /// and the connection has not logged on yet.
    void LogOnDefault();
    /// "EXPN " and the name, accepting 250 or 251.
    virtual void ExpandList(const std::string& name);
    /// "VRFY " and the name, accepting 250 or 251; the first text line of the reply.
    virtual std::string VerifyAddress(const std::string& name);

    /// Copies AuthType, HeloName, UseEhlo, UseTLS (both through their setters), Host,
    /// MailAgent, Port, Username, Password and the event handlers; not PipeLine or
    /// SASLMechanisms.
    void Assign(const TIdSMTP& source);

protected:
    /// Authentication by AuthType: AUTH LOGIN (atDefault), the SASL mechanisms (atSASL;
    /// EIdSASLMechNeeded without any), or none. Runs after the STARTTLS step, so the
    /// capability list is the one of the connection as it will carry the credentials; a
    /// descendant may choose AuthType and SASLMechanisms from it here.
    virtual void Authenticate();
    /// A mechanism being destroyed leaves SASLMechanisms; then the connection's handling.
    void Notification(Component* component, TOperation operation) override;

private:
    /// Ends the session before AUTH when opportunistic TLS did not come up (see LogOn).
    void RefuseCredentialsInClear();
    /// The name sent with EHLO and HELO.
    std::string ClientName() const;
    /// RSET, MAIL FROM, one RCPT TO per recipient, DATA; every line checked before any is sent.
    std::vector<std::string> EnvelopeCommands(TIdMessage& msg);
    /// Whether the message's addresses need SMTPUTF8, which the server offers; without the
    /// offer their domains become A-labels, and a local part beyond ASCII ends the session.
    bool PrepareInternationalAddresses(TIdMessage& msg);
    /// The DSN parameters on MAIL FROM and each RCPT TO; QUIT and EIdSMTPDSNNotOffered when
    /// the server does not offer DSN.
    void AddDeliveryNotification(std::vector<std::string>& envelope,
                                 const std::vector<std::string>& recipients);
    /// Whether a recipient's reply accepts it; a refusal is kept as firstRefusal when it is
    /// the first, and listed in RefusedRecipients when refusals are allowed.
    bool RecipientAccepted(const std::string& address, int16_t code,
                           std::unique_ptr<TIdReplySMTP>& firstRefusal);
    /// The server's SIZE offer: none when it offers no SIZE, else its limit (0 when it gives
    /// none or one that is not a number).
    std::optional<int64_t> OfferedSizeLimit();
    /// " SIZE=n" when the size is declared, offered and known; raises EIdSMTPMessageTooLarge
    /// above the server's limit.
    std::string SizeParameter(TIdMessage& msg);
    void SendOneByOne(TIdMessage& msg, const std::vector<std::string>& envelope);
    void SendPipelined(TIdMessage& msg, const std::vector<std::string>& envelope);
    /// The message and the final "." (or its BDAT chunks) in write-buffered sends, then its
    /// 250 reply.
    void SendData(TIdMessage& msg);
    /// The message written through the filter with write buffering, blocks of threshold.
    void SendDataPhase(TIdMessage& msg, TIdIOHandler& handler, int32_t threshold);
    /// After a BDAT chunk was written: without PIPELINING, or when ChunksInFlight replies are
    /// due, everything written is sent and the replies read.
    void ChunkWritten(bool last);
    /// Reads the replies due to the BDAT chunks sent; the first refusal raises once all are
    /// read, so that the session stays in step for QUIT.
    void ReadChunkReplies();
    /// After a send of the data failed: the reply the server left before it closed, raised
    /// when it refuses; returns when there is none.
    void RaiseReplyLeftBehind();
    /// Waits for a reply that must be complete within timeoutMs (0: no such limit); a read
    /// time-out names what was awaited.
    template <class Wait> auto AwaitReply(const std::string& awaited, int32_t timeoutMs, Wait wait);
    /// A line of the reply being read, within what is left of its time-out.
    std::string ReadLineOfReply();

    bool FOverlapData = true;
    bool FChunking = false;
    size_t FChunkSize = DefaultChunkSize;
    /// The send under way goes in BDAT chunks, pipelined or not.
    bool FSendChunked = false;
    bool FChunksPipelined = false;
    /// BDAT chunks sent whose replies are not read yet, and whether the last was LAST.
    int32_t FChunkRepliesDue = 0;
    bool FLastChunkDue = false;
    bool FDeclareSize = false;
    bool FAllowRecipientRefusals = false;
    TIdSMTPDeliveryNotification FDeliveryNotification;
    std::vector<TIdSMTPRefusedRecipient> FRefusedRecipients;
    std::string FUsername;
    std::string FPassword;
    TIdSMTPAuthenticationType FAuthType = TIdSMTPAuthenticationType::atDefault;
    std::unique_ptr<TIdSASLEntries> FSASLMechanisms;
    bool FDidAuthenticate = false;
    TIdSMTPStepTimeouts FStepTimeouts;
    /// When the reply being read must be complete; none outside AwaitReply.
    std::optional<std::chrono::steady_clock::time_point> FReplyDeadline;
};
