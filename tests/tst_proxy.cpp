#include <QProcessEnvironment>
#include <QtTest>

#include "net/address.h"
#include "net/proxy.h"

namespace {

// A choice as one line: "direct", "through host:port", "error: ...", or
// "direct, past host:port" where whois goes by an HTTP proxy.
QString shown(const net::ProxyChoice &c)
{
    if (!c.error.isEmpty())
        return QLatin1String("error: ") + c.error;
    if (c.proxy)
        return QLatin1String("through ") + c.proxy->name();
    return c.skipped.isEmpty() ? QStringLiteral("direct") : QLatin1String("direct, past ") + c.skipped;
}

} // namespace

// Proxy URLs, NO_PROXY and the environment, read as curl reads them.
class TestProxy : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxy"); // kind, name, user, password; or the error
        QTest::newRow("SOCKS5, names to the proxy") << "socks5h://me:p%40ss@proxy.example:1081"
                                                   << "socks5h proxy.example:1081 me p@ss";
        QTest::newRow("SOCKS5, names resolved here") << "socks5://10.0.0.1" << "socks5 10.0.0.1:1080";
        QTest::newRow("HTTP") << "http://proxy.example:3128/" << "http proxy.example:3128";
        QTest::newRow("no scheme is HTTP") << " proxy.example:3128 " << "http proxy.example:3128";
        QTest::newRow("IPv6, capitals") << "SOCKS5H://[::1]:9050" << "socks5h [::1]:9050";
        QTest::newRow("SOCKS4") << "socks4://proxy.example"
                                << "error: unsupported proxy scheme socks4 (socks5h://, socks5:// and http:// are)";
        QTest::newRow("a path, the password left out") << "http://me:secret@proxy.example/pac"
                                                       << "error: not a proxy URL: http://me@proxy.example/pac";
        QTest::newRow("no host") << "socks5h://:1080" << "error: not a proxy URL: socks5h://:1080";
    }
    void parse()
    {
        QFETCH(QString, url);
        QFETCH(QString, proxy);
        QString error;
        const std::optional<net::Proxy> p = net::parseProxy(url, &error);
        const QString kind = !p ? QString()
                             : p->kind == net::Proxy::Kind::Http ? QStringLiteral("http")
                             : p->resolvesNames                  ? QStringLiteral("socks5h")
                                                                 : QStringLiteral("socks5");
        const QString got = p ? QStringList({ kind, p->name(), p->user, p->password }).join(' ').trimmed() : "error: " + error;
        QCOMPARE(got, proxy);
    }

    void noProxy_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("star") << " * " << "example.com" << 443 << true;
        QTest::newRow("the name itself") << "example.com" << "example.com" << 443 << true;
        QTest::newRow("a name below, any port") << "example.com" << "www.example.com" << 8443 << true;
        QTest::newRow("not a name that ends alike") << "example.com" << "notexample.com" << 443 << false;
        QTest::newRow("leading dot matches the name too") << ".example.com" << "example.com" << 443 << true;
        QTest::newRow("trailing dots, capitals") << "EXAMPLE.com." << "www.Example.COM." << 43 << true;
        QTest::newRow("commas and blanks") << "a.example, ,b.example  c.example" << "c.example" << 43 << true;
        QTest::newRow("an address") << "localhost,127.0.0.1" << "127.0.0.1" << 43 << true;
        QTest::newRow("a prefix") << "192.168.0.0/16" << "192.168.3.4" << 43 << true;
        QTest::newRow("outside the prefix") << "192.168.0.0/16" << "192.169.0.1" << 43 << false;
        QTest::newRow("IPv6 in brackets") << "::1,fc00::/7" << "[fd12::1]" << 443 << true;
        QTest::newRow("an entry's port") << "example.com:8443" << "example.com" << 8443 << true;
        QTest::newRow("another port") << "example.com:8443" << "example.com" << 443 << false;
    }
    void noProxy()
    {
        QFETCH(QString, list);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, bypassed);
        QCOMPARE(net::bypassesProxy(list, host, quint16(port)), bypassed);
    }

    // Which proxy whois.ripe.net (whois), https and http URLs go through,
    // from variables and options ("--proxy=...", "--noproxy=...").
    void environment_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QStringList>("choices"); // whois, https, http
        const QString unusable = "error: ALL_PROXY: unsupported proxy scheme socks4 (socks5h://, socks5:// and http:// are)";
        QTest::newRow("nothing") << QStringList() << QStringList{ "direct", "direct", "direct" };
        QTest::newRow("ALL_PROXY for all") << QStringList{ "ALL_PROXY=socks5h://p:1080" }
                                           << QStringList{ "through p:1080", "through p:1080", "through p:1080" };
        QTest::newRow("lower case wins") << QStringList{ "all_proxy=socks5h://low", "ALL_PROXY=socks5h://up" }
                                         << QStringList{ "through low:1080", "through low:1080", "through low:1080" };
        QTest::newRow("empty counts as unset") << QStringList{ "all_proxy=", "ALL_PROXY=socks5h://up" }
                                               << QStringList{ "through up:1080", "through up:1080", "through up:1080" };
        QTest::newRow("HTTPS_PROXY for https") << QStringList{ "HTTPS_PROXY=h:3128" }
                                               << QStringList{ "direct", "through h:3128", "direct" };
        QTest::newRow("HTTP_PROXY is not read") << QStringList{ "HTTP_PROXY=h:3128" }
                                                << QStringList{ "direct", "direct", "direct" };
        QTest::newRow("http_proxy over ALL_PROXY") << QStringList{ "http_proxy=h:3128", "ALL_PROXY=socks5h://p" }
                                                   << QStringList{ "through p:1080", "through p:1080", "through h:3128" };
        QTest::newRow("HTTP does not carry whois") << QStringList{ "ALL_PROXY=http://h:3128" }
                                                   << QStringList{ "direct, past h:3128", "through h:3128", "through h:3128" };
        QTest::newRow("NO_PROXY") << QStringList{ "ALL_PROXY=socks5h://p", "NO_PROXY=ripe.net" }
                                  << QStringList{ "direct", "direct", "through p:1080" };
        QTest::newRow("unusable") << QStringList{ "ALL_PROXY=socks4://p" } << QStringList{ unusable, unusable, unusable };
        QTest::newRow("--proxy in its place") << QStringList{ "ALL_PROXY=socks4://p", "--proxy=socks5h://q:9050" }
                                              << QStringList{ "through q:9050", "through q:9050", "through q:9050" };
        QTest::newRow("--proxy '': none") << QStringList{ "ALL_PROXY=socks5h://p", "--proxy=" }
                                          << QStringList{ "direct", "direct", "direct" };
        QTest::newRow("NO_PROXY holds for --proxy") << QStringList{ "no_proxy=.ripe.net", "--proxy=socks5h://q" }
                                                    << QStringList{ "direct", "direct", "through q:1080" };
        QTest::newRow("--noproxy in its place") << QStringList{ "NO_PROXY=*", "ALL_PROXY=socks5h://p", "--noproxy=example" }
                                                << QStringList{ "through p:1080", "through p:1080", "direct" };
    }
    void environment()
    {
        QFETCH(QStringList, set);
        QFETCH(QStringList, choices);
        QProcessEnvironment env;
        for (const QString &s : set)
            if (!s.startsWith(QLatin1String("--")))
                env.insert(s.section('=', 0, 0), s.section('=', 1));
        net::ProxySettings proxies = net::ProxySettings::fromEnvironment(env);
        for (const QString &s : set) {
            if (s.startsWith(QLatin1String("--proxy=")))
                proxies.setProxy(s.section('=', 1), QStringLiteral("--proxy"));
            else if (s.startsWith(QLatin1String("--noproxy=")))
                proxies.setNoProxy(s.section('=', 1));
        }
        QCOMPARE((QStringList{ shown(proxies.forWhois(QStringLiteral("whois.ripe.net"), 43)),
                               shown(proxies.forUrl(QUrl(QStringLiteral("https://rdap.db.ripe.net/ip/193.0.6.139")))),
                               shown(proxies.forUrl(QUrl(QStringLiteral("http://example/x")))) }),
                 choices);
        const QString error = choices.filter(QStringLiteral("error: ")).value(0).mid(7);
        QCOMPARE(proxies.problems(), error.isEmpty() ? QStringList() : QStringList{ error });
    }

    // A hop a server chose, where a proxy resolves the names: judged by what
    // the names say.
    void hopsByName_data()
    {
        QTest::addColumn<QString>("from"); // the referring server's host, reached by name
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a name to a local address") << "whois.example" << "10.0.0.1" << false;
        QTest::newRow("a name to one below localhost") << "whois.example" << "DB.LocalHost." << false;
        QTest::newRow("a name to a name") << "whois.example" << "whois.other.example" << true;
        QTest::newRow("a local address anywhere") << "127.0.0.1" << "10.0.0.1" << true;
        QTest::newRow("a public address to localhost") << "193.0.6.139" << "localhost" << false;
    }
    void hopsByName()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(net::hopAllowedByName(QHostAddress(), from, {}, to), allowed);
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
