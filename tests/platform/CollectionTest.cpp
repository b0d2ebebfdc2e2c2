/*
 * Exercises the ownership between a collection and its items: Add builds an item in place, the
 * collection destroys what it still holds, and an item destroyed from outside takes itself out.
 * Each item appends its name to a shared vector in its destructor, so the tests can check which
 * items died and in what order. That vector is declared before the collection in each test,
 * because items dying with the collection still write to it.
 */
#include "platform/Collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/StringList.h"

namespace {

// An item that records its destruction.
class Item : public CollectionItem {
public:
    Item(CollectionBase* collection, std::string name, std::vector<std::string>* destroyed)
        : CollectionItem(collection), Name(std::move(name)), FDestroyed(destroyed) {}
    ~Item() override { FDestroyed->push_back(Name); }
    std::string Name;

private:
    // Not owned; it must outlive the item, whose destructor writes through it.
    std::vector<std::string>* FDestroyed;
};

// A derived item class, made through Add<U>.
class SpecialItem : public Item {
public:
    using Item::Item;
};

std::vector<std::string> Names(const Collection<Item>& items) {
    std::vector<std::string> names;
    for (int i = 0; i < items.Count(); ++i) {
        names.push_back(items[i]->Name);
    }
    return names;
}

TEST(Collection, ItemsKnowTheirCollectionAndIndex) {
    std::vector<std::string> destroyed;
    Collection<Item> items;
    Item* a = items.Add("a", &destroyed);
    SpecialItem* b = items.Add<SpecialItem>("b", &destroyed);
    EXPECT_EQ(a->Collection(), &items);
    EXPECT_EQ(b->Collection(), &items);
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(items[1], b);
}

TEST(Collection, DestroyedItemLeavesItsCollection) {
    std::vector<std::string> destroyed;
    Collection<Item> items;
    items.Add("a", &destroyed);
    Item* b = items.Add("b", &destroyed);
    Item* c = items.Add("c", &destroyed);
    // Deleting through the item pointer, not through the collection, must close the gap: c moves
    // from index 2 to 1.
    delete b;
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(c->Index(), 1);
    EXPECT_EQ(destroyed, std::vector<std::string>{"b"});
}

TEST(Collection, DeleteAndClearDestroyItems) {
    std::vector<std::string> destroyed;
    Collection<Item> items;
    for (const char* name : {"a", "b", "c"}) {
        items.Add(name, &destroyed);
    }
    items.Delete(1);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a", "c"}));
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    // Delete(1) removed b first; Clear then destroyed the rest from front to back, which gives b,
    // a, c.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Collection, DestroyingTheCollectionDestroysItsItems) {
    std::vector<std::string> destroyed;
    {
        Collection<Item> items;
        items.Add("a", &destroyed);
        items.Add("b", &destroyed);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
}

TEST(Collection, FreeStandingItemHasNoCollection) {
    std::vector<std::string> destroyed;
    {
        Item item(nullptr, "alone", &destroyed);
        EXPECT_EQ(item.Collection(), nullptr);
        EXPECT_EQ(item.Index(), -1);
    }
    EXPECT_EQ(destroyed, std::vector<std::string>{"alone"});
}

TEST(Collection, IndexOutsideRaises) {
    std::vector<std::string> destroyed;
    Collection<Item> items;
    items.Add("a", &destroyed);
    // With one item, index 1 equals Count and is the first one refused at the upper end; -1 is the
    // first refused at the lower end.
    EXPECT_THROW(items[1], EStringListError);
    EXPECT_THROW(items.Delete(-1), EStringListError);
    EXPECT_EQ(items.Count(), 1);
}

} // namespace
