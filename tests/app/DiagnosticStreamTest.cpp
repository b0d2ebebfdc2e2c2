#include "app/DiagnosticStream.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Exception.h"

namespace {

// A stream whose first write fails as a closed standard error does; later writes succeed.
class FailingFirstWrite : public StringStream {
public:
    int64_t Write(const void* buffer, int64_t count) override {
        if (!FFailed) {
            FFailed = true;
            throw EWriteError("Cannot write file \"/dev/stderr\". Broken pipe", EPIPE);
        }
        return StringStream::Write(buffer, count);
    }

private:
    bool FFailed = false;
};

TEST(DiagnosticStream, PassesWritesOn) {
    StringStream target;
    TDiagnosticStream stream(target);
    WriteText(stream, "line 1\n");
    WriteText(stream, "line 2\n");
    EXPECT_EQ(target.DataString(), "line 1\nline 2\n");
}

// As a failed C++ output stream: nothing is written after the first failure, not even where
// the target would take it again, so that no half report follows a lost line.
TEST(DiagnosticStream, AfterAFailedWriteDropsEveryLaterOneWithoutRaising) {
    auto target = std::make_unique<FailingFirstWrite>();
    const FailingFirstWrite& written = *target;
    TDiagnosticStream stream(std::move(target));
    EXPECT_NO_THROW(WriteText(stream, "lost\n"));
    EXPECT_NO_THROW(WriteText(stream, "dropped\n"));
    EXPECT_EQ(written.DataString(), "");
}

} // namespace
