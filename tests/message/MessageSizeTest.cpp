// The size a message declares with SIZE: what the data phase sends of it, found before
// sending without reading its attachments.
#include "message/IdMessageSize.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdText.h"
#include "support/MemoryIOHandler.h"
#include "support/ReproducibleMessage.h"
#include "support/TempDir.h"

namespace veltro::test {
namespace {

/// Bytes 0, 1, 2, ... of the given count.
std::string Bytes(size_t count) {
    // The value at index i is i * 7 cut to eight bits, so index 37 gives 259, stored as 3. Since 7
    // and 256 share no factor, any 256 bytes in a row hold each byte value once.
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    return bytes;
}

/// The octets a server keeps of a data phase (RFC 1870 section 4): the wire text without the
/// dot put in front of a line that begins with one.
size_t ServerOctets(const std::string& wire) {
    // A line starts at index 0 or after CR LF; a bare LF starts none, and i >= 2 keeps wire[i - 2]
    // inside the string. Only the first dot of a line counts as added: "..a" with its CR LF is 5
    // octets on the wire, of which 4 are kept.
    size_t doubled = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        const bool lineStart = i == 0 || (wire[i - 1] == '\n' && i >= 2 && wire[i - 2] == '\r');
        doubled += lineStart && wire[i] == '.' ? 1 : 0;
    }
    return wire.size() - doubled;
}

using Build = std::function<void(TIdMessage&, const TempDir&)>;

void Attach(TIdMessage& msg, const std::string& path, const std::string& transfer = {}) {
    msg.MessageParts().Add<TIdAttachmentFile>(path)->SetContentTransfer(transfer);
}

/// The program's message: a body, a subject, a sender and a recipient.
void ProgramMessage(TIdMessage& msg, StringList body) {
    msg.SetBody(body);
    msg.SetSubject("Monthly figures");
    msg.From().SetText("John <john@example.org>");
    msg.Recipients().Add()->SetAddress("bob@example.org");
    // The cases are built twice and the two wires compared, so the id has to be the same each
    // time.
    msg.SetMessageId("<a1b2c3@client.test>");
}

Build WithAttachmentOf(size_t size) {
    // size is captured by value, because the returned function is called after WithAttachmentOf
    // has ended. The file is written anew at each build, under the same name in the fixture's
    // folder.
    return [size](TIdMessage& msg, const TempDir& dir) {
        ProgramMessage(msg, {"Hello,", "the figures are attached."});
        Attach(msg, dir.WriteFile("report.pdf", Bytes(size)));
    };
}

struct Case {
    const char* name;
    Build build;
    bool eightBitAllowed = true;
    bool utf8Headers = false;
};

class MessageSizeTest : public ::testing::Test {
protected:
    /// What a message client sends of the message built by build, as the server keeps it;
    /// first sized when sized is given, to show that sizing leaves the message as it was.
    std::string Wire(const Case& c, std::optional<int64_t>* sized = nullptr) {
        TIdMessage msg;
        MakeReproducible(msg);
        c.build(msg, dir);
        // Sizing runs on the very message that is sent next, so anything it left behind would show
        // up in the wire text.
        if (sized != nullptr) {
            *sized = MessageDataSize(msg, c.eightBitAllowed, c.utf8Headers);
        }
        // Declared before the client, so that the client, which is given its address, is destroyed
        // first.
        MemoryIOHandler handler;
        TIdMessageClient client;
        client.SetIOHandler(&handler);
        client.SetEightBitAllowed(c.eightBitAllowed);
        client.SetUtf8Headers(c.utf8Headers);
        client.SendMessage(msg);
        return handler.Written();
    }

    std::optional<int64_t> SizeOf(const Build& build, bool eightBitAllowed = true) {
        TIdMessage msg;
        MakeReproducible(msg);
        build(msg, dir);
        // Nothing is sent here, so attachments that would make a send fail can be sized as well.
        return MessageDataSize(msg, eightBitAllowed);
    }

    TempDir dir;
};

TEST_F(MessageSizeTest, SizeIsExactlyWhatTheServerReceives) {
    // The Base64 sizes lie around the line length: 57 bytes fill one line of 76 characters (57 / 3
    // * 4), 58 begin a second, 114 fill two and 115 begin a third. Sizes 1 and 2 need padding to a
    // group of four.
    std::vector<Case> cases{
        {"text only",
         [](TIdMessage& msg, const TempDir&) {
             ProgramMessage(msg, {"Hi", ""});
         }},
        {"dots at line starts are not counted twice",
         [](TIdMessage& msg, const TempDir&) {
             // Three of these four lines begin with a dot and get another on the wire, so the
             // expected size is three octets below the wire length.
             ProgramMessage(msg, {".hidden", ".", "..", "a.b"});
         }},
        {"8-bit text as 8bit",
         [](TIdMessage& msg, const TempDir&) {
             // The literal is split because a following e would be read as one more digit of the
             // hex escape.
             ProgramMessage(msg, {"Gr\xfc\xdf"
                                  "e"});
         }},
        {"8-bit text as quoted-printable",
         [](TIdMessage& msg, const TempDir&) {
             ProgramMessage(msg, {"Gr\xfc\xdf"
                                  "e",
                                  ".x"});
         },
         false},
        {"line over 998 octets",
         [](TIdMessage& msg, const TempDir&) { ProgramMessage(msg, {std::string(3000, 'x')}); }},
        {"body alone is a single part",
         [](TIdMessage& msg, const TempDir& files) {
             ProgramMessage(msg, {});
             Attach(msg, files.WriteFile("a.bin", Bytes(100)));
         }},
        {"Base64 of 1 byte", WithAttachmentOf(1)},
        {"Base64 of 2 bytes", WithAttachmentOf(2)},
        {"Base64 of 56 bytes", WithAttachmentOf(56)},
        {"Base64 of 57 bytes", WithAttachmentOf(57)},
        {"Base64 of 58 bytes", WithAttachmentOf(58)},
        {"Base64 of 113 bytes", WithAttachmentOf(113)},
        {"Base64 of 114 bytes", WithAttachmentOf(114)},
        {"Base64 of 115 bytes", WithAttachmentOf(115)},
        {"Base64 of 100000 bytes", WithAttachmentOf(100000)},
        {"a mix: 8-bit text, a text part, three attachments, a UTF-8 file name",
         [](TIdMessage& msg, const TempDir& files) {
             ProgramMessage(msg, {"Gr\xfc\xdf"
                                  "e",
                                  ".dot"});
             msg.CCList().Add()->SetAddress("carol@example.org");
             msg.MessageParts().Add<TIdText>()->Body().Add(".second text");
             Attach(msg, files.WriteFile("a.bin", Bytes(57)));
             // 4000 bytes make 70 full lines and one of 10 bytes: 70 * 76 + 16 = 5336 characters,
             // and 71 line ends bring it to 5478 octets.
             Attach(msg, files.WriteFile("b.bin", Bytes(4000)));
             Attach(msg,
                    files.WriteFile("Gr\xc3\xbc\xc3\x9f"
                                    "e.txt",
                                    Bytes(3)),
                    "base64");
         },
         false},
        {"UTF-8 header text as it is",
         [](TIdMessage& msg, const TempDir&) {
             ProgramMessage(msg, {"Hi"});
             msg.OnInitializeISO = [](TTransfer&, char&, std::string& charSet) {
                 charSet = "UTF-8";
             };
             msg.SetSubject("Gr\xc3\xbc\xc3\x9f"
                            "e aus K\xc3\xb6ln");
             msg.From().SetName("J\xc3\xbcrgen");
         },
         true, true},
        {"NoEncode",
         [](TIdMessage& msg, const TempDir&) {
             msg.SetNoEncode(true);
             msg.Headers().Add("Subject: raw");
             msg.SetBody({".a", "b"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<int64_t> size;
        const std::string wire = Wire(c, &size);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, static_cast<int64_t>(ServerOctets(wire)));
        // Sizing first changes nothing of what is sent (the text part a write makes from the
        // body is not left behind).
        EXPECT_EQ(wire, Wire(c));
    }
}

TEST_F(MessageSizeTest, NoSizeWhenAnAttachmentsLengthCannotBeKnownWithoutReadingIt) {
    // path and transfer are copied into the function, which runs later in the loop below; the
    // files are written while the list is being built.
    const auto withAttachment = [](std::string path, std::string transfer = {}) -> Build {
        return [path, transfer](TIdMessage& msg, const TempDir&) {
            ProgramMessage(msg, {"Hello"});
            Attach(msg, path, transfer);
        };
    };
    // The 7bit file has 4 bytes, but its bare LF goes out as CR LF, so its size on disk does not
    // tell the size sent.
    const std::vector<Case> cases{
        {"an empty file, which looks the same", withAttachment(dir.WriteFile("empty", ""))},
        {"a missing file", withAttachment(dir.File("missing.pdf"))},
        {"quoted-printable, whose length depends on the bytes",
         withAttachment(dir.WriteFile("q.txt", "x"), "quoted-printable")},
        {"copied as it is", withAttachment(dir.WriteFile("t.txt", "x\n.y"), "7bit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SizeOf(c.build), std::nullopt);
    }
}

TEST_F(MessageSizeTest, DateFromTheClockMayAddOneOctetNeverLessThanSent) {
    const Build build = [](TIdMessage& msg, const TempDir& files) {
        // Sizing and sending happen at two moments, so with the date taken from the clock the test
        // asks for a bound, not for equality.
        msg.SetUseNowForDate(true);
        ProgramMessage(msg, {"Hello"});
        Attach(msg, files.WriteFile("a.bin", Bytes(1000)));
    };
    std::optional<int64_t> size;
    const auto sent =
        static_cast<int64_t>(ServerOctets(Wire({"date from the clock", build}, &size)));
    ASSERT_TRUE(size.has_value());
    // The size may be too large by one octet but not too small: for 2000 octets sent, 2000 and
    // 2001 pass, 1999 and 2002 do not.
    EXPECT_GE(*size, sent);
    EXPECT_LE(*size, sent + 1);
}

} // namespace
} // namespace veltro::test
