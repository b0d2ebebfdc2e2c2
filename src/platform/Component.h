// The platform's component: an object with an optional owner that can ask to be told when
// another component is destroyed. Owners hold what they own in std::unique_ptr members; the
// owner pointer is a reference only.
#pragma once

#include <vector>

enum class TOperation { opInsert, opRemove };

class Component {
public:
    explicit Component(Component* owner = nullptr) : FOwner(owner) {}
    /// Tells every component that asked for it (FreeNotification) that this one is going.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Component* Owner() const { return FOwner; }
    /// Asks that other's Notification(this, opRemove) be called when this component is
    /// destroyed; the request is mutual, so neither keeps a dangling link to the other.
    void FreeNotification(Component* other);
    void RemoveFreeNotification(Component* other);

protected:
    /// Called when a component this one watches is being destroyed.
    virtual void Notification(Component* component, TOperation operation);

private:
    Component* FOwner;
    std::vector<Component*> FFreeNotifies;
};
