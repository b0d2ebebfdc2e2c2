// The UUE message form: a "begin" line with permission code and file name, lines of 45
// bytes each with a length character, a fill line and "end".
#pragma once

#include <memory>

#include "coders/IdCoder00E.h"
#include "coders/IdMessageCoder.h"

/// Makes the line encoder of a UUE-style message encoder.
using TIdEncoder00EFactory = std::unique_ptr<TIdEncoder00E> (*)();

/// The begin/lines/end form with a configurable line encoder.
class TIdMessageEncoderUUEBase : public TIdMessageEncoder {
public:
    explicit TIdMessageEncoderUUEBase(Component* owner = nullptr) : TIdMessageEncoder(owner) {}

    /// Source bytes per line.
    static constexpr int32_t BytesPerLine = 45;

    void EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) override;

protected:
    /// The class of the line encoder, set by each concrete encoder on construction.
    void SetEncoderClass(TIdEncoder00EFactory encoderClass) { FEncoderClass = encoderClass; }

private:
    TIdEncoder00EFactory FEncoderClass = nullptr;
};

/// UUE: lines from TIdEncoderUUE ("M" for a full line), fill line "`".
class TIdMessageEncoderUUE : public TIdMessageEncoderUUEBase {
public:
    explicit TIdMessageEncoderUUE(Component* owner = nullptr);
};

/// The "UUE" entry of the registry.
class TIdMessageEncoderInfoUUE : public TIdMessageEncoderInfo {
public:
    TIdMessageEncoderInfoUUE() : TIdMessageEncoderInfo(MakeMessageEncoder<TIdMessageEncoderUUE>) {}
};
