// The handler's general operations that the program's road does not use: line lists with a
// count, Int32 values, streams and files written and read, reading until the peer closes,
// line capture, waiting for a text, a line read that splits instead of raising, and console
// line editing with echo.
#include "net/IdIOHandler.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStreamVCL.h"
#include "platform/TryFinally.h"

namespace {

// Shifting picks the bytes by value, so the result does not depend on the machine's own byte
// order. For 0x01020304 network order uses shifts 24, 16, 8, 0 and gives 01 02 03 04; the other
// order gives 04 03 02 01.
TIdBytes Int32Bytes(int32_t value, bool networkOrder) {
    const auto bits = static_cast<uint32_t>(value);
    TIdBytes bytes(4);
    for (int i = 0; i < 4; ++i) {
        const int shift = networkOrder ? 24 - 8 * i : 8 * i;
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> shift);
    }
    return bytes;
}

// The inverse of Int32Bytes, using the same shifts; bytes must hold at least four elements. Each
// byte is widened to unsigned before the shift, since a top byte of 0x80 or more moved up by 24
// would not fit a signed int.
int32_t Int32FromBytes(const TIdBytes& bytes, bool networkOrder) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = networkOrder ? 24 - 8 * i : 8 * i;
        bits |= static_cast<uint32_t>(bytes[static_cast<size_t>(i)]) << shift;
    }
    return static_cast<int32_t>(bits);
}

} // namespace

void TIdIOHandler::WriteChar(char value) {
    WriteByteArray(TIdBytes{static_cast<uint8_t>(value)});
}

void TIdIOHandler::WriteInt32(int32_t value, bool convert) {
    WriteByteArray(Int32Bytes(value, convert));
}

// A negative count sends from the current position to the end, 0 rewinds and sends the whole
// stream, and a positive count sends that many bytes from the current position. For a stream of
// 100 bytes at position 30, -1 sends 70 bytes, 0 sends 100 and 20 sends bytes 30 to 49.
void TIdIOHandler::WriteFromStream(TIdStreamRandomAccess& stream, int64_t count,
                                   bool writeSizeFirst) {
    if (count < 0) {
        count = stream.TotalSize() - stream.CurrentPosition();
    } else if (count == 0) {
        stream.SeekTo(0);
        count = stream.TotalSize();
    }
    // The size goes out before the work phase begins, so the phase's total covers the content
    // alone.
    if (writeSizeFirst) {
        WriteInt32(static_cast<int32_t>(count));
    }
    BeginWorkPhase(TWorkMode::wmWrite, count);
    TryFinally(
        [&] {
            TIdBytes chunk;
            while (count > 0) {
                // With 70 bytes to send and a send buffer of 32, full reads give chunks of 32, 32
                // and 6. A short read is fine: the chunk is cut to what was read and the loop asks
                // for the rest.
                const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, FSendBufferSize));
                chunk.clear();
                const int32_t read = stream.ReadBlock(chunk, wanted);
                // A stream that ends before count is used up raises here; otherwise the loop would
                // spin without progress.
                RaiseIf<EIdNoDataToRead>(read <= 0, RSNoDataToRead);
                chunk.resize(static_cast<size_t>(read));
                WriteByteArray(chunk);
                count -= read;
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmWrite); });
}

int64_t TIdIOHandler::WriteFileContent(const std::string& fileName) {
    struct stat info {};
    // A directory or other non-regular file is reported as not found, just like a missing name.
    RaiseUnless<EIdFileNotFound>(::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode),
                                 Format(RSFileNotFound, {fileName}));
    FileStream file(fileName, FileMode::fmOpenRead);
    TIdStreamVCL adapter(&file, false);
    // Count 0 means the whole file from its start, and no size is sent ahead of it.
    WriteFromStream(adapter, 0, false);
    return file.Size();
}

std::pair<std::string, bool> TIdIOHandler::ReadLineOrPiece(const std::string& terminator,
                                                           int32_t timeoutMs, int32_t maxLength) {
    // Splitting replaces raising for this one read, and the saved action comes back even when
    // ReadLine throws. The flag in the result tells the caller that the line was split.
    const TIdMaxLineAction saved = FMaxLineAction;
    if (saved == TIdMaxLineAction::maException) {
        FMaxLineAction = TIdMaxLineAction::maSplit;
    }
    std::string line;
    TryFinally([&] { line = ReadLine(terminator, timeoutMs, maxLength); },
               [&] { FMaxLineAction = saved; });
    return {line, FLineWasSplit};
}

// A line of blanks counts as empty because the test follows trimming, and the result is the
// trimmed text. It is empty when every attempt gave a blank line, or when attempts is 0 or less,
// which reads nothing.
std::string TIdIOHandler::ReadNonBlankLine(int32_t attempts) {
    std::string line;
    for (int32_t attempt = 0; attempt < attempts && line.empty(); ++attempt) {
        line = TrimText(ReadLine());
    }
    return line;
}

uint8_t TIdIOHandler::ReadByteValue() {
    TIdBytes bytes;
    ReadIntoBytes(bytes, 1, false);
    return bytes[0];
}

int32_t TIdIOHandler::ReadInt32(bool convert) {
    TIdBytes bytes;
    ReadIntoBytes(bytes, 4, false);
    return Int32FromBytes(bytes, convert);
}

void TIdIOHandler::ReadIntoStream(Stream& stream, int64_t count, bool untilClosed) {
    // A count of -1 without untilClosed means the sender put a four-byte length in front of the
    // data.
    if (count == -1 && !untilClosed) {
        count = ReadInt32(true);
    }
    if (count >= 0) {
        // The stream is sized for the expected data up front and cut back to its position at the
        // end, even after a failure. From position 10 with count 100, a read that breaks off after
        // 40 bytes leaves a size of 50 instead of 110. Old content beyond the final position is
        // lost too.
        stream.SetSize(stream.Position() + count);
    }
    BeginWorkPhase(TWorkMode::wmRead, untilClosed ? 0 : count);
    TryFinally([&] { ReadChunksIntoStream(stream, untilClosed ? INT32_MAX : count, untilClosed); },
               [&] {
                   EndWorkPhase(TWorkMode::wmRead);
                   stream.SetSize(stream.Position());
               });
}

void TIdIOHandler::ReadChunksIntoStream(Stream& stream, int64_t remaining, bool untilClosed) {
    // Input already queued goes first, then the rest is read in pieces of at most the receive
    // buffer size. For 1000 bytes with 300 queued, 700 are left for the loop.
    const int64_t buffered = std::min<int64_t>(remaining, QueuedBytes());
    TakeInputIntoStream(stream, buffered);
    remaining -= buffered;
    TIdBytes chunk;
    while (remaining > 0 && IsConnected()) {
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(remaining, FRecvBufferSize));
        try {
            ReadIntoBytes(chunk, wanted, false);
        } catch (const EIdConnClosedGracefully&) {
            // Bytes of the unfinished chunk still in the queue are saved to the stream before the
            // error is dealt with. When reading until closed, the close is the normal end and is
            // swallowed.
            TakeInputIntoStream(stream, wanted);
            if (untilClosed) {
                return;
            }
            throw;
        } catch (...) {
            TakeInputIntoStream(stream, wanted);
            throw;
        }
        stream.WriteBuffer(chunk.data(), wanted);
        remaining -= wanted;
    }
}

void TIdIOHandler::TakeInputIntoStream(Stream& stream, int64_t limit) {
    // Takes what is queued, up to limit, and does not wait for more.
    const auto count = static_cast<int32_t>(std::min<int64_t>(limit, QueuedBytes()));
    if (count <= 0) {
        return;
    }
    TIdBytes bytes;
    FReceiveQueue->TakeBytes(bytes, count);
    stream.WriteBuffer(bytes.data(), count);
}

std::string TIdIOHandler::ReadUntilClosed() {
    std::string result;
    BeginWorkPhase(TWorkMode::wmRead, 0);
    TryFinally(
        [&] {
            while (IsConnected()) {
                PollSource(250);
                result += TakeAllInput();
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmRead); });
    return result;
}

int32_t TIdIOHandler::CaptureLines(StringList& target, bool dotTransparency,
                                   const std::string& endMarker) {
    return CaptureLinesWith([&](const std::string& line) { target.Add(line); }, dotTransparency,
                            endMarker);
}

int32_t TIdIOHandler::CaptureLines(Stream& target, bool dotTransparency,
                                   const std::string& endMarker) {
    TIdStreamVCL adapter(&target, false);
    return CaptureLinesWith([&](const std::string& line) { adapter.WriteTextLine(line); },
                            dotTransparency, endMarker);
}

int32_t TIdIOHandler::CaptureLinesWith(const std::function<void(const std::string&)>& store,
                                       bool dotTransparency, const std::string& endMarker) {
    int32_t count = 0;
    BeginWorkPhase(TWorkMode::wmRead, 0);
    TryFinally(
        [&] {
            // The marker is compared before dots are removed, so with marker "." a received ".."
            // is stored as "." and does not end the capture. The marker line itself is consumed
            // but neither stored nor counted.
            for (std::string line = ReadLine(); line != endMarker; line = ReadLine()) {
                RaiseIf<EIdMaxCaptureLineExceeded>(FCapturedLineLimit > 0 &&
                                                       count > FCapturedLineLimit,
                                                   RSMaximumNumberOfCaptureLineExceeded);
                if (dotTransparency && line.starts_with("..")) {
                    line.erase(0, 1);
                }
                store(line);
                ++count;
            }
        },
        [&] { EndWorkPhase(TWorkMode::wmRead); });
    return count;
}

std::string TIdIOHandler::WaitForText(const std::string& text) {
    std::string collected;
    // The search covers everything collected so far, so a text split over two receives is still
    // found. Input that arrived behind the text is in the result as well and has left the queue.
    // An empty text returns at once without reading.
    while (collected.find(text) == std::string::npos) {
        // Waits for data instead of polling in a tight loop; data still ends the wait at once.
        PollSource(250);
        collected += TakeAllInput();
        // Ends the wait with an exception when the peer has closed, as the text could then no
        // longer arrive.
        CheckPeerClosed(true, false);
    }
    return collected;
}

std::string TIdIOHandler::ReadLineEcho(const std::string& mask, bool echo, int32_t tabWidth,
                                       int32_t maxLength) {
    if (maxLength < 0) {
        maxLength = FMaxLineLength;
    }
    // A limit of 0 means no limit; a negative argument has already been replaced by
    // FMaxLineLength.
    const auto full = [&](const std::string& line) {
        return maxLength > 0 && static_cast<int32_t>(line.size()) >= maxLength;
    };
    std::string line;
    for (uint8_t value = ReadByteValue(); value != '\n'; value = ReadByteValue()) {
        std::string shown;
        if (value == 8) {
            if (!line.empty()) {
                line.pop_back();
                // Steps back, overwrites the character with a blank and steps back again. On an
                // empty line nothing is echoed, so a prompt stays intact.
                shown = "\b \b";
            }
        } else if (value == 9) {
            const auto width = static_cast<size_t>(tabWidth);
            // Pads to the next tab stop: at length 5 with width 8 it adds 3 spaces, at length 8 it
            // adds 8. A width below 1 keeps the tab character, and testing it first avoids a
            // division by zero.
            const size_t pad = tabWidth < 1 ? 0 : width - line.size() % width;
            shown = tabWidth < 1 ? std::string("\t") : std::string(pad, ' ');
            if (maxLength > 0) {
                // Cuts the padding to the room left: with a limit of 10 and 8 characters present,
                // 8 spaces become 2.
                shown.resize(std::min<size_t>(
                    shown.size(), static_cast<size_t>(std::max<int64_t>(
                                      0, int64_t{maxLength} - static_cast<int64_t>(line.size())))));
            }
            line += shown;
        } else if (value != 13 && value != 27 && !full(line)) {
            // Carriage return and escape are dropped, as are characters beyond the limit, while
            // reading goes on to the line feed. The real character is stored even when the mask is
            // echoed.
            line += static_cast<char>(value);
            shown = mask.empty() ? std::string(1, static_cast<char>(value)) : mask;
        }
        if (echo) {
            WriteText(shown);
        }
    }
    // The line feed that ended the loop was not echoed, so the line is finished here.
    if (echo) {
        WriteLine(std::string());
    }
    return line;
}
