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
    /// Points a link of this component at value: stops watching what it pointed at and asks
    /// to be told when value is destroyed (Notification then clears the link). Returns false
    /// when the link already pointed at value.
    template <class T> bool SetWatchedLink(T*& link, T* value) {
        if (value == link) {
            return false;
        }
        if (link != nullptr) {
            link->RemoveFreeNotification(this);
        }
        link = value;
        if (link != nullptr) {
            link->FreeNotification(this);
        }
        return true;
    }

private:
    Component* FOwner;
    std::vector<Component*> FFreeNotifies;
};
