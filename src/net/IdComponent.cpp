#include "net/IdComponent.h"

#include <mutex>

#include "net/IdResourceStrings.h"

namespace {

// The process-wide count of live TIdComponent instances and the hooks that make and free the
// socket stack, all guarded by one lock (std::mutex is constant-initialised, so it exists
// before any static component could be constructed).
std::mutex GCounterLock;
int32_t GInstanceCount = 0;
TIdStackLifetimeHooks GStackHooks;

} // namespace

void SetStackLifetimeHooks(TIdStackLifetimeHooks hooks) {
    std::lock_guard<std::mutex> lock(GCounterLock);
    GStackHooks = hooks;
}

TIdStackLifetimeHooks StackLifetimeHooks() {
    std::lock_guard<std::mutex> lock(GCounterLock);
    return GStackHooks;
}

int32_t LiveComponentCount() {
    std::lock_guard<std::mutex> lock(GCounterLock);
    return GInstanceCount;
}

const char* StatusText(TIdStatus status) {
    switch (status) {
    case TIdStatus::hsResolving:
        return RSStatusResolving;
    case TIdStatus::hsConnecting:
        return RSStatusConnecting;
    case TIdStatus::hsConnected:
        return RSStatusConnected;
    case TIdStatus::hsDisconnecting:
        return RSStatusDisconnecting;
    case TIdStatus::hsDisconnected:
        return RSStatusDisconnected;
    case TIdStatus::hsStatusText:
    case TIdStatus::ftpTransfer:
    case TIdStatus::ftpReady:
    case TIdStatus::ftpAborted:
        break;
    }
    return RSStatusText;
}

TIdComponent::TIdComponent(Component* owner) : TIdBaseComponent(owner) {
    std::lock_guard<std::mutex> lock(GCounterLock);
    // The count goes up only once the stack exists: a failing Create leaves it unchanged,
    // and the destructor, which does not run for a failed construction, has nothing to undo.
    if (GInstanceCount == 0 && GStackHooks.Create != nullptr) {
        GStackHooks.Create();
    }
    ++GInstanceCount;
}

TIdComponent::~TIdComponent() {
    std::lock_guard<std::mutex> lock(GCounterLock);
    --GInstanceCount;
    if (GInstanceCount == 0 && GStackHooks.Free != nullptr) {
        GStackHooks.Free();
    }
}

void TIdComponent::ReportStatus(TIdStatus status, std::initializer_list<FormatArg> args) {
    if (!OnStatus) {
        return;
    }
    std::string text =
        args.size() == 0 ? Format(StatusText(status), {""}) : Format(StatusText(status), args);
    OnStatus(this, status, text);
}

void TIdComponent::BeginWorkPhase(TWorkMode mode, int64_t maximum) {
    if (FWorkRelay != nullptr) {
        FWorkRelay->BeginWorkPhase(mode, maximum);
        return;
    }
    WorkInfo& info = FWorkInfos[static_cast<int>(mode)];
    ++info.Level;
    if (info.Level == 1) {
        info.Maximum = maximum;
        info.Done = 0;
        if (OnWorkBegin) {
            OnWorkBegin(this, mode, maximum);
        }
    }
}

void TIdComponent::AddWork(TWorkMode mode, int64_t count) {
    if (FWorkRelay != nullptr) {
        FWorkRelay->AddWork(mode, count);
        return;
    }
    WorkInfo& info = FWorkInfos[static_cast<int>(mode)];
    if (info.Level <= 0) {
        return;
    }
    info.Done += count;
    if (OnWork) {
        OnWork(this, mode, info.Done);
    }
}

void TIdComponent::EndWorkPhase(TWorkMode mode) {
    if (FWorkRelay != nullptr) {
        FWorkRelay->EndWorkPhase(mode);
        return;
    }
    WorkInfo& info = FWorkInfos[static_cast<int>(mode)];
    // An end without a begin (work begun while a relay was set and ended after it was
    // cleared) is ignored, so the level never goes negative and later work is still counted.
    if (info.Level <= 0) {
        return;
    }
    if (info.Level == 1 && OnWorkEnd) {
        OnWorkEnd(this, mode);
    }
    --info.Level;
}
