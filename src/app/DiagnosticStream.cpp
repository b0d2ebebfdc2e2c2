/*
 * Forwards to a target stream under a lock and turns the first EStreamError of a write into
 * silence from then on.
 */
#include "app/DiagnosticStream.h"

#include "platform/Exception.h"

TDiagnosticStream::TDiagnosticStream(Stream& target) : FTarget(target) {}

// FOwnedTarget is declared before FTarget and so is initialised first; swapping the members would
// bind the reference through an empty pointer.
TDiagnosticStream::TDiagnosticStream(std::unique_ptr<Stream> target)
    : FOwnedTarget(std::move(target)), FTarget(*FOwnedTarget) {}

int64_t TDiagnosticStream::Read(void* buffer, int64_t count) {
    return FTarget.Read(buffer, count);
}

int64_t TDiagnosticStream::Write(const void* buffer, int64_t count) {
    const std::lock_guard<std::mutex> lock(FWriting);
    if (!FFailed) {
        try {
            FTarget.WriteBuffer(buffer, count);
        } catch (const EStreamError&) {
            FFailed = true;
        }
    }
    return count;
}

int64_t TDiagnosticStream::Seek(int64_t offset, SeekOrigin origin) {
    return FTarget.Seek(offset, origin);
}

void TDiagnosticStream::SetSize(int64_t size) {
    FTarget.SetSize(size);
}
