#include "app/DiagnosticStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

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

TEST(DiagnosticStream, WritesFromTwoThreadsArriveWholeAndApart) {
    // The trace writes from the sending thread while the progress line writes from the main
    // one.
    StringStream target;
    TDiagnosticStream stream(target);
    constexpr int Lines = 2000;
    const auto writeLines = [&](const std::string& line) {
        for (int i = 0; i < Lines; ++i) {
            WriteText(stream, line);
        }
    };
    std::thread trace(writeLines, "trace line from the sending thread\n");
    writeLines("progress\n");
    trace.join();
    const std::string& text = target.DataString();
    size_t traceLines = 0;
    size_t progressLines = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        ASSERT_TRUE(line == "trace line from the sending thread" || line == "progress") << line;
        ++(line == "progress" ? progressLines : traceLines);
        start = end + 1;
    }
    EXPECT_EQ(traceLines, static_cast<size_t>(Lines));
    EXPECT_EQ(progressLines, static_cast<size_t>(Lines));
}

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
