// The TLS handler against an OpenSSL server on loopback with certificates made at test time:
// handshake, data both ways, verification, the peer's ways of ending, time-outs and large
// writes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>

#include <functional>
#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "openssl/Crypto.h"
#include "openssl/TlsIOHandler.h"
#include "support/Elapsed.h"
#include "support/LoopbackServer.h"
#include "support/Raises.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"

using namespace veltro::test;

namespace {

/// One PKI for the whole suite: key generation is the slow part.
TestPki& Pki() {
    // Built on the first call, so the authority's key is generated only once a test needs it. The
    // parameterised cases below call this from inside lambdas to keep it that way.
    static TestPki pki;
    return pki;
}

const TestCertificate& LocalhostCertificate() {
    static const TestCertificate certificate = Pki().Issue({"localhost", "IP:127.0.0.1"});
    return certificate;
}

/// A loopback server that accepts TLS with the certificate and then runs the script.
LoopbackServer::Script OverTls(const TestCertificate& certificate,
                               std::function<void(TlsServerSession&)> script) {
    // Certificate and script are captured by copy because the server runs this function after
    // OverTls has returned, when a temporary such as the result of Issue() is gone. What a script
    // itself captures by reference must still outlive the server, so tests declare those variables
    // before it.
    return [certificate, script](LoopbackPeer& peer) {
        TlsServerSession session(peer, certificate);
        // A client that refuses the certificate makes the handshake fail here too; the script is
        // then skipped and the server simply finishes.
        if (session.Accept()) {
            script(session);
        }
    };
}

/// A handler that opens encrypted (implicit TLS) to the server, trusting the test CA.
struct Client {
    // The host serves both as the address to connect to and as the name the certificate is checked
    // against. The port comes from a running server, so the server has to be constructed first.
    explicit Client(uint16_t port, const std::string& host = "localhost") {
        handler.SetHost(host);
        handler.SetPort(port);
        handler.SetCAFile(Pki().CAFile());
        // With encryption on from the start, OpenHandler performs the handshake itself, so
        // handshake failures surface as exceptions from that call and not from the first read or
        // write.
        handler.SetUnencrypted(false);
    }
    TlsIOHandler handler;
};

} // namespace

struct HandshakeCase {
    const char* name;
    std::string host;
    /// The server name the server should see; empty for an address literal (RFC 6066).
    std::string serverName;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// output instead of the raw bytes of the struct. It must stay in the same namespace as the struct.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsHandshake : public testing::TestWithParam<HandshakeCase> {};

TEST_P(TlsHandshake, CarriesLinesBothWaysAndIndicatesOnlyHostNames) {
    const HandshakeCase& c = GetParam();
    // Filled in by the server's script while the client runs in the test body, so it is declared
    // before the server and compared only after WaitUntilDone has succeeded.
    std::string serverName;
    LoopbackServer server(OverTls(LocalhostCertificate(), [&](TlsServerSession& session) {
        serverName = session.ServerName();
        // The reply depends on the exact command arriving, so the client's first successful
        // ReadLine also proves that its own line got through intact.
        if (session.ReceiveUntil("EHLO client\r\n")) {
            session.Send("250-first\r\n250 second\r\n");
            // Waiting for QUIT keeps the session open until the client has read both replies;
            // ending earlier would mix a closing connection into the read checks.
            session.ReceiveUntil("QUIT\r\n");
        }
    }));
    Client client(server.Port(), c.host);
    client.handler.OpenHandler();
    EXPECT_TRUE(client.handler.SessionDescription().starts_with("TLSv1."))
        << client.handler.SessionDescription();
    client.handler.WriteLine("EHLO client");
    EXPECT_EQ(client.handler.ReadLine(), "250-first");
    // Both reply lines were sent in one call, so this read has to pick up what the previous one
    // left behind rather than lose it or wait for new data.
    EXPECT_EQ(client.handler.ReadLine(), "250 second");
    client.handler.WriteLine("QUIT");
    // An assertion, not an expectation: if the script were still running, reading serverName below
    // would race with its write.
    ASSERT_TRUE(server.WaitUntilDone());
    client.handler.CloseHandler();
    EXPECT_EQ(serverName, c.serverName);
}

INSTANTIATE_TEST_SUITE_P(TlsIOHandler, TlsHandshake,
                         testing::Values(HandshakeCase{"HostName", "localhost", "localhost"},
                                         HandshakeCase{"AddressLiteral", "127.0.0.1", ""}),
                         [](const testing::TestParamInfo<HandshakeCase>& testCase) {
                             return testCase.param.name;
                         });

struct VerificationCase {
    const char* name;
    // A function rather than a finished certificate, so that keys are generated when the case runs
    // and not while the list of cases is being built.
    std::function<TestCertificate()> certificate;
    std::string host;
    std::string reason;
};

void PrintTo(const VerificationCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsVerification : public testing::TestWithParam<VerificationCase> {};

TEST_P(TlsVerification, RefusesTheServerAndSaysWhy) {
    const VerificationCase& c = GetParam();
    const TestCertificate certificate = c.certificate();
    // The script is empty because the client is expected to refuse during the handshake, before
    // any application data could flow.
    LoopbackServer server(OverTls(certificate, [](TlsServerSession&) {}));
    Client client(server.Port(), c.host);
    const std::string message =
        MessageOf<EIdTLSClientTLSHandShakeFailed>([&] { client.handler.OpenHandler(); });
    EXPECT_EQ(message, "SSL is not available on this server.\r\n"
                       "certificate verification failed: " +
                           c.reason + " (checked against \"" + c.host + "\")");
    EXPECT_FALSE(client.handler.HasSocket()) << "a failed handshake leaves no connection";
    EXPECT_EQ(client.handler.SessionDescription(), "");
}

// Each case spoils one thing and keeps the rest valid, so the reason reported is unambiguous.
// Expired, for example, passes -30 and -1, a validity period that lies wholly before now, while
// SelfSigned passes -1 and 30, which spans it. The reasons are OpenSSL's own wording and must
// match it exactly.
INSTANTIATE_TEST_SUITE_P(
    TlsIOHandler, TlsVerification,
    testing::Values(VerificationCase{"UnknownAuthority",
                                     [] {
                                         // A second authority that the client is never told to
                                         // trust: it loads only the CA file of Pki(), so the chain
                                         // has no known issuer although the host name fits. Being
                                         // static, it outlives the lambda that returns one of its
                                         // certificates.
                                         static TestPki other("another CA");
                                         return other.Issue({"localhost"});
                                     },
                                     "localhost", "unable to get local issuer certificate"},
                    VerificationCase{"SelfSigned",
                                     [] { return Pki().Issue({"localhost"}, -1, 30, true); },
                                     "localhost", "self-signed certificate"},
                    VerificationCase{"OtherHostName",
                                     [] { return Pki().Issue({"mail.example.org"}); }, "localhost",
                                     "hostname mismatch"},
                    VerificationCase{"OtherAddress", [] { return Pki().Issue({"IP:127.0.0.2"}); },
                                     "127.0.0.1", "IP address mismatch"},
                    VerificationCase{"Expired", [] { return Pki().Issue({"localhost"}, -30, -1); },
                                     "localhost", "certificate has expired"}),
    [](const testing::TestParamInfo<VerificationCase>& testCase) { return testCase.param.name; });

TEST(TlsIOHandler, WithoutVerificationAnyCertificateIsTaken) {
    static TestPki other("another CA");
    // This certificate is wrong twice, by issuer and by host name, so the connection succeeds only
    // if switching verification off drops both checks.
    LoopbackServer server(OverTls(other.Issue({"mail.example.org"}), [](TlsServerSession& s) {
        s.Send("220 hello\r\n");
        s.ReceiveUntil("QUIT\r\n");
    }));
    Client client(server.Port());
    client.handler.SetVerifyPeer(false);
    client.handler.OpenHandler();
    EXPECT_EQ(client.handler.ReadLine(), "220 hello");
    client.handler.WriteLine("QUIT");
    EXPECT_TRUE(server.WaitUntilDone());
}

TEST(TlsIOHandler, CloseSendsCloseNotifyWithoutWaitingForThePeers) {
    bool notified = false;
    LoopbackServer server(OverTls(LocalhostCertificate(), [&](TlsServerSession& session) {
        notified = session.ReceiveCloseNotify();
        // The server's script lingers for 3000 ms after the notification. A CloseHandler that
        // waited for the peer to finish would overrun the 2000 ms allowed below.
        LoopbackPeer::Pause(3000);
    }));
    Client client(server.Port());
    client.handler.OpenHandler();
    const auto start = Clock::now();
    client.handler.CloseHandler();
    EXPECT_LT(MsSince(start), 2000);
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_TRUE(notified);
}

struct PeerEndCase {
    const char* name;
    // Receives both the raw peer and the TLS session, so an ending can go through TLS, as Shutdown
    // does, or bypass it by closing, resetting or writing bytes straight to the socket.
    std::function<void(LoopbackPeer&, TlsServerSession&)> end;
    /// The class name the next line read raises.
    std::string raised;
};

void PrintTo(const PeerEndCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsPeerEnd : public testing::TestWithParam<PeerEndCase> {};

TEST_P(TlsPeerEnd, EndsAsAPlainConnectionWould) {
    const PeerEndCase& c = GetParam();
    // Written out instead of using OverTls, whose scripts see only the session; the endings here
    // also need the peer underneath it.
    LoopbackServer server([&](LoopbackPeer& peer) {
        TlsServerSession session(peer, LocalhostCertificate());
        if (session.Accept()) {
            // Without a line end ReadLine cannot return this text and has to keep reading, so it
            // is certain to run into the ending that follows.
            session.Send("250 partial line without end");
            c.end(peer, session);
        }
    });
    Client client(server.Port());
    client.handler.OpenHandler();
    std::string raised;
    // Catching the base class and comparing ClassName lets one body cover several exception types.
    // If nothing is raised the string stays empty and the comparison fails.
    try {
        client.handler.ReadLine();
    } catch (const Exception& e) {
        raised = e.ClassName();
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_TRUE(server.WaitUntilDone());
}

INSTANTIATE_TEST_SUITE_P(
    TlsIOHandler, TlsPeerEnd,
    testing::Values(PeerEndCase{"CloseNotify",
                                [](LoopbackPeer& peer, TlsServerSession& session) {
                                    // Close_notify has to go out before the socket closes, since
                                    // it is itself a TLS message. CloseMidRecord omits it, yet the
                                    // same exception is expected, just as a plain connection knows
                                    // only one kind of orderly close.
                                    session.Shutdown();
                                    peer.Close();
                                },
                                "EIdConnClosedGracefully"},
                    PeerEndCase{"CloseMidRecord",
                                [](LoopbackPeer& peer, TlsServerSession&) {
                                    // A record header that promises 64 bytes, then 10 of them.
                                    peer.Send(std::string("\x17\x03\x03\x00\x40", 5) +
                                              "0123456789");
                                    // The length field 0x0040 promised 64 bytes and only 10 were
                                    // sent, so the client is left 54 bytes short when the end of
                                    // the stream arrives.
                                    peer.Close();
                                },
                                "EIdConnClosedGracefully"},
                    PeerEndCase{"Reset",
                                [](LoopbackPeer& peer, TlsServerSession&) { peer.Reset(); },
                                "EIdSocketError"},
                    PeerEndCase{"GarbageRecord",
                                [](LoopbackPeer& peer, TlsServerSession&) {
                                    // Sent past the session, so the bytes arrive unencrypted where
                                    // a record header is due; the letter "t" is no valid record
                                    // type.
                                    peer.Send("this is not a TLS record\r\n");
                                    // Keeps the socket open while the client digests the bad
                                    // record. Closing at once could make it report a closed or
                                    // reset connection instead of a TLS error.
                                    peer.ReceiveUntilClosed(1000);
                                },
                                "EIdOpenSSLError"}),
    [](const testing::TestParamInfo<PeerEndCase>& testCase) { return testCase.param.name; });

TEST(TlsIOHandler, ReadTimeoutAppliesThroughTls) {
    LoopbackServer server(OverTls(LocalhostCertificate(),
                                  [](TlsServerSession& session) { session.ReceiveUntil("QUIT"); }));
    Client client(server.Port());
    client.handler.SetReadTimeout(300);
    client.handler.OpenHandler();
    const auto start = Clock::now();
    EXPECT_EQ(MessageOf<EIdReadTimeout>([&] { client.handler.ReadLine(); }), "Read Timeout");
    // The bound lies 50 ms under the configured 300 ms, so small timer differences pass while a
    // read that gives up at once does not.
    EXPECT_GE(MsSince(start), 250);
    EXPECT_LT(MsSince(start), 3000);
    // A time-out passed to the call behaves differently from the handler's own: the read returns
    // an empty string and sets LineTimedOut instead of raising. It also shows that the earlier
    // time-out left the connection usable.
    EXPECT_EQ(client.handler.ReadLine("\n", 100), "");
    EXPECT_TRUE(client.handler.LineTimedOut());
    // Releases the server, whose script is still waiting for this word.
    client.handler.WriteLine("QUIT");
}

TEST(TlsIOHandler, ReadTimeoutBoundsAWriteThePeerDoesNotTake) {
    LoopbackServer server(
        OverTls(LocalhostCertificate(), [](TlsServerSession&) { LoopbackPeer::Pause(6000); }));
    Client client(server.Port());
    client.handler.SetReadTimeout(300);
    client.handler.OpenHandler();
    // 64 MiB is far more than the socket buffers are expected to hold while the server reads
    // nothing, so the write must stall. A small payload would be buffered and the call would
    // return without meeting the time-out.
    const std::string payload(64 * 1024 * 1024, 'x');
    const auto start = Clock::now();
    EXPECT_EQ(MessageOf<EIdReadTimeout>([&] { client.handler.WriteText(payload); }),
              "Read Timeout");
    // Must stay below the 6000 ms for which the server pauses; otherwise a write released by the
    // server's end could pass for one stopped by the time-out.
    EXPECT_LT(MsSince(start), 5000);
}

TEST(TlsIOHandler, LargeWritesArriveWholeAndCountAsWork) {
    // The extra 123 bytes keep the size from being a multiple of the 16384-byte maximum of a TLS
    // record, so the final record is a partial one.
    std::string payload(6 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Since 7 and 26 share no factor, the pattern runs through all 26 letters before
        // repeating: a, h, o, v, c and so on. Losing a full 16384-byte record would shift the text
        // by 4 places in that cycle, so the comparison notices it.
        payload[i] = static_cast<char>('a' + i * 7 % 26);
    }
    // The end marker starts with a line break, which the letters above never contain, so the
    // server cannot stop reading early.
    payload += "\r\nEND\r\n";
    std::string received;
    LoopbackServer server(OverTls(LocalhostCertificate(), [&](TlsServerSession& session) {
        session.ReceiveUntil("\r\nEND\r\n");
        received = session.Received();
        session.Send("250 got it\r\n");
    }));
    Client client(server.Port());
    client.handler.OpenHandler();
    client.handler.BeginWorkPhase(TWorkMode::wmWrite, 0);
    client.handler.WriteText(payload);
    // Read before the phase ends. The count equals the plain text length, end marker included, so
    // neither record headers nor other encryption overhead may be counted.
    EXPECT_EQ(client.handler.WorkState(TWorkMode::wmWrite).Done,
              static_cast<int64_t>(payload.size()));
    client.handler.EndWorkPhase(TWorkMode::wmWrite);
    EXPECT_EQ(client.handler.ReadLine(), "250 got it");
    ASSERT_TRUE(server.WaitUntilDone());
    // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of two strings of six
    // megabytes.
    EXPECT_TRUE(received == payload) << received.size() << " of " << payload.size() << " bytes";
}

struct BadServerCase {
    const char* name;
    // Works on the raw peer, because these servers never complete a handshake.
    LoopbackServer::Script script;
    std::string reason;
};

void PrintTo(const BadServerCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsBadServer : public testing::TestWithParam<BadServerCase> {};

TEST_P(TlsBadServer, HandshakeFailsSoonWithTheReason) {
    const BadServerCase& c = GetParam();
    LoopbackServer server(c.script);
    Client client(server.Port());
    // The Silent case expects this number in its message ("within 500 ms"), so the two must change
    // together. It also shows that the read time-out limits the handshake.
    client.handler.SetReadTimeout(500);
    const auto start = Clock::now();
    const std::string message =
        MessageOf<EIdTLSClientTLSHandShakeFailed>([&] { client.handler.OpenHandler(); });
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(message, "SSL is not available on this server.\r\n" + c.reason);
    EXPECT_FALSE(client.handler.HasSocket());
}

INSTANTIATE_TEST_SUITE_P(
    TlsIOHandler, TlsBadServer,
    testing::Values(
        BadServerCase{"Silent", [](LoopbackPeer& peer) { peer.ReceiveUntilClosed(); },
                      "no answer from the server within 500 ms during the TLS handshake"},
        BadServerCase{"DropsDuringHandshake",
                      [](LoopbackPeer& peer) {
                          // Five bytes are the length of a TLS record header, so the client has
                          // demonstrably begun its handshake before the connection goes away.
                          peer.ReceiveCount(5);
                          peer.Close();
                      },
                      "the server closed the connection during the TLS handshake"},
        BadServerCase{"PlainGreeting",
                      [](LoopbackPeer& peer) {
                          // Taken as a record header, the first "2" stands where the type belongs
                          // and the following "20" where the version belongs, which is why OpenSSL
                          // speaks of a wrong version number.
                          peer.Send("220 plain SMTP server ready\r\n");
                          peer.ReceiveUntilClosed();
                      },
                      "TLS negotiation failed: wrong version number"}),
    [](const testing::TestParamInfo<BadServerCase>& testCase) { return testCase.param.name; });

TEST(TlsIOHandler, MissingCAFileFailsTheHandshakeWithItsName) {
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveUntilClosed(); });
    Client client(server.Port());
    // Replaces the valid file that the Client constructor has set, so it must come after
    // construction and before OpenHandler.
    client.handler.SetCAFile("/nonexistent/ca.pem");
    const std::string message =
        MessageOf<EIdTLSClientTLSHandShakeFailed>([&] { client.handler.OpenHandler(); });
    // Only the beginning is compared, since the reason after the colon comes from the system or
    // OpenSSL and its wording can differ.
    EXPECT_TRUE(message.starts_with("SSL is not available on this server.\r\n"
                                    "cannot load the certificate authorities of "
                                    "\"/nonexistent/ca.pem\": "))
        << message;
}

TEST(TlsIOHandler, InterceptSeesThePlainTextBothWays) {
    LoopbackServer server(OverTls(LocalhostCertificate(), [](TlsServerSession& s) {
        s.Send("220 hello\r\n");
        s.ReceiveUntil("QUIT\r\n");
    }));
    Client client(server.Port());
    TIdConnectionIntercept intercept;
    std::string seen;
    // Both callbacks append to one string with a direction mark, so the final comparison checks
    // order as well as content.
    intercept.OnReceive = [&](TIdConnectionIntercept*, TIdBytes& bytes) {
        seen += "< " + std::string(bytes.begin(), bytes.end());
    };
    intercept.OnSend = [&](TIdConnectionIntercept*, std::span<const uint8_t> bytes) {
        seen += "> " + std::string(bytes.begin(), bytes.end());
    };
    // Set before the handshake on purpose of coverage: any handshake or encrypted bytes passed to
    // the intercept would appear in the string and break the exact comparison at the end.
    client.handler.SetIntercept(&intercept);
    client.handler.OpenHandler();
    EXPECT_EQ(client.handler.ReadLine(), "220 hello");
    client.handler.WriteLine("QUIT");
    EXPECT_TRUE(server.WaitUntilDone());
    EXPECT_EQ(seen, "< 220 hello\r\n> QUIT\r\n");
}

namespace {

// The curl-style pin of the certificate file's key, computed here with OpenSSL's own Base64.
std::string PinOf(const std::string& certFile) {
    FILE* file = std::fopen(certFile.c_str(), "r");
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) {
        std::fclose(file);
    }
    // Must be null so that i2d_PUBKEY allocates the buffer itself; that buffer is then released
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    // Encodes the whole public key structure, algorithm included, which is what such pins hash.
    // The key is borrowed from the certificate, so the certificate may be freed only after this
    // call.
    const int length = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
    X509_free(certificate);
    unsigned char digest[32];
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a terminating
    // null, so 45 of the 64 bytes are used. The returned length leaves the null out.
    unsigned char text[64];
    const int written = EVP_EncodeBlock(text, digest, 32);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(written));
}

} // namespace

TEST(TlsIOHandler, PinnedKeysAcceptOnlyAServerWhoseKeyMatchesOne) {
    const std::string pin = PinOf(LocalhostCertificate().CertFile);
    const std::string other = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    // One matching pin is enough wherever it stands in the list: the second case puts it after one
    // that does not match.
    const struct {
        std::vector<std::string> Pins;
        bool Accepted;
    } cases[] = {{{pin}, true}, {{other, pin}, true}, {{other}, false}};
    for (const auto& c : cases) {
        LoopbackServer server(OverTls(LocalhostCertificate(), [](TlsServerSession& s) {
            s.Send("220 hello\r\n");
            s.ReceiveUntil("QUIT\r\n");
        }));
        Client client(server.Port());
        client.handler.SetPinnedKeys(c.Pins);
        if (c.Accepted) {
            client.handler.OpenHandler();
            EXPECT_EQ(client.handler.ReadLine(), "220 hello");
            client.handler.WriteLine("QUIT");
        } else {
            // The certificate itself verifies here, so the refusal comes from the pins alone. The
            // message quotes the key the server really presented, not the pin that was configured.
            EXPECT_EQ(
                MessageOf<EIdTLSClientTLSHandShakeFailed>([&] { client.handler.OpenHandler(); }),
                "SSL is not available on this server.\r\nthe server's public key (sha256//" + pin +
                    ") matches none of the pinned keys");
            EXPECT_FALSE(client.handler.IsOpen() && client.handler.HasSocket());
        }
        EXPECT_TRUE(server.WaitUntilDone());
    }
}

TEST(TlsIOHandler, PresentsItsClientCertificateWhenTheServerAsks) {
    const TestCertificate certificate = Pki().IssueClient("veltro client");
    std::string presented;
    LoopbackServer server([&](LoopbackPeer& peer) {
        TlsServerSession session(peer, LocalhostCertificate());
        // Has to precede Accept, because the request for a certificate is part of the handshake.
        // The CA file is the one that issued the client's certificate, so the server can verify
        // it.
        session.RequireClientCertificate(Pki().CAFile());
        if (session.Accept()) {
            presented = session.ClientName();
            session.Send("220 hello\r\n");
            session.ReceiveUntil("QUIT\r\n");
        }
    });
    Client client(server.Port());
    client.handler.SetCertFile(certificate.CertFile);
    client.handler.SetKeyFile(certificate.KeyFile);
    client.handler.OpenHandler();
    EXPECT_EQ(client.handler.ReadLine(), "220 hello");
    client.handler.WriteLine("QUIT");
    EXPECT_TRUE(server.WaitUntilDone());
    EXPECT_EQ(presented, "veltro client");
}

TEST(TlsIOHandler, ACertificateFileThatCannotServeEndsTheConnectionBeforeTheHandshake) {
    TempDir dir;
    LoopbackServer server([](LoopbackPeer& peer) { peer.ReceiveUntilClosed(); });
    Client client(server.Port());
    client.handler.SetCertFile(dir.WriteFile("client.pem", "not a certificate\n"));
    EXPECT_EQ(MessageOf<EIdTLSClientCertificateError>([&] { client.handler.OpenHandler(); }),
              "The client certificate \"" + dir.File("client.pem") +
                  "\" cannot be used: it holds no PEM certificate.");
    EXPECT_FALSE(client.handler.HasSocket());
    // The script returns once the client's side has closed, so its completion confirms from the
    // server's end that the connection was dropped.
    EXPECT_TRUE(server.WaitUntilDone());
}

TEST(TlsIOHandler, ClientCertificateFilesAreCheckedWithoutAskingForAPassPhrase) {
    TempDir dir;
    const TestCertificate certificate = Pki().IssueClient("veltro client");
    const TestCertificate encrypted = Pki().IssueClient("locked", "secret phrase");
    const TestCertificate other = Pki().IssueClient("someone else");
    const std::string notPem = dir.WriteFile("text.pem", "hello\n");
    // Certificate and key in one file, for the case that names no key file: the key is then looked
    // for in the certificate file. The same fallback makes a certificate alone fail with a message
    // naming that file.
    const std::string both = dir.WriteFile("both.pem", TempDir::ReadFile(certificate.CertFile) +
                                                           TempDir::ReadFile(certificate.KeyFile));
    const auto refusal = [](const std::string& what, const std::string& file,
                            const std::string& reason) {
        return "The " + what + " \"" + file + "\" cannot be used: " + reason + ".";
    };
    struct Case {
        std::string certFile;
        std::string keyFile;
        std::string message; // empty: usable
    } cases[] = {
        {certificate.CertFile, certificate.KeyFile, ""},
        {both, "", ""},
        {notPem, certificate.KeyFile,
         refusal("client certificate", notPem, "it holds no PEM certificate")},
        {certificate.CertFile, "",
         refusal("private key", certificate.CertFile, "it holds no PEM private key")},
        {certificate.CertFile, notPem,
         refusal("private key", notPem, "it holds no PEM private key")},
        {encrypted.CertFile, encrypted.KeyFile,
         refusal("private key", encrypted.KeyFile,
                 "it is encrypted, and only a key without a pass phrase is taken")},
        {certificate.CertFile, other.KeyFile,
         refusal("private key", other.KeyFile, "it does not belong to the client certificate")},
    };
    for (const Case& c : cases) {
        // The certificate is checked first, so a bad certificate file is reported as such even
        // when the key is fine. The key check receives both paths, for the fallback and to test
        // that the two belong together.
        const auto check = [&] {
            TlsIOHandler::CheckCertificateFile(c.certFile);
            TlsIOHandler::CheckKeyFile(c.keyFile, c.certFile);
        };
        if (c.message.empty()) {
            EXPECT_NO_THROW(check()) << c.certFile << " " << c.keyFile;
        } else {
            EXPECT_EQ(MessageOf<EIdTLSClientCertificateError>(check), c.message);
        }
    }
    const std::string missing = MessageOf<EIdTLSClientCertificateError>(
        [] { TlsIOHandler::CheckCertificateFile("/nonexistent/client.pem"); });
    EXPECT_TRUE(missing.starts_with("The client certificate \"/nonexistent/client.pem\" cannot be "
                                    "used: "))
        << missing;
}
