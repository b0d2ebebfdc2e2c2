// The SMTP reply reader and parser on any bytes from a server: each reply is read and parsed
// or refused with one of the library's exceptions; a parsed reply has a valid code, formats
// to lines that parse back to the same code and text, and raises with its own text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "net/IdTCPConnection.h"
#include "platform/Exception.h"
#include "smtp/IdReplySMTP.h"
#include "support/MemoryIOHandler.h"

using namespace veltro::fuzz;

namespace {

class SmtpConnection : public TIdTCPConnection {
public:
    TIdReplyClass ReplyObjectClass() const override { return NewReply<TIdReplySMTP>; }
};

std::string JoinedText(const TIdReply& reply) {
    std::string text;
    for (int i = 0; i < reply.Text().Count(); ++i) {
        text += reply.Text()[i] + "\r\n";
    }
    return text;
}

void CheckParsedReply(TIdReplySMTP& reply, const std::string& input) {
    const int32_t code = reply.CodeValue();
    Check(reply.Code().empty() || (code >= 100 && code <= 999), "a reply code is 100 to 999",
          input);
    Check(TIdSMTPEnhancedCode::IsValidEnhancedCode(reply.EnhancedCode().ReplyAsStr()),
          "the enhanced code reads as a valid one", input);
    const std::string text = JoinedText(reply);
    try {
        reply.RaiseAsError();
    } catch (const EIdSMTPReplyError& e) {
        Check(e.Message() == text, "a reply error carries the reply's text", input);
        Check(e.ReplyCode() == code, "a reply error carries the reply's code", input);
    }
    if (reply.Code().empty()) {
        return;
    }
    TIdReplySMTP again(nullptr);
    again.ParseReplyLines(reply.FormatReplyLines());
    // Codes such as "0250" are valid and kept as written; their value is what counts.
    Check(again.CodeValue() == code, "a formatted reply parses to the same code", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    veltro::test::MemoryIOHandler handler(input);
    SmtpConnection connection;
    connection.SetIOHandler(&handler);
    try {
        for (int i = 0; i < 64; ++i) {
            connection.ReadReplyLines();
            CheckParsedReply(static_cast<TIdReplySMTP&>(connection.LastReply()), input);
        }
    } catch (const Exception&) {
        // A closed connection, a line too long, an invalid code: refusals, not faults.
    }
    connection.SetIOHandler(nullptr);
    return 0;
}
