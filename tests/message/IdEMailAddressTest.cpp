/*
 * Checks how one mail address moves between its single-line text and its separate name and address
 * fields, and how a comma-separated text becomes a list of such items and back. Most tests are
 * tables whose rows go through a setter on a fresh object and are compared exactly, with the row's
 * input printed on a mismatch. The rest cover splitting an address at its @ sign, what the objects
 * hold after a parse error, and the text helpers underneath.
 */
#include "message/IdEMailAddress.h"

#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"

namespace {

struct ParseCase {
    const char* text;
    const char* name;
    const char* address;
};

TEST(EMailAddressParser, FillsNameAndAddress) {
    // Quotes and their backslash escapes are removed, and comments in parentheses are dropped even
    // when nested. A text without an @ still becomes the address. Blanks count in the comparison:
    // without angle brackets the name keeps the space before the address, as in "John Smith ".
    const ParseCase cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"john@example.org", "", "john@example.org"},
        {"  john@example.org  ", "", "john@example.org"},
        {"no-at-sign", "", "no-at-sign"},
        {"John <john@example.org>", "John", "john@example.org"},
        {"John Smith <john@example.org>", "John Smith", "john@example.org"},
        {"\"John Q. Public\" <john@example.org>", "John Q. Public", "john@example.org"},
        {"\"Smith, John\" <john@example.org>", "Smith, John", "john@example.org"},
        {"\"Say \\\"hi\\\"\" <a@b.c>", "Say \"hi\"", "a@b.c"},
        {"<john@example.org>", "", "john@example.org"},
        {"john@example.org (John Smith)", "", "john@example.org"},
        {"(comment) john@example.org", "", "john@example.org"},
        {"John (the (nested) one) <j@x.org>", "John", "j@x.org"},
        {"<\"john doe\"@example.org>", "", "john doe@example.org"},
        {"John <j@x.org> Extra more", "JohnExtra ", "j@x.org"},
        {"John Smith john@example.org", "John Smith ", "john@example.org"},
        {"john@sub.example.org", "", "john@sub.example.org"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(item.Name(), c.name) << c.text;
        EXPECT_EQ(item.Address(), c.address) << c.text;
    }
}

// A quote may open in the middle of a word. The pieces before, inside and after it are joined, so
// ab, cd and ef give abcdef.
TEST(EMailAddressParser, OpeningQuoteGluedToTextLosesNothing) {
    const ParseCase cases[] = {
        {"Jo\"hn Q\" <j@x.org>", "John Q", "j@x.org"},
        {"ab\"cd\"ef <j@x.org>", "abcdef", "j@x.org"},
        {"<ab\"c d\"@x.org>", "", "abc d@x.org"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(item.Name(), c.name) << c.text;
        EXPECT_EQ(item.Address(), c.address) << c.text;
    }
}

TEST(EMailAddressParser, AtOutsideAngleAddressRaisesAndKeepsWhatWasFilled) {
    TIdEMailAddressItem item;
    try {
        item.SetText("John <j@x.org> other@y.org");
        // Without this line a missing exception would go unnoticed, because the field checks below
        // could still pass.
        FAIL() << "no exception";
    } catch (const EIdEmailParseError& e) {
        EXPECT_STREQ(e.Message().c_str(), "@ Outside address");
    }
    // Nothing is rolled back: the fields filled before the second @ was met stay in the item.
    EXPECT_EQ(item.Name(), "John");
    EXPECT_EQ(item.Address(), "j@x.org");
}

TEST(EMailAddressParser, SettingTextReplacesBothFields) {
    TIdEMailAddressItem item;
    // The old values are set first so that the empty name below can come only from SetText
    // clearing it.
    item.SetName("Old");
    item.SetAddress("old@x.org");
    item.SetText("new@y.org");
    EXPECT_EQ(item.Name(), "");
    EXPECT_EQ(item.Address(), "new@y.org");
}

struct FormatCase {
    const char* name;
    const char* address;
    const char* text;
};

TEST(EMailAddressText, FormatsNameAndAddress) {
    // A name with a period, quote, backslash or @ is put in quotes, and inside them quotes and
    // backslashes get a backslash. A local part that needs quotes also brings angle brackets, even
    // when there is no name.
    const FormatCase cases[] = {
        {"", "", ""},
        {"", "john@example.org", "john@example.org"},
        {"John", "", "John <>"},
        {"John", "john@example.org", "John <john@example.org>"},
        {"John Q. Public", "j@x.org", "\"John Q. Public\" <j@x.org>"},
        {"Say \"hi\"", "j@x.org", "\"Say \\\"hi\\\"\" <j@x.org>"},
        {"back\\slash", "j@x.org", "\"back\\\\slash\" <j@x.org>"},
        {"JOHN@EXAMPLE.ORG", "john@example.org", "<john@example.org>"},
        {"John@Example.org", "john@example.org", "\"John@Example.org\" <john@example.org>"},
        {"", "john doe@x.org", "<\"john doe\"@x.org>"},
        {"", "a\"b c@x.org", "<\"a\\\"b c\"@x.org>"},
        {"", "first.last name@x.org", "first.last name@x.org"},
        {"John", "first.last@x.org", "John <first.last@x.org>"},
        {"", "no-domain", "no-domain"},
        {"", "a b", "<\"a b\">"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        item.SetName(c.name);
        item.SetAddress(c.address);
        EXPECT_EQ(item.Text(), c.text) << c.name << " / " << c.address;
    }
}

// Holds for texts already in the form Text writes. Parsing strips the quotes from John Q. Public,
// and Text puts them back because of the period.
TEST(EMailAddressText, ReadsBackWhatItParses) {
    for (const char* text : {"john@example.org", "John <j@x.org>", "\"John Q. Public\" <j@x.org>",
                             "<\"john doe\"@x.org>"}) {
        TIdEMailAddressItem item;
        item.SetText(text);
        EXPECT_EQ(item.Text(), text);
    }
}

TEST(EMailAddressUserDomain, ReadAtLastAtAndWriteAtFirstAt) {
    TIdEMailAddressItem item;
    item.SetAddress("a@b@c.org");
    EXPECT_EQ(item.User(), "a@b");
    EXPECT_EQ(item.Domain(), "c.org");
    item.SetUser("x");
    EXPECT_EQ(item.Address(), "x@b@c.org");
    item.SetAddress("a@b@c.org");
    item.SetDomain("y.org");
    EXPECT_EQ(item.Address(), "a@y.org");

    // With no @ both getters return an empty string, yet the setters keep the existing text: it
    // ends up as the domain after SetUser and as the user after SetDomain.
    item.SetAddress("plain");
    EXPECT_EQ(item.User(), "");
    EXPECT_EQ(item.Domain(), "");
    item.SetUser("u");
    EXPECT_EQ(item.Address(), "u@plain");
    item.SetAddress("plain");
    item.SetDomain("d.org");
    EXPECT_EQ(item.Address(), "plain@d.org");
}

struct ListCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items; // name, address
};

TEST(EMailAddressList, ParsesListText) {
    // Commas inside quotes or comments do not split, and empty entries, <> included, add no item.
    // A group's name and colon are dropped, and its semicolon ends an entry just as a comma does.
    const ListCase cases[] = {
        {"", {}},
        {"  ", {}},
        {"a@x.org", {{"", "a@x.org"}}},
        {"a@x.org, b@y.org", {{"", "a@x.org"}, {"", "b@y.org"}}},
        {"a@x.org,,b@y.org", {{"", "a@x.org"}, {"", "b@y.org"}}},
        {"a@x.org, , b@y.org,", {{"", "a@x.org"}, {"", "b@y.org"}}},
        {"\"Smith, John\" <j@x.org>, b@y.org", {{"Smith, John", "j@x.org"}, {"", "b@y.org"}}},
        {"j@x.org (Smith, John), b@y.org", {{"", "j@x.org"}, {"", "b@y.org"}}},
        {"friends: a@x.org, b@y.org;", {{"", "a@x.org"}, {"", "b@y.org"}}},
        {"friends: a@x.org, b@y.org; c@z.org", {{"", "a@x.org"}, {"", "b@y.org"}, {"", "c@z.org"}}},
        {"John <j@x.org>, <>", {{"John", "j@x.org"}}},
        {"\"a\\\"b, c\" <q@x.org>", {{"a\"b, c", "q@x.org"}}},
    };
    for (const auto& c : cases) {
        TIdEMailAddressList list;
        list.SetListText(c.text);
        // Stops the test on a mismatch, since the loop below indexes the expected items by the
        // list's own count.
        ASSERT_EQ(list.Count(), static_cast<int>(c.items.size())) << c.text;
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list[i]->Name(), c.items[i].first) << c.text;
            EXPECT_EQ(list[i]->Address(), c.items[i].second) << c.text;
        }
    }
}

TEST(EMailAddressList, ListTextJoinsItemTexts) {
    TIdEMailAddressList list;
    EXPECT_EQ(list.ListText(), "");
    list.Add()->SetAddress("a@x.org");
    TIdEMailAddressItem* john = list.Add();
    john->SetName("John");
    john->SetAddress("b@y.org");
    EXPECT_EQ(list.ListText(), "a@x.org, John <b@y.org>");
}

TEST(EMailAddressList, ParseErrorKeepsItemsAlreadyAdded) {
    TIdEMailAddressList list;
    EXPECT_THROW(list.SetListText("a@x.org, <b@y.org> c@z.org"), EIdEmailParseError);
    // The second item joins the list before its text is fully parsed, so it remains with the
    // address read before the error.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0]->Address(), "a@x.org");
    EXPECT_EQ(list[1]->Address(), "b@y.org");
}

TEST(EMailAddressList, DestroyedItemLeavesListAndAssignCopies) {
    TIdEMailAddressList list;
    list.SetListText("a@x.org, John <b@y.org>");
    TIdEMailAddressList copy;
    copy.Assign(list);
    // Deleting an item takes it out of its list and moves the next one to index 0. The copy has
    // items of its own and keeps both.
    delete list[0];
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->Address(), "b@y.org");
    EXPECT_EQ(copy.ListText(), "a@x.org, John <b@y.org>");
}

TEST(EMailAddressTextFunctions, FindAndTrim) {
    // Positions count from 1 and 0 means not found. Here < at 3 wins over @ at 5: the place in the
    // text decides, not the order of the searched characters.
    EXPECT_EQ(FindFirstOf("@<", "ab<c@"), 3);
    EXPECT_EQ(FindFirstOf("@", "abc"), 0);
    // With no characters to skip, the first position already qualifies, while an empty text has no
    // position to return.
    EXPECT_EQ(FindFirstNotOf("", "abc"), 1);
    EXPECT_EQ(FindFirstNotOf("abc", ""), 0);
    EXPECT_EQ(FindFirstNotOf("ab", "abba c"), 5);
    EXPECT_EQ(FindFirstNotOf("ab", "abba"), 0);
    EXPECT_EQ(TrimAllOf(" \t", " \t a b\t "), "a b");
    EXPECT_EQ(TrimAllOf(" ", "   "), "");
}

} // namespace
