#include "platform/Component.h"

#include <algorithm>

namespace {

void RemoveLink(std::vector<Component*>& links, Component* component) {
    links.erase(std::remove(links.begin(), links.end(), component), links.end());
}

} // namespace

Component::~Component() {
    // Each link is removed on both sides before the other side is told, so a Notification
    // that calls RemoveFreeNotification(this) finds nothing left to remove.
    while (!FFreeNotifies.empty()) {
        Component* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        RemoveLink(other->FFreeNotifies, this);
        other->Notification(this, TOperation::opRemove);
    }
}

void Component::FreeNotification(Component* other) {
    if (other == nullptr || other == this) {
        return;
    }
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(other);
    }
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) ==
        other->FFreeNotifies.end()) {
        other->FFreeNotifies.push_back(this);
    }
}

void Component::RemoveFreeNotification(Component* other) {
    if (other == nullptr) {
        return;
    }
    RemoveLink(FFreeNotifies, other);
    RemoveLink(other->FFreeNotifies, this);
}

void Component::Notification(Component*, TOperation) {}
