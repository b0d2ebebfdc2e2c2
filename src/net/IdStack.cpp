/*
 * Holds the process-wide stack instance and the two factories that decide which stack and which
 * socket lists get made. InstallStackLifetimeHooks hands Make and Free to the component counter,
 * which from then on decides when the instance exists; GStack returns null outside that time. The
 * socket list methods here each take the list's own lock for the length of one call.
 */
#include "net/IdStack.h"

#include <algorithm>
#include <atomic>

#include "net/IdComponent.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {

// Constant-initialised, so they are valid before any static object of the program is made.
TIdStackClass GStackClass = &MakePlatformStack;
TIdSocketListClass GSocketListClass = &MakePlatformSocketList;
std::unique_ptr<TIdStack> GInstance;
std::atomic<bool> GHooksInstalled{false};

} // namespace

void TIdSocketList::Add(TIdStackSocketHandle handle) {
    std::lock_guard<std::mutex> guard(FLock);
    RaiseIf<EIdStackSetSizeExceeded>(FHandles.size() >= MaxCount, RSSetSizeExceeded);
    FHandles.push_back(handle);
}

void TIdSocketList::Remove(TIdStackSocketHandle handle) {
    std::lock_guard<std::mutex> guard(FLock);
    const auto found = std::find(FHandles.begin(), FHandles.end(), handle);
    // The order is not kept: removing 5 from 5, 7, 9 leaves 9, 7. Only the first match goes, and
    // an unknown handle is ignored.
    if (found != FHandles.end()) {
        *found = FHandles.back();
        FHandles.pop_back();
    }
}

int TIdSocketList::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FHandles.size());
}

TIdStackSocketHandle TIdSocketList::Items(int index) const {
    std::lock_guard<std::mutex> guard(FLock);
    // The size is made signed before the subtraction, so an empty list gives the range 0 to -1 and
    // refuses every index.
    RaiseIfOutside<EIdStackSetSizeExceeded>(index, 0, static_cast<int64_t>(FHandles.size()) - 1,
                                            RSSetSizeExceeded);
    return FHandles[static_cast<size_t>(index)];
}

std::vector<TIdStackSocketHandle> TIdSocketList::Snapshot() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FHandles;
}

std::unique_ptr<TIdSocketList> TIdSocketList::CreateSocketList() {
    return GSocketListClass();
}

void TIdStack::Make() {
    RaiseIf<EIdException>(GStackClass == nullptr, RSStackClassUndefined);
    RaiseIf<EIdException>(GInstance != nullptr, RSStackAlreadyCreated);
    auto instance = GStackClass();
    instance->ReadMachineName();
    // Stored only after the host name was read, so if that raises, no half-made instance remains
    // and Make can be called again.
    GInstance = std::move(instance);
}

void TIdStack::Free() {
    GInstance.reset();
}

TIdStack* TIdStack::Instance() {
    return GInstance.get();
}

void TIdStack::SetStackClass(TIdStackClass stackClass) {
    // Takes effect at the next Make; an existing instance stays as it is.
    GStackClass = stackClass;
}

TIdStackClass TIdStack::StackClass() {
    return GStackClass;
}

void TIdStack::SetSocketListClass(TIdSocketListClass listClass) {
    GSocketListClass = listClass;
}

TIdSocketListClass TIdStack::SocketListClass() {
    return GSocketListClass;
}

TIdStack* GStack() {
    return GInstance.get();
}

void InstallStackLifetimeHooks() {
    // The exchange lets just the first of several calls install the hooks.
    if (GHooksInstalled.exchange(true)) {
        return;
    }
    SetStackLifetimeHooks({&TIdStack::Make, &TIdStack::Free});
    // Components counted before the hooks arrived triggered no Make, so it is made up for here;
    // the null test avoids the "already created" error.
    if (LiveComponentCount() > 0 && GInstance == nullptr) {
        TIdStack::Make();
    }
}
