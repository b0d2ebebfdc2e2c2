#include "app/SaveMessage.h"

#include <cstdio>

#include "message/IdMessage.h"
#include "message/IdMessageWriter.h"
#include "net/IdStreamVCL.h"
#include "platform/Streams.h"

namespace {

// Standard output as a stream that can only be written.
class StandardOutputStream : public Stream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        return static_cast<int64_t>(
            std::fwrite(buffer, 1, static_cast<std::size_t>(count), stdout));
    }
    int64_t Seek(int64_t, SeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
};

void WriteMessageTo(TIdMessage& msg, Stream& target) {
    TIdStreamVCL stream(&target, false);
    TIdMessageWriter writer(stream);
    writer.WriteMessage(msg);
}

} // namespace

void SaveMessage(TIdMessage& msg, const std::string& mailAgent, const std::string& target) {
    msg.ExtraHeaders().SetValue("X-Mailer", mailAgent);
    if (target == "-") {
        StandardOutputStream out;
        WriteMessageTo(msg, out);
        std::fflush(stdout);
        return;
    }
    // All or nothing: a run that fails while writing (an attachment that cannot be read)
    // leaves no new file and an existing one as it was.
    ReplacingFileStream file(target);
    WriteMessageTo(msg, file);
    file.Commit();
}
