/*
 * Checks the encoders that turn a whole stream into transfer text (MIME, quoted-printable, UUE and
 * XXE) and the registry that finds them by name. Block-wise output is compared with a slower
 * reference that calls the line encoder once per line, and one case has Python decode the result.
 * The registry cases look up an info object, which creates an encoder or prepares the headers of a
 * message. Registration acts on state shared by the whole process, so an entry added in one test
 * remains visible to those run after it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "coders/CoderTestSupport.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdText.h"
#include "support/TempDir.h"

using namespace veltro::test;

namespace {

// The lines as one 00E or Base64 encoder call per line would make them, bytesPerLine
// source bytes a line: the reference for the block-wise encoding.
template <class TEncoder> std::string LineByLine(const std::string& data, int32_t bytesPerLine) {
    TIdStringStream inner(data);
    TIdStreamVCL source(&inner, false);
    TEncoder encoder;
    std::string lines;
    // Each call consumes at most bytesPerLine bytes, so the loop ends once the source is used up,
    // with a shorter last line if the length is no multiple. An empty source gives no lines at
    // all.
    while (!source.AtEnd()) {
        lines += encoder.EncodeStream(source, bytesPerLine) + "\r\n";
    }
    return lines;
}

std::string Mime(const std::string& data) {
    TIdMessageEncoderMIME encoder;
    return EncodeWith(encoder, data);
}

// The expected line lengths leave out the CRLF, and an empty list stands for empty output.
struct LengthsCase {
    size_t SourceLength;
    std::vector<size_t> LineLengths;
};

// Base64 turns 3 bytes into 4 characters, so 57 bytes fill 76. For 100 bytes the second line holds
// 43, which pad to 15 groups or 60 characters.
TEST(MessageEncoderMIME, Writes76CharacterLinesFor57Bytes) {
    const LengthsCase cases[] = {
        {0, {}}, {1, {4}}, {57, {76}}, {58, {76, 4}}, {100, {76, 60}}, {114, {76, 76}},
    };
    for (const LengthsCase& c : cases) {
        const std::string data = RandomBytes(c.SourceLength, 1);
        const std::string encoded = Mime(data);
        std::string expected;
        size_t consumed = 0;
        for (size_t length : c.LineLengths) {
            // substr stops at the end of the data, so the last part may be shorter than 57 bytes;
            // consumed grows by the real size for that reason.
            const std::string part = data.substr(consumed, 57);
            consumed += part.size();
            const std::string line = TIdEncoder::EncodeTextWith<TIdEncoderMIME>(part);
            EXPECT_EQ(line.size(), length);
            expected += line + "\r\n";
        }
        EXPECT_EQ(encoded, expected) << c.SourceLength;
    }
    // The first line takes 76 characters and its CRLF two more, so offset 78 is where the line for
    // the 58th byte starts.
    EXPECT_EQ(Mime(std::string(58, 'a')).substr(78), "YQ==\r\n");
}

TEST(MessageEncoderMIME, LargeSourceEqualsLineByLineEncoding) {
    // Several read blocks, the last one ending in a short line.
    const std::string data = RandomBytes(57 * 2048 * 2 + 57 * 3 + 5, 2);
    // The data makes 4099 full lines and a rest of 5 bytes. A block that did not end on a multiple
    // of 57 bytes would put padding or a short line in the middle and differ from the reference.
    const std::string encoded = Mime(data);
    EXPECT_EQ(encoded, LineByLine<TIdEncoderMIME>(data, 57));
    EXPECT_EQ(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(encoded), data);
}

// The position is set to 3 beforehand, yet all of "hello" is encoded. The quoted-printable encoder
// differs here: it starts from the current position.
TEST(MessageEncoderMIME, EncodesFromTheStartWhateverTheSourcePosition) {
    TIdStringStream inner("hello");
    TIdStreamVCL source(&inner, false);
    source.SeekTo(3);
    TIdStringStream target;
    TIdStreamVCL destination(&target, false);
    TIdMessageEncoderMIME().EncodeToStream(source, destination);
    EXPECT_EQ(target.DataString(), "aGVsbG8=\r\n");
}

TEST(MessageEncoders, EncodeTheWholeSourceWhateverItsSizeClaims) {
    // Read to the end, never by size: a pipe has no size and a /proc file claims 0 bytes.
    const std::string data = RandomBytes(57 * 2048 + 130, 4);
    // The makers hand out a fresh encoder for each run, so no state of one run can affect the
    // next.
    const std::function<std::unique_ptr<TIdMessageEncoder>()> makers[] = {
        [] { return std::make_unique<TIdMessageEncoderMIME>(); },
        [] { return std::make_unique<TIdMessageEncoderQuotedPrintable>(); },
        [] { return std::make_unique<TIdMessageEncoderUUE>(); },
    };
    for (const auto& make : makers) {
        const std::unique_ptr<TIdMessageEncoder> reference = make();
        // The expected text comes from the same data passed through EncodeWith, so the runs below
        // differ from it only in how the source reports its size.
        const std::string expected = EncodeWith(*reference, data);
        for (int64_t claim : WrongSizeClaims) {
            MisSizedStream inner(data, claim);
            TIdStreamVCL source(&inner, false);
            TIdStringStream target;
            TIdStreamVCL destination(&target, false);
            make()->EncodeToStream(source, destination);
            EXPECT_EQ(target.DataString(), expected) << "claimed size " << claim;
        }
    }
}

// The permission code is written by its decimal digits, 660 or 644, and is not converted from
// octal.
TEST(MessageEncoderUUE, WritesBeginLinesFillAndEnd) {
    TIdMessageEncoderUUE encoder;
    EXPECT_EQ(encoder.PermissionCode(), 660);
    encoder.SetFilename("report.pdf");
    const std::string data = RandomBytes(46, 5);
    const std::string lines = LineByLine<TIdEncoderUUE>(data, 45);
    EXPECT_EQ(lines[0], 'M');
    // The first line has 61 characters and a CRLF, which puts the count character of the second
    // line at index 63. It is '!' because one byte of the 46 remains.
    EXPECT_EQ(lines.substr(63, 1), "!");
    EXPECT_EQ(EncodeWith(encoder, data), "begin 660 report.pdf\r\n" + lines + "`\r\nend\r\n");

    encoder.SetPermissionCode(644);
    // The file name set earlier is still in force. Without data the frame is written all the same:
    // begin line, zero-count line and end.
    EXPECT_EQ(EncodeWith(encoder, ""), "begin 644 report.pdf\r\n`\r\nend\r\n");
}

TEST(MessageEncoderUUE, LargeSourceEqualsLineByLineEncoding) {
    const std::string data = RandomBytes(45 * 2048 + 45 * 2 + 7, 6);
    TIdMessageEncoderUUE uue;
    // No file name is set, so the begin line ends in the space that would separate it from the
    // mode.
    EXPECT_EQ(EncodeWith(uue, data),
              "begin 660 \r\n" + LineByLine<TIdEncoderUUE>(data, 45) + "`\r\nend\r\n");
    TIdMessageEncoderXXE xxe;
    xxe.SetFilename("a.bin");
    EXPECT_EQ(EncodeWith(xxe, data),
              "begin 660 a.bin\r\n" + LineByLine<TIdEncoderXXE>(data, 45) + "+\r\nend\r\n");
}

// An independent decoder catches errors that the line reference would share with the encoder under
// test. The 1000 bytes make 22 full lines and one of 10 bytes.
TEST(MessageEncoderUUE, PythonBinasciiDecodesOurLines) {
    if (!HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    TempDir dir;
    const std::string data = RandomBytes(1000, 8);
    TIdMessageEncoderUUE encoder;
    encoder.SetFilename("x.bin");
    const std::string encoded = dir.WriteFile("x.uue", EncodeWith(encoder, data));
    // The script sits in single quotes for the shell and so uses only double quotes inside.
    // Splitting at CRLF leaves an empty last element, so the slice 1:-3 drops the begin line, the
    // zero-count line, "end" and that empty element. A failed assertion or decoding error gives a
    // non-zero exit status, and the output is then not read.
    const std::string command =
        "python3 -c 'import binascii,sys; "
        "lines=open(sys.argv[1],\"rb\").read().split(b\"\\r\\n\"); "
        "assert lines[0]==b\"begin 660 x.bin\" and lines[-3:]==[b\"`\",b\"end\",b\"\"]; "
        "sys.stdout.buffer.write(b\"\".join(binascii.a2b_uu(l) for l in lines[1:-3]))' '" +
        encoded + "' > '" + dir.File("x.out") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TempDir::ReadFile(dir.File("x.out")), data);
}

TEST(MessageEncoderQuotedPrintable, EncodesFromTheCurrentPositionToTheEnd) {
    TIdStringStream inner("skip\r\n.dot =\r\ntail ");
    TIdStreamVCL source(&inner, false);
    // Offset 6 is just past "skip" and its CRLF. From there the leading dot becomes =2E, the
    // equals sign =3D and the space at the end of the text =20, and the last line gets a CRLF that
    // the source lacks.
    source.SeekTo(6);
    TIdStringStream target;
    TIdStreamVCL destination(&target, false);
    TIdMessageEncoderQuotedPrintable().EncodeToStream(source, destination);
    EXPECT_EQ(target.DataString(), "=2Edot =3D\r\ntail=20\r\n");
}

TEST(MessageEncoderQuotedPrintable, LargeSourceEqualsTheTextEncoder) {
    const std::string data = RandomBytes(300000, 10);
    TIdMessageEncoderQuotedPrintable encoder;
    EXPECT_EQ(EncodeWith(encoder, data),
              TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(data));
}

TEST(MessageEncoderRegistry, HoldsTheStandardEncodersInOrder) {
    struct Entry {
        const char* Name;
        // Lambdas without captures convert to this plain function pointer, so each entry can carry
        // its own type check.
        bool (*IsItsEncoder)(TIdMessageEncoder*);
    };
    const Entry entries[] = {
        {"UUE",
         [](TIdMessageEncoder* e) { return dynamic_cast<TIdMessageEncoderUUE*>(e) != nullptr; }},
        {"XXE",
         [](TIdMessageEncoder* e) { return dynamic_cast<TIdMessageEncoderXXE*>(e) != nullptr; }},
        {"MIME",
         [](TIdMessageEncoder* e) { return dynamic_cast<TIdMessageEncoderMIME*>(e) != nullptr; }},
        {"QP",
         [](TIdMessageEncoder* e) {
             return dynamic_cast<TIdMessageEncoderQuotedPrintable*>(e) != nullptr;
         }},
    };
    for (const Entry& entry : entries) {
        const std::unique_ptr<TIdMessageEncoder> encoder =
            FindEncoderInfo(entry.Name)->CreateEncoder();
        EXPECT_TRUE(entry.IsItsEncoder(encoder.get())) << entry.Name;
    }
}

// The pointers are compared, so every spelling must lead to the same registered object and not
// merely to one of the same type.
TEST(MessageEncoderRegistry, FindIgnoresLetterCase) {
    TIdMessageEncoderInfo* mime = FindEncoderInfo("MIME");
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoMIME*>(mime), nullptr);
    for (const char* name : {"mime", "Mime", "mImE"}) {
        EXPECT_EQ(FindEncoderInfo(name), mime) << name;
    }
}

TEST(MessageEncoderRegistry, UnknownNameRaises) {
    EXPECT_EQ(FailureMessage([] { FindEncoderInfo("base85"); }),
              "Message encoder not found: base85");
}

TEST(MessageEncoderRegistry, RegisteredNameIsFoundAndFirstOfTwoWins) {
    // The registry takes ownership of the info object. Nothing here removes the entry again, hence
    // a name that the other tests do not look up.
    RegisterEncoderInfo("test-first", std::make_unique<TIdMessageEncoderInfoXXE>());
    TIdMessageEncoderInfo* first = FindEncoderInfo("TEST-FIRST");
    RegisterEncoderInfo("test-first", std::make_unique<TIdMessageEncoderInfoUUE>());
    // A second registration under the same name neither replaces the first nor raises. The pointer
    // obtained before it must also stay valid, since it is used again below.
    EXPECT_EQ(FindEncoderInfo("test-first"), first);
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoXXE*>(first), nullptr);
    // The standard entries still come first.
    EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoUUE*>(FindEncoderInfo("UUE")), nullptr);
}

struct PreparedTypeCase {
    const char* Name;
    int Texts;
    int Attachments;
    bool Related;
    std::string ContentType;
};

// Two texts alone give alternative, an attachment gives mixed, and a content ID on a part turns
// the same text and attachment into related.
TEST(MessageEncoderInfoMIME, ChoosesTheMultipartTypeThePartsNeed) {
    const PreparedTypeCase cases[] = {
        {"no parts", 0, 0, false, ""},
        {"text only", 2, 0, false, "multipart/alternative"},
        {"attachment", 1, 1, false, "multipart/mixed"},
        {"related", 1, 1, true, "multipart/related; type=\"multipart/alternative\""},
    };
    for (const PreparedTypeCase& c : cases) {
        TIdMessage message;
        for (int i = 0; i < c.Texts; ++i) {
            message.MessageParts().Add<TIdText>();
        }
        for (int i = 0; i < c.Attachments; ++i) {
            message.MessageParts().Add<TIdAttachmentFile>("a.bin");
        }
        if (c.Related) {
            // Texts are added before attachments, so item 0 is the text part in the related case.
            message.MessageParts().Items(0)->SetContentID("<part@x>");
        }
        // The type must be empty before the call, because the preparation keeps one that is
        // already set.
        message.SetContentType("");
        FindEncoderInfo("MIME")->PrepareMessageHeaders(message);
        EXPECT_EQ(message.ContentType(), c.ContentType) << c.Name;
    }
}

TEST(MessageEncoderInfoMIME, KeepsAContentTypeThatIsSet) {
    TIdMessage message;
    message.MessageParts().Add<TIdAttachmentFile>("a.bin");
    message.SetContentType("text/plain");
    FindEncoderInfo("MIME")->PrepareMessageHeaders(message);
    EXPECT_EQ(message.ContentType(), "text/plain");
    // The other encodings leave the headers alone.
    message.SetContentType("");
    FindEncoderInfo("UUE")->PrepareMessageHeaders(message);
    EXPECT_EQ(message.ContentType(), "");
}

} // namespace
