// /PROXY[url] and /SOURCE[address]: what a URL gives, the URLs refused before any network
// activity (never naming the password), and the password hidden in the argument memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProxyOptions.h"
#include "support/Raises.h"

TEST(ProxyOption, AURLGivesTheProxyItsCredentialsAndItsAddress) {
    const struct {
        const char* Url;
        const char* Kind;
        TIdSocksVersion Version;
        bool ResolveByProxy;
        const char* User;
        const char* Password;
        const char* Host;
        int32_t Port;
    } cases[] = {
        {"socks5://proxy.example:1080", "socks", TIdSocksVersion::svSocks5, false, "", "",
         "proxy.example", 1080},
        {"SOCKS5H://ann:s3cret@10.0.0.1:1080/", "socks", TIdSocksVersion::svSocks5, true, "ann",
         "s3cret", "10.0.0.1", 1080},
        {"socks4://ann@proxy:1", "socks", TIdSocksVersion::svSocks4, false, "ann", "", "proxy", 1},
        {"socks4a://proxy:65535", "socks", TIdSocksVersion::svSocks4A, false, "", "", "proxy",
         65535},
        {"http://a%40b%3Ac:p%3A%40%25w@[::1]:3128", "http", TIdSocksVersion::svSocks5, false,
         "a@b:c", "p:@%w", "::1", 3128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        const auto proxy = ReadProxy(c.Url);
        ASSERT_NE(proxy, nullptr);
        const auto* socks = dynamic_cast<const TIdSocksProxy*>(proxy.get());
        EXPECT_EQ(socks != nullptr ? "socks" : "http", std::string(c.Kind));
        if (socks != nullptr) {
            EXPECT_EQ(socks->Version(), c.Version);
            EXPECT_EQ(socks->ResolveByProxy(), c.ResolveByProxy);
        }
        EXPECT_EQ(proxy->Username(), c.User);
        EXPECT_EQ(proxy->Password(), c.Password);
        EXPECT_EQ(proxy->Host(), c.Host);
        EXPECT_EQ(proxy->Port(), c.Port);
    }
    EXPECT_EQ(ReadProxy(""), nullptr);
}

TEST(ProxyOption, ABadURLIsRefusedNamingTheFaultAndNeverThePassword) {
    const struct {
        const char* Url;
        const char* Fault;
    } cases[] = {
        {"proxy.example:1080", "expected scheme://[user:password@]host:port"},
        {"socks6://proxy:1080", "unknown scheme \"socks6\" (accepted are socks5, socks5h, "
                                "socks4, socks4a and http)"},
        {"socks5://u:secret@proxy", "the proxy's port is missing (write host:port)"},
        {"socks5://u:secret@proxy:", "the proxy's port is missing (write host:port)"},
        {"socks5://proxy:0", "the port must be a number from 1 to 65535"},
        {"socks5://proxy:65536", "the port must be a number from 1 to 65535"},
        {"socks5://proxy:10x", "the port must be a number from 1 to 65535"},
        {"socks5://u@s:secret@proxy:1080",
         "a \":\" or \"@\" in the user name or password must be written %3A or %40"},
        {"socks5://u:s:secret@proxy:1080",
         "a \":\" or \"@\" in the user name or password must be written %3A or %40"},
        {"socks5://u:secret%4@proxy:1080",
         "the password has a \"%\" that is not followed by two hex digits"},
        {"socks5://:secret@proxy:1080", "the user name before \"@\" is empty"},
        {"socks4://u:secret@proxy:1080", "SOCKS 4 has a user id but no password"},
        {"socks5://:1080", "the proxy's host is missing"},
        {"socks5://::1:1080", "an IPv6 host must be written in brackets"},
        {"socks5://[::1:1080", "an IPv6 host needs its closing \"]\""},
        {"http://proxy:3128/path", "a proxy URL has no path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        const std::string message = MessageOf<EInvalidOption>([&] { ReadProxy(c.Url); });
        EXPECT_EQ(message, std::string("Invalid value for /PROXY[]: ") + c.Fault + ".");
        EXPECT_EQ(message.find("secret"), std::string::npos);
    }
}

TEST(ProxyOption, ThePasswordIsHiddenInTheArgumentsAndTheRestKept) {
    std::vector<std::string> texts = {"veltro", "/proxy[socks5://ann:s3cret@proxy:1080]",
                                      "/PROXY[http://proxy:3128]", "/SERVER[x]",
                                      "/PROXY[socks5://a%3Ab:p@w@proxy:1]"};
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    HideProxyPasswordArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(argv[1], "/proxy[socks5://ann:******@proxy:1080]");
    EXPECT_STREQ(argv[2], "/PROXY[http://proxy:3128]");
    EXPECT_STREQ(argv[3], "/SERVER[x]");
    EXPECT_STREQ(argv[4], "/PROXY[socks5://a%3Ab:***@proxy:1]");
}

TEST(ProxyOption, APasswordInTheURLIsASecret) {
    EXPECT_TRUE(NamesProxyPassword({"/SERVER[x]", "/proxy[socks5://ann:s3cret@proxy:1080]"}));
    EXPECT_FALSE(NamesProxyPassword({"/PROXY[socks5://ann@proxy:1080]", "/SERVER[a:b@c]"}));
}

TEST(SourceOption, TakesALocalAddressAndRefusesOthers) {
    EXPECT_EQ(ReadSourceAddress("").Address, "");
    const TSourceAddress loopback = ReadSourceAddress("127.0.0.1");
    EXPECT_EQ(loopback.Address, "127.0.0.1");
    EXPECT_EQ(loopback.IPVersion, TIdIPVersion::Id_IPv4);
    EXPECT_EQ(MessageOf<EInvalidOption>([] { ReadSourceAddress("mail.example"); }),
              "Invalid value \"mail.example\" for /SOURCE[]: expected an IPv4 or IPv6 address.");
    // 192.0.2.0/24 is reserved for documentation: no host has it.
    EXPECT_EQ(MessageOf<EInvalidOption>([] { ReadSourceAddress("192.0.2.1"); }),
              "Invalid value \"192.0.2.1\" for /SOURCE[]: this host has no such address.");
}
