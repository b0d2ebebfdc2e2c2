// The size of a message whose attachment is one of POSIX's special files: never opened (sizing
// would block on a FIFO without a writer), so the size is not known.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdMessageSize.h"
#include "support/ReproducibleMessage.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

TEST(MessageSize, NoSizeWhenTheAttachmentIsAFifoADeviceOrAProcFile) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A /proc file's size reads as 0, as an empty file's does.
    for (const std::string& path :
         {fifo, std::string("/dev/zero"), std::string("/proc/self/status")}) {
        SCOPED_TRACE(path);
        TIdMessage msg;
        MakeReproducible(msg);
        msg.SetBody({"Hello"});
        msg.Recipients().Add()->SetAddress("bob@example.org");
        ASSERT_NE(MessageDataSize(msg, true), std::nullopt) << "known before the attachment";
        msg.MessageParts().Add<TIdAttachmentFile>(path);
        EXPECT_EQ(MessageDataSize(msg, true), std::nullopt);
    }
}

} // namespace
} // namespace veltro::test
