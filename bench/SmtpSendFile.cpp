// Sends the program's kind of message (a short body and one file attachment) to an SMTP
// server with TIdSMTP, a given number of times over one connection, and prints the seconds
// the sends took. Used by the bench/smtp-send-vs-curl script.
//
// Usage: veltro_smtp_send HOST PORT ATTACHMENT [COUNT]   (an empty ATTACHMENT: none)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "smtp/IdSMTP.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST PORT ATTACHMENT [COUNT]\n", argv[0]);
        return 2;
    }
    const int count = argc > 4 ? std::atoi(argv[4]) : 1;
    try {
        TIdMessage message;
        message.SetSubject("Benchmark");
        message.SetBody({"Hello,", "the figures are attached."});
        message.From().SetAddress("bench@example.org");
        message.Recipients().Add()->SetAddress("sink@example.org");
        if (argv[3][0] != '\0') {
            message.MessageParts().Add<TIdAttachmentFile>(argv[3]);
        }
        TIdSMTP client;
        client.SetHost(argv[1]);
        client.SetPort(std::atoi(argv[2]));
        client.Connect();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            client.Send(message);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        client.Disconnect();
        std::printf("%.6f\n", elapsed.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
