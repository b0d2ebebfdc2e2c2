// The handler's writing: bytes, text and lines to the transport, the write buffer with its
// threshold, the overlapped hand-off of full blocks to a sending thread, and the work that
// thread did, reported on the writing thread.
#include "net/IdIOHandler.h"

#include <climits>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/TryFinally.h"

void TIdIOHandler::WriteByteArray(const TIdBytes& bytes) {
    WriteBytes(bytes);
}

// Takes one of three routes: straight to TransmitBytes without a queue, into the sender when
// overlapped, else into the queue. A threshold flush sends exactly the threshold: with 1000 set
// and 900 bytes queued, writing 300 makes 1200, sends 1000 and leaves 200 waiting.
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
    // Checked before the cast, since the queue counts in int32_t and a larger size would not
    // survive the narrowing.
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
    // Two extra bytes for CR and LF, so the line is built in one allocation and leaves in a single
    // write.
    bytes.reserve(text.size() + 2);
    bytes.assign(text.begin(), text.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    WriteByteArray(bytes);
}

// A threshold of -1 switches off flushing by size, so without an overlapped sender the lines
// collect until FinishWriteBuffering sends them together.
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

void TIdIOHandler::StartWriteBuffering(int32_t threshold) {
    // Starting again keeps what an earlier start collected rather than losing it.
    if (!FSendQueue) {
        FSendQueue = std::make_unique<TIdBuffer>();
    }
    FSendQueueThreshold = threshold;
}

int32_t TIdIOHandler::WriteBufferSize() const {
    if (FOverlap) {
        // Counts just the partly filled block; blocks already handed to the sending thread are not
        // included.
        return static_cast<int32_t>(FOverlap->Buffered());
    }
    return FSendQueue ? FSendQueue->ByteCount() : 0;
}

// FSendQueue is kept beside the sender because WriteBytes takes a missing queue to mean
// unbuffered. With a sender already present, its block size stays as it was.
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
    // On the sending thread the count is merely tallied, so work events fire on the writing thread
    // when it calls ReportSentWork.
    if (FOverlap && FOverlap->OnSendingThread()) {
        FSentWork[static_cast<int>(mode)] += count;
        return;
    }
    TIdComponent::AddWork(mode, count);
}

void TIdIOHandler::ReportSentWork() {
    for (const TWorkMode mode : {TWorkMode::wmRead, TWorkMode::wmWrite}) {
        // Reading and zeroing are one step, so a count the sending thread adds meanwhile is kept
        // for the next report.
        if (const int64_t count = FSentWork[static_cast<int>(mode)].exchange(0); count != 0) {
            TIdComponent::AddWork(mode, count);
        }
    }
}

// A negative count means the whole queue.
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
    // Dropped after TransmitBytes returns; if that raises, the bytes are still queued.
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
            // Finish has joined the thread even when it raised, so the tallies reported next are
            // final.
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

// Emptying first leaves Finish nothing collected to send, though blocks already handed over still
// go out.
void TIdIOHandler::AbandonWriteBuffering() {
    DiscardWriteBuffer();
    FinishWriteBuffering();
}

void TIdIOHandler::TransmitBytes(std::span<const uint8_t> bytes) {
    // Comes before the intercept, so a raise here keeps the bytes from it.
    CheckPeerClosed(true, true);
    if (FIntercept != nullptr) {
        FIntercept->Send(bytes);
    }
}
