// The stream interface through which encoders and the message writer read and write, and
// the random-access form of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/IdGlobal.h"

class TIdStream {
public:
    virtual ~TIdStream() = default;

    /// Reads count bytes (-1: all up to the end) into target from index offset; target grows
    /// to offset + count when shorter. With exact, a short read raises EIdException
    /// "Not enough bytes read from stream.". Returns the number of bytes read.
    virtual int32_t ReadBlock(TIdBytes& target, int32_t count = -1, bool exact = false,
                              int32_t offset = 0) = 0;
    /// Four bytes in network byte order.
    int32_t ReadNetInt32();
    /// One line ended by LF, CR or CR LF (not kept), at most maxLength bytes (below 0: no
    /// limit). At the end: raises EIdEndOfStream when raiseAtEnd, else returns "".
    virtual std::string ReadTextLine(int32_t maxLength = -1, bool raiseAtEnd = false) = 0;
    /// A length (ReadNetInt32), then that many bytes as text.
    virtual std::string ReadSizedText() = 0;
    virtual void WriteRawText(std::string_view text) = 0;
    /// Writes count bytes (-1: all) of bytes; nothing for an empty array or a count of 0.
    virtual void WriteBlock(const TIdBytes& bytes, int32_t count = -1) = 0;
    /// The class name, as the end-of-stream message shows it.
    virtual const char* ClassName() const = 0;
};

class TIdStreamRandomAccess : public TIdStream {
public:
    virtual int64_t CurrentPosition() = 0;
    virtual int64_t TotalSize() = 0;
    virtual void SeekTo(int64_t position) = 0;
    bool AtStart() { return CurrentPosition() == 0; }
    bool AtEnd() { return CurrentPosition() >= TotalSize(); }
    virtual void AdvanceBy(int64_t count) = 0;
};
