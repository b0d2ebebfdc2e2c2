// The command-line reader on any arguments: each option holds the bracket value of the last
// argument that names its key, the echo line is built from the shown options alone, hiding
// the password leaves only stars where any password value stood, and the option checks that
// run before connecting either refuse a value (EInvalidOption, or a header value that cannot
// be written) or leave a usable port and recipients without control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/CommandLine.h"
#include "app/MessageOptions.h"
#include "app/TlsOptions.h"
#include "protocols/IdGlobal.h"

using namespace veltro::fuzz;

namespace {

/// The arguments: the input cut at each NUL, as a process receives them.
std::vector<std::string> Arguments(const std::string& input) {
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start <= input.size()) {
        const size_t end = std::min(input.find('\0', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

/// The value the key gets: that of the last argument holding it, in any letter case.
std::string Expected(const std::vector<std::string>& arguments, const std::string& key) {
    std::string value;
    for (const std::string& argument : arguments) {
        if (UpperCaseAscii(argument).find(key) != std::string::npos) {
            value = ExtractBracketValue(argument);
        }
    }
    return value;
}

void CheckHiding(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::vector<char>> memory;
    std::vector<char*> argv{nullptr};
    for (const std::string& argument : arguments) {
        memory.emplace_back(argument.begin(), argument.end());
        memory.back().push_back('\0');
    }
    for (std::vector<char>& argument : memory) {
        argv.push_back(argument.data());
    }
    HidePasswordArguments(static_cast<int>(argv.size()), argv.data());
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string hidden(argv[i + 1]);
        Check(hidden.size() == arguments[i].size(), "hiding keeps the length", input);
        const bool named = UpperCaseAscii(arguments[i]).find("/PASSWORD[") != std::string::npos;
        if (!named) {
            Check(hidden == arguments[i], "arguments without the key stay as they are", input);
            continue;
        }
        const std::string value = ExtractBracketValue(hidden);
        Check(value.find_first_not_of('*') == std::string::npos, "the password is all stars",
              input);
        Check(value.size() == ExtractBracketValue(arguments[i]).size(),
              "one star for each password character", input);
    }
}

void CheckAddresses(const TIdEMailAddressList& list, const std::string& input) {
    for (int i = 0; i < list.Count(); ++i) {
        for (const char c : list.Items(i)->Address()) {
            Check(static_cast<unsigned char>(c) >= 32 && c != 127,
                  "a recipient address holds no control character", input);
        }
    }
}

void CheckOptionValues(const TSendOptions& options, const std::string& input) {
    try {
        const TTlsSettings settings = ReadTlsSettings(options);
        Check(settings.Port >= 1 && settings.Port <= 65535, "the port is 1 to 65535", input);
    } catch (const EInvalidOption&) {
    }
    TIdMessage message;
    try {
        SetRecipients(message, options);
        message.SetSubject(options.Subject);
        CheckHeaderValues(message);
    } catch (const Exception&) {
        return; // refused before connecting
    }
    CheckAddresses(message.Recipients(), input);
    CheckAddresses(message.CCList(), input);
    CheckAddresses(message.BccList(), input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = Arguments(input);
    const TSendOptions options = ReadOptions(arguments);

    const std::pair<const char*, const std::string*> keys[] = {
        {"/SERVER[", &options.Server},   {"/TO[", &options.To},
        {"/FROM[", &options.From},       {"/SUBJECT[", &options.Subject},
        {"/BODY[", &options.Body},       {"/ATTA[", &options.Atta},
        {"/USER[", &options.User},       {"/PASSWORD[", &options.Password},
        {"/PORT[", &options.Port},       {"/TLS[", &options.Tls},
        {"/CAFILE[", &options.CaFile},   {"/TLSVERIFY[", &options.TlsVerify},
        {"/AUTH[", &options.Auth},       {"/PASSFILE[", &options.PassFile},
        {"/TIMEOUT[", &options.Timeout}, {"/CC[", &options.Cc},
        {"/BCC[", &options.Bcc},         {"/TRACE[", &options.Trace},
        {"/SAVE[", &options.Save}};
    for (const auto& [key, value] : keys) {
        Check(*value == Expected(arguments, key), key, input);
        Check(value->find(']') == std::string::npos, "a value holds no closing bracket", input);
    }
    size_t attachments = 0;
    for (const std::string& argument : arguments) {
        attachments += UpperCaseAscii(argument).find("/ATTACH[") != std::string::npos ? 1 : 0;
    }
    Check(options.Attach.size() == attachments, "one attachment per /ATTACH[ argument", input);

    Check(EchoLine(options) == options.Server + "   " + options.Subject + "     " + options.To +
                                   "   " + options.From + "   " + options.Body + "   " +
                                   options.Atta + "   \r\n",
          "the echo line shows the six options in their order", input);
    CheckHiding(arguments, input);
    CheckOptionValues(options, input);
    return 0;
}
