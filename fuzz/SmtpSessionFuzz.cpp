// A whole client session (connect, send, disconnect) against a server whose bytes come from
// the fuzzer, in memory: the session ends with one of the library's exceptions or succeeds;
// every line the client writes ends with CR LF, the password never leaves in clear, and the
// message text leaves only after the server said 354.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"
#include "support/MemoryIOHandler.h"

using namespace veltro::fuzz;

namespace {

const std::string kPassword = "pw-Secret-42";
const std::string kBodyLine = "Body line of the fuzzed session";

void FillMessage(TIdMessage& message) {
    message.SetDate(46370.5);
    message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
        transfer = TTransfer::bit8;
        letter = 'Q';
        charSet = "ISO-8859-1";
    };
    message.From().SetAddress("alice@example.org");
    message.Recipients().Add()->SetAddress("bob@example.org");
    message.CCList().Add()->SetAddress("carol@example.org");
    message.SetSubject("Fuzzed session");
    message.SetBody({kBodyLine, ".", "last"});
}

void CheckWritten(const std::string& written, const std::string& replies) {
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r') {
            Check(i + 1 < written.size() && written[i + 1] == '\n', "no bare CR is written",
                  written);
        } else if (written[i] == '\n') {
            Check(i > 0 && written[i - 1] == '\r', "no bare LF is written", written);
        }
    }
    Check(written.empty() || written.ends_with("\r\n"), "the last line is complete", written);
    Check(written.find(kPassword) == std::string::npos, "the password never leaves in clear",
          written);
    Check(written.find(kBodyLine) == std::string::npos || replies.find("354") != std::string::npos,
          "the message leaves only after 354", replies);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const std::string replies = input.Rest();

    veltro::test::MemoryIOHandler handler(replies);
    handler.CloseHandler(); // opened again by Connect
    TIdMessage message;
    FillMessage(message);
    {
        TIdSMTP client;
        client.SetHeloName("client.test");
        client.SetUseEhlo(choice & 1);
        client.SetPipeLine(choice & 2);
        if (choice & 4) {
            client.SetUsername("alice");
            client.SetPassword(kPassword);
        }
        client.SetIOHandler(&handler);
        try {
            client.Connect();
            client.Send(message);
            client.Disconnect(true);
        } catch (const Exception&) {
            // Refused, closed, malformed: the session ends with the library's exception.
        }
        client.SetIOHandler(nullptr);
    }
    CheckWritten(handler.Written(), replies);
    return 0;
}
