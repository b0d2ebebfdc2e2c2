#include "coders/IdMessageCoder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

namespace {

/// Lines encoded per read of the source (and per write to the destination).
constexpr int32_t LinesPerBlock = 1024;

/// Characters of the lines for count bytes, bytesPerLine bytes a line, each with CR LF.
size_t LinesLength(int32_t count, int32_t bytesPerLine, bool lengthPrefix) {
    const auto lineLength = [lengthPrefix](int32_t bytes) {
        return (lengthPrefix ? 1 : 0) + TIdEncoder3to4::EncodedLength(static_cast<size_t>(bytes)) +
               2;
    };
    const int32_t rest = count % bytesPerLine;
    return static_cast<size_t>(count / bytesPerLine) * lineLength(bytesPerLine) +
           (rest > 0 ? lineLength(rest) : 0);
}

/// The registry: (name, info) pairs in registration order; it owns the infos.
class TIdMessageEncoderList {
public:
    /// The one registry of the process, made (with the standard encoders) on first use, so
    /// that neither the linker nor the order of static initialisation can lose an entry.
    static TIdMessageEncoderList& Instance() {
        static TIdMessageEncoderList list;
        return list;
    }

    void Add(const std::string& name, std::unique_ptr<TIdMessageEncoderInfo> info) {
        FEntries.emplace_back(name, std::move(info));
    }

    TIdMessageEncoderInfo* Find(const std::string& name) const {
        for (const auto& [entryName, info] : FEntries) {
            if (TextEqualsNoCase(entryName, name)) {
                return info.get();
            }
        }
        RaiseError<EIdException>(Format("%s: %s", {RSMessageEncoderNotFound, name}));
    }

private:
    TIdMessageEncoderList() {
        Add("UUE", std::make_unique<TIdMessageEncoderInfoUUE>());
        Add("XXE", std::make_unique<TIdMessageEncoderInfoXXE>());
        Add("MIME", std::make_unique<TIdMessageEncoderInfoMIME>());
        Add("QP", std::make_unique<TIdMessageEncoderInfoQuotedPrintable>());
    }

    std::vector<std::pair<std::string, std::unique_ptr<TIdMessageEncoderInfo>>> FEntries;
};

} // namespace

TIdMessageEncoder::TIdMessageEncoder(Component* owner) : TIdComponent(owner) {}

void TIdMessageEncoder::EncodeLines(TIdStreamRandomAccess& source, TIdStream& destination,
                                    const TIdEncoder3to4& encoder, int32_t bytesPerLine,
                                    bool lengthPrefix) {
    std::string lines;
    ReadInBlocks(source, bytesPerLine * LinesPerBlock, [&](std::span<const uint8_t> block) {
        lines.resize(LinesLength(static_cast<int32_t>(block.size()), bytesPerLine, lengthPrefix));
        encoder.EncodeLinesTo(block.data(), block.size(), static_cast<size_t>(bytesPerLine),
                              lengthPrefix, lines.data());
        destination.WriteRawText(lines);
    });
}

void TIdMessageEncoderInfo::PrepareMessageHeaders(TIdMessage&) const {}

void RegisterEncoderInfo(const std::string& name, std::unique_ptr<TIdMessageEncoderInfo> info) {
    TIdMessageEncoderList::Instance().Add(name, std::move(info));
}

TIdMessageEncoderInfo* FindEncoderInfo(const std::string& name) {
    return TIdMessageEncoderList::Instance().Find(name);
}
