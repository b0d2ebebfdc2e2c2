// Helpers shared by the encoder tests: random content, running a message encoder over a
// text, a source that breaks its promise, and external checking tools.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "coders/IdMessageCoder.h"
#include "net/IdException.h"
#include "net/IdStreamVCL.h"
#include "protocols/IdGlobal.h"

namespace veltro::test {

/// count pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(byte(generator));
    }
    return bytes;
}

/// What the message encoder writes for a source holding the text.
inline std::string EncodeWith(TIdMessageEncoder& encoder, const std::string& source) {
    TIdStringStream sourceInner(source);
    TIdStreamVCL sourceStream(&sourceInner, false);
    TIdStringStream targetInner;
    TIdStreamVCL target(&targetInner, false);
    encoder.EncodeToStream(sourceStream, target);
    return targetInner.DataString();
}

/// A text stream whose size is wrong, as a file that shrinks while it is read or a /proc
/// file (size 0) claims, or unknown, as a pipe has it (claimedSize -1: asking raises).
class MisSizedStream : public TIdStringStream {
public:
    MisSizedStream(std::string text, int64_t claimedSize)
        : TIdStringStream(std::move(text)), FClaimedSize(claimedSize) {}
    int64_t Size() override {
        if (FClaimedSize < 0) {
            throw EStreamError("no size");
        }
        return FClaimedSize;
    }

private:
    int64_t FClaimedSize;
};

/// The claims a MisSizedStream of some text can make: too large, 0, unknown.
inline constexpr int64_t WrongSizeClaims[] = {1000000, 0, -1};

/// The message of the EIdException that action raises, or "(no exception)".
template <class Action> std::string FailureMessage(Action action) {
    try {
        action();
    } catch (const EIdException& e) {
        return e.Message();
    }
    return "(no exception)";
}

/// Whether a program of that name is on the PATH.
inline bool HaveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace veltro::test
