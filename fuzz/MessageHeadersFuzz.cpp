// Header generation from hostile field values (subject, addresses as the program sets them,
// lists, sender, organisation, references, charset): generation either refuses a value with
// one of the library's exceptions or writes a header block in which no caller value starts
// a header line of its own.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"

using namespace veltro::fuzz;

namespace {

/// Every header the generation writes.
const std::set<std::string> kGeneratedNames = {"From",         "Subject",
                                               "To",           "Cc",
                                               "Bcc",          "Newsgroups",
                                               "Content-Type", "Content-Transfer-Encoding",
                                               "MIME-Version", "Sender",
                                               "Reply-To",     "Organization",
                                               "References",   "Date",
                                               "X-Priority",   "In-Reply-To",
                                               "Message-ID",   "Disposition-Notification-To"};

void FillMessage(TIdMessage& message, FuzzInput& input, uint8_t choice) {
    message.SetSubject(input.Text());
    // As the program sets its sender: parsed, then the raw text as the name.
    const std::string from = input.Text();
    message.From().SetText(from);
    message.From().SetName(from);
    message.Recipients().Add()->SetAddress(input.Text());
    message.CCList().SetListText(input.Text());
    message.ReplyTo().SetListText(input.Text());
    message.Sender().SetText(input.Text());
    message.SetOrganization(input.Text());
    message.SetReferences(input.Text());
    message.SetInReplyTo(input.Text());
    message.SetCharSet(input.Text());
    message.SetBccInHeader(choice & 0x10);
    message.BccList().SetListText(input.Text());
    if (choice & 0x20) {
        new TIdAttachmentFile(&message.MessageParts(), input.Text());
    }
}

void CheckHeaderBlock(const TIdHeaderList& headers, const std::string& block) {
    std::set<std::string> seen;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        Check(line.find_first_of("\r\n") == std::string::npos, "no CR or LF inside a line", line);
        Check(line.find_first_not_of(std::string("\0\t\v\f ", 5)) != std::string::npos,
              "no empty or blank line inside the header block", block);
        Check(line.size() <= 998, "no line over 998 octets", line);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            Check(i > 0, "the block starts with a header line", block);
            continue;
        }
        const std::string name = line.substr(0, line.find(':'));
        Check(kGeneratedNames.contains(name) && line.starts_with(name + ":"),
              "every header line is one the generation writes", line);
        Check(seen.insert(name).second, "no header line twice", line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr char kLetters[] = {'B', 'Q', '8'};
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    TIdMessage message;
    message.SetDate(46370.5);
    message.OnInitializeISO = [choice](TTransfer& transfer, char& letter, std::string& charSet) {
        letter = kLetters[choice % 3];
        transfer = choice & 0x40 ? TTransfer::iso2022jp : TTransfer::bit8;
        charSet = choice & 0x80 ? "UTF-8" : "ISO-8859-1";
    };
    try {
        FillMessage(message, input, choice);
        message.GenerateHeaders();
    } catch (const Exception&) {
        return 0; // a value refused: the parse error or a line break
    }
    CheckHeaderBlock(message.LastGeneratedHeaders(), message.LastGeneratedHeaders().Text());
    return 0;
}
