// The connection options: their defaults, their checks and what they do to the client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/TlsOptions.h"
#include "openssl/TlsIOHandler.h"
#include "smtp/IdSMTP.h"
#include "support/Raises.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"

using veltro::test::TempDir;

struct SettingsCase {
    const char* name;
    std::vector<std::string> arguments;
    int32_t port;
    TIdUseTLS useTLS;
    bool verify;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsSettingsDefaults : public testing::TestWithParam<SettingsCase> {};

TEST_P(TlsSettingsDefaults, FollowWhatAMailUserExpects) {
    const SettingsCase& c = GetParam();
    const TTlsSettings settings = ReadTlsSettings(ReadOptions(c.arguments));
    EXPECT_EQ(settings.Port, c.port);
    EXPECT_EQ(settings.UseTLS, c.useTLS);
    EXPECT_EQ(settings.VerifyPeer, c.verify);
}

INSTANTIATE_TEST_SUITE_P(
    TlsOptions, TlsSettingsDefaults,
    testing::Values(
        SettingsCase{
            "NothingGivenIsThePlainRoad", {"/SERVER[mx]"}, 25, TIdUseTLS::utNoTLSSupport, true},
        SettingsCase{"Port465IsImplicit", {"/PORT[465]"}, 465, TIdUseTLS::utUseImplicitTLS, true},
        SettingsCase{"Port587IsStartTls", {"/port[587]"}, 587, TIdUseTLS::utUseRequireTLS, true},
        SettingsCase{"OtherPortIsPlain", {"/PORT[2525]"}, 2525, TIdUseTLS::utNoTLSSupport, true},
        SettingsCase{"ImplicitWithoutPortUses465",
                     {"/TLS[implicit]"},
                     465,
                     TIdUseTLS::utUseImplicitTLS,
                     true},
        SettingsCase{
            "StartTlsWithoutPortUses25", {"/TLS[STARTTLS]"}, 25, TIdUseTLS::utUseRequireTLS, true},
        SettingsCase{
            "OptionalStartTls", {"/TLS[starttls-optional]"}, 25, TIdUseTLS::utUseExplicitTLS, true},
        SettingsCase{"NoneOverridesThePortsDefault",
                     {"/TLS[none]", "/PORT[465]"},
                     465,
                     TIdUseTLS::utNoTLSSupport,
                     true},
        SettingsCase{"ImplicitOnAnotherPort",
                     {"/TLS[implicit]", "/PORT[10465]"},
                     10465,
                     TIdUseTLS::utUseImplicitTLS,
                     true},
        SettingsCase{"VerificationOff",
                     {"/PORT[587]", "/TLSVERIFY[no]"},
                     587,
                     TIdUseTLS::utUseRequireTLS,
                     false},
        SettingsCase{"VerificationOnSaidAloud",
                     {"/PORT[587]", "/TLSVERIFY[Yes]"},
                     587,
                     TIdUseTLS::utUseRequireTLS,
                     true}),
    [](const testing::TestParamInfo<SettingsCase>& testCase) { return testCase.param.name; });

// A pin of 32 bytes of Base64 (44 characters, one "=").
const std::string Pin = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

TEST(TlsOptions, BadValuesNameTheOptionAndWhatItAccepts) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"/PORT[0]"}, "Invalid value \"0\" for /PORT[]: expected a port number from 1 to 65535."},
        {{"/PORT[65536]"},
         "Invalid value \"65536\" for /PORT[]: expected a port number from 1 to 65535."},
        {{"/PORT[-25]"},
         "Invalid value \"-25\" for /PORT[]: expected a port number from 1 to 65535."},
        {{"/PORT[25x]"},
         "Invalid value \"25x\" for /PORT[]: expected a port number from 1 to 65535."},
        {{"/PORT[99999999999]"},
         "Invalid value \"99999999999\" for /PORT[]: expected a port number from 1 to 65535."},
        {{"/TLS[ssl]"},
         "Invalid value \"ssl\" for /TLS[]: accepted are none, starttls, "
         "starttls-optional and implicit."},
        {{"/TLS[starttls]", "/TLSVERIFY[off]"},
         "Invalid value \"off\" for /TLSVERIFY[]: accepted are yes and no."},
        {{"/TLSVERIFY[no]"},
         "Invalid value \"no\" for /TLSVERIFY[]: it applies only to a TLS "
         "mode (see /TLS[])."},
        {{"/CAFILE[ca.pem]"},
         "Invalid value \"ca.pem\" for /CAFILE[]: it applies only to a TLS "
         "mode (see /TLS[])."},
        {{"/PORT[587]", "/CAFILE[/nonexistent/ca.pem]"},
         "Invalid value \"/nonexistent/ca.pem\" for /CAFILE[]: the file cannot be read."},
        {{"/PORT[587]", "/CAFILE[/]"},
         "Invalid value \"/\" for /CAFILE[]: the file cannot be read."},
        {{"/TLSPIN[sha256//" + Pin + "]"},
         "Invalid value \"sha256//" + Pin +
             "\" for /TLSPIN[]: it applies only to a TLS mode "
             "(see /TLS[])."},
        {{"/PORT[587]", "/TLSPIN[sha1//" + Pin + "]"},
         "Invalid value \"sha1//" + Pin +
             "\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[" + Pin + "]"},
         "Invalid value \"" + Pin +
             "\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[sha256//" + Pin.substr(4) + "]"},
         "Invalid value \"sha256//" + Pin.substr(4) +
             "\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[sha256//AAAA" + Pin + "]"},
         "Invalid value \"sha256//AAAA" + Pin +
             "\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[sha256//" + Pin.substr(0, 42) + "==]"},
         "Invalid value \"sha256//" + Pin.substr(0, 42) +
             "==\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[sha256//" + Pin.substr(0, 43) + "!]"},
         "Invalid value \"sha256//" + Pin.substr(0, 43) +
             "!\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[sha256//" + Pin + ";]"},
         "Invalid value \"sha256//" + Pin +
             ";\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
        {{"/PORT[587]", "/TLSPIN[;sha256//" + Pin + "]"},
         "Invalid value \";sha256//" + Pin +
             "\" for /TLSPIN[]: expected sha256// and the Base64 of a 32-byte SHA-256 digest, "
             "several separated by \";\"."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { ReadTlsSettings(ReadOptions(c.arguments)); }),
                  c.message);
    }
}

TEST(TlsOptions, ThePlainRoadLeavesTheClientAsItWas) {
    TIdSMTP client;
    EXPECT_EQ(ApplyTlsSettings(ReadTlsSettings(ReadOptions({"/SERVER[mx]"})), client), nullptr);
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_EQ(client.Port(), 25);
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utNoTLSSupport);
    EXPECT_EQ(TlsWarnings(ReadTlsSettings(ReadOptions({}))), "");
}

TEST(TlsOptions, ATlsModeGivesTheClientAConfiguredTlsHandler) {
    TempDir dir;
    const std::string caFile = dir.WriteFile("ca.pem", "-----BEGIN CERTIFICATE-----\n");
    const TTlsSettings settings = ReadTlsSettings(
        ReadOptions({"/PORT[2465]", "/TLS[implicit]", "/CAFILE[" + caFile + "]", "/TLSVERIFY[no]",
                     "/TLSPIN[sha256//" + Pin + " ; sha256//" + Pin + "]"}));
    std::unique_ptr<TlsIOHandler> handler; // outlives the client, as in the program
    TIdSMTP client;
    handler = ApplyTlsSettings(settings, client);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(client.IOHandler(), handler.get());
    EXPECT_EQ(client.UseTLS(), TIdUseTLS::utUseImplicitTLS);
    EXPECT_EQ(client.Port(), 2465);
    EXPECT_EQ(handler->CAFile(), caFile);
    EXPECT_FALSE(handler->VerifyPeer());
    EXPECT_EQ(handler->PinnedKeys(), std::vector<std::string>({Pin, Pin}));
    EXPECT_EQ(TlsWarnings(settings),
              "Warning: /TLSVERIFY[no]: the server's certificate is not checked; anyone on the "
              "way can read and change this connection.\r\n");
}

TEST(TlsOptions, AClientCertificateIsCheckedBeforeConnectingAndGivenToTheHandler) {
    veltro::test::TestPki pki;
    const veltro::test::TestCertificate certificate = pki.IssueClient("veltro client");
    const veltro::test::TestCertificate encrypted = pki.IssueClient("locked", "phrase");
    TempDir dir;
    const std::string notPem = dir.WriteFile("text.pem", "hello\n");
    const std::string cert = "/CERT[" + certificate.CertFile + "]";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{cert},
         "Invalid value \"" + certificate.CertFile +
             "\" for /CERT[]: it applies only to a TLS mode (see /TLS[])."},
        {{"/PORT[587]", "/KEY[" + certificate.KeyFile + "]"},
         "Invalid value \"" + certificate.KeyFile +
             "\" for /KEY[]: it needs /CERT[] with the certificate it belongs to."},
        {{"/PORT[587]", "/CERT[" + notPem + "]"},
         "Invalid value for /CERT[]: The client certificate \"" + notPem +
             "\" cannot be used: it holds no PEM certificate."},
        {{"/PORT[587]", cert},
         "Invalid value for /CERT[]: The private key \"" + certificate.CertFile +
             "\" cannot be used: it holds no PEM private key."},
        {{"/PORT[587]", "/CERT[" + encrypted.CertFile + "]", "/KEY[" + encrypted.KeyFile + "]"},
         "Invalid value for /KEY[]: The private key \"" + encrypted.KeyFile +
             "\" cannot be used: it is encrypted, and only a key without a pass phrase is "
             "taken."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { ReadTlsSettings(ReadOptions(c.arguments)); }),
                  c.message);
    }

    ::chmod(certificate.KeyFile.c_str(), 0600);
    const TTlsSettings settings =
        ReadTlsSettings(ReadOptions({"/PORT[587]", cert, "/KEY[" + certificate.KeyFile + "]"}));
    EXPECT_EQ(TlsWarnings(settings), "");
    std::unique_ptr<TlsIOHandler> handler;
    TIdSMTP client;
    handler = ApplyTlsSettings(settings, client);
    EXPECT_EQ(handler->CertFile(), certificate.CertFile);
    EXPECT_EQ(handler->KeyFile(), certificate.KeyFile);
    ::chmod(certificate.KeyFile.c_str(), 0644);
    EXPECT_EQ(TlsWarnings(settings), "Warning: the private key file \"" + certificate.KeyFile +
                                         "\" can be read by other users; make it private with "
                                         "chmod 600.\r\n");
}
