// Every decoder on garbage: the Base64 decoder and the header decoder take any bytes without
// failing, and what they give back is bounded by what they were given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "coders/IdCoderMIME.h"
#include "message/IdCoderHeader.h"

using namespace veltro::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string bytes = TIdDecoder::DecodeTextWith<TIdDecoderMIME>(text);
    Check(bytes.size() <= text.size() / 4 * 3, "Base64 gives at most 3 bytes per 4 characters",
          text);
    // Canonical Base64 (what the encoder writes) is decoded back exactly.
    const std::string canonical = TIdEncoder::EncodeTextWith<TIdEncoderMIME>(bytes);
    Check(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(canonical) == bytes,
          "Base64 of decoded bytes decodes to them", text);

    const std::string decoded = DecodeHeader(text);
    Check(decoded.size() <= text.size(), "a decoded header is not longer than its text", text);
    Check(decoded.find('\0') == std::string::npos, "a decoded header holds no NUL", text);
    return 0;
}
