/*
 * Keeps the owning list and each item's back pointer in step. An item's constructor attaches it,
 * and its destructor detaches it, so deleting an item directly and deleting it through the
 * collection take the same path. Because the list owns by unique_ptr, a joined item must come from
 * new.
 */
#include "platform/Collection.h"

#include <algorithm>

#include "platform/StringList.h"

CollectionItem::CollectionItem(CollectionBase* collection) : FCollection(nullptr) {
    if (collection != nullptr) {
        collection->Attach(this);
    }
}

CollectionItem::~CollectionItem() {
    if (FCollection != nullptr) {
        FCollection->Detach(this);
    }
}

int CollectionItem::Index() const {
    if (FCollection == nullptr) {
        return -1;
    }
    for (int i = 0; i < FCollection->Count(); ++i) {
        if (FCollection->ItemAt(i) == this) {
            return i;
        }
    }
    return -1;
}

CollectionBase::~CollectionBase() {
    Clear();
}

void CollectionBase::Clear() {
    // Items are released from the list before they die, so their destructors find nothing
    // to detach from.
    std::vector<std::unique_ptr<CollectionItem>> items = std::move(FItems);
    FItems.clear();
    for (auto& item : items) {
        item->FCollection = nullptr;
    }
}

void CollectionBase::Delete(int index) {
    // The list is not touched here: the item's destructor calls Detach, which removes the entry.
    // Later items move down one index.
    delete ItemAt(index);
}

CollectionItem* CollectionBase::ItemAt(int index) const {
    if (index < 0 || index >= Count()) {
        throw EStringListError(Format("List index out of bounds (%d)", {index}));
    }
    return FItems[static_cast<std::size_t>(index)].get();
}

void CollectionBase::Attach(CollectionItem* item) {
    FItems.emplace_back(item);
    item->FCollection = this;
}

void CollectionBase::Detach(CollectionItem* item) {
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [item](const auto& owned) { return owned.get() == item; });
    if (it != FItems.end()) {
        // The item is already being destroyed, so ownership is given up first; otherwise erase
        // would delete it a second time.
        it->release();
        FItems.erase(it);
    }
    item->FCollection = nullptr;
}
