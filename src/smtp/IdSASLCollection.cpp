#include "smtp/IdSASLCollection.h"

#include <algorithm>

#include "protocols/IdGlobal.h"

TIdSASLListEntry::TIdSASLListEntry(TIdSASLEntries* entries) : CollectionItem(entries) {}

void TIdSASLListEntry::SetSASL(TIdSASL* value) {
    FSASL = value;
    // The constructor admits no other collection than a TIdSASLEntries.
    const auto* entries = static_cast<const TIdSASLEntries*>(Collection());
    if (value != nullptr && entries != nullptr && entries->Owner() != nullptr) {
        value->FreeNotification(entries->Owner());
    }
}

TIdSASLListEntry* TIdSASLEntries::Add(TIdSASL* sasl) {
    auto* entry = new TIdSASLListEntry(this);
    entry->SetSASL(sasl);
    return entry;
}

void TIdSASLEntries::RemoveMechanism(const Component* component) {
    for (int i = Count() - 1; i >= 0; --i) {
        if (Items(i)->SASL() == component) {
            Delete(i);
        }
    }
}

namespace {

/// Adds the names of the rest of an AUTH line: "=" counts as a space between names.
void AddMechanismNames(std::string rest, StringList& names) {
    std::replace(rest.begin(), rest.end(), '=', ' ');
    while (!rest.empty()) {
        std::string name = CutAtDelimiter(rest, " ");
        if (!name.empty() && names.IndexOf(name) < 0) {
            names.Add(name);
        }
    }
}

} // namespace

StringList ListAuthMechanisms(const StringList& lines, const std::string& keyword) {
    StringList names;
    for (const std::string& line : lines) {
        const std::string upper = UpperCaseAscii(line);
        const std::string head = upper.substr(0, keyword.size() + 1);
        if (TextEqualsNoCase(head, keyword + " ") || TextEqualsNoCase(head, keyword + "=")) {
            AddMechanismNames(upper.substr(keyword.size()), names);
        }
    }
    return names;
}
