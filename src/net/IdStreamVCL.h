// The stream adapter over a platform stream (file, memory or string stream).
#pragma once

#include <memory>

#include "net/IdStream.h"
#include "platform/Streams.h"

class TIdStreamVCLBase : public TIdStreamRandomAccess {
public:
    /// Wraps inner; frees it on destruction only when ownsInner is true.
    TIdStreamVCLBase(Stream* inner, bool ownsInner);
    ~TIdStreamVCLBase() override;
    TIdStreamVCLBase(const TIdStreamVCLBase&) = delete;
    TIdStreamVCLBase& operator=(const TIdStreamVCLBase&) = delete;

    Stream* Inner() const { return FInner; }
    bool OwnsInner() const { return FOwnsInner; }

    std::string ReadTextLine(int32_t maxLength = -1, bool raiseAtEnd = false) override;
    int64_t CurrentPosition() override;
    int64_t TotalSize() override;
    void SeekTo(int64_t position) override;
    void AdvanceBy(int64_t count) override;

private:
    Stream* FInner;
    bool FOwnsInner;
};

class TIdStreamVCLWin32 : public TIdStreamVCLBase {
public:
    using TIdStreamVCLBase::TIdStreamVCLBase;

    int32_t ReadBlock(TIdBytes& target, int32_t count = -1, bool exact = false,
                      int32_t offset = 0) override;
    std::string ReadSizedText() override;
    void WriteRawText(std::string_view text) override;
    void WriteBlock(const TIdBytes& bytes, int32_t count = -1) override;
    /// The text followed by CR LF.
    void WriteTextLine(std::string_view text);

private:
    /// ReadBlock of every byte up to the end of the stream, read until it ends.
    int32_t ReadToEnd(TIdBytes& target, int32_t offset);
};

/// The adapter callers create.
class TIdStreamVCL : public TIdStreamVCLWin32 {
public:
    using TIdStreamVCLWin32::TIdStreamVCLWin32;
    const char* ClassName() const override { return "TIdStreamVCL"; }
};
