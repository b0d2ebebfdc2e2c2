// Components that take part in a connection: status reports with fixed texts, work events
// counting the bytes read and written, and the process-wide count of live instances that
// keeps the socket stack alive.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "net/IdBaseComponent.h"
#include "platform/Format.h"

enum class TIdStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

enum class TWorkMode { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent =
    std::function<void(TIdComponent* sender, TIdStatus status, const std::string& statusText)>;
using TWorkEvent = std::function<void(TIdComponent* sender, TWorkMode mode, int64_t workCount)>;
using TWorkBeginEvent =
    std::function<void(TIdComponent* sender, TWorkMode mode, int64_t workCountMax)>;
using TWorkEndEvent = std::function<void(TIdComponent* sender, TWorkMode mode)>;

/// How the socket layer makes and frees the single socket stack: called under the counter
/// lock when the first connection component is created and the last one destroyed.
struct TIdStackLifetimeHooks {
    void (*Create)() = nullptr;
    void (*Free)() = nullptr;
};
void SetStackLifetimeHooks(TIdStackLifetimeHooks hooks);
/// The hooks in place (so a test that replaces them can put them back).
TIdStackLifetimeHooks StackLifetimeHooks();
/// Number of live TIdComponent instances in the process.
int32_t LiveComponentCount();

class TIdComponent : public TIdBaseComponent {
public:
    /// Counts the instance; the first one makes the socket stack (a failure there propagates).
    explicit TIdComponent(Component* owner = nullptr);
    /// Uncounts the instance; the last one frees the socket stack.
    ~TIdComponent() override;

    TIdStatusEvent OnStatus;
    TWorkEvent OnWork;
    TWorkBeginEvent OnWorkBegin;
    TWorkEndEvent OnWorkEnd;

    /// Formats the status's fixed text with the arguments (one empty argument when none are
    /// given) and passes it to OnStatus; nothing is formatted when OnStatus is not set.
    void ReportStatus(TIdStatus status, std::initializer_list<FormatArg> args = {});

    virtual void BeginWorkPhase(TWorkMode mode, int64_t maximum);
    virtual void AddWork(TWorkMode mode, int64_t count);
    virtual void EndWorkPhase(TWorkMode mode);

    /// When set, work is passed on to the relay and nothing is counted here.
    TIdComponent* WorkRelay() const { return FWorkRelay; }
    void SetWorkRelay(TIdComponent* relay) { FWorkRelay = relay; }

    struct WorkInfo {
        int32_t Level = 0;
        int64_t Maximum = 0;
        int64_t Done = 0;
    };
    const WorkInfo& WorkState(TWorkMode mode) const { return FWorkInfos[static_cast<int>(mode)]; }

private:
    WorkInfo FWorkInfos[2];
    TIdComponent* FWorkRelay = nullptr;
};

/// The fixed text of a status, before formatting.
const char* StatusText(TIdStatus status);
