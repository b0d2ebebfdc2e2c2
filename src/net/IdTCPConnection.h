// The base of every protocol client: owns (or is given) an I/O handler, relays the handler's
// work to its own events, offers the connected test and disconnect, and the command and
// reply exchange of line protocols (a command line, then a numeric reply).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "net/IdIOHandler.h"
#include "net/IdIOHandlerSocket.h"
#include "smtp/IdReply.h"

/// Reply codes a command accepts; an empty list accepts any code.
using TIdReplyCodes = std::vector<int16_t>;

class TIdTCPConnection : public TIdComponent {
public:
    explicit TIdTCPConnection(Component* owner = nullptr);
    /// Closes the handler, then releases it (freed when owned).
    ~TIdTCPConnection() override;

    TIdIOHandler* IOHandler() const { return FIOHandler; }
    /// Uses a handler the caller keeps ownership of (none: no handler). A handler this
    /// connection owned is freed; the connection forgets a handler that is destroyed.
    virtual void SetIOHandler(TIdIOHandler* handler);
    /// The handler when it is a socket handler, else none.
    TIdIOHandlerSocket* SocketHandler() const { return FSocketHandler; }
    /// Whether the connection created its handler and frees it.
    bool OwnsIOHandler() const { return FOwnedIOHandler != nullptr; }

    /// The hook handed to every I/O handler this connection uses, the current one and any
    /// assigned or made later (not owned; forgotten when it is destroyed). None by default.
    TIdConnectionIntercept* Intercept() const { return FIntercept; }
    void SetIntercept(TIdConnectionIntercept* value);

    TIdNotifyEvent OnDisconnected;

    /// Before the outermost write work ends, the handler's sending thread (overlapped write
    /// buffering) finishes the blocks it was given, so that their work counts in this phase
    /// as it would on one thread.
    void EndWorkPhase(TWorkMode mode) override;

    /// The handler's IsConnected; false without a handler.
    virtual bool IsConnected();
    /// The handler's peer check (raising, not ignoring buffered input); without a handler
    /// EIdException "Not Connected" when raise is true.
    virtual void CheckGracefulClose(bool raise);
    /// Raises EIdNotConnected "Not connected." when no handler is assigned.
    void RequireHandler() const;
    /// Says goodbye to the peer before a disconnect; a protocol sends its QUIT here.
    virtual void SayGoodbye() {}
    /// With notifyPeer and a connection, SayGoodbye; then always closes an open handler
    /// (reporting hsDisconnecting and hsDisconnected); a goodbye failure is raised after.
    virtual void Disconnect(bool notifyPeer);
    void Disconnect() { Disconnect(true); }
    /// Disconnect(true) on the way out of a failure: a goodbye or close that fails as well
    /// is dropped, so that the failure that led here is the one reported.
    void DisconnectAfterFailure() noexcept;

    // Command exchange. A derived class that overrides one of the virtual forms brings the
    // others back into scope with a using-declaration.

    /// The class of the reply objects; a TIdReplyRFC here. Asked once, when the replies are
    /// first used (after construction, so that a derived class's choice counts).
    virtual TIdReplyClass ReplyObjectClass() const;
    /// The reply of the latest exchange, overwritten by each one.
    TIdReply& LastReply();
    /// A reply object for a protocol's greeting; the exchange itself never fills it.
    TIdReply& GreetingReply();

    /// Raises EIdCommandInvalidCharacter when the command holds a CR, LF or NUL, which would
    /// end the command line early or start a second command (RFC 5321 section 2.3.8).
    static void CheckCommandText(const std::string& command);
    /// Checks the command (CheckCommandText), writes it as one line (RequireHandler first),
    /// then ReadReply with the accepted codes; returns the reply code.
    virtual int16_t SendCommand(const std::string& command, const TIdReplyCodes& accepted);
    int16_t SendCommand(const std::string& command, std::initializer_list<int16_t> accepted) {
        return SendCommand(command, TIdReplyCodes(accepted));
    }
    /// One accepted code; -1 accepts any code.
    int16_t SendCommand(const std::string& command, int16_t accepted);

    /// Reads one reply into LastReply (ReadReplyLines), then CheckReplyCode.
    virtual int16_t ReadReply(const TIdReplyCodes& accepted);
    int16_t ReadReply(std::initializer_list<int16_t> accepted) {
        return ReadReply(TIdReplyCodes(accepted));
    }
    /// One accepted code (-1 is an ordinary code here).
    int16_t ReadReply(int16_t accepted) { return ReadReply(TIdReplyCodes{accepted}); }
    /// ReadReply under the name other protocol clients use.
    int16_t GetResponse(const TIdReplyCodes& accepted) { return ReadReply(accepted); }
    int16_t GetResponse(std::initializer_list<int16_t> accepted) {
        return ReadReply(TIdReplyCodes(accepted));
    }
    /// Reads one reply from the connection into LastReply: blank lines before it skipped, the
    /// first line trimmed, lines taken until the reply's class sees the last one. Raises
    /// EIdNotConnected "Not connected." without a handler.
    virtual void ReadReplyLines();
    /// Returns the code when the list is empty or holds it; else RaiseLastReplyError.
    virtual int16_t CheckReplyCode(int16_t code, const TIdReplyCodes& accepted);
    /// Raises LastReply as its class's reply error (does not return).
    virtual void RaiseLastReplyError();
    /// Raises E with the text lines of LastReply, each followed by CR LF.
    template <class E> [[noreturn]] void RaiseLastReplyAs() { throw E(LastReply().Text().Text()); }
    /// ReadReplyLines, then CheckReplyText with the code of LastReply.
    virtual std::string ReadReplyText(const std::string& accepted);
    /// Returns the code when the accepted text is empty or equals it ignoring letter case;
    /// else RaiseLastReplyError.
    virtual std::string CheckReplyText(const std::string& code, const std::string& accepted);

protected:
    /// Stores a handler made by the connection, which then owns it.
    void AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler);
    void Notification(Component* component, TOperation operation) override;
    virtual void DoOnDisconnected();

private:
    void ReplaceIOHandler(TIdIOHandler* handler);
    void MakeReplies();

    TIdIOHandler* FIOHandler = nullptr;
    TIdIOHandlerSocket* FSocketHandler = nullptr;
    std::unique_ptr<TIdIOHandler> FOwnedIOHandler;
    std::unique_ptr<TIdReply> FGreetingReply;
    std::unique_ptr<TIdReply> FLastReply;
    TIdConnectionIntercept* FIntercept = nullptr;
};
