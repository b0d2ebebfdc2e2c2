// Sends one message with a text body and two attached files through an SMTP server, using
// veltro's component library:
//
//   send_attachments HOST PORT FROM TO FILE1 FILE2
//
// Any failure is an exception; its class name and message are printed and the exit code is 1.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT FROM TO FILE1 FILE2\n", argv[0]);
        return 2;
    }
    try {
        TIdMessage message;
        message.From().SetText(argv[3]);
        message.Recipients().Add()->SetAddress(argv[4]);
        message.SetSubject("Two files");
        message.Body().Add("Hello,");
        message.Body().Add("two files are attached.");
        // The message's parts own the attachments; only the paths are stored until the
        // message is written.
        message.MessageParts().Add<TIdAttachmentFile>(argv[5]);
        message.MessageParts().Add<TIdAttachmentFile>(argv[6]);

        TIdSMTP client;
        client.SetHost(argv[1]);
        client.SetPort(std::stoi(argv[2]));
        client.Connect();
        client.Send(message);
        client.Disconnect();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::puts("sent");
    return 0;
}
