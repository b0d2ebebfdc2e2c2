#include "platform/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Remembers which components it was told about and can drop its reference to them.
class Watcher : public Component {
public:
    using Component::Component;
    std::vector<Component*> Removed;
    Component* Watched = nullptr;

    void Watch(Component* other) {
        Watched = other;
        FreeNotification(other);
    }

protected:
    void Notification(Component* component, TOperation operation) override {
        EXPECT_EQ(operation, TOperation::opRemove);
        Removed.push_back(component);
        if (component == Watched) {
            Watched = nullptr;
        }
    }
};

TEST(Component, KeepsItsOwner) {
    Component owner;
    Component owned(&owner);
    EXPECT_EQ(owned.Owner(), &owner);
    EXPECT_EQ(owner.Owner(), nullptr);
}

TEST(Component, WatcherIsToldWhenTheWatchedOneGoes) {
    Watcher watcher;
    auto watched = std::make_unique<Watcher>();
    watcher.Watch(watched.get());
    Component* address = watched.get();
    watched.reset();
    EXPECT_EQ(watcher.Removed, std::vector<Component*>{address});
    EXPECT_EQ(watcher.Watched, nullptr);
}

TEST(Component, LinkIsMutualAndGoneAfterEitherSideIsDestroyed) {
    // Whichever side goes first tells the other; the survivor's later destruction must not
    // reach the freed one (AddressSanitizer reports it if it does).
    for (bool watcherFirst : {true, false}) {
        SCOPED_TRACE(watcherFirst ? "watcher first" : "watched first");
        auto watcher = std::make_unique<Watcher>();
        auto watched = std::make_unique<Watcher>();
        watcher->Watch(watched.get());
        Component* gone = watcherFirst ? watcher.get() : watched.get();
        Watcher& survivor = watcherFirst ? *watched : *watcher;
        (watcherFirst ? watcher : watched).reset();
        EXPECT_EQ(survivor.Removed, std::vector<Component*>{gone});
        survivor.Removed.clear();
        (watcherFirst ? watched : watcher).reset();
    }
}

TEST(Component, RemovedNotificationIsNotSent) {
    auto watcher = std::make_unique<Watcher>();
    auto watched = std::make_unique<Watcher>();
    watcher->Watch(watched.get());
    watcher->FreeNotification(watched.get()); // asking twice links once
    watcher->RemoveFreeNotification(watched.get());
    watched.reset();
    EXPECT_TRUE(watcher->Removed.empty());
}

// Drops every link to the dying component from inside its notification.
class Unlinker : public Component {
public:
    int Calls = 0;

protected:
    void Notification(Component* component, TOperation) override {
        ++Calls;
        RemoveFreeNotification(component);
    }
};

TEST(Component, NotificationMayUnlinkTheDyingComponent) {
    Unlinker a;
    Unlinker b;
    {
        Watcher dying;
        dying.FreeNotification(&a);
        dying.FreeNotification(&b);
        dying.FreeNotification(&dying); // itself: ignored
    }
    EXPECT_EQ(a.Calls, 1);
    EXPECT_EQ(b.Calls, 1);
}

} // namespace
