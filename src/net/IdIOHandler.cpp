// The handler's life (open, close, the intercept, the default handler class) and its reading
// road: the line reader with its terminators, maximum length and time-out, and the reads of
// counted bytes. Writing is in IdIOHandlerWrite.cpp, the general operations the program does
// not use in IdIOHandlerTools.cpp.
#include "net/IdIOHandler.h"

#include <algorithm>
#include <climits>

#include "net/IdExceptionCore.h"
#include "net/IdIOHandlerStack.h"
#include "net/IdResourceStrings.h"

namespace {

TIdIOHandler::TIdIOHandlerClass GDefaultIOHandlerClass = &TIdIOHandlerStack::MakeInstance;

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
        // CloseHandler and QueueReceivedBytes test only for null, so a destroyed intercept must be
        // forgotten here.
        FIntercept = nullptr;
    }
}

void TIdIOHandler::QueueReceivedBytes(TIdBytes& chunk, int32_t count) {
    if (FIntercept == nullptr) {
        FReceiveQueue->AppendBytes(chunk.data(), count);
        return;
    }
    // The chunk may be longer than what arrived, and the intercept must see only received bytes.
    // It may change the length, so the size is read again below.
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
    // The receive queue is kept, so input that arrived before the close can still be taken.
    FIsOpen = false;
}

bool TIdIOHandler::IsConnected() {
    // Runs first because it can close the handler, which the next test must see.
    CheckPeerClosed(false, false);
    if (!FIsOpen) {
        return false;
    }
    return !((FPeerClosed || !FReceiveQueue) && InputIsEmpty());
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
    // For CR LF the overlap is 1: after 10 searched bytes ending in CR, the next search starts at
    // 9.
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
            // The limit counts everything before the terminator, a CR included: with limit 5 and
            // LF, hello LF passes, but hello CR LF, found at 6, is too long.
            return maxLength != 0 && found > maxLength ? TooLongLine(maxLength)
                                                       : TakeLine(found, ending);
        }
        if (maxLength != 0 && held > maxLength) {
            return TooLongLine(maxLength);
        }
        // Queued bytes are ignored here because they hold no complete line; on a raise they stay
        // queued.
        CheckPeerClosed(true, true);
        // Each fill may wait the full time-out, so the elapsed check stops an endless trickle of
        // bytes. With 1000 ms and bytes arriving at 900, the call may last until about 1900.
        // Partial input stays queued.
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
    // For ab CR LF the LF is at 3: four bytes leave the queue, and dropping the CR gives ab.
    if (terminator == "\n" && terminatorPos > 0 &&
        line[static_cast<size_t>(terminatorPos - 1)] == '\r') {
        --terminatorPos;
    }
    line.resize(static_cast<size_t>(terminatorPos));
    return line;
}

// Raising takes nothing from the queue, so the same line fails again on the next read with that
// limit. Splitting a 12-byte line at 5 gives pieces of 5, 5 and 2.
std::string TIdIOHandler::TooLongLine(int32_t maxLength) {
    RaiseIf<EIdReadLnMaxLineLengthExceeded>(FMaxLineAction == TIdMaxLineAction::maException,
                                            RSReadLnMaxLineLengthExceeded);
    FLineWasSplit = true;
    return FReceiveQueue->TakeString(maxLength);
}

void TIdIOHandler::ReadIntoBytes(TIdBytes& target, int32_t count, bool append) {
    // Zero and counts below -1 leave the target as it was, even without append.
    if (count != -1 && count <= 0) {
        return;
    }
    // Reading needs a handler that was opened; without one the loop below could not end.
    RaiseUnless<EIdException>(FReceiveQueue != nullptr, RSNotConnected);
    if (count == -1) {
        FillFromSource(false, FReadTimeout, false);
        CheckPeerClosed(true, true);
    }
    // The read time-out applies to each fill, not to the total. Bytes are taken only once all have
    // arrived, so a raise here loses none.
    while (QueuedBytes() < count) {
        FillFromSource(false, -1, true);
        CheckPeerClosed(true, true);
    }
    FReceiveQueue->TakeBytes(target, count, append);
}

std::string TIdIOHandler::ReadText(int32_t count) {
    // Unlike in ReadIntoBytes, -1 does not ask for whatever comes: it gives an empty text.
    if (count <= 0) {
        return std::string();
    }
    TIdBytes bytes;
    ReadIntoBytes(bytes, count, false);
    return BytesToText(bytes);
}

bool TIdIOHandler::InputIsEmpty() const {
    return QueuedBytes() == 0;
}

std::string TIdIOHandler::TakeAllInput() {
    return FReceiveQueue ? FReceiveQueue->TakeString(-1) : std::string();
}

// Without an override this returns at once, whatever the time-out.
bool TIdIOHandler::WaitUntilReadable(int32_t) {
    return false;
}
