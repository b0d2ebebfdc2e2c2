#include "app/CommandLine.h"

#include <cstring>

#include "protocols/IdGlobal.h"

namespace {

struct OptionKey {
    const char* Key;
    std::string TSendOptions::*Value;
};

// The order in which the keys are tested against each argument.
constexpr OptionKey OptionKeys[] = {
    {"/SERVER[", &TSendOptions::Server},   {"/TO[", &TSendOptions::To},
    {"/FROM[", &TSendOptions::From},       {"/SUBJECT[", &TSendOptions::Subject},
    {"/BODY[", &TSendOptions::Body},       {"/ATTA[", &TSendOptions::Atta},
    {"/USER[", &TSendOptions::User},       {"/PASSWORD[", &TSendOptions::Password},
    {"/PORT[", &TSendOptions::Port},       {"/TLS[", &TSendOptions::Tls},
    {"/CAFILE[", &TSendOptions::CaFile},   {"/TLSVERIFY[", &TSendOptions::TlsVerify},
    {"/AUTH[", &TSendOptions::Auth},       {"/PASSFILE[", &TSendOptions::PassFile},
    {"/TIMEOUT[", &TSendOptions::Timeout}, {"/CC[", &TSendOptions::Cc},
    {"/BCC[", &TSendOptions::Bcc},         {"/TRACE[", &TSendOptions::Trace},
    {"/SAVE[", &TSendOptions::Save},
};

// Each argument holding it adds one attachment file.
constexpr const char* AttachKey = "/ATTACH[";

constexpr const char* PasswordKey = "/PASSWORD[";

} // namespace

std::string ExtractBracketValue(std::string_view argument) {
    std::size_t open = argument.find('[');
    std::size_t close = argument.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) {
        return {};
    }
    return std::string(argument.substr(open + 1, close - open - 1));
}

TSendOptions ReadOptions(const std::vector<std::string>& arguments) {
    TSendOptions options;
    for (const auto& argument : arguments) {
        std::string upper = UpperCaseAscii(argument);
        for (const auto& option : OptionKeys) {
            if (upper.find(option.Key) != std::string::npos) {
                options.*option.Value = ExtractBracketValue(argument);
            }
        }
        if (upper.find(AttachKey) != std::string::npos) {
            options.Attach.push_back(ExtractBracketValue(argument));
        }
    }
    return options;
}

std::string EchoLine(const TSendOptions& options) {
    return options.Server + "   " + options.Subject + "     " + options.To + "   " + options.From +
           "   " + options.Body + "   " + options.Atta + "   \r\n";
}

void HidePasswordArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i]);
        if (UpperCaseAscii(argument).find(PasswordKey) == std::string::npos) {
            continue;
        }
        std::size_t open = argument.find('[');
        std::size_t close = argument.find(']');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
            std::memset(argv[i] + open + 1, '*', close - open - 1);
        }
    }
}
