// Message encoders turn the whole content of a source stream into the lines of one transfer
// form of a mail message; info objects describe them and are kept in a process-wide
// registry under short names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "coders/IdCoder3to4.h"
#include "net/IdComponent.h"
#include "net/IdStream.h"

class TIdMessage;

/// Writes the encoded form of a whole source stream to a destination stream.
class TIdMessageEncoder : public TIdComponent {
public:
    explicit TIdMessageEncoder(Component* owner = nullptr);

    /// Written into the "begin" line of the UUE and XXE forms; empty by default.
    const std::string& Filename() const { return FFilename; }
    void SetFilename(const std::string& filename) { FFilename = filename; }
    /// Written in decimal into the "begin" line; 660 by default.
    int32_t PermissionCode() const { return FPermissionCode; }
    void SetPermissionCode(int32_t permissionCode) { FPermissionCode = permissionCode; }

    /// Writes the encoded form of the source to the destination. Lines already written stay
    /// written when the source or the destination fails.
    virtual void EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination) = 0;

protected:
    /// Writes the lines that encoder makes of each bytesPerLine bytes of the source from its
    /// position to its end (the last line may be shorter), each followed by CR LF; with
    /// lengthPrefix a line starts with the table character for its byte count. The source is
    /// read in large blocks and each block's lines go out in one write. A source that
    /// delivers fewer bytes than its size promised raises EIdException "Not enough bytes
    /// read from stream." after the complete lines that came were written.
    static void EncodeLines(TIdStreamRandomAccess& source, TIdStream& destination,
                            const TIdEncoder3to4& encoder, int32_t bytesPerLine, bool lengthPrefix);

private:
    std::string FFilename;
    int32_t FPermissionCode = 660;
};

/// Makes a message encoder of one class, owned by the given component (or none).
using TIdMessageEncoderFactory = std::unique_ptr<TIdMessageEncoder> (*)(Component* owner);

/// The factory of encoder class TEncoder.
template <class TEncoder> std::unique_ptr<TIdMessageEncoder> MakeMessageEncoder(Component* owner) {
    return std::make_unique<TEncoder>(owner);
}

/// Describes one message encoder: which class it is and what it asks of a message's headers.
class TIdMessageEncoderInfo {
public:
    virtual ~TIdMessageEncoderInfo() = default;

    /// Adjusts the message's headers for this encoding; does nothing here.
    virtual void PrepareMessageHeaders(TIdMessage& message) const;

    /// A new encoder of the class this info stands for.
    std::unique_ptr<TIdMessageEncoder> CreateEncoder(Component* owner = nullptr) const {
        return FMessageEncoderClass(owner);
    }

protected:
    explicit TIdMessageEncoderInfo(TIdMessageEncoderFactory messageEncoderClass)
        : FMessageEncoderClass(messageEncoderClass) {}

private:
    TIdMessageEncoderFactory FMessageEncoderClass;
};

/// Appends the pair to the process-wide registry, which takes ownership of the info. Names
/// are not checked for duplicates. The registry holds "UUE", "XXE", "MIME" and "QP", in that
/// order, before anything else.
void RegisterEncoderInfo(const std::string& name, std::unique_ptr<TIdMessageEncoderInfo> info);

/// The info of the first pair whose name equals name ignoring letter case. An unknown name
/// raises EIdException "Message encoder not found: NAME".
TIdMessageEncoderInfo* FindEncoderInfo(const std::string& name);
