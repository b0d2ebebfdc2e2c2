/*
 * Turns the text of the delivery options into TDeliverySettings, passes these to the SMTP client,
 * and words the report on refused recipients. Reading is kept apart from applying, so a bad value
 * raises before any setting reaches the client. The parsers return false or clear a flag on bad
 * input, and the message is then built in Refuse from the whole option value.
 */
#include "app/DeliveryOptions.h"

#include <algorithm>
#include <vector>

#include "app/VisibleText.h"
#include "protocols/IdGlobal.h"

namespace {

/// RFC 3461 section 4.4: an ENVID is at most 100 characters.
constexpr size_t MaxEnvelopeIdLength = 100;

constexpr const char* DsnAccepted =
    "expected notify=never or notify= with success, failure and delay separated by commas, "
    "ret=hdrs or ret=full, envid= a text of at most 100 printable characters, joined by "
    "semicolons";

// The key comes without slash and brackets, which are added here: "DSN" is shown as /DSN[].
[[noreturn]] void Refuse(const std::string& key, const std::string& value, const char* accepted) {
    throw EInvalidOption("Invalid value \"" + value + "\" for /" + key + "[]: " + accepted + ".");
}

// Keeps empty parts: "a,,b" gives three and an empty text gives one. The callers rely on this to
// refuse stray separators, as in "notify=never;".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

/// NEVER alone, or each of SUCCESS, FAILURE and DELAY at most once.
bool ReadNotify(const std::string& value, std::string& notify) {
    // Set even when the value is then refused, which does no harm because the caller raises.
    // Blanks are not trimmed, so "success, delay" fails on " DELAY"; "never,delay" fails because
    // NEVER is not among the words of a list.
    notify = UpperCaseAscii(value);
    if (notify == "NEVER") {
        return true;
    }
    std::vector<std::string> seen;
    for (const std::string& word : Split(notify, ',')) {
        const bool known = word == "SUCCESS" || word == "FAILURE" || word == "DELAY";
        if (!known || std::find(seen.begin(), seen.end(), word) != seen.end()) {
            return false;
        }
        seen.push_back(word);
    }
    return true;
}

bool IsPrintable(const std::string& text) {
    // Bytes of 0x80 and above fail whether char is signed (below the blank) or unsigned (above
    // "~").
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

TIdSMTPDeliveryNotification ReadNotification(const std::string& value) {
    TIdSMTPDeliveryNotification dsn;
    for (const std::string& part : Split(value, ';')) {
        const size_t equals = part.find('=');
        const std::string key = LowerCaseAscii(part.substr(0, equals));
        // Only the first "=" divides, so "envid=a=b" gives "a=b". An ENVID cannot hold ";", which
        // has already split the value.
        const std::string text = equals == std::string::npos ? "" : part.substr(equals + 1);
        bool good = equals != std::string::npos && !text.empty();
        // The test for an empty field is what allows each key only once: text is never empty here,
        // so a repeated key finds its field filled and falls to the last branch.
        if (good && key == "notify" && dsn.Notify.empty()) {
            good = ReadNotify(text, dsn.Notify);
        } else if (good && key == "ret" && dsn.Ret.empty()) {
            dsn.Ret = UpperCaseAscii(text);
            good = dsn.Ret == "HDRS" || dsn.Ret == "FULL";
        } else if (good && key == "envid" && dsn.EnvId.empty()) {
            dsn.EnvId = text;
            good = text.size() <= MaxEnvelopeIdLength && IsPrintable(text);
        } else {
            good = false;
        }
        if (!good) {
            Refuse("DSN", value, DsnAccepted);
        }
    }
    return dsn;
}

} // namespace

// An option left empty keeps the default from TDeliverySettings.
TDeliverySettings ReadDeliverySettings(const TSendOptions& options) {
    TDeliverySettings settings;
    if (!options.Dsn.empty()) {
        settings.Notification = ReadNotification(options.Dsn);
    }
    if (!options.RcptFails.empty()) {
        if (LowerCaseAscii(options.RcptFails) != "allow") {
            Refuse("RCPTFAILS", options.RcptFails, "accepted is allow");
        }
        settings.AllowRecipientRefusals = true;
    }
    if (!options.Chunking.empty()) {
        const std::string chunking = LowerCaseAscii(options.Chunking);
        if (chunking != "yes" && chunking != "no") {
            Refuse("CHUNKING", options.Chunking, "accepted are yes and no");
        }
        settings.Chunking = chunking == "yes";
    }
    return settings;
}

void ApplyDeliverySettings(const TDeliverySettings& settings, TIdSMTP& client) {
    client.SetDeliveryNotification(settings.Notification);
    client.SetAllowRecipientRefusals(settings.AllowRecipientRefusals);
    client.SetChunking(settings.Chunking);
}

std::string RefusedRecipientsReport(const std::vector<TIdSMTPRefusedRecipient>& refused,
                                    bool utf8) {
    std::string report;
    for (const TIdSMTPRefusedRecipient& recipient : refused) {
        // The CR LF is added after VisibleText has run, so the line end is not subject to its
        // treatment of control characters.
        report +=
            VisibleText("Recipient refused: " + recipient.Address + ": " + recipient.Reply, utf8) +
            "\r\n";
    }
    return report;
}
