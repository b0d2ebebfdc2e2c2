// Owned collections: an ordered list of items of one class. An item joins its collection
// when it is created, knows it, and leaves it when it is destroyed; destroying the
// collection destroys the items it still holds.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/Exception.h"

class CollectionBase;

/// An item of an owned collection.
class CollectionItem {
public:
    /// Joins the collection (none: a free-standing item owned by its creator).
    explicit CollectionItem(CollectionBase* collection);
    /// Leaves the collection, so an item destroyed by its creator is no longer listed.
    virtual ~CollectionItem();
    CollectionItem(const CollectionItem&) = delete;
    CollectionItem& operator=(const CollectionItem&) = delete;

    CollectionBase* Collection() const { return FCollection; }
    /// Position in the collection, or -1 outside one.
    int Index() const;

private:
    friend class CollectionBase;
    CollectionBase* FCollection;
};

/// The untyped part of a collection: holds and owns the items.
class CollectionBase {
public:
    CollectionBase() = default;
    virtual ~CollectionBase();
    CollectionBase(const CollectionBase&) = delete;
    CollectionBase& operator=(const CollectionBase&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    /// Destroys every item.
    void Clear();
    /// Destroys the item at the index.
    void Delete(int index);

protected:
    CollectionItem* ItemAt(int index) const;

private:
    friend class CollectionItem;
    void Attach(CollectionItem* item);
    void Detach(CollectionItem* item);

    std::vector<std::unique_ptr<CollectionItem>> FItems;
};

/// A collection whose items are of class T (or derived from it).
template <class T> class Collection : public CollectionBase {
public:
    T* Items(int index) const { return static_cast<T*>(ItemAt(index)); }
    T* operator[](int index) const { return Items(index); }

    /// Creates an item of class U in this collection; the collection owns it.
    template <class U = T, class... Args> U* Add(Args&&... args) {
        return new U(this, std::forward<Args>(args)...);
    }
};
