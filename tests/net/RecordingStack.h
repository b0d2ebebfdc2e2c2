// The system's stack for tests, recording lookups and sends and able to accept fewer bytes
// per send, installed as the stack class while a ScopedRecordingStack lives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "net/IdComponent.h"
#ifdef _WIN32
#include "net/windows/IdStackWindows.h"
#else
#include "net/posix/IdStackPosix.h"
#endif

namespace veltro::test {

#ifdef _WIN32
using SystemStack = TIdStackWindows;
#else
using SystemStack = TIdStackPosix;
#endif

class RecordingStack : public SystemStack {
public:
    static inline int Lookups = 0;
    static inline std::vector<int64_t> Sends;
    /// The most bytes one send accepts (0: no limit).
    static inline int64_t SendCap = 0;

    std::string LookupHostAddress(const std::string& name, TIdIPVersion ipVersion) override {
        ++Lookups;
        return SystemStack::LookupHostAddress(name, ipVersion);
    }

    static std::unique_ptr<TIdStack> MakeInstance() { return std::make_unique<RecordingStack>(); }

protected:
    int64_t RawSend(TIdStackSocketHandle handle, const void* buffer, int64_t count) override {
        const int64_t offered = SendCap > 0 ? std::min(count, SendCap) : count;
        const int64_t sent = SystemStack::RawSend(handle, buffer, offered);
        if (sent > 0) {
            Sends.push_back(sent);
        }
        return sent;
    }
};

/// Makes the stack a RecordingStack with cleared records; must be made while no connection
/// component exists (the stack is made with the first one).
class ScopedRecordingStack {
public:
    ScopedRecordingStack() {
        EXPECT_EQ(LiveComponentCount(), 0);
        RecordingStack::Lookups = 0;
        RecordingStack::Sends.clear();
        RecordingStack::SendCap = 0;
        TIdStack::SetStackClass(&RecordingStack::MakeInstance);
    }
    ~ScopedRecordingStack() { TIdStack::SetStackClass(&MakePlatformStack); }
    ScopedRecordingStack(const ScopedRecordingStack&) = delete;
    ScopedRecordingStack& operator=(const ScopedRecordingStack&) = delete;
};

} // namespace veltro::test
