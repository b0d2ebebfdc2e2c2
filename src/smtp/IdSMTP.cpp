#include "smtp/IdSMTP.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "coders/IdCoderMIME.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"
#include "message/IdMessageSize.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStack.h"
#include "platform/Idna.h"
#include "platform/TryFinally.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"
#include "smtp/IdReplySMTP.h"
#include "smtp/IdSSL.h"

namespace {

bool HasEightBit(const StringList& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::any_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 128; });
    });
}

bool IsStartTLSSetting(TIdUseTLS value) {
    return value == TIdUseTLS::utUseRequireTLS || value == TIdUseTLS::utUseExplicitTLS;
}

/// A copy of a refused reply that outlives the replies read after it.
std::unique_ptr<TIdReplySMTP> CopyOfReply(TIdReply& reply) {
    auto copy = std::make_unique<TIdReplySMTP>(nullptr);
    copy->SetText(reply.Text());
    copy->SetCode(std::to_string(reply.CodeValue()));
    if (const auto* smtp = dynamic_cast<const TIdReplySMTP*>(&reply)) {
        copy->EnhancedCode().SetReplyAsStr(smtp->EnhancedCode().ReplyAsStr());
    }
    return copy;
}

/// The envelope recipients: the addresses of Recipients, then CCList, then BccList, each as
/// the header shows it (a round trip through the list text could change an address that
/// holds blanks); an item without an address announces nothing.
std::vector<std::string> EnvelopeRecipients(TIdMessage& msg) {
    std::vector<std::string> addresses;
    for (TIdEMailAddressList* list : {&msg.Recipients(), &msg.CCList(), &msg.BccList()}) {
        for (int i = 0; i < list->Count(); ++i) {
            if (!list->Items(i)->Address().empty()) {
                addresses.push_back(list->Items(i)->Address());
            }
        }
    }
    return addresses;
}

/// RFC 3461 section 4: every byte outside "!" to "~", and "+" and "=", as "+" and two
/// upper-case hex digits.
std::string XText(std::string_view text) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 33 || byte > 126 || c == '+' || c == '=') {
            encoded += '+';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// RFC 6533 section 3, the utf-8 address type of ORCPT in a session with SMTPUTF8: UTF-8
/// characters as they are; "+", "=", "\\", controls and space as "\\x{HH}", the code point in
/// upper-case hex without leading zeros (at least two digits).
std::string Utf8AddressText(std::string_view address) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 32 && byte != 127 && c != '+' && c != '=' && c != '\\') {
            encoded += c;
            continue;
        }
        encoded += "\\x{";
        encoded += Hex[byte >> 4];
        encoded += Hex[byte & 0x0F];
        encoded += '}';
    }
    return encoded;
}

/// The ORCPT parameter of a recipient: the rfc822 type in xtext for an ASCII address, the
/// utf-8 type for one beyond ASCII (which only a session with SMTPUTF8 sends).
std::string OriginalRecipient(std::string_view address) {
    return IsAscii(address) ? " ORCPT=rfc822;" + XText(address)
                            : " ORCPT=utf-8;" + Utf8AddressText(address);
}

/// A reply on one line: its formatted lines (code, enhanced code, text) joined by blanks.
std::string OneLineReply(TIdReply& reply) {
    std::string line;
    for (const std::string& part : reply.FormatReplyLines()) {
        line += (line.empty() ? "" : " ") + part;
    }
    return line;
}

/// What waits for the reply to a command: the command's verb, never its arguments (a line of
/// an authentication exchange is a credential).
std::string AwaitedReplyTo(const std::string& command) {
    static const char* const Verbs[] = {"EHLO", "HELO", "AUTH", "RSET", "MAIL FROM", "RCPT TO",
                                        "DATA", "QUIT", "EXPN", "VRFY", "STARTTLS",  "NOOP"};
    for (const char* verb : Verbs) {
        const std::string_view name(verb);
        if (command.size() >= name.size() &&
            TextEqualsNoCase(command.substr(0, name.size()), std::string(name)) &&
            (command.size() == name.size() || command[name.size()] == ' ' ||
             command[name.size()] == ':')) {
            return "the reply to " + std::string(name);
        }
    }
    return "the server's reply";
}

using Clock = std::chrono::steady_clock;

/// How long a reply the server sent before it stopped taking the message may take to be
/// read: it is already on its way, so this is short.
constexpr int32_t ReplyLeftBehindMs = 2000;

/// Runs wait; a read time-out raised in it is raised again naming what was awaited.
template <class Wait> auto NamingTimeout(const std::string& awaited, Wait wait) {
    try {
        return wait();
    } catch (const EIdReadTimeout& e) {
        // An inner step has named it already.
        if (e.Message() != RSReadTimeout) {
            throw;
        }
        throw EIdReadTimeout(Format(RSReadTimeoutWaitingFor, {awaited}));
    }
}

/// A value replaced for the lifetime of the scope and then put back.
template <class T> class TScopedValue {
public:
    TScopedValue(T& target, T value) : FTarget(target), FSaved(std::move(target)) {
        FTarget = std::move(value);
    }
    ~TScopedValue() { FTarget = std::move(FSaved); }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    T& FTarget;
    T FSaved;
};

/// The handler's ReadTimeout replaced by a time-out other than 0 for the lifetime of the
/// scope.
class TReadTimeoutScope {
public:
    TReadTimeoutScope(TIdIOHandler& handler, int32_t timeoutMs)
        : FHandler(handler), FSaved(handler.ReadTimeout()) {
        if (timeoutMs > 0) {
            handler.SetReadTimeout(timeoutMs);
        }
    }
    ~TReadTimeoutScope() { FHandler.SetReadTimeout(FSaved); }
    TReadTimeoutScope(const TReadTimeoutScope&) = delete;
    TReadTimeoutScope& operator=(const TReadTimeoutScope&) = delete;

private:
    TIdIOHandler& FHandler;
    int32_t FSaved;
};

/// Ends the write buffering of a data phase whose connection failed, dropping what is still
/// collected; the sending thread's failure, raised again there, is the one being handled.
void DropWriteBuffering(TIdIOHandler& handler) {
    try {
        handler.AbandonWriteBuffering();
    } catch (...) {
        // Buffering is off in either case.
    }
}

/// Ends the write buffering of a data phase that failed, so that everything the writer had
/// written reaches the server before the failure propagates.
void FlushAfterFailure(TIdIOHandler& handler) {
    try {
        handler.FinishWriteBuffering();
    } catch (...) {
        // The connection fails too; the writer's failure is the one the caller must see, and
        // write buffering is off in either case.
    }
}

} // namespace

TIdSMTP::TIdSMTP(Component* owner)
    : TIdSMTPBase(owner), FSASLMechanisms(std::make_unique<TIdSASLEntries>(this)) {}

TIdSMTP::~TIdSMTP() = default;

void TIdSMTP::SetUseEhlo(bool value) {
    StoreUseEhlo(value);
    if (value) {
        return;
    }
    FAuthType = TIdSMTPAuthenticationType::atDefault;
    if (IsStartTLSSetting(UseTLS())) {
        StoreUseTLS(TIdUseTLS::utNoTLSSupport);
        StorePipeLine(false);
    }
}

void TIdSMTP::SetUseTLS(TIdUseTLS value) {
    TIdSMTPBase::SetUseTLS(value);
    if (IsStartTLSSetting(value)) {
        SetUseEhlo(true);
    }
}

template <class Wait>
auto TIdSMTP::AwaitReply(const std::string& awaited, int32_t timeoutMs, Wait wait) {
    std::optional<Clock::time_point> deadline;
    if (timeoutMs > 0) {
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    const TScopedValue<std::optional<Clock::time_point>> scope(FReplyDeadline, deadline);
    return NamingTimeout(awaited, wait);
}

void TIdSMTP::ReadReplyLines() {
    if (!FReplyDeadline) {
        TIdSMTPBase::ReadReplyLines();
        return;
    }
    RequireHandler();
    TIdReply& reply = LastReply();
    const StringList lines = reply.CollectReplyLines([this] { return ReadLineOfReply(); });
    reply.ParseReplyLines(lines);
}

std::string TIdSMTP::ReadLineOfReply() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*FReplyDeadline - Clock::now())
            .count();
    RaiseIf<EIdReadTimeout>(left <= 0, RSReadTimeout);
    TIdIOHandler& handler = *IOHandler();
    std::string line = handler.ReadLine("\n", static_cast<int32_t>(left));
    RaiseIf<EIdReadTimeout>(handler.LineTimedOut(), RSReadTimeout);
    return line;
}

int16_t TIdSMTP::CheckReplyCode(int16_t code, const TIdReplyCodes& accepted) {
    // RFC 5321 section 3.8: 421 ends the session whatever it answers; only QUIT may follow.
    if (code == 421) {
        RaiseLastReplyError();
    }
    return TIdSMTPBase::CheckReplyCode(code, accepted);
}

void TIdSMTP::Connect() {
    TIdSMTPBase::Connect();
    try {
        AwaitReply("the greeting", FStepTimeouts.Reply, [&] { ReadReply(int16_t{220}); });
        IntroduceClient();
    } catch (...) {
        DisconnectAfterFailure();
        throw;
    }
}

void TIdSMTP::Disconnect(bool notifyPeer) {
    TIdSMTPBase::Disconnect(notifyPeer);
    FDidAuthenticate = false;
}

void TIdSMTP::SayGoodbye() {
    SendCommand("QUIT", int16_t{221});
}

int16_t TIdSMTP::SendCommand(const std::string& command, const TIdReplyCodes& accepted) {
    const int32_t timeoutMs =
        TextEqualsNoCase(command, "DATA") ? FStepTimeouts.Data : FStepTimeouts.Reply;
    return AwaitReply(AwaitedReplyTo(command), timeoutMs,
                      [&] { return TIdSMTPBase::SendCommand(command, accepted); });
}

std::string TIdSMTP::ClientName() const {
    if (!HeloName().empty()) {
        return HeloName();
    }
    const TIdStack* stack = GStack();
    if (stack != nullptr && !stack->MachineName().empty()) {
        return stack->MachineName();
    }
    return LocalComputerName();
}

void TIdSMTP::IntroduceClient() {
    Capabilities().Clear();
    const std::string name = ClientName();
    if (UseEhlo() && SendCommand("EHLO " + name, int16_t{-1}) == 250) {
        Capabilities().Assign(LastReply().Text());
        if (Capabilities().Count() > 0) {
            Capabilities().Delete(0);
        }
        return;
    }
    SendCommand("HELO " + name, int16_t{250});
}

void TIdSMTP::LogOn() {
    StartTLSStep();
    RefuseCredentialsInClear();
    Authenticate();
    FDidAuthenticate = true;
}

void TIdSMTP::RefuseCredentialsInClear() {
    const TIdSSLIOHandlerSocketBase* handler = SSLHandler();
    const bool inClear = handler == nullptr || handler->Unencrypted();
    const bool wouldAuthenticate =
        !FDidAuthenticate &&
        (FAuthType == TIdSMTPAuthenticationType::atSASL ||
         (FAuthType == TIdSMTPAuthenticationType::atDefault && !FUsername.empty()));
    if (UseTLS() == TIdUseTLS::utUseExplicitTLS && inClear && wouldAuthenticate) {
        DisconnectAfterFailure();
        RaiseError<EIdTLSClientTLSNotAvailable>(RSTLSCredentialsNeedTLS);
    }
}

void TIdSMTP::Authenticate() {
    switch (FAuthType) {
    case TIdSMTPAuthenticationType::atDefault:
        LogOnDefault();
        break;
    case TIdSMTPAuthenticationType::atNone:
        break;
    case TIdSMTPAuthenticationType::atSASL: {
        RaiseIf<EIdSASLMechNeeded>(FSASLMechanisms->Count() == 0, RSSASLRequired);
        // A server that refuses every offered mechanism is left to judge the transaction.
        FSASLMechanisms->RunSASLExchange("AUTH", StringList{"235"}, StringList{"334"}, *this,
                                         Capabilities());
        break;
    }
    }
}

void TIdSMTP::LogOnDefault() {
    if (FDidAuthenticate || FUsername.empty()) {
        return;
    }
    if (ListAuthMechanisms(Capabilities(), "AUTH").IndexOf("LOGIN") >= 0) {
        // RFC 4954 section 4 with the LOGIN mechanism: the prompts' text is not examined.
        SendCommand("AUTH LOGIN", int16_t{334});
        SendCommand(TIdEncoder::EncodeTextWith<TIdEncoderMIME>(FUsername), int16_t{334});
        SendCommand(TIdEncoder::EncodeTextWith<TIdEncoderMIME>(FPassword), int16_t{235});
    }
    FDidAuthenticate = true;
}

void TIdSMTP::Send(TIdMessage& msg) {
    // The envelope is built and checked first, so that a refused address sends nothing.
    std::vector<std::string> envelope = EnvelopeCommands(msg);
    FRefusedRecipients.clear();
    LogOn();
    // Before anything is measured or written: the addresses may change to A-labels.
    const bool smtpUtf8 = PrepareInternationalAddresses(msg);
    SetUtf8Headers(smtpUtf8);
    envelope = EnvelopeCommands(msg);
    msg.ExtraHeaders().SetValue("X-Mailer", MailAgent());
    // RFC 6152: 8-bit text is announced where the server takes it; to any other server the
    // writer sends it quoted-printable.
    const bool eightBitMime = Capabilities().IndexOf("8BITMIME") >= 0;
    SetEightBitAllowed(eightBitMime);
    if (FDeclareSize) {
        envelope[1] += SizeParameter(msg);
    }
    const bool eightBit = msg.HasEightBitBody() || (msg.NoEncode() && HasEightBit(msg.Headers()));
    if (msg.NoEncode() && eightBit && !eightBitMime) {
        DisconnectAfterFailure();
        RaiseError<EIdSMTPEightBitNotOffered>(RSSMTPEightBitNotOffered);
    }
    if (eightBitMime && eightBit) {
        envelope[1] += " BODY=8BITMIME";
    }
    if (smtpUtf8) {
        envelope[1] += " SMTPUTF8";
    }
    if (FDeliveryNotification.Requested()) {
        AddDeliveryNotification(envelope, EnvelopeRecipients(msg));
    }
    const bool pipelined = PipeLine() && Capabilities().IndexOf("PIPELINING") >= 0;
    // RFC 3030: the BDAT chunks take the place of DATA.
    FSendChunked = FChunking && Capabilities().IndexOf("CHUNKING") >= 0;
    FChunksPipelined = pipelined;
    if (FSendChunked) {
        envelope.pop_back();
    }
    if (pipelined) {
        SendPipelined(msg, envelope);
    } else {
        SendOneByOne(msg, envelope);
    }
}

bool TIdSMTP::PrepareInternationalAddresses(TIdMessage& msg) {
    std::vector<TIdEMailAddressItem*> items;
    for (TIdEMailAddressList* list :
         {&msg.FromList(), &msg.Recipients(), &msg.CCList(), &msg.BccList(), &msg.ReplyTo()}) {
        for (int i = 0; i < list->Count(); ++i) {
            items.push_back(list->Items(i));
        }
    }
    const auto ascii = [](const TIdEMailAddressItem* item) { return IsAscii(item->Address()); };
    if (std::all_of(items.begin(), items.end(), ascii)) {
        return false;
    }
    // RFC 6531: the server takes UTF-8 in addresses and header fields.
    if (Capabilities().IndexOf("SMTPUTF8") >= 0) {
        return true;
    }
    // A local part has no ASCII form: nothing is changed or sent when one cannot go.
    for (const TIdEMailAddressItem* item : items) {
        const std::string& address = item->Address();
        const size_t at = address.rfind('@');
        if (!IsAscii(std::string_view(address).substr(0, at))) {
            DisconnectAfterFailure();
            RaiseError<EIdSMTPAddressNotASCII>(Format(RSSMTPAddressNotASCII, {address}));
        }
    }
    try {
        for (TIdEMailAddressItem* item : items) {
            const std::string address = item->Address();
            const size_t at = address.rfind('@');
            if (!IsAscii(address)) {
                item->SetAddress(address.substr(0, at + 1) + DomainToAscii(address.substr(at + 1)));
            }
        }
    } catch (const EIdnaError&) {
        DisconnectAfterFailure();
        throw;
    }
    return false;
}

std::optional<int64_t> TIdSMTP::OfferedSizeLimit() {
    // RFC 1870 section 4: "SIZE", or "SIZE" and the largest size the server accepts.
    for (const std::string& line : Capabilities()) {
        if (TextEqualsNoCase(line, "SIZE")) {
            return 0;
        }
        if (StartsWithNoCase(line, "SIZE ")) {
            const std::string limit = TrimText(std::string_view(line).substr(5));
            const bool number = !limit.empty() && limit.size() <= 18 &&
                                limit.find_first_not_of("0123456789") == std::string::npos;
            return number ? std::stoll(limit) : 0;
        }
    }
    return std::nullopt;
}

std::string TIdSMTP::SizeParameter(TIdMessage& msg) {
    const std::optional<int64_t> limit = OfferedSizeLimit();
    if (!limit) {
        return {};
    }
    const std::optional<int64_t> size = MessageDataSize(msg, EightBitAllowed(), Utf8Headers());
    if (!size) {
        return {};
    }
    // The server would refuse it at MAIL FROM (552, RFC 1870 section 6.1): nothing is sent.
    RaiseIf<EIdSMTPMessageTooLarge>(
        *limit > 0 && *size > *limit,
        Format(RSSMTPMessageTooLarge, {std::to_string(*size), std::to_string(*limit)}));
    return " SIZE=" + std::to_string(*size);
}

void TIdSMTP::AddDeliveryNotification(std::vector<std::string>& envelope,
                                      const std::vector<std::string>& recipients) {
    if (Capabilities().IndexOf("DSN") < 0) {
        DisconnectAfterFailure();
        RaiseError<EIdSMTPDSNNotOffered>(RSSMTPDSNNotOffered);
    }
    const TIdSMTPDeliveryNotification& dsn = FDeliveryNotification;
    if (!dsn.Ret.empty()) {
        envelope[1] += " RET=" + dsn.Ret;
    }
    if (!dsn.EnvId.empty()) {
        envelope[1] += " ENVID=" + XText(dsn.EnvId);
    }
    for (size_t i = 0; i < recipients.size(); ++i) {
        std::string& command = envelope[i + 2];
        if (!dsn.Notify.empty()) {
            command += " NOTIFY=" + dsn.Notify;
        }
        command += OriginalRecipient(recipients[i]);
    }
    // The parameters the caller gave must not end a command early either.
    for (const std::string& command : envelope) {
        CheckCommandText(command);
    }
}

bool TIdSMTP::RecipientAccepted(const std::string& address, int16_t code,
                                std::unique_ptr<TIdReplySMTP>& firstRefusal) {
    if (code == 250 || code == 251) {
        return true;
    }
    if (!firstRefusal) {
        firstRefusal = CopyOfReply(LastReply());
    }
    if (FAllowRecipientRefusals) {
        FRefusedRecipients.push_back({address, OneLineReply(LastReply())});
    }
    return false;
}

std::vector<std::string> TIdSMTP::EnvelopeCommands(TIdMessage& msg) {
    std::vector<std::string> commands{"RSET", "MAIL FROM:<" + msg.From().Address() + ">"};
    for (const std::string& address : EnvelopeRecipients(msg)) {
        commands.push_back("RCPT TO:<" + address + ">");
    }
    commands.push_back("DATA");
    // An address with a line break would end its command early and start another one.
    for (const std::string& command : commands) {
        CheckCommandText(command);
    }
    return commands;
}

void TIdSMTP::SendOneByOne(TIdMessage& msg, const std::vector<std::string>& envelope) {
    SendCommand(envelope.front(), int16_t{-1});
    SendCommand(envelope[1], int16_t{250});
    const std::vector<std::string> recipients = EnvelopeRecipients(msg);
    std::unique_ptr<TIdReplySMTP> refusal;
    size_t accepted = 0;
    for (size_t i = 2; i < 2 + recipients.size(); ++i) {
        if (RecipientAccepted(recipients[i - 2], SendCommand(envelope[i], TIdReplyCodes{}),
                              refusal)) {
            ++accepted;
        } else if (!FAllowRecipientRefusals) {
            refusal->RaiseAsError();
        }
    }
    if (refusal && accepted == 0) {
        refusal->RaiseAsError();
    }
    if (!FSendChunked) {
        SendCommand(envelope.back(), int16_t{354});
    }
    SendData(msg);
}

void TIdSMTP::SendPipelined(TIdMessage& msg, const std::vector<std::string>& envelope) {
    RequireHandler();
    TIdIOHandler& handler = *IOHandler();
    // RFC 2920: the whole envelope in one send, then the replies in the order of the commands.
    handler.StartWriteBuffering(-1);
    try {
        for (const std::string& command : envelope) {
            handler.WriteLine(command);
        }
    } catch (...) {
        handler.FinishWriteBuffering();
        throw;
    }
    handler.FinishWriteBuffering();

    std::unique_ptr<TIdReplySMTP> refusal;
    const auto keepFirstRefusal = [&](bool refused) {
        if (refused && !refusal) {
            refusal = CopyOfReply(LastReply());
        }
    };
    const auto replyTo = [&](size_t i) {
        const int32_t timeoutMs = envelope[i] == "DATA" ? FStepTimeouts.Data : FStepTimeouts.Reply;
        return AwaitReply(AwaitedReplyTo(envelope[i]), timeoutMs,
                          [&] { return ReadReply(TIdReplyCodes{}); });
    };
    replyTo(0);
    keepFirstRefusal(replyTo(1) != 250);
    const std::vector<std::string> recipients = EnvelopeRecipients(msg);
    std::unique_ptr<TIdReplySMTP> recipientRefusal;
    size_t accepted = 0;
    for (size_t i = 2; i < 2 + recipients.size(); ++i) {
        if (RecipientAccepted(recipients[i - 2], replyTo(i), recipientRefusal)) {
            ++accepted;
        }
    }
    if (recipientRefusal && (!FAllowRecipientRefusals || accepted == 0) && !refusal) {
        refusal = std::move(recipientRefusal);
    }
    bool dataAccepted = false;
    if (!FSendChunked) {
        dataAccepted = replyTo(envelope.size() - 1) == 354;
        keepFirstRefusal(!dataAccepted);
    }

    if (refusal) {
        if (dataAccepted) {
            // The data phase was opened anyway. A "." would deliver an empty message to the
            // recipients that were accepted; closing the connection without it makes the
            // server discard the transaction (RFC 5321 section 3.8).
            Disconnect(false);
        }
        refusal->RaiseAsError();
    }
    SendData(msg);
}

void TIdSMTP::SendData(TIdMessage& msg) {
    RequireHandler();
    TIdIOHandler& handler = *IOHandler();
    const auto* tls = dynamic_cast<const TIdSSLIOHandlerSocketBase*>(&handler);
    const int32_t threshold =
        tls != nullptr && !tls->Unencrypted() ? TlsDataWriteThreshold : DataWriteThreshold;
    if (FSendChunked) {
        FChunkRepliesDue = 0;
        FLastChunkDue = false;
        SetDataChunking(FChunkSize, [this](size_t, bool last) { ChunkWritten(last); });
    }
    TryFinally([&] { SendDataPhase(msg, handler, threshold); },
               [&] { SetDataChunking(0, nullptr); });
    if (FSendChunked) {
        ReadChunkReplies();
        return;
    }
    AwaitReply("the reply to the end of the data", FStepTimeouts.EndOfData,
               [&] { ReadReply(int16_t{250}); });
}

void TIdSMTP::SendDataPhase(TIdMessage& msg, TIdIOHandler& handler, int32_t threshold) {
    NamingTimeout("the server to take the message", [&] {
        const TReadTimeoutScope sendTimeout(handler, FStepTimeouts.DataBlock);
        // A large message is sent a block at a time by a second thread while the next block
        // is encoded; a small one never fills a block and stays on this thread.
        if (FOverlapData) {
            handler.StartOverlappedWriteBuffering(threshold);
        } else {
            handler.StartWriteBuffering(threshold);
        }
        // The server stopped taking the message: what it said before it closed tells why.
        const auto stoppedTaking = [&] {
            DropWriteBuffering(handler);
            RaiseReplyLeftBehind();
        };
        try {
            SendMessage(msg, false);
            // The end of data joins the buffered tail of the message, so that it never waits
            // alone behind unacknowledged data (Nagle's algorithm and the peer's delayed ACK).
            EndData();
            handler.FinishWriteBuffering();
        } catch (const EIdReadTimeout&) {
            // The server takes nothing: what is still collected cannot go either.
            DropWriteBuffering(handler);
            throw;
        } catch (const EIdSMTPReplyError&) {
            // A BDAT chunk was refused: nothing more of the message goes (RFC 3030 section 2).
            DropWriteBuffering(handler);
            throw;
        } catch (const EIdSocketError&) {
            stoppedTaking();
            throw;
        } catch (const EIdConnClosedGracefully&) {
            stoppedTaking();
            throw;
        } catch (...) {
            FlushAfterFailure(handler);
            throw;
        }
    });
}

void TIdSMTP::ChunkWritten(bool last) {
    ++FChunkRepliesDue;
    FLastChunkDue = last;
    if (last || (FChunksPipelined && FChunkRepliesDue < ChunksInFlight)) {
        return;
    }
    // The flush waits until everything is sent, so the sending thread is idle while the
    // replies are read (a TLS connection must not read and write at once).
    IOHandler()->FlushWriteBuffer();
    ReadChunkReplies();
}

void TIdSMTP::ReadChunkReplies() {
    std::unique_ptr<TIdReplySMTP> refusal;
    try {
        for (; FChunkRepliesDue > 0; --FChunkRepliesDue) {
            const bool last = FChunkRepliesDue == 1 && FLastChunkDue;
            const int16_t code =
                AwaitReply(last ? "the reply to the end of the data" : "the reply to BDAT",
                           last ? FStepTimeouts.EndOfData : FStepTimeouts.Reply,
                           [&] { return ReadReply(TIdReplyCodes{}); });
            if (code != 250 && !refusal) {
                refusal = CopyOfReply(LastReply());
            }
        }
    } catch (...) {
        // A server that closes after refusing a chunk: the refusal tells why.
        if (refusal) {
            refusal->RaiseAsError();
        }
        throw;
    }
    if (refusal) {
        refusal->RaiseAsError();
    }
}

void TIdSMTP::RaiseReplyLeftBehind() {
    // RFC 5321 lets a server refuse while the data still comes (552 for a message too
    // large) and close; the failed send only says that it closed.
    try {
        AwaitReply("a reply left behind", ReplyLeftBehindMs, [&] { ReadReplyLines(); });
    } catch (...) {
        return;
    }
    if (LastReply().CodeValue() >= 400) {
        RaiseLastReplyError();
    }
}

void TIdSMTP::ExpandList(const std::string& name) {
    SendCommand("EXPN " + name, {250, 251});
}

std::string TIdSMTP::VerifyAddress(const std::string& name) {
    SendCommand("VRFY " + name, {250, 251});
    const StringList& text = LastReply().Text();
    return text.Count() > 0 ? text[0] : std::string();
}

void TIdSMTP::Assign(const TIdSMTP& source) {
    FAuthType = source.FAuthType;
    SetHeloName(source.HeloName());
    SetUseEhlo(source.UseEhlo());
    SetUseTLS(source.UseTLS());
    SetHost(source.Host());
    SetMailAgent(source.MailAgent());
    SetPort(source.Port());
    FUsername = source.FUsername;
    FPassword = source.FPassword;
    OnTLSNotAvailable = source.OnTLSNotAvailable;
    OnTLSHandShakeFailed = source.OnTLSHandShakeFailed;
    OnTLSNegCmdFailed = source.OnTLSNegCmdFailed;
    OnConnected = source.OnConnected;
    OnDisconnected = source.OnDisconnected;
    OnWork = source.OnWork;
    OnWorkBegin = source.OnWorkBegin;
    OnWorkEnd = source.OnWorkEnd;
    OnStatus = source.OnStatus;
}

void TIdSMTP::Notification(Component* component, TOperation operation) {
    if (operation == TOperation::opRemove && FSASLMechanisms) {
        FSASLMechanisms->RemoveMechanism(component);
    }
    TIdSMTPBase::Notification(component, operation);
}
