/*
 * Checks the parts of a message, texts and file attachments, and the collection that creates them
 * through Add and lets go of them when they are deleted. Some properties are views of a part's
 * header lines while others are plain fields, and this decides what Assign carries over. The
 * attachment tests then follow the data on disk: a file named by the caller is read and left
 * alone, whereas a temporary file goes away together with its part.
 */
#include "message/IdMessageParts.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdText.h"
#include "platform/Streams.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

std::string ReadAll(Stream& stream) {
    StringStream copy;
    // A count of 0 asks for the whole stream, not for nothing.
    copy.CopyFrom(stream, 0);
    return copy.DataString();
}

TEST(MessagePart, BaseClassCannotBeCreatedAndLeavesNoPart) {
    TIdMessageParts parts;
    try {
        parts.Add<TIdMessagePart>();
        FAIL() << "no exception";
    } catch (const EIdCanNotCreateMessagePart& e) {
        EXPECT_EQ(e.Message(), "TIdMessagePart can not be created.  Use descendant classes. ");
    }
    // The constructor throws in the middle of Add, and the half-built part must not stay behind in
    // the collection.
    EXPECT_EQ(parts.Count(), 0);
}

TEST(MessagePart, DescendantsStartEmptyAtTopLevel) {
    TIdMessageParts parts;
    TIdText* text = parts.Add<TIdText>();
    TIdAttachmentFile* file = parts.Add<TIdAttachmentFile>("a.txt");
    // The casts give the braced list one element type; two different pointer types would not
    // compile.
    for (TIdMessagePart* part :
         {static_cast<TIdMessagePart*>(text), static_cast<TIdMessagePart*>(file)}) {
        EXPECT_EQ(part->ParentPart(), -1);
        EXPECT_EQ(part->ContentType(), "");
        EXPECT_EQ(part->ContentTransfer(), "");
        EXPECT_EQ(part->CharSet(), "");
        EXPECT_EQ(part->Headers().Count(), 0);
        EXPECT_FALSE(part->IsEncoded());
    }
    EXPECT_EQ(text->PartKind(), TIdMessagePartType::mptText);
    EXPECT_EQ(file->PartKind(), TIdMessagePartType::mptAttachment);
}

TEST(MessagePart, ContentIdAndLocationLiveInHeaders) {
    TIdMessageParts parts;
    TIdText* text = parts.Add<TIdText>();
    text->SetContentID("<id@x>");
    text->SetContentLocation("http://x/y");
    EXPECT_EQ(text->Headers().Strings(0), "Content-ID: <id@x>");
    EXPECT_EQ(text->ContentID(), "<id@x>");
    EXPECT_EQ(text->ContentLocation(), "http://x/y");
    // An empty value removes the header line, so just Content-Location is left.
    text->SetContentID("");
    EXPECT_EQ(text->Headers().Count(), 1);
    EXPECT_EQ(text->ContentID(), "");
}

TEST(MessageParts, CountPartsCountsTextAttachmentsAndRelated) {
    TIdMessageParts parts;
    parts.Add<TIdText>();
    parts.Add<TIdAttachmentFile>("a.bin");
    // The Content-ID makes this part count as related, in addition to its place among the
    // attachments, so the counts add up to more than the three parts.
    parts.Add<TIdAttachmentFile>("b.bin")->SetContentID("<b@x>");
    parts.CountParts();
    EXPECT_EQ(parts.TextPartCount(), 1);
    EXPECT_EQ(parts.AttachmentCount(), 2);
    EXPECT_EQ(parts.RelatedPartCount(), 1);
}

TEST(MessageParts, FreedPartLeavesTheCollection) {
    TIdMessage message;
    auto* attachment = message.MessageParts().Add<TIdAttachmentFile>("a.bin");
    message.MessageParts().Add<TIdText>();
    ASSERT_EQ(message.MessageParts().Count(), 2);
    delete attachment;
    // The deleted part has taken itself out, and the text has moved from index 1 to 0.
    ASSERT_EQ(message.MessageParts().Count(), 1);
    EXPECT_EQ(message.MessageParts()[0]->PartKind(), TIdMessagePartType::mptText);
}

TEST(MessageParts, AttachmentEncodingIsLookedUp) {
    TIdMessageParts parts;
    EXPECT_EQ(parts.AttachmentEncoding(), "MIME");
    TIdMessageEncoderInfo* mime = parts.MessageEncoderInfo();
    ASSERT_NE(mime, nullptr);
    parts.SetAttachmentEncoding("uue");
    EXPECT_EQ(parts.AttachmentEncoding(), "uue");
    // Names are matched without regard to case. Equal pointers mean the same encoder entry was
    // found, as with "Mime" at the end of the test.
    EXPECT_NE(parts.MessageEncoderInfo(), mime);
    try {
        parts.SetAttachmentEncoding("nonsense");
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Message encoder not found: nonsense");
    }
    // A failed lookup leaves the earlier choice in place.
    EXPECT_EQ(parts.AttachmentEncoding(), "uue");
    parts.SetAttachmentEncoding("Mime");
    EXPECT_EQ(parts.MessageEncoderInfo(), mime);
}

TEST(Text, BodyCharsetAndHeaderContentType) {
    TIdMessageParts parts;
    const StringList body{"caf\xE9", "plain"};
    TIdText* text = parts.Add<TIdText>(&body);
    EXPECT_EQ(std::vector<std::string>(text->Body().begin(), text->Body().end()),
              (std::vector<std::string>{"caf\xE9", "plain"}));
    // Byte E9 is above 127. The answer follows the current lines, so replacing the first one turns
    // it to false.
    EXPECT_TRUE(text->HasEightBitText());
    text->Body().Put(0, "cafe");
    EXPECT_FALSE(text->HasEightBitText());

    text->SetHeaderContentType("text/plain");
    // The charset parameter is written even while it is empty. After that, either setter changes
    // its own half of the header and keeps the other, and HeaderContentType returns the type
    // without parameters.
    EXPECT_EQ(text->Headers().Value("Content-Type"), "text/plain; CHARSET=\"\"");
    text->SetCharSet("utf-8");
    EXPECT_EQ(text->CharSet(), "utf-8");
    EXPECT_EQ(text->Headers().Value("Content-Type"), "text/plain; CHARSET=\"utf-8\"");
    EXPECT_EQ(text->HeaderContentType(), "text/plain");
    text->SetHeaderContentType("text/html");
    EXPECT_EQ(text->Headers().Value("Content-Type"), "text/html; CHARSET=\"utf-8\"");
}

TEST(Attachment, DispositionAndNameComeFromHeaders) {
    TIdMessageParts parts;
    TIdAttachmentFile* file = parts.Add<TIdAttachmentFile>("a.bin");
    file->SetHeaderContentType("application/pdf; name=\"report 1.pdf\"; x=y");
    file->SetContentDisposition("attachment; filename=\"report 1.pdf\"");
    EXPECT_EQ(file->HeaderContentType(), "application/pdf");
    // The value comes back without quotes but with its inner space. Parameter names ignore case,
    // so NAME is found below, where the unquoted value ends at the semicolon.
    EXPECT_EQ(file->ContentTypeName(), "report 1.pdf");
    EXPECT_EQ(file->ContentDisposition(), "attachment");
    file->SetHeaderContentType("text/plain; NAME=a.txt; charset=x");
    EXPECT_EQ(file->ContentTypeName(), "a.txt");
    EXPECT_EQ(HeaderParameterValue("text/plain", "name"), "");
}

TEST(Attachment, AssignCopiesHeadersAndNamesButNotFields) {
    TIdMessageParts parts;
    TIdAttachmentFile* source = parts.Add<TIdAttachmentFile>("/x/a.bin");
    source->SetContentID("<a@x>");
    source->ExtraHeaders().Add("X-A: 1");
    source->SetContentType("application/pdf");
    TIdAttachmentFile* target = parts.Add<TIdAttachmentFile>();
    target->Assign(*source);
    // The name loses its directory, and what sits in header lists is copied. The content type
    // field and the stored path are not, so the target does not point at the source's file.
    EXPECT_EQ(target->FileName(), "a.bin");
    EXPECT_EQ(target->ContentID(), "<a@x>");
    EXPECT_EQ(target->ExtraHeaders().Strings(0), "X-A: 1");
    EXPECT_EQ(target->ContentType(), "");
    EXPECT_EQ(target->StoredPath(), "");

    const StringList body{"line"};
    TIdText* text = parts.Add<TIdText>(&body);
    text->SetContentTransfer("7bit");
    TIdText* copy = parts.Add<TIdText>();
    copy->Assign(*text);
    EXPECT_EQ(copy->Body().Text(), "line\r\n");
    EXPECT_EQ(copy->ContentTransfer(), "");
}

TEST(AttachmentFile, ReadsTheFileAsItIsWhenAsked) {
    TempDir dir;
    const std::string path = dir.File("data.bin");
    // The part is built before the file exists, because the path is not opened until a stream is
    // requested.
    TIdAttachmentFile file(nullptr, path);
    // The length is given because of the zero byte; without it the string would end after the a.
    dir.WriteFile("data.bin", std::string("a\0b\r\nc", 6));
    EXPECT_EQ(ReadAll(file.OpenReadStream()), std::string("a\0b\r\nc", 6));
    file.CloseReadStream();

    StringStream copy;
    file.SaveToStream(copy);
    EXPECT_EQ(copy.DataString(), std::string("a\0b\r\nc", 6));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(AttachmentFile, TemporaryFileIsDeletedWithThePart) {
    std::string stored;
    {
        TIdAttachmentFile file(nullptr);
        Stream& stream = file.OpenTempStream();
        stream.WriteBuffer("received", 8);
        file.CloseTempStream();
        stored = file.StoredPath();
        EXPECT_TRUE(file.IsTempFile());
        EXPECT_FALSE(file.Blocked());
        EXPECT_EQ(TempDir::ReadFile(stored), "received");
    }
    EXPECT_FALSE(std::filesystem::exists(stored));
}

} // namespace
