/*
 * Shows how far a long send has come by redrawing one terminal line from a component's work
 * events. Attach routes the write events to Begin, Update and End, which share the clock times and
 * the FShown flag. Begin has to come first, since it sets the time from which the rate is
 * measured. MakeSendProgress decides whether there is a line at all.
 */
#include "app/SendProgress.h"

#include <algorithm>
#include <cstdio>

#include "message/IdAttachmentFile.h"
#include "platform/Files.h"
#include "platform/Streams.h"

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
// Moves to the start of the line and erases it.
constexpr const char* ClearLine = "\r\x1b[K";

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

int64_t FileSize(const std::string& path) {
    return RegularFileSize(path).value_or(0);
}

} // namespace

std::string ProgressText(int64_t done, int64_t total, double seconds) {
    // The total is an estimate that done can pass; raising it keeps the time left from going
    // negative.
    total = std::max(total, done);
    std::string text =
        Megabytes(static_cast<double>(done)) + " of " + Megabytes(static_cast<double>(total));
    if (done <= 0 || seconds <= 0) {
        return text;
    }
    const double rate = static_cast<double>(done) / seconds;
    // Adding 0.5 rounds to whole seconds: 50 MB of 200 MB after 2 s is 25 MB/s, so the other 150
    // MB take 6 s, shown as 0:06.
    const auto left = static_cast<int64_t>(static_cast<double>(total - done) / rate + 0.5);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", %s/s, %lld:%02lld left", Megabytes(rate).c_str(),
                  static_cast<long long>(left / 60), static_cast<long long>(left % 60));
    return text + tail;
}

int64_t EstimatedMessageSize(TIdMessage& message) {
    int64_t size = 0;
    const StringList& body = message.Body();
    for (int i = 0; i < body.Count(); ++i) {
        size += static_cast<int64_t>(body[i].size()) + 2;
    }
    TIdMessageParts& parts = message.MessageParts();
    for (int i = 0; i < parts.Count(); ++i) {
        if (const auto* file = dynamic_cast<const TIdAttachmentFile*>(parts[i])) {
            // The division rounds up to whole lines, so a short last line counts as full: 100
            // bytes make 2 lines or 156 bytes, and an empty file adds nothing.
            size += (FileSize(file->StoredPath()) + 56) / 57 * 78;
        }
    }
    return size;
}

TSendProgress::TSendProgress(Stream& out, int64_t total, Clock clock)
    : FOut(out), FTotal(total), FClock(std::move(clock)) {}

TSendProgress::~TSendProgress() {
    End();
}

// The handlers hold this, so the component must fire no more write events once this object is
// gone.
void TSendProgress::Attach(TIdComponent& component) {
    component.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t) {
        if (mode == TWorkMode::wmWrite) {
            Begin();
        }
    };
    component.OnWork = [this](TIdComponent*, TWorkMode mode, int64_t done) {
        if (mode == TWorkMode::wmWrite) {
            Update(done);
        }
    };
    component.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
        if (mode == TWorkMode::wmWrite) {
            End();
        }
    };
}

void TSendProgress::Begin() {
    FStart = FClock();
    Draw(0);
}

void TSendProgress::Update(int64_t done) {
    if (FClock() - FLastDraw >= RedrawInterval) {
        Draw(done);
    }
}

void TSendProgress::End() {
    // The flag makes a further call, such as the destructor's after a normal end, write nothing.
    if (FShown) {
        WriteText(FOut, ClearLine);
        FShown = false;
    }
}

void TSendProgress::Draw(int64_t done) {
    FLastDraw = FClock();
    const std::chrono::duration<double> elapsed = FLastDraw - FStart;
    WriteText(FOut, ClearLine + ProgressText(done, FTotal, elapsed.count()));
    FShown = true;
}

std::unique_ptr<TSendProgress> MakeSendProgress(TIdMessage& message, TIdComponent& client,
                                                Stream& standardError) {
    const int64_t size = EstimatedMessageSize(message);
    if (!IsTerminal(StandardErrorHandle) || size < ProgressThreshold) {
        return nullptr;
    }
    auto progress = std::make_unique<TSendProgress>(standardError, size);
    progress->Attach(client);
    return progress;
}
