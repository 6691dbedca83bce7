#include <QElapsedTimer>
#include <QStatusBar>
#include <QtTest>

#include <chrono>
#include <thread>

#include "fakeproxy.h"
#include "fakewhoisserver.h"
#include "lookup/driver.h"
#include "lookup/plan.h"
#include "messagecapture.h"
#include "net/resolver.h"
#include "whois/referral.h"
#include "whois/replytext.h"
#include "whois/whoisinfo.h"

using Script = FakeWhoisServer::Script;

namespace {

QByteArray arinReferral(const QByteArray &referral)
{
    return "NetRange:       192.0.2.0 - 192.0.2.255\r\nNetName:        TEST-NET\r\n"
           "ReferralServer:  " + referral + "\r\n\r\nOrgName:        First Org\r\n";
}

const QByteArray kFinal = "% final\ninetnum:        192.0.2.0 - 192.0.2.255\ndescr:          Final Org\ncountry:        DE\n";

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

// Lookups against servers the test starts itself; the lookup blocks this
// thread while each server answers from its own.
class TestLookup : public QObject
{
    Q_OBJECT

private slots:
    // Where each kind of query goes and what it sends; server "" with the
    // one-line message where nothing is asked.
    void routes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("line");

        const QString arin = QStringLiteral("whois.arin.net");
        const QString iana = QStringLiteral("whois.iana.org");
        const QString verisign = QStringLiteral("whois.verisign-grs.com");
        // Numbers go to the registry IANA's files name, with its line.
        const QString ripe = QStringLiteral("whois.ripe.net");
        const QString apnic = QStringLiteral("whois.apnic.net");
        const QString lacnic = QStringLiteral("whois.lacnic.net");
        const QString afrinic = QStringLiteral("whois.afrinic.net");
        QTest::newRow("IPv4") << "192.0.2.1" << arin << "n + 192.0.2.1\n";
        QTest::newRow("IPv6") << "2600::1" << arin << "n + 2600::1\n";
        QTest::newRow("IPv6 in capitals") << "2600::ABCD" << arin << "n + 2600::abcd\n";
        QTest::newRow("IPv4 prefix") << "8.8.8.0/24" << arin << "r + = 8.8.8.0/24\n";
        QTest::newRow("IPv6 prefix") << "2620::/23" << arin << "r + = 2620::/23\n";
        QTest::newRow("AS number") << "AS15169" << arin << "a + 15169\n";
        QTest::newRow("AS number, lower case") << "as15169" << arin << "a + 15169\n";
        QTest::newRow("RIPE address") << "193.0.6.139" << ripe << "193.0.6.139\n";
        QTest::newRow("RIPE IPv6") << "2001:67C:2E8::1" << ripe << "2001:67c:2e8::1\n";
        QTest::newRow("RIPE prefix") << "193.0.0.0/21" << ripe << "193.0.0.0/21\n";
        QTest::newRow("RIPE AS number") << "as3333" << ripe << "AS3333\n";
        QTest::newRow("APNIC address") << "1.1.1.1" << apnic << "1.1.1.1\n";
        QTest::newRow("APNIC prefix") << "2001:dc0::/32" << apnic << "2001:dc0::/32\n";
        QTest::newRow("APNIC AS number") << "AS4608" << apnic << "AS4608\n";
        QTest::newRow("documentation IPv6, in APNIC's block") << "2001:db8::1" << apnic << "2001:db8::1\n";
        QTest::newRow("LACNIC address") << "2801:10:c000::1" << lacnic << "2801:10:c000::1\n";
        QTest::newRow("LACNIC prefix") << "200.160.0.0/20" << lacnic << "200.160.0.0/20\n";
        QTest::newRow("LACNIC AS number") << "AS28000" << lacnic << "AS28000\n";
        QTest::newRow("AFRINIC address") << "196.216.2.1" << afrinic << "196.216.2.1\n";
        QTest::newRow("AFRINIC prefix") << "2c0f:fb50::/32" << afrinic << "2c0f:fb50::/32\n";
        QTest::newRow("AFRINIC AS number") << "AS37100" << afrinic << "AS37100\n";
        // No file covers these: the default server, with ARIN's line.
        QTest::newRow("private address") << "10.0.0.1" << arin << "n + 10.0.0.1\n";
        QTest::newRow("reserved prefix") << "240.0.0.0/4" << arin << "r + = 240.0.0.0/4\n";
        QTest::newRow("private AS number") << "AS64512" << arin << "a + 64512\n";
        QTest::newRow("ARIN handle") << "ABUSE5250-ARIN" << arin << "abuse5250-arin\n";
        QTest::newRow("RIPE handle") << "SK2374-RIPE" << "whois.ripe.net" << "sk2374-ripe\n";
        QTest::newRow("APNIC handle") << "IRT-APNIC-AP" << "whois.apnic.net" << "irt-apnic-ap\n";
        QTest::newRow("LACNIC handle") << "ABC1-LACNIC" << "whois.lacnic.net" << "abc1-lacnic\n";
        QTest::newRow("AFRINIC handle") << "XY1-AFRINIC" << "whois.afrinic.net" << "xy1-afrinic\n";
        QTest::newRow("bare TLD") << "com" << iana << "com\n";
        QTest::newRow("bare TLD without whois") << "dev" << iana << "dev\n";
        QTest::newRow("bare TLD that is a word") << "google" << iana << "google\n";
        QTest::newRow("com") << "example.com" << verisign << "domain example.com\n";
        QTest::newRow("net, capitals") << "Example.NET" << verisign << "domain example.net\n";
        QTest::newRow("cc") << "example.cc" << "ccwhois.verisign-grs.com" << "domain example.cc\n";
        QTest::newRow("tv") << "example.tv" << "whois.nic.tv" << "domain example.tv\n";
        QTest::newRow("de has no keyword") << "example.de" << "whois.denic.de" << "example.de\n";
        QTest::newRow("jp") << "example.jp" << "whois.jprs.jp" << "example.jp\n";
        QTest::newRow("registered domain of a host") << "www.example.com" << verisign << "domain example.com\n";
        QTest::newRow("four labels") << "mail.eu.example.com" << verisign << "domain example.com\n";
        QTest::newRow("trailing dot") << "example.com." << verisign << "domain example.com\n";
        QTest::newRow("IDN") << QString::fromUtf8("bücher.de") << "whois.denic.de" << "xn--bcher-kva.de\n";
        QTest::newRow("IDN TLD") << QString::fromUtf8("пример.рф") << "whois.tcinet.ru" << "xn--e1afmkfd.xn--p1ai\n";
        QTest::newRow("TLD the table does not know") << "example.notatld" << "notatld.whois-servers.net"
                                                     << "example.notatld\n";
        QTest::newRow("RDAP only") << "example.dev" << ""
            << "No whois server serves .dev. Its registry answers over RDAP: https://pubapi.registry.google/rdap/";
        QTest::newRow("RDAP only, a host below") << "www.example.co.uk" << ""
            << "No whois server serves .uk. Its registry answers over RDAP: https://rdap.nominet.uk/uk/";
        QTest::newRow("web lookup only") << "example.az" << ""
            << "No whois or RDAP service serves .az. Its registry's web lookup: http://www.nic.az/";
        QTest::newRow("nothing known") << "example.aq" << "" << "No whois or RDAP service is known for .aq";
        QTest::newRow("name without a dot") << "localhost" << arin << "localhost\n";
        QTest::newRow("octet above 255") << "999.1.1.1" << "" << "Not a valid address: 999.1.1.1";
        QTest::newRow("three numbers") << "1.2.3" << "" << "Not a valid address: 1.2.3";
        QTest::newRow("address with a port") << "192.0.2.1:80" << "" << "Not a valid address: 192.0.2.1:80";
        QTest::newRow("a number alone") << "1234" << "" << "Not a valid address: 1234";
        QTest::newRow("prefix too long") << "192.0.2.0/33" << "" << "Not a valid address: 192.0.2.0/33";
        QTest::newRow("address and a zero-width space") << u"192.0.2.1\u200B"_qs << arin << "n + 192.0.2.1\n";
        QTest::newRow("full-width address") << u"\uFF11\uFF19\uFF12\u30020.2.1"_qs << arin << "n + 192.0.2.1\n";
        QTest::newRow("server option") << "-B 193.0.0.1" << arin << "-B 193.0.0.1\n";
        QTest::newRow("two words keep their case") << "Two Words" << arin << "Two Words\n";
    }
    void routes()
    {
        QFETCH(QString, query);
        QFETCH(QString, server);
        QFETCH(QString, line);
        const WhoisRoute r = planRoute(query, WhoisEndpoints());
        QCOMPARE(r.server, server);
        QCOMPARE(server.isEmpty() ? r.refusal : r.line, line);
    }

    void referrals_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host"); // empty: no referral
        QTest::addColumn<int>("port");
        QTest::newRow("scheme") << "whois://whois.ripe.net" << "whois.ripe.net" << 43;
        QTest::newRow("scheme, port, slash") << "whois://whois.lacnic.net:4343/" << "whois.lacnic.net" << 4343;
        QTest::newRow("scheme in capitals") << "WHOIS://Whois.Example.net" << "Whois.Example.net" << 43;
        QTest::newRow("host and port") << "whois.example.net:4321" << "whois.example.net" << 4321;
        QTest::newRow("bare host") << "  whois.markmonitor.com\r" << "whois.markmonitor.com" << 43;
        QTest::newRow("IPv6 with port") << "whois://[2001:db8::43]:4343" << "2001:db8::43" << 4343;
        QTest::newRow("IPv6 alone") << "2001:db8::43" << "2001:db8::43" << 43;
        QTest::newRow("rwhois") << "rwhois://rwhois.example.net:4321" << "" << 0;
        QTest::newRow("web page") << "https://www.example.net/whois" << "" << 0;
        QTest::newRow("port 0") << "whois.example.net:0" << "" << 0;
        QTest::newRow("port not a number") << "whois.example.net:4x" << "" << 0;
        QTest::newRow("blank inside") << "whois example net" << "" << 0;
        QTest::newRow("scheme only") << "whois://" << "" << 0;
        // Found by fuzz_decode: Qt's parser takes this for an address.
        QTest::newRow("sign before an address") << "+a00:2381:ffff::/64" << "" << 0;
    }
    void referrals()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QFETCH(int, port);
        const std::optional<Referral> r = parseReferral(value, 43);
        QCOMPARE(r ? r->host : QString(), host);
        QCOMPARE(r ? int(r->port) : 0, port);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("UTF-8") << QByteArray("M\xc3\xbcnchen") << false << QString::fromUtf8("München") << true;
        QTest::newRow("Latin-1") << QByteArray("M\xfcnchen") << false << QString::fromUtf8("München") << false;
        QTest::newRow("NUL inside a letter") << QByteArray("M\xc3\0\xbcnchen", 9) << false << QString::fromUtf8("München") << true;
        QTest::newRow("cut inside a letter") << QByteArray("ab\xe6\xa0") << true << "ab" << true;
        QTest::newRow("same bytes, not cut") << QByteArray("ab\xe6\xa0") << false << QString::fromUtf8("abæ\u00a0") << false;
        // Found by fuzz_decode: a Latin-1 reply keeps its last bytes.
        QTest::newRow("cut, and Latin-1 anyway") << QByteArray("\xfc ab\xe6\xa0") << true
                                                 << QString::fromUtf8("ü abæ\u00a0") << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cutOff);
        QFETCH(QString, text);
        QFETCH(bool, utf8);
        bool isUtf8 = !utf8;
        QCOMPARE(decodeReply(bytes, cutOff, &isUtf8), text);
        QCOMPARE(isUtf8, utf8);
    }

    // When the suffix service or a registry fails, IANA is asked; where no
    // whois server exists nothing is asked at all.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("unknownNames");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::addColumn<QString>("connectedLast");
        QTest::addColumn<QString>("status");

        const QByteArray found = "Domain Name: example.notatld\n";
        const QByteArray iana = "% IANA WHOIS server\n\ndomain:       NOTATLD\nwhois:        whois.nic.notatld\n";
        const QStringList suffixUnknown{ "notatld.whois-servers.net" };
        QTest::newRow("suffix unknown, IANA names the server")
            << "www.example.notatld" << suffixUnknown << QList<QByteArray>{ iana, found }
            << QList<QByteArray>{ "notatld\n", "example.notatld\n" } << "whois.nic.notatld"
            << "Asked for example.notatld, the registered domain of www.example.notatld";
        QTest::newRow("suffix answers nothing usable")
            << "example.notatld" << QStringList() << QList<QByteArray>{ "TLD is not supported.\n", iana, found }
            << QList<QByteArray>{ "example.notatld\n", "notatld\n", "example.notatld\n" } << "whois.nic.notatld" << "";
        QTest::newRow("IANA names none")
            << "example.notatld" << suffixUnknown << QList<QByteArray>{ "domain: NOTATLD\nwhois:\n" }
            << QList<QByteArray>{ "notatld\n" } << "whois.iana.org" << "No whois or RDAP service is known for .notatld";
        QTest::newRow("registry that switched port 43 off")
            << "example.abogado" << QStringList() << QList<QByteArray>{ "TLD is not supported.\n>>> Last update <<<\n" }
            << QList<QByteArray>{ "example.abogado\n" } << "whois.nic.abogado" << "No usable reply from whois.nic.abogado";
        QTest::newRow("RDAP-only TLD: nothing asked")
            << "example.dev" << QStringList() << QList<QByteArray>{ found } << QList<QByteArray>{} << ""
            << "No whois server serves .dev. Its registry answers over RDAP: https://pubapi.registry.google/rdap/";
        QTest::newRow("hop of comments keeps the registry's reply")
            << "example.com" << QStringList()
            << QList<QByteArray>{ "Domain Name: EXAMPLE.COM\nRegistrar WHOIS Server: whois.registrar.example\n", "% nothing\n" }
            << QList<QByteArray>{ "domain example.com\n", "example.com\n" } << "whois.registrar.example"
            << "No usable reply from whois.registrar.example";
        QTest::newRow("IANA cannot be reached")
            << "example.notatld" << QStringList{ "notatld.whois-servers.net", "whois.iana.org" } << QList<QByteArray>{}
            << QList<QByteArray>{} << "whois.iana.org"
            << "Cannot reach whois.iana.org to find the server for .notatld: unknown server";
        // Red.es answers port 43 only for addresses it has registered.
        QTest::newRow("registry with a web lookup fails")
            << "red.es" << QStringList{ "whois.nic.es" } << QList<QByteArray>{} << QList<QByteArray>{} << "whois.nic.es"
            << "Unknown server: whois.nic.es. Its registry's web lookup: http://www.nic.es/";
        QTest::newRow("registry refuses")
            << "switch.ch" << QStringList() << QList<QByteArray>{ "Requests of this client are not permitted.\n" }
            << QList<QByteArray>{ "switch.ch\n" } << "whois.nic.ch" << "whois.nic.ch refused the query";
        QTest::newRow("hops send what the query means")
            << u"192.0.2.1\u00AD"_qs << QStringList() << QList<QByteArray>{ "ReferralServer: whois://whois.ripe.net\n", "descr: x\n" }
            << QList<QByteArray>{ "n + 192.0.2.1\n", "192.0.2.1\n" } << "whois.ripe.net" << "";
        QTest::newRow("AS number: hops send the query as typed")
            << "AS15169" << QStringList() << QList<QByteArray>{ "ReferralServer: whois://whois.ripe.net\n", "aut-num: AS15169\n" }
            << QList<QByteArray>{ "a + 15169\n", "as15169\n" } << "whois.ripe.net" << "";
    }
    void fallbacks()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, unknownNames);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(QString, connectedLast);
        QFETCH(QString, status);
        QList<Script> scripts;
        for (const QByteArray &r : replies)
            scripts.append(FakeWhoisServer::reply(r));
        FakeWhoisServer server(scripts);
        QStatusBar bar;
        WhoisInfo info(&bar, server.realNames(unknownNames));
        MessageCapture capture;
        info.lookup(query, QString());
        QCOMPARE(server.received(), wire);
        const QStringList connecting = capture.take().filter(QStringLiteral("\"Connecting to "));
        QCOMPARE(connecting.isEmpty() ? QString() : connecting.constLast(),
                 connectedLast.isEmpty() ? QString() : "\"Connecting to " + connectedLast + "\" ");
        QCOMPARE(bar.currentMessage(), status);
        QVERIFY(!info.formatText().trimmed().isEmpty() || status.isEmpty());
    }

    // A whole lookup of a number starts at its registry; referral hops send
    // the query itself, as to any server.
    void registryFirst_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("first"); // -h, or empty
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QList<QByteArray>>("wire");
        QTest::addColumn<QStringList>("asked");
        const QString none;
        const QByteArray ripeRecord = "inetnum:        193.0.0.0 - 193.0.7.255\nnetname:        RIPE-NCC\n";
        const QByteArray toRipe = "NetRange:       192.0.2.0 - 192.0.2.255\nReferralServer:  whois://whois.ripe.net\n";
        QTest::newRow("RIPE address, RIPE alone") << "193.0.6.139" << none << QList<QByteArray>{ ripeRecord }
            << QList<QByteArray>{ "193.0.6.139\n" } << QStringList{ "whois.ripe.net" };
        QTest::newRow("RIPE AS number") << "AS3333" << none << QList<QByteArray>{ "aut-num: AS3333\n" }
            << QList<QByteArray>{ "AS3333\n" } << QStringList{ "whois.ripe.net" };
        QTest::newRow("block ARIN lists, moved to RIPE") << "192.0.2.1" << none << QList<QByteArray>{ toRipe, ripeRecord }
            << QList<QByteArray>{ "n + 192.0.2.1\n", "192.0.2.1\n" } << QStringList{ "whois.arin.net", "whois.ripe.net" };
        QTest::newRow("prefix ARIN lists, moved to RIPE") << "192.0.2.0/24" << none << QList<QByteArray>{ toRipe, ripeRecord }
            << QList<QByteArray>{ "r + = 192.0.2.0/24\n", "192.0.2.0/24\n" } << QStringList{ "whois.arin.net", "whois.ripe.net" };
        QTest::newRow("APNIC names another server") << "1.1.1.1" << none
            << QList<QByteArray>{ "inetnum: 1.1.1.0 - 1.1.1.255\nwhois server: whois.nic.example\n", "x: y\n" }
            << QList<QByteArray>{ "1.1.1.1\n", "1.1.1.1\n" } << QStringList{ "whois.apnic.net", "whois.nic.example" };
        QTest::newRow("-h a registry: its line") << "193.0.6.139" << "whois.ripe.net" << QList<QByteArray>{ ripeRecord }
            << QList<QByteArray>{ "193.0.6.139\n" } << QStringList{ "whois.ripe.net" };
        QTest::newRow("-h another server: ARIN's line") << "193.0.6.139" << "whois.example.net" << QList<QByteArray>{ ripeRecord }
            << QList<QByteArray>{ "n + 193.0.6.139\n" } << QStringList{ "whois.example.net" };
        QTest::newRow("reserved address") << "10.1.2.3" << none << QList<QByteArray>{ "NetRange: 10.0.0.0 - 10.255.255.255\n" }
            << QList<QByteArray>{ "n + 10.1.2.3\n" } << QStringList{ "whois.arin.net" };
    }
    void registryFirst()
    {
        QFETCH(QString, query);
        QFETCH(QString, first);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QList<QByteArray>, wire);
        QFETCH(QStringList, asked);
        QList<Script> scripts;
        for (const QByteArray &r : replies)
            scripts.append(FakeWhoisServer::reply(r));
        FakeWhoisServer server(scripts);
        WhoisInfo info(nullptr, server.realNames());
        LookupOptions options;
        options.firstServer = first;
        const analysis::Facts facts = runLookup(info, query, options);
        QCOMPARE(server.received(), wire);
        QStringList servers;
        for (const WhoisInfo::Asked &a : std::as_const(info.asked))
            servers.append(a.server);
        QCOMPARE(servers, asked);
        // Each hop keeps its own reply; the facts name the last server, then the others.
        QCOMPARE(info.hops.size(), replies.size());
        for (qsizetype i = 0; i < replies.size(); ++i)
            QCOMPARE(info.hops.at(i).reply.toUtf8(), replies.at(i));
        if (!facts.isEmpty())
            QCOMPARE(facts.source, asked.last() + " (whois)"
                                       + (asked.size() > 1 ? ", after " + asked.mid(0, asked.size() - 1).join(", ") : QString()));
        QCOMPARE(info.outcome, WhoisInfo::Outcome::Answered);
    }

    void exactBytesOnTheWire()
    {
        FakeWhoisServer server({ FakeWhoisServer::reply("x\n"), FakeWhoisServer::reply("y\n"), FakeWhoisServer::reply("z\n") });
        WhoisInfo info(nullptr, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        info.lookup(QStringLiteral("Example.127"), QString());
        QCOMPARE(info.query, QStringLiteral("example.127"));
        // Letters beyond Latin-1 go as UTF-8, not as question marks.
        info.lookup(u"\u6771\u4EAC\u6771\u4EAC"_qs, QString());
        QCOMPARE(server.received(), (QList<QByteArray>{ "n + 192.0.2.1\n", "example.127\n",
                                                        "\xe6\x9d\xb1\xe4\xba\xac\xe6\x9d\xb1\xe4\xba\xac\n" }));
    }

    void emptyQuerySendsNothing()
    {
        FakeWhoisServer server({});
        QStatusBar bar;
        bar.showMessage(QStringLiteral("earlier"));
        WhoisInfo info(&bar, server.endpoints());
        info.response = QStringLiteral("old");
        info.netRange = QStringLiteral("kept");
        MessageCapture capture;
        info.lookup(QString(), QString());
        QVERIFY(info.response.isEmpty());
        QCOMPARE(info.netRange, QStringLiteral("kept"));
        QVERIFY(capture.take().isEmpty());
        QCOMPARE(bar.currentMessage(), QStringLiteral("earlier"));
        QCOMPARE(server.connections(), 0);
    }

    // Directly, and through a SOCKS5 proxy that resolves the names: this
    // program resolves none (its resolver knows no name then).
    void twoServerChain_data()
    {
        QTest::addColumn<bool>("proxied");
        QTest::newRow("direct") << false;
        QTest::newRow("through a SOCKS5 proxy") << true;
    }
    void twoServerChain()
    {
        QFETCH(bool, proxied);
        FakeWhoisServer server({ FakeWhoisServer::reply(arinReferral("whois://localhost:43")),
                                 FakeWhoisServer::reply(kFinal) });
        FakeProxy proxy(FakeProxy::Socks5);
        WhoisEndpoints e = server.endpoints();
        const QString through = proxied ? " through 127.0.0.1:" + QString::number(proxy.port()) : QString();
        if (proxied) {
            e.proxy.setProxy(proxy.url(), QStringLiteral("ALL_PROXY"));
            e.resolve = [](const QString &) { return QList<QHostAddress>(); };
        }
        QStatusBar bar;
        WhoisInfo info(&bar, e);
        MessageCapture capture;
        info.lookup(QStringLiteral("192.0.2.1"), QString());

        // The hop sends the query itself, without the keyword.
        QCOMPARE(server.received(), (QList<QByteArray>{ "n + 192.0.2.1\n", "192.0.2.1\n" }));
        QCOMPARE(capture.take(), (QStringList{
            "\"Connecting to 127.0.0.1" + through + "\" ",
            "\"Sending query: n + 192.0.2.1\n\" ",
            "\"Found referral server: whois://localhost:43\" ",
            "\"Querying again: 192.0.2.1 on localhost\" ",
            "\"Connecting to localhost" + through + "\" ",
            "\"Sending query: 192.0.2.1\n\" ",
            "\"Diff: 255\" ",
            "\"Calculated CIDR: 192.0.2.0/24\" ",
            "\"\" ",
        }));
        const QString port = QString::number(server.port());
        QCOMPARE(proxy.targets(), (proxied ? QStringList{ "127.0.0.1:" + port, "localhost:" + port } : QStringList()));
        // Only the last reply is kept, summarised.
        QCOMPARE(info.response, QString::fromLatin1(kFinal).replace("192.0.2.255\n", "192.0.2.255\nCIDR:192.0.2.0/24\n"));
        QCOMPARE(info.owner, QStringLiteral("Final Org"));
        QCOMPARE(info.country, QStringLiteral("Germany"));
        QCOMPARE(info.query, QStringLiteral("192.0.2.1"));
        QVERIFY(bar.currentMessage().isEmpty());
    }

    void bareHostReferralAndDomainHop()
    {
        // "Whois Server" referrals of registries, a bare host name, for a domain.
        FakeWhoisServer server({ FakeWhoisServer::reply("Domain Name: EXAMPLE.127\r\nRegistrar WHOIS Server: 127.1\r\n"),
                                 FakeWhoisServer::reply("Domain Name: example.127\r\nRegistrant: Someone\r\n") });
        WhoisInfo info(nullptr, server.endpoints());
        info.lookup(QStringLiteral("EXAMPLE.127"), QString());
        QCOMPARE(server.received(), (QList<QByteArray>{ "example.127\n", "example.127\n" }));
        QCOMPARE(info.response, QStringLiteral("Domain Name: example.127\nRegistrant: Someone\n"));
    }

    void rwhoisEndsTheLookup()
    {
        FakeWhoisServer server({ FakeWhoisServer::reply(arinReferral("rwhois://127.1:4321")),
                                 FakeWhoisServer::reply(kFinal) });
        QStatusBar bar;
        WhoisInfo info(&bar, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(server.connections(), 1);
        // No summary, members empty; the line ends are line feeds as
        // everywhere, and the status says why the lookup ended.
        QCOMPARE(info.response, QString::fromLatin1(arinReferral("rwhois://127.1:4321")).remove(QLatin1Char('\r')));
        QVERIFY(info.netRange.isEmpty());
        QCOMPARE(bar.currentMessage(), QStringLiteral("Referral to an rwhois server not followed"));
    }

    void rwhoisIsMatchedExactly()
    {
        FakeWhoisServer server({ FakeWhoisServer::reply("remarks: RWhois elsewhere\nReferralServer: whois://127.1\n"),
                                 FakeWhoisServer::reply(kFinal) });
        WhoisInfo info(nullptr, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(server.connections(), 2);
        QCOMPARE(info.owner, QStringLiteral("Final Org"));
    }

    void referralLoopsStop_data()
    {
        QTest::addColumn<QList<QByteArray>>("referrals");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("status");
        QTest::newRow("server names itself") << QList<QByteArray>{ "whois://127.0.0.1" } << 1 << "";
        QTest::newRow("names itself in capitals") << QList<QByteArray>{ "LOCALHOST" } << 2 << "";
        QTest::newRow("A to B to A") << QList<QByteArray>{ "127.1", "127.0.0.1" } << 2 << "";
        // Seven names of this machine; the chain stops at six servers.
        QTest::newRow("chain of ten") << QList<QByteArray>{ "127.1", "127.0.1", "2130706433", "0x7f000001",
                                                            "localhost", "127.000.000.001", "127.0.0.2",
                                                            "127.0.0.3", "127.0.0.4", "127.0.0.5" } << 6
                                        << "Referral chain stopped after 6 servers";
    }
    void referralLoopsStop()
    {
        QFETCH(QList<QByteArray>, referrals);
        QFETCH(int, connections);
        QFETCH(QString, status);
        QList<Script> scripts;
        for (const QByteArray &r : referrals)
            scripts.append(FakeWhoisServer::reply("inetnum: 192.0.2.0 - 192.0.2.255\nReferralServer: " + r + "\n"));
        // "LOCALHOST" is asked once: its own reply names localhost again.
        if (referrals.size() == 1 && referrals.first() == "LOCALHOST")
            scripts.append(FakeWhoisServer::reply("ReferralServer: localhost\ninetnum: 192.0.2.0 - 192.0.2.255\n"));
        FakeWhoisServer server(scripts);
        QStatusBar bar;
        bar.showMessage(QStringLiteral("x"));
        WhoisInfo info(&bar, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(server.connections(), connections);
        // The last reply is treated as one without a referral.
        QCOMPARE(info.cidr, QStringLiteral("192.0.2.0/24"));
        QVERIFY(info.response.contains(QStringLiteral("CIDR:192.0.2.0/24")));
        QCOMPARE(bar.currentMessage(), status);
    }

    // The server's own failures, and a proxy's, each with its message.
    // "{proxy}" stands for the proxy's port.
    void connectionFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("proxy"); // "", or how it answers: refuse, mute, socks5, password
        QTest::addColumn<QString>("url");   // the proxy's URL
        QTest::addColumn<QString>("status");
        QTest::newRow("refused port") << "127.0.0.1" << "" << "" << "Connection refused by 127.0.0.1";
        QTest::newRow("unresolvable name") << "no-such-host.invalid" << "" << "" << "Unknown server: no-such-host.invalid";
        QTest::newRow("name that takes too long") << "slow.example" << "" << "" << "Connection to slow.example timed out";
        const QString socks = QStringLiteral("socks5h://127.0.0.1:{proxy}");
        QTest::newRow("a proxy that refuses") << "whois.example" << "refuse" << socks
                                              << "Proxy 127.0.0.1:{proxy} refused the connection";
        QTest::newRow("a proxy that does not answer") << "whois.example" << "mute" << socks
                                                      << "Proxy 127.0.0.1:{proxy} did not answer";
        QTest::newRow("a proxy that cannot reach the server") << "whois.example" << "socks5" << socks
            << "Proxy 127.0.0.1:{proxy} could not reach whois.example";
        QTest::newRow("a proxy that wants a password") << "whois.example" << "password" << socks
            << "Proxy 127.0.0.1:{proxy} asks for a user name and password";
        QTest::newRow("a wrong password") << "whois.example" << "password" << "socks5h://me:wrong@127.0.0.1:{proxy}"
            << "Proxy 127.0.0.1:{proxy} did not accept the user name and password";
        QTest::newRow("an unknown proxy") << "whois.example" << "" << "socks5h://no-such-proxy.invalid"
                                          << "Unknown proxy server: no-such-proxy.invalid";
        QTest::newRow("an unusable proxy, nothing sent past it") << "127.0.0.1" << "" << "socks4://127.0.0.1:1"
            << "ALL_PROXY: unsupported proxy scheme socks4 (socks5h://, socks5:// and http:// are)";
        QTest::newRow("an HTTP proxy does not carry whois") << "127.0.0.1" << "" << "http://127.0.0.1:1"
            << "Connection refused by 127.0.0.1; whois does not go through the HTTP proxy 127.0.0.1:1";
    }
    void connectionFailures()
    {
        QFETCH(QString, host);
        QFETCH(QString, proxy);
        QFETCH(QString, url);
        QFETCH(QString, status);
        WhoisEndpoints e = FakeWhoisServer::withoutRdap();
        e.defaultServer = host;
        e.port = closedPort();
        e.resolve = [](const QString &name) {
            if (name == QLatin1String("slow.example"))
                std::this_thread::sleep_for(std::chrono::hours(1)); // the lookup does not wait for it
            return systemResolve(name);
        };
        const FakeProxy::Mode mode = proxy == QLatin1String("mute") ? FakeProxy::Mute : FakeProxy::Socks5;
        FakeProxy fake(mode, {}, proxy == QLatin1String("password") ? "me" : "", "right");
        const QString proxyPort = QString::number(proxy == QLatin1String("refuse") ? closedPort() : fake.port());
        e.proxy.setProxy(QString(url).replace("{proxy}", proxyPort), QStringLiteral("ALL_PROXY"));
        QStatusBar bar;
        WhoisInfo info(&bar, e);
        info.response = QStringLiteral("old");
        QElapsedTimer t;
        t.start();
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QVERIFY(t.elapsed() < WhoisInfo::kConnectTimeoutMs + 1000);
        QVERIFY(info.response.isEmpty());
        QVERIFY(info.netRange.isEmpty() && info.cidr.isEmpty());
        QCOMPARE(bar.currentMessage(), status.replace("{proxy}", proxyPort));
        QCOMPARE(info.formatText(), QStringLiteral("\n"));
        QCOMPARE(fake.targets(), (proxy == QLatin1String("socks5") ? QStringList{ "whois.example:" + QString::number(e.port) }
                                                                   : QStringList()));
    }

    void failedHopKeepsTheEarlierReply()
    {
        FakeWhoisServer server({ FakeWhoisServer::reply(arinReferral("whois://no-such-host.invalid:43")) });
        QStatusBar bar;
        WhoisInfo info(&bar, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(server.connections(), 1);
        QCOMPARE(bar.currentMessage(), QStringLiteral("Unknown server: no-such-host.invalid"));
        QCOMPARE(info.netRange, QStringLiteral("192.0.2.0 - 192.0.2.255"));
        QCOMPARE(info.owner, QStringLiteral("First Org"));
        QVERIFY(info.response.startsWith(QStringLiteral("NetRange:       192.0.2.0 - 192.0.2.255\nCIDR:192.0.2.0/24\n")));
    }

    void nulBytesAndLineEnds()
    {
        FakeWhoisServer server({ FakeWhoisServer::reply(QByteArray("descr: A\0B\r\n% caf\xe9\r\n", 20)) });
        WhoisInfo info(nullptr, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(info.response, QString::fromUtf8("descr: AB\n% café\n"));
        QCOMPARE(info.owner, QStringLiteral("AB"));
    }

    void slowFirstReplyIsWaitedFor()
    {
        // Well past the silence limit, within the first-reply limit.
        FakeWhoisServer server({ Script().pause(3500).send(kFinal) });
        QStatusBar bar;
        WhoisInfo info(&bar, server.endpoints());
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QCOMPARE(info.owner, QStringLiteral("Final Org"));
        QVERIFY(bar.currentMessage().isEmpty());
    }

    void silenceAfterDataEndsTheReply()
    {
        FakeWhoisServer server({ Script().send("descr: first\n").pause(3500).send("descr: late\n") });
        WhoisInfo info(nullptr, server.endpoints());
        QElapsedTimer t;
        t.start();
        info.lookup(QStringLiteral("192.0.2.1"), QString());
        QVERIFY(t.elapsed() < 3400);
        QCOMPARE(info.response, QStringLiteral("descr: first\n"));
    }
};

QTEST_MAIN(TestLookup)
#include "tst_lookup.moc"
