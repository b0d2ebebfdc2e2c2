/*
 * Turns the raw text of the connection options into checked TTlsSettings, then sets up an SMTP
 * client from them. ReadTlsSettings comes first: it reads the port, derives the TLS mode from it,
 * then derives the final port from that mode, and refuses TLS-only options in a plain run.
 * ApplyTlsSettings hands the result to the client, and TlsWarnings reads the same settings for
 * text to show the user. Bad values leave as EInvalidOption, so the caller never receives
 * half-filled settings.
 */
#include "app/TlsOptions.h"

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "openssl/TlsIOHandler.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "protocols/IdGlobal.h"
#include "smtp/IdSMTP.h"

namespace {

constexpr int32_t SmtpPort = 25;
constexpr int32_t SubmissionPort = 587;  // RFC 6409, STARTTLS
constexpr int32_t ImplicitTlsPort = 465; // RFC 8314

// The key comes without its slash and the accepted text without a full stop, since both are added
// here. Being noreturn, it lets ReadMode and ReadVerify end in a call to it without a return
// value.
[[noreturn]] void Refuse(const std::string& key, const std::string& value,
                         const std::string& accepted) {
    throw EInvalidOption("Invalid value \"" + value + "\" for /" + key + "[]: " + accepted + ".");
}

// The value as a port number, or 0 when the option is not given.
int32_t ReadPort(const std::string& value) {
    if (value.empty()) {
        return 0;
    }
    int32_t port = 0;
    for (char c : value) {
        // The limit is tested after every digit, so port is at most 65535 before the next
        // multiplication and the largest intermediate value, 655359, fits in int32_t. For 70000
        // the loop stops at the fifth digit. Signs and spaces are refused too.
        if (c < '0' || c > '9' || (port = port * 10 + (c - '0')) > 65535) {
            Refuse("PORT", value, "expected a port number from 1 to 65535");
        }
    }
    // A written 0 must fail here, because a returned 0 tells ReadTlsSettings that the option was
    // not given.
    if (port == 0) {
        Refuse("PORT", value, "expected a port number from 1 to 65535");
    }
    return port;
}

// A named mode wins over the port: /PORT[465] with /TLS[starttls] gives utUseRequireTLS, while
// /PORT[465] alone gives utUseImplicitTLS. A port of 0 (not given) without a mode means no TLS.
TIdUseTLS ReadMode(const std::string& value, int32_t port) {
    const std::string mode = LowerCaseAscii(value);
    if (mode.empty()) {
        return port == ImplicitTlsPort  ? TIdUseTLS::utUseImplicitTLS
               : port == SubmissionPort ? TIdUseTLS::utUseRequireTLS
                                        : TIdUseTLS::utNoTLSSupport;
    }
    if (mode == "none") {
        return TIdUseTLS::utNoTLSSupport;
    }
    if (mode == "starttls") {
        return TIdUseTLS::utUseRequireTLS;
    }
    if (mode == "starttls-optional") {
        return TIdUseTLS::utUseExplicitTLS;
    }
    if (mode == "implicit") {
        return TIdUseTLS::utUseImplicitTLS;
    }
    Refuse("TLS", value, "accepted are none, starttls, starttls-optional and implicit");
}

bool ReadVerify(const std::string& value) {
    const std::string verify = LowerCaseAscii(value);
    // Only "no", in any letter case, turns verification off; an unknown word is refused rather
    // than taken as either answer.
    if (verify.empty() || verify == "yes") {
        return true;
    }
    if (verify == "no") {
        return false;
    }
    Refuse("TLSVERIFY", value, "accepted are yes and no");
}

// The pins of /TLSPIN[sha256//BASE64;sha256//BASE64...]: each the Base64 of 32 bytes.
std::vector<std::string> ReadPins(const std::string& value) {
    std::vector<std::string> pins;
    if (value.empty()) {
        return pins;
    }
    constexpr std::string_view prefix = "sha256//";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find(';', start);
        // After the last semicolon end is npos, and the length npos - start still reaches past the
        // text, so substr takes the rest. A trailing semicolon leaves an empty last pin, which the
        // prefix test refuses.
        const std::string pin = TrimText(value.substr(start, end - start));
        // 32 bytes are 44 Base64 characters, the last one "=".
        const std::string key = pin.substr(std::min(pin.size(), prefix.size()));
        // The length is tested before key[42] is read, so that index is in range. The min above
        // keeps substr from throwing on a pin shorter than the prefix.
        if (pin.compare(0, prefix.size(), prefix) != 0 || key.size() != 44 || !IsBase64Text(key) ||
            key[42] == '=') {
            Refuse("TLSPIN", value,
                   "expected sha256// and the Base64 of a 32-byte SHA-256 digest, several "
                   "separated by \";\"");
        }
        pins.push_back(key);
        if (end == std::string::npos) {
            return pins;
        }
        start = end + 1;
    }
}

// The client certificate and its key, each checked so that a file that cannot serve is
// refused before connecting, naming its option.
void ReadClientCertificate(const TSendOptions& options, TTlsSettings& settings) {
    // Must come before the early return below, or a /KEY without /CERT would be dropped silently.
    if (!options.Key.empty() && options.Cert.empty()) {
        Refuse("KEY", options.Key, "it needs /CERT[] with the certificate it belongs to");
    }
    if (options.Cert.empty()) {
        return;
    }
    try {
        TlsIOHandler::CheckCertificateFile(options.Cert);
    } catch (const EIdTLSClientCertificateError& failure) {
        throw EInvalidOption("Invalid value for /CERT[]: " + failure.Message());
    }
    try {
        TlsIOHandler::CheckKeyFile(options.Key, options.Cert);
    } catch (const EIdTLSClientCertificateError& failure) {
        // With no /KEY given, the key is expected in the certificate file, so the message names
        // /CERT and not an option the user never wrote.
        throw EInvalidOption(std::string("Invalid value for ") +
                             (options.Key.empty() ? "/CERT[]" : "/KEY[]") + ": " +
                             failure.Message());
    }
    settings.CertFile = options.Cert;
    settings.KeyFile = options.Key;
}

// A file the system cannot tell about is not reported.
bool KeyReadableByOthers(const std::string& path) {
    int error = 0;
    return ReadableByOthers(path, error);
}

// Opens the file and closes it at once when the stream leaves scope. Only EFOpenError counts as
// unreadable; other exceptions pass through.
bool CanRead(const std::string& path) {
    try {
        FileStream file(path, FileMode::fmOpenRead);
        return true;
    } catch (const EFOpenError&) {
        return false;
    }
}

} // namespace

TTlsSettings ReadTlsSettings(const TSendOptions& options) {
    TTlsSettings settings;
    const int32_t port = ReadPort(options.Port);
    settings.UseTLS = ReadMode(options.Tls, port);
    // The order matters: the mode was read from the port as given, 0 included, and only now is a
    // missing port filled in. /TLS[implicit] alone gives 465, /TLS[starttls] alone gives 25.
    settings.Port = port != 0                                        ? port
                    : settings.UseTLS == TIdUseTLS::utUseImplicitTLS ? ImplicitTlsPort
                                                                     : SmtpPort;
    settings.VerifyPeer = ReadVerify(options.TlsVerify);
    settings.CAFile = options.CaFile;
    settings.PinnedKeys = ReadPins(options.TlsPin);
    // The options below would have no effect in a plain run, so giving one is refused instead of
    // ignored. The tests look at the option text, since VerifyPeer is true both by default and for
    // an explicit yes.
    const bool plain = settings.UseTLS == TIdUseTLS::utNoTLSSupport;
    if (plain && !options.CaFile.empty()) {
        Refuse("CAFILE", options.CaFile, "it applies only to a TLS mode (see /TLS[])");
    }
    if (plain && !options.TlsPin.empty()) {
        Refuse("TLSPIN", options.TlsPin, "it applies only to a TLS mode (see /TLS[])");
    }
    if (plain && !options.TlsVerify.empty()) {
        Refuse("TLSVERIFY", options.TlsVerify, "it applies only to a TLS mode (see /TLS[])");
    }
    if (plain && !options.Cert.empty()) {
        Refuse("CERT", options.Cert, "it applies only to a TLS mode (see /TLS[])");
    }
    if (!settings.CAFile.empty() && !CanRead(settings.CAFile)) {
        Refuse("CAFILE", options.CaFile, "the file cannot be read");
    }
    ReadClientCertificate(options, settings);
    return settings;
}

std::unique_ptr<TlsIOHandler> ApplyTlsSettings(const TTlsSettings& settings, TIdSMTP& client) {
    std::unique_ptr<TlsIOHandler> handler;
    if (settings.UseTLS != TIdUseTLS::utNoTLSSupport) {
        handler = std::make_unique<TlsIOHandler>();
        handler->SetCAFile(settings.CAFile);
        handler->SetVerifyPeer(settings.VerifyPeer);
        handler->SetPinnedKeys(settings.PinnedKeys);
        handler->SetCertFile(settings.CertFile);
        handler->SetKeyFile(settings.KeyFile);
        // The client gets a bare pointer to a handler that is already configured; ownership goes
        // back to the caller with the return value.
        client.SetIOHandler(handler.get());
        client.SetUseTLS(settings.UseTLS);
    }
    // Compared after the handler and mode are set, so the port of the settings stands whatever
    // those calls left in the client.
    if (client.Port() != settings.Port) {
        client.SetPort(settings.Port);
    }
    return handler;
}

std::string TlsWarnings(const TTlsSettings& settings) {
    std::string warnings;
    if (!settings.VerifyPeer && settings.UseTLS != TIdUseTLS::utNoTLSSupport) {
        warnings += "Warning: /TLSVERIFY[no]: the server's certificate is not checked; anyone on "
                    "the way can read and change this connection.\r\n";
    }
    // Without a KeyFile the key sits in CertFile, so that file's permissions count. When both are
    // empty no file is checked.
    const std::string& keyFile = settings.KeyFile.empty() ? settings.CertFile : settings.KeyFile;
    if (!keyFile.empty() && KeyReadableByOthers(keyFile)) {
        warnings += "Warning: the private key file \"" + keyFile +
                    "\" can be read by other users; make it private with chmod 600.\r\n";
    }
    return warnings;
}
