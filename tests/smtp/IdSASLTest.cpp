/*
 * Covers how a client finds and keeps SASL mechanisms: reading mechanism names from the server's
 * capability lines, asking a mechanism whether it is among them, and holding a list of entries
 * that point at mechanisms. The entries do not own what they point at, so the later tests go
 * through both orders of destruction, mechanism first and list first.
 */
#include "smtp/IdSASL.h"

#include <gtest/gtest.h>

#include <memory>

#include "smtp/IdSASLCollection.h"

namespace {

std::vector<std::string> Lines(const StringList& list) {
    return {list.begin(), list.end()};
}

/// A mechanism that answers every challenge with its own name.
class NamedMechanism : public TIdSASL {
public:
    explicit NamedMechanism(std::string name) : FName(std::move(name)) {}
    std::string StartExchange(const std::string&) override { return FName; }
    std::string MechanismName() const override { return FName; }

private:
    std::string FName;
};

/// A mechanism that keeps every default of the base class.
class BareMechanism : public TIdSASL {
public:
    std::string StartExchange(const std::string& challenge) override { return challenge; }
};

/// A client-like owner that drops the entries of a mechanism being destroyed.
class MechanismOwner : public Component {
public:
    // Passing this makes the component the owner of the entries, and so the one that is told when
    // a mechanism they refer to is destroyed.
    TIdSASLEntries Mechanisms{this};

protected:
    void Notification(Component* component, TOperation operation) override {
        // Only removals matter. A component that no entry refers to leaves the list unchanged, so
        // its kind need not be checked first.
        if (operation == TOperation::opRemove) {
            Mechanisms.RemoveMechanism(component);
        }
    }
};

// Lists the mechanisms in entry order, duplicates included; an entry without a mechanism would
// give a null pointer.
std::vector<TIdSASL*> Referenced(const TIdSASLEntries& entries) {
    std::vector<TIdSASL*> result;
    for (int i = 0; i < entries.Count(); ++i) {
        result.push_back(entries[i]->SASL());
    }
    return result;
}

// The keyword must be the whole first word, in any letter case, followed by a space or an equals
// sign. Names come out in upper case, in the order first seen: "AUTH LOGIN", then "AUTH=login
// PLAIN", gives LOGIN, PLAIN.
TEST(ListAuthMechanisms, CollectsTheNamesOfEveryKeywordLine) {
    struct Case {
        const char* name;
        StringList lines;
        std::string keyword;
        std::vector<std::string> mechanisms;
    } cases[] = {
        {"space form", {"AUTH LOGIN PLAIN"}, "AUTH", {"LOGIN", "PLAIN"}},
        {"equals form", {"AUTH=LOGIN"}, "AUTH", {"LOGIN"}},
        {"letter case", {"auth login"}, "AUTH", {"LOGIN"}},
        {"keyword case", {"AUTH PLAIN"}, "auth", {"PLAIN"}},
        {"lines add up without duplicates",
         {"SIZE 1000", "AUTH LOGIN", "AUTH=login PLAIN", "AUTH CRAM-MD5 LOGIN"},
         "AUTH",
         {"LOGIN", "PLAIN", "CRAM-MD5"}},
        {"extra blanks and equals signs", {"AUTH  LOGIN=PLAIN  "}, "AUTH", {"LOGIN", "PLAIN"}},
        {"longer keyword", {"AUTHX LOGIN"}, "AUTH", {}},
        {"keyword alone", {"AUTH"}, "AUTH", {}},
        {"keyword inside a line", {"X-AUTH LOGIN", "8BITMIME"}, "AUTH", {}},
        {"other keyword", {"AUTH LOGIN", "XAUTH=FOO"}, "XAUTH", {"FOO"}},
        {"no lines", {}, "AUTH", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(ListAuthMechanisms(c.lines, c.keyword)), c.mechanisms);
    }
}

TEST(SASL, DefaultsOfTheBaseClass) {
    BareMechanism bare;
    EXPECT_EQ(bare.MechanismName(), "");
    EXPECT_EQ(bare.ContinueExchange("challenge"), "");
    EXPECT_EQ(bare.StartExchange("first"), "first");
}

TEST(SASL, IsOfferedInLooksTheNameUpIgnoringCase) {
    NamedMechanism mechanism("X-TEST");
    const StringList offered{"LOGIN", "x-test"};
    // "X-TEST2" merely begins with the name, so a prefix match would wrongly succeed here.
    const StringList other{"LOGIN", "X-TEST2"};
    EXPECT_TRUE(mechanism.IsOfferedIn(&offered));
    EXPECT_FALSE(mechanism.IsOfferedIn(&other));
    // A null list counts as nothing offered.
    EXPECT_FALSE(mechanism.IsOfferedIn(nullptr));
}

TEST(SASLEntries, RefersToMechanismsWithoutOwningThem) {
    NamedMechanism login("LOGIN");
    NamedMechanism plain("PLAIN");
    {
        TIdSASLEntries entries;
        TIdSASLListEntry* first = entries.Add(&login);
        TIdSASLListEntry* second = entries.Add();
        EXPECT_EQ(second->SASL(), nullptr);
        // Assign copies the reference, so two entries may point at the same mechanism.
        second->Assign(*first);
        entries.Add(&plain);
        EXPECT_EQ(Referenced(entries), (std::vector<TIdSASL*>{&login, &login, &plain}));
        EXPECT_EQ(entries.Owner(), nullptr);
    }
    // The list is gone by now, and the mechanism must still answer.
    EXPECT_EQ(login.StartExchange(""), "LOGIN");
}

TEST(SASLEntries, RemoveMechanismDeletesEveryEntryReferringToIt) {
    NamedMechanism login("LOGIN");
    NamedMechanism plain("PLAIN");
    TIdSASLEntries entries;
    // Two of the entries for login are neighbours, which would expose a forward loop that skips
    // the entry after each deletion.
    for (TIdSASL* mechanism : {&login, &plain, &login, &login, &plain}) {
        entries.Add(mechanism);
    }
    entries.RemoveMechanism(&login);
    EXPECT_EQ(Referenced(entries), (std::vector<TIdSASL*>{&plain, &plain}));
    entries.RemoveMechanism(&login);
    EXPECT_EQ(entries.Count(), 2);
}

TEST(SASLEntries, OwnerIsToldWhenAReferencedMechanismIsDestroyed) {
    MechanismOwner owner;
    auto doomed = std::make_unique<NamedMechanism>("CRAM-MD5");
    NamedMechanism kept("PLAIN");
    owner.Mechanisms.Add(doomed.get());
    owner.Mechanisms.Add(&kept);
    // A mechanism set later through SetSASL must be watched just like one passed to Add, or this
    // entry would be left dangling.
    owner.Mechanisms.Add()->SetSASL(doomed.get());
    EXPECT_EQ(owner.Mechanisms.Owner(), &owner);
    // Destruction reaches the owner's Notification, which removes both entries for this mechanism
    // and leaves the other.
    doomed.reset();
    EXPECT_EQ(Referenced(owner.Mechanisms), (std::vector<TIdSASL*>{&kept}));
}

TEST(SASLEntries, MechanismMayOutliveTheOwnerOfItsEntries) {
    NamedMechanism mechanism("LOGIN");
    {
        MechanismOwner owner;
        // The mechanism outlives the owner, so its own destructor, run at the end of the test,
        // must no longer try to notify it.
        owner.Mechanisms.Add(&mechanism);
    }
    EXPECT_EQ(mechanism.StartExchange(""), "LOGIN");
}

} // namespace
