// The base classes of the content encoders and decoders: bytes read from a stream become
// text, and text becomes bytes again.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/IdBaseComponent.h"
#include "net/IdStream.h"

/// Turns bytes read from a stream into text. Encoders write one unbroken run of characters
/// (except quoted-printable, which ends its own lines); splitting into lines is the business
/// of the message encoders.
class TIdEncoder : public TIdBaseComponent {
public:
    explicit TIdEncoder(Component* owner = nullptr) : TIdBaseComponent(owner) {}

    /// Encodes at most maxBytes bytes from the source's current position and leaves the
    /// source after the bytes consumed.
    virtual std::string EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) = 0;

    /// Encodes every byte of the text in one run.
    std::string EncodeText(const std::string& text);

    /// Encodes the text with a new encoder of class TEncoder, freed afterwards.
    template <class TEncoder> static std::string EncodeTextWith(const std::string& text) {
        TEncoder encoder;
        return encoder.EncodeText(text);
    }
};

/// Turns text back into bytes.
class TIdDecoder : public TIdBaseComponent {
public:
    explicit TIdDecoder(Component* owner = nullptr) : TIdBaseComponent(owner) {}

    /// Decodes the whole text and writes the bytes to the destination.
    virtual void DecodeToStream(std::string_view text, TIdStream& destination) = 0;

    /// Decodes the whole text into an in-memory stream and returns its content.
    std::string DecodeText(std::string_view text);

    /// Decodes the text with a new decoder of class TDecoder, freed afterwards.
    template <class TDecoder> static std::string DecodeTextWith(std::string_view text) {
        TDecoder decoder;
        return decoder.DecodeText(text);
    }
};

/// Reads the source from its position in blocks of blockSize bytes and hands each to consume,
/// until a block comes short (that last one may be empty) or limit bytes came; returns how
/// many came. The end is where the source gives no more, never its size: a pipe has none and
/// a /proc file claims 0 bytes.
int64_t ReadInBlocks(TIdStream& source, int32_t blockSize,
                     const std::function<void(std::span<const uint8_t>)>& consume,
                     int64_t limit = std::numeric_limits<int64_t>::max());
