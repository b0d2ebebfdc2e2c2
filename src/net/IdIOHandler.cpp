#include "net/IdIOHandler.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>

#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "net/IdResourceStrings.h"
#include "net/IdStreamVCL.h"

namespace {

TIdIOHandler::TIdIOHandlerClass GDefaultIOHandlerClass = &TIdIOHandlerStack::MakeInstance;

// Runs body, then cleanup, also when body raised (the failure then goes on).
template <class Body, class Cleanup> void TryFinally(Body body, Cleanup cleanup) {
    try {
        body();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

TIdBytes Int32Bytes(int32_t value, bool networkOrder) {
    const auto bits = static_cast<uint32_t>(value);
    TIdBytes bytes(4);
    for (int i = 0; i < 4; ++i) {
        const int shift = networkOrder ? 24 - 8 * i : 8 * i;
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> shift);
    }
    return bytes;
}

int32_t Int32FromBytes(const TIdBytes& bytes, bool networkOrder) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = networkOrder ? 24 - 8 * i : 8 * i;
        bits |= static_cast<uint32_t>(bytes[static_cast<size_t>(i)]) << shift;
    }
    return static_cast<int32_t>(bits);
}

} // namespace

TIdIOHandler::TIdIOHandler(Component* owner) : TIdComponent(owner) {}

TIdIOHandler::~TIdIOHandler() {
    SetIntercept(nullptr);
}

void TIdIOHandler::SetIntercept(TIdConnectionIntercept* value) {
    SetWatchedLink(FIntercept, value);
}

void TIdIOHandler::Notification(Component* component, TOperation operation) {
    TIdComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FIntercept) {
        FIntercept = nullptr;
    }
}

void TIdIOHandler::QueueReceivedBytes(TIdBytes& chunk, int32_t count) {
    if (FIntercept == nullptr) {
        FReceiveQueue->AppendBytes(chunk.data(), count);
        return;
    }
    chunk.resize(static_cast<std::size_t>(count));
    FIntercept->Receive(chunk);
    RaiseIf<EIdTooMuchDataInBuffer>(chunk.size() > static_cast<std::size_t>(INT32_MAX),
                                    RSTooMuchDataInBuffer);
    FReceiveQueue->AppendBytes(chunk.data(), static_cast<int32_t>(chunk.size()));
}

std::unique_ptr<TIdIOHandler> TIdIOHandler::MakeDefaultIOHandler(Component* owner) {
    return GDefaultIOHandlerClass(owner);
}

void TIdIOHandler::SetDefaultIOHandlerClass(TIdIOHandlerClass handlerClass) {
    GDefaultIOHandlerClass = handlerClass;
}

void TIdIOHandler::OpenHandler() {
    FIsOpen = true;
    FPeerClosed = false;
    FReceiveQueue = std::make_unique<TIdBuffer>(
        [this](TIdBuffer*, int32_t byteCount) { AddWork(TWorkMode::wmRead, byteCount); });
    FOpenMarker = true;
}

void TIdIOHandler::CloseHandler() {
    if (FIntercept != nullptr) {
        FIntercept->Disconnect();
    }
    FIsOpen = false;
}

bool TIdIOHandler::IsConnected() {
    CheckPeerClosed(false, false);
    if (!FIsOpen) {
        return false;
    }
    return !((FPeerClosed || !FReceiveQueue) && InputIsEmpty());
}

void TIdIOHandler::WriteByteArray(const TIdBytes& bytes) {
    WriteBytes(bytes);
}

void TIdIOHandler::WriteBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    if (!FSendQueue) {
        TransmitBytes(bytes);
        return;
    }
    if (FOverlap) {
        FOverlap->Write(bytes);
        ReportSentWork();
        return;
    }
    RaiseIf<EIdTooMuchDataInBuffer>(bytes.size() > static_cast<std::size_t>(INT32_MAX),
                                    RSTooMuchDataInBuffer);
    FSendQueue->AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (FSendQueueThreshold > 0 && FSendQueue->ByteCount() >= FSendQueueThreshold) {
        FlushWriteBuffer(FSendQueueThreshold);
    }
}

void TIdIOHandler::WriteText(const std::string& text) {
    WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void TIdIOHandler::WriteLine(const std::string& text) {
    TIdBytes bytes;
    bytes.reserve(text.size() + 2);
    bytes.assign(text.begin(), text.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    WriteByteArray(bytes);
}

void TIdIOHandler::WriteLines(const StringList& lines, bool writeCount) {
    StartWriteBuffering(-1);
    TryFinally(
        [&] {
            if (writeCount) {
                WriteInt32(lines.Count());
            }
            for (int i = 0; i < lines.Count(); ++i) {
                WriteLine(lines[i]);
            }
        },
        [&] { FinishWriteBuffering(); });
}

void TIdIOHandler::WriteChar(char value) {
    WriteByteArray(TIdBytes{static_cast<uint8_t>(value)});
}

void TIdIOHandler::WriteInt32(int32_t value, bool convert) {
    WriteByteArray(Int32Bytes(value, convert));
}

void TIdIOHandler::WriteFromStream(TIdStreamRandomAccess& stream, int64_t count,
                                   bool writeSizeFirst) {
    if (count < 0) {
        count = stream.TotalSize() - stream.CurrentPosition();
    } else if (count == 0) {
        stream.SeekTo(0);
        count = stream.TotalSize();
    }
    if (writeSizeFirst) {
        WriteInt32(static_cast<int32_t>(count));
    }
    BeginWorkPhase(TWorkMode::wmWrite, count);
    TryFinally(
        [&] {
            TIdBytes chunk;
            while (count > 0) {
                const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, FSendBufferSize));
                chunk.clear();
                const int32_t read = stream.ReadBlock(chunk, wanted);
                RaiseIf<EIdNoDataToRead>(read <= 0, RSNoDataToRead);
                chunk.resize(static_cast<size_t>(read));
                WriteByteArray(chunk);
                count -= read;
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmWrite); });
}

int64_t TIdIOHandler::WriteFileContent(const std::string& fileName) {
    struct stat info {};
    RaiseUnless<EIdFileNotFound>(::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode),
                                 Format(RSFileNotFound, {fileName}));
    FileStream file(fileName, FileMode::fmOpenRead);
    TIdStreamVCL adapter(&file, false);
    WriteFromStream(adapter, 0, false);
    return file.Size();
}

void TIdIOHandler::StartWriteBuffering(int32_t threshold) {
    // Starting again keeps what an earlier start collected rather than losing it.
    if (!FSendQueue) {
        FSendQueue = std::make_unique<TIdBuffer>();
    }
    FSendQueueThreshold = threshold;
}

int32_t TIdIOHandler::WriteBufferSize() const {
    if (FOverlap) {
        return static_cast<int32_t>(FOverlap->Buffered());
    }
    return FSendQueue ? FSendQueue->ByteCount() : 0;
}

void TIdIOHandler::StartOverlappedWriteBuffering(int32_t blockSize) {
    StartWriteBuffering(blockSize);
    if (FOverlap) {
        return;
    }
    FOverlap = std::make_unique<OverlappedSender>(
        static_cast<size_t>(blockSize),
        [this](std::span<const uint8_t> bytes) { TransmitBytes(bytes); });
    // What an earlier start collected goes first.
    if (FSendQueue->ByteCount() > 0) {
        FOverlap->Write({FSendQueue->FrontData(), static_cast<size_t>(FSendQueue->ByteCount())});
        FSendQueue->MakeEmpty();
    }
}

void TIdIOHandler::WaitForSentWrites() {
    if (FOverlap) {
        FOverlap->WaitForSent();
        ReportSentWork();
    }
}

void TIdIOHandler::AddWork(TWorkMode mode, int64_t count) {
    if (FOverlap && FOverlap->OnSendingThread()) {
        FSentWork[static_cast<int>(mode)] += count;
        return;
    }
    TIdComponent::AddWork(mode, count);
}

void TIdIOHandler::ReportSentWork() {
    for (const TWorkMode mode : {TWorkMode::wmRead, TWorkMode::wmWrite}) {
        if (const int64_t count = FSentWork[static_cast<int>(mode)].exchange(0); count != 0) {
            TIdComponent::AddWork(mode, count);
        }
    }
}

void TIdIOHandler::FlushWriteBuffer(int32_t count) {
    if (FOverlap) {
        // Blocks leave whole, in order: a flush sends everything collected.
        TryFinally([&] { FOverlap->Flush(); }, [&] { ReportSentWork(); });
        return;
    }
    if (!FSendQueue || FSendQueue->ByteCount() == 0) {
        return;
    }
    // Sent straight from the queue, then taken out of it: no copy of the block.
    const int32_t n = count < 0 ? FSendQueue->ByteCount() : count;
    FSendQueue->CheckCount(n);
    TransmitBytes({FSendQueue->FrontData(), static_cast<std::size_t>(n)});
    FSendQueue->DropFront(n);
}

void TIdIOHandler::FinishWriteBuffering() {
    TryFinally(
        [&] {
            if (FOverlap) {
                FOverlap->Finish();
            } else {
                FlushWriteBuffer(-1);
            }
        },
        [&] {
            FOverlap.reset();
            ReportSentWork();
            FSendQueue.reset();
        });
}

void TIdIOHandler::DiscardWriteBuffer() {
    if (FOverlap) {
        FOverlap->Discard();
    }
    if (FSendQueue) {
        FSendQueue->MakeEmpty();
    }
}

void TIdIOHandler::AbandonWriteBuffering() {
    DiscardWriteBuffer();
    FinishWriteBuffering();
}

std::string TIdIOHandler::ReadLine(const std::string& terminator, int32_t timeoutMs,
                                   int32_t maxLength) {
    const std::string ending = terminator.empty() ? std::string("\n") : terminator;
    if (maxLength < 0) {
        maxLength = FMaxLineLength;
    }
    FLineWasSplit = false;
    FLineTimedOut = false;
    const uint32_t start = MillisecondTicks();
    const auto overlap = static_cast<int32_t>(ending.size()) - 1;
    int32_t found = -1;
    int32_t searched = 0;
    for (;;) {
        const int32_t held = QueuedBytes();
        if (held > searched) {
            // Only new bytes are searched, but a terminator whose first bytes came in an
            // earlier arrival must still be found.
            found = FReceiveQueue->FindText(ending, std::max(0, searched - overlap));
            searched = held;
        }
        if (found >= 0) {
            return maxLength != 0 && found > maxLength ? TooLongLine(maxLength)
                                                       : TakeLine(found, ending);
        }
        if (maxLength != 0 && held > maxLength) {
            return TooLongLine(maxLength);
        }
        CheckPeerClosed(true, true);
        if (FillFromSource(true, timeoutMs, timeoutMs == -1) == -1 ||
            (timeoutMs >= 0 &&
             TickDifference(start, MillisecondTicks()) >= static_cast<uint32_t>(timeoutMs))) {
            FLineTimedOut = true;
            return std::string();
        }
    }
}

std::string TIdIOHandler::TakeLine(int32_t terminatorPos, const std::string& terminator) {
    std::string line =
        FReceiveQueue->TakeString(terminatorPos + static_cast<int32_t>(terminator.size()));
    if (terminator == "\n" && terminatorPos > 0 &&
        line[static_cast<size_t>(terminatorPos - 1)] == '\r') {
        --terminatorPos;
    }
    line.resize(static_cast<size_t>(terminatorPos));
    return line;
}

std::string TIdIOHandler::TooLongLine(int32_t maxLength) {
    RaiseIf<EIdReadLnMaxLineLengthExceeded>(FMaxLineAction == TIdMaxLineAction::maException,
                                            RSReadLnMaxLineLengthExceeded);
    FLineWasSplit = true;
    return FReceiveQueue->TakeString(maxLength);
}

std::pair<std::string, bool> TIdIOHandler::ReadLineOrPiece(const std::string& terminator,
                                                           int32_t timeoutMs, int32_t maxLength) {
    const TIdMaxLineAction saved = FMaxLineAction;
    if (saved == TIdMaxLineAction::maException) {
        FMaxLineAction = TIdMaxLineAction::maSplit;
    }
    std::string line;
    TryFinally([&] { line = ReadLine(terminator, timeoutMs, maxLength); },
               [&] { FMaxLineAction = saved; });
    return {line, FLineWasSplit};
}

std::string TIdIOHandler::ReadNonBlankLine(int32_t attempts) {
    std::string line;
    for (int32_t attempt = 0; attempt < attempts && line.empty(); ++attempt) {
        line = TrimText(ReadLine());
    }
    return line;
}

void TIdIOHandler::ReadIntoBytes(TIdBytes& target, int32_t count, bool append) {
    if (count != -1 && count <= 0) {
        return;
    }
    // Reading needs a handler that was opened; without one the loop below could not end.
    RaiseUnless<EIdException>(FReceiveQueue != nullptr, RSNotConnected);
    if (count == -1) {
        FillFromSource(false, FReadTimeout, false);
        CheckPeerClosed(true, true);
    }
    while (QueuedBytes() < count) {
        FillFromSource(false, -1, true);
        CheckPeerClosed(true, true);
    }
    FReceiveQueue->TakeBytes(target, count, append);
}

std::string TIdIOHandler::ReadText(int32_t count) {
    if (count <= 0) {
        return std::string();
    }
    TIdBytes bytes;
    ReadIntoBytes(bytes, count, false);
    return BytesToText(bytes);
}

uint8_t TIdIOHandler::ReadByteValue() {
    TIdBytes bytes;
    ReadIntoBytes(bytes, 1, false);
    return bytes[0];
}

int32_t TIdIOHandler::ReadInt32(bool convert) {
    TIdBytes bytes;
    ReadIntoBytes(bytes, 4, false);
    return Int32FromBytes(bytes, convert);
}

void TIdIOHandler::ReadIntoStream(Stream& stream, int64_t count, bool untilClosed) {
    if (count == -1 && !untilClosed) {
        count = ReadInt32(true);
    }
    if (count >= 0) {
        stream.SetSize(stream.Position() + count);
    }
    BeginWorkPhase(TWorkMode::wmRead, untilClosed ? 0 : count);
    TryFinally([&] { ReadChunksIntoStream(stream, untilClosed ? INT32_MAX : count, untilClosed); },
               [&] {
                   EndWorkPhase(TWorkMode::wmRead);
                   stream.SetSize(stream.Position());
               });
}

void TIdIOHandler::ReadChunksIntoStream(Stream& stream, int64_t remaining, bool untilClosed) {
    const int64_t buffered = std::min<int64_t>(remaining, QueuedBytes());
    TakeInputIntoStream(stream, buffered);
    remaining -= buffered;
    TIdBytes chunk;
    while (remaining > 0 && IsConnected()) {
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(remaining, FRecvBufferSize));
        try {
            ReadIntoBytes(chunk, wanted, false);
        } catch (const EIdConnClosedGracefully&) {
            TakeInputIntoStream(stream, wanted);
            if (untilClosed) {
                return;
            }
            throw;
        } catch (...) {
            TakeInputIntoStream(stream, wanted);
            throw;
        }
        stream.WriteBuffer(chunk.data(), wanted);
        remaining -= wanted;
    }
}

void TIdIOHandler::TakeInputIntoStream(Stream& stream, int64_t limit) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(limit, QueuedBytes()));
    if (count <= 0) {
        return;
    }
    TIdBytes bytes;
    FReceiveQueue->TakeBytes(bytes, count);
    stream.WriteBuffer(bytes.data(), count);
}

std::string TIdIOHandler::ReadUntilClosed() {
    std::string result;
    BeginWorkPhase(TWorkMode::wmRead, 0);
    TryFinally(
        [&] {
            while (IsConnected()) {
                PollSource(250);
                result += TakeAllInput();
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmRead); });
    return result;
}

int32_t TIdIOHandler::CaptureLines(StringList& target, bool dotTransparency,
                                   const std::string& endMarker) {
    return CaptureLinesWith([&](const std::string& line) { target.Add(line); }, dotTransparency,
                            endMarker);
}

int32_t TIdIOHandler::CaptureLines(Stream& target, bool dotTransparency,
                                   const std::string& endMarker) {
    TIdStreamVCL adapter(&target, false);
    return CaptureLinesWith([&](const std::string& line) { adapter.WriteTextLine(line); },
                            dotTransparency, endMarker);
}

int32_t TIdIOHandler::CaptureLinesWith(const std::function<void(const std::string&)>& store,
                                       bool dotTransparency, const std::string& endMarker) {
    int32_t count = 0;
    BeginWorkPhase(TWorkMode::wmRead, 0);
    TryFinally(
        [&] {
            for (std::string line = ReadLine(); line != endMarker; line = ReadLine()) {
                RaiseIf<EIdMaxCaptureLineExceeded>(FCapturedLineLimit > 0 &&
                                                       count > FCapturedLineLimit,
                                                   RSMaximumNumberOfCaptureLineExceeded);
                if (dotTransparency && line.starts_with("..")) {
                    line.erase(0, 1);
                }
                store(line);
                ++count;
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmRead); });
    return count;
}

std::string TIdIOHandler::WaitForText(const std::string& text) {
    std::string collected;
    while (collected.find(text) == std::string::npos) {
        // Waits for data instead of polling in a tight loop; data still ends the wait at once.
        PollSource(250);
        collected += TakeAllInput();
        CheckPeerClosed(true, false);
    }
    return collected;
}

std::string TIdIOHandler::ReadLineEcho(const std::string& mask, bool echo, int32_t tabWidth,
                                       int32_t maxLength) {
    if (maxLength < 0) {
        maxLength = FMaxLineLength;
    }
    const auto full = [&](const std::string& line) {
        return maxLength > 0 && static_cast<int32_t>(line.size()) >= maxLength;
    };
    std::string line;
    for (uint8_t value = ReadByteValue(); value != '\n'; value = ReadByteValue()) {
        std::string shown;
        if (value == 8) {
            if (!line.empty()) {
                line.pop_back();
                shown = "\b \b";
            }
        } else if (value == 9) {
            const auto width = static_cast<size_t>(tabWidth);
            const size_t pad = tabWidth < 1 ? 0 : width - line.size() % width;
            shown = tabWidth < 1 ? std::string("\t") : std::string(pad, ' ');
            if (maxLength > 0) {
                shown.resize(std::min<size_t>(
                    shown.size(), static_cast<size_t>(std::max<int64_t>(
                                      0, int64_t{maxLength} - static_cast<int64_t>(line.size())))));
            }
            line += shown;
        } else if (value != 13 && value != 27 && !full(line)) {
            line += static_cast<char>(value);
            shown = mask.empty() ? std::string(1, static_cast<char>(value)) : mask;
        }
        if (echo) {
            WriteText(shown);
        }
    }
    if (echo) {
        WriteLine(std::string());
    }
    return line;
}

bool TIdIOHandler::InputIsEmpty() const {
    return QueuedBytes() == 0;
}

std::string TIdIOHandler::TakeAllInput() {
    return FReceiveQueue ? FReceiveQueue->TakeString(-1) : std::string();
}

bool TIdIOHandler::WaitUntilReadable(int32_t) {
    return false;
}

void TIdIOHandler::TransmitBytes(std::span<const uint8_t> bytes) {
    CheckPeerClosed(true, true);
    if (FIntercept != nullptr) {
        FIntercept->Send(bytes);
    }
}
