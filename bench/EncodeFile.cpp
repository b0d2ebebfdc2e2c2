// Encodes a file with a message encoder into another file, as the message writer encodes an
// attachment into the connection: usage "veltro_encode_file base64|qp SOURCE TARGET".
#include <cstdio>
#include <cstring>
#include <memory>

#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "net/IdStreamVCL.h"
#include "platform/Exception.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "base64") != 0 && std::strcmp(argv[1], "qp") != 0)) {
        std::fprintf(stderr, "usage: %s base64|qp SOURCE TARGET\n", argv[0]);
        return 2;
    }
    try {
        TIdStreamVCL source(new FileStream(argv[2], FileMode::fmOpenRead), true);
        TIdStreamVCL target(new FileStream(argv[3], FileMode::fmCreate), true);
        std::unique_ptr<TIdMessageEncoder> encoder;
        if (std::strcmp(argv[1], "base64") == 0) {
            encoder = std::make_unique<TIdMessageEncoderMIME>();
        } else {
            encoder = std::make_unique<TIdMessageEncoderQuotedPrintable>();
        }
        encoder->EncodeToStream(source, target);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
        return 1;
    }
    return 0;
}
