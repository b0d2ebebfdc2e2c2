// The buffered, line-oriented reader and writer between a connection and its transport.
// All the reading and writing logic lives here (line splitting, terminators, the maximum line
// length, time-outs of a line read, write buffering, the peer-closed check); a transport
// derived from it supplies filling the receive queue, the peer check, polling, the readable
// wait and sending.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "net/IdBuffer.h"
#include "net/IdComponent.h"
#include "net/IdIntercept.h"
#include "net/IdOverlappedSender.h"
#include "net/IdStack.h"
#include "net/IdStream.h"
#include "platform/StringList.h"

enum class TIdMaxLineAction { maException, maSplit };

/// A notification that carries only its sender.
using TIdNotifyEvent = std::function<void(Component* sender)>;

/// The buffered reader and writer of a connection: lines and bytes in and out, time-outs,
/// write buffering. A connection (TIdTCPConnection, TIdSMTP) makes a TIdIOHandlerStack when
/// it has none; a program talks to its handler mostly through the connection.
///
/// \code{.cpp}
/// TIdTCPClient client;
/// client.SetHost("127.0.0.1");
/// client.SetPort(7);
/// client.Connect();
/// TIdIOHandler& io = *client.IOHandler();
/// io.SetReadTimeout(5000);
/// io.WriteLine("hello");
/// std::string answer = io.ReadLine(); // EIdReadTimeout after 5 s of silence
/// \endcode
class TIdIOHandler : public TIdComponent {
public:
    static constexpr int32_t DefaultMaxLineLength = 16384;
    static constexpr int32_t DefaultRecvBufferSize = 32768;
    static constexpr int32_t DefaultSendBufferSize = 32768;
    /// A time-out argument meaning the handler's ReadTimeout.
    static constexpr int32_t TimeoutDefault = -1;
    /// A time-out argument meaning no limit.
    static constexpr int32_t TimeoutInfinite = -2;

    explicit TIdIOHandler(Component* owner = nullptr);
    ~TIdIOHandler() override;

    /// A new handler of the process-wide default class (TIdIOHandlerStack) owned by owner.
    static std::unique_ptr<TIdIOHandler> MakeDefaultIOHandler(Component* owner);
    using TIdIOHandlerClass = std::unique_ptr<TIdIOHandler> (*)(Component* owner);
    static void SetDefaultIOHandlerClass(TIdIOHandlerClass handlerClass);

    const std::string& Host() const { return FHost; }
    virtual void SetHost(const std::string& value) { FHost = value; }
    int32_t Port() const { return FPort; }
    virtual void SetPort(int32_t value) { FPort = value; }
    /// Host and port in one text.
    virtual std::string Destination() const { return FDestination; }
    virtual void SetDestination(const std::string& value) { FDestination = value; }
    /// The longest line a line read accepts; 0 means no limit.
    int32_t MaxLineLength() const { return FMaxLineLength; }
    void SetMaxLineLength(int32_t value) { FMaxLineLength = value; }
    TIdMaxLineAction MaxLineAction() const { return FMaxLineAction; }
    void SetMaxLineAction(TIdMaxLineAction value) { FMaxLineAction = value; }
    /// Bytes asked of the transport per receive.
    int32_t RecvBufferSize() const { return FRecvBufferSize; }
    void SetRecvBufferSize(int32_t value) { FRecvBufferSize = value; }
    /// Chunk size when writing a stream.
    int32_t SendBufferSize() const { return FSendBufferSize; }
    void SetSendBufferSize(int32_t value) { FSendBufferSize = value; }
    /// Milliseconds a connect may take; 0: no limit.
    int32_t ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int32_t value) { FConnectTimeout = value; }
    /// Milliseconds a read with the default time-out waits; 0: no limit.
    int32_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int32_t value) { FReadTimeout = value; }
    /// The hook told about connects and disconnects and handed every block sent and received
    /// (not owned; forgotten when it is destroyed). None by default.
    TIdConnectionIntercept* Intercept() const { return FIntercept; }
    virtual void SetIntercept(TIdConnectionIntercept* value);
    /// The most lines CaptureLines stores; -1: no limit.
    int32_t CapturedLineLimit() const { return FCapturedLineLimit; }
    void SetCapturedLineLimit(int32_t value) { FCapturedLineLimit = value; }

    bool IsOpen() const { return FIsOpen; }
    bool PeerClosed() const { return FPeerClosed; }
    /// Whether the last line read returned only the first part of a too-long line.
    bool LineWasSplit() const { return FLineWasSplit; }
    /// Whether the last line read ended by its time-out.
    bool LineTimedOut() const { return FLineTimedOut; }
    /// The received bytes not yet read (none before the first open).
    TIdBuffer* ReceiveQueue() const { return FReceiveQueue.get(); }
    /// Whether write buffering is on.
    bool WriteBufferingActive() const { return FSendQueue != nullptr; }
    /// Bytes held by write buffering (not yet handed to a sending thread).
    int32_t WriteBufferSize() const;

    /// Opens with a fresh, empty receive queue.
    virtual void OpenHandler();
    /// Tells the intercept that the connection ends, then closes; a closed handler can be
    /// opened again.
    virtual void CloseHandler();
    /// Open and not both peer-closed and without unread input.
    virtual bool IsConnected();
    /// Sets PeerClosed.
    virtual void MarkPeerClosed() { FPeerClosed = true; }

    // Writing. An empty text or byte array writes nothing.
    virtual void WriteByteArray(const TIdBytes& bytes);
    /// Writes the bytes (collected while write buffering is on, else sent at once).
    void WriteBytes(std::span<const uint8_t> bytes);
    virtual void WriteText(const std::string& text);
    /// The text followed by CR LF, as one WriteByteArray.
    virtual void WriteLine(const std::string& text);
    /// Every string as a line, in one transmission; with writeCount the number of strings
    /// goes first as a 32-bit network-order integer.
    virtual void WriteLines(const StringList& lines, bool writeCount = false);
    void WriteChar(char value);
    /// Four bytes; with convert in network order (most significant first).
    void WriteInt32(int32_t value, bool convert = true);
    /// count < 0: from the position to the end; 0: the whole stream; > 0: that many bytes.
    virtual void WriteFromStream(TIdStreamRandomAccess& stream, int64_t count = -1,
                                 bool writeSizeFirst = false);
    /// Writes a whole file; returns its size. A missing file raises EIdFileNotFound.
    virtual int64_t WriteFileContent(const std::string& fileName);

    // Write buffering (RFC 2920 pipelining and the message writer rely on it).
    /// Collects writes; once threshold bytes are held, exactly threshold bytes are sent
    /// (threshold <= 0: only on flush).
    virtual void StartWriteBuffering(int32_t threshold = -1);
    /// Sends count bytes (-1: all) of the collected ones as one block.
    virtual void FlushWriteBuffer(int32_t count = -1);
    /// Sends what is collected and ends buffering, which is off afterwards in every case.
    virtual void FinishWriteBuffering();
    /// Drops what is collected.
    virtual void DiscardWriteBuffer();
    /// Drops what is collected and ends buffering.
    virtual void AbandonWriteBuffering();
    /// Write buffering whose blocks of blockSize bytes are sent by a second thread while the
    /// caller goes on writing (started with the first full block: less than a block is sent
    /// on the caller's thread at the flush). The bytes, their order and their blocks on the
    /// wire, the work events (raised on the caller's thread), the failures and the end of
    /// buffering are those of StartWriteBuffering (blockSize).
    /// The sending thread calls TransmitBytes of the derived handler: a handler must not be
    /// destroyed while this buffering is on. Callers end it first, in every path
    /// (FinishWriteBuffering or AbandonWriteBuffering), as TIdSMTP's data step does.
    void StartOverlappedWriteBuffering(int32_t blockSize);
    /// Waits until the blocks handed to the sending thread are sent and reports their work;
    /// a failure waits for the next write or flush. Never raises.
    void WaitForSentWrites();
    /// Work of the sending thread is counted and reported on the writing thread.
    void AddWork(TWorkMode mode, int64_t count) override;

    // Reading.
    /// A line up to the terminator (empty: LF), without it; with LF also without a CR before
    /// it. timeoutMs -1 uses ReadTimeout and raises EIdReadTimeout; 0 or more returns "" with
    /// LineTimedOut set; -2 waits without limit. maxLength -1 uses MaxLineLength.
    virtual std::string ReadLine(const std::string& terminator = "\n", int32_t timeoutMs = -1,
                                 int32_t maxLength = -1);
    /// ReadLine that splits a too-long line instead of raising; second: whether it did.
    std::pair<std::string, bool> ReadLineOrPiece(const std::string& terminator = "\n",
                                                 int32_t timeoutMs = -1, int32_t maxLength = -1);
    /// The first line that is not blank once trimmed, within the attempts ("" if none).
    virtual std::string ReadNonBlankLine(int32_t attempts);
    /// count > 0: waits for and takes count bytes; -1: takes what one fill brings.
    virtual void ReadIntoBytes(TIdBytes& target, int32_t count, bool append);
    std::string ReadText(int32_t count);
    uint8_t ReadByteValue();
    int32_t ReadInt32(bool convert = true);
    /// count -1 (not untilClosed): the count is read first as a network-order integer.
    virtual void ReadIntoStream(Stream& stream, int64_t count = -1, bool untilClosed = false);
    /// Everything that arrives until the peer closes.
    virtual std::string ReadUntilClosed();
    /// Lines up to the end marker into a string list or a stream; returns the count.
    virtual int32_t CaptureLines(StringList& target, bool dotTransparency = true,
                                 const std::string& endMarker = ".");
    virtual int32_t CaptureLines(Stream& target, bool dotTransparency = true,
                                 const std::string& endMarker = ".");
    /// Collects input until it contains the text; returns what was collected.
    virtual std::string WaitForText(const std::string& text);
    /// A console-style line edited with backspace and tab, optionally echoed or masked.
    virtual std::string ReadLineEcho(const std::string& mask = "", bool echo = true,
                                     int32_t tabWidth = 8, int32_t maxLength = -1);
    bool InputIsEmpty() const;
    std::string TakeAllInput();

    // Primitives of the transport.
    /// Adds to the receive queue what the source delivers within the time-out; returns the
    /// number of bytes, or -1 when the wait timed out without raising.
    virtual int32_t FillFromSource(bool raiseWhenDisconnected, int32_t timeoutMs,
                                   bool raiseOnTimeout) = 0;
    /// Closes a handler whose peer has gone; raises EIdConnClosedGracefully when closed and
    /// there is no input left (or the input is to be ignored) and raise is true.
    virtual void CheckPeerClosed(bool raise, bool ignoreBuffer) = 0;
    virtual void PollSource(int32_t timeoutMs) = 0;
    virtual bool WaitUntilReadable(int32_t timeoutMs);
    /// Sends all bytes; writing after the peer closed raises EIdConnClosedGracefully.
    virtual void TransmitBytes(std::span<const uint8_t> bytes);

protected:
    /// The wait a time-out argument stands for: TimeoutDefault is ReadTimeout, whose 0 is
    /// TimeoutInfinite; any other value is itself.
    int32_t ResolveTimeout(int32_t timeoutMs) const {
        if (timeoutMs != TimeoutDefault) {
            return timeoutMs;
        }
        return FReadTimeout == 0 ? TimeoutInfinite : FReadTimeout;
    }
    void Notification(Component* component, TOperation operation) override;
    /// Appends the first count bytes of chunk to the receive queue, after the intercept (if
    /// any) has seen them and possibly replaced them. Transports add what they receive here.
    void QueueReceivedBytes(TIdBytes& chunk, int32_t count);
    /// Whether the handler was ever opened (reading from the source needs it).
    bool HasOpenMarker() const { return FOpenMarker; }
    /// Bytes in the receive queue (0 without one).
    int32_t QueuedBytes() const { return FReceiveQueue ? FReceiveQueue->ByteCount() : 0; }

private:
    /// Reports the work the sending thread counted.
    void ReportSentWork();
    std::string TakeLine(int32_t terminatorPos, const std::string& terminator);
    std::string TooLongLine(int32_t maxLength);
    int32_t CaptureLinesWith(const std::function<void(const std::string&)>& store,
                             bool dotTransparency, const std::string& endMarker);
    void ReadChunksIntoStream(Stream& stream, int64_t remaining, bool untilClosed);
    void TakeInputIntoStream(Stream& stream, int64_t limit);

    std::string FHost;
    int32_t FPort = 0;
    std::string FDestination;
    int32_t FMaxLineLength = DefaultMaxLineLength;
    TIdMaxLineAction FMaxLineAction = TIdMaxLineAction::maException;
    int32_t FRecvBufferSize = DefaultRecvBufferSize;
    int32_t FSendBufferSize = DefaultSendBufferSize;
    int32_t FConnectTimeout = 0;
    int32_t FReadTimeout = 0;
    int32_t FCapturedLineLimit = -1;
    TIdConnectionIntercept* FIntercept = nullptr;
    std::unique_ptr<TIdBuffer> FReceiveQueue;
    bool FOpenMarker = false;
    std::unique_ptr<TIdBuffer> FSendQueue;
    int32_t FSendQueueThreshold = 0;
    /// The sending thread's side of overlapped write buffering.
    std::unique_ptr<OverlappedSender> FOverlap;
    /// Work counted on the sending thread, per mode, not yet reported.
    std::atomic<int64_t> FSentWork[2] = {0, 0};
    bool FIsOpen = false;
    bool FPeerClosed = false;
    bool FLineWasSplit = false;
    bool FLineTimedOut = false;
};
