// The proxifier's configuration file, its presence checks and the relaunch
// command line, against a recording launcher and against our stand-in.
#include "CaptureException.h"
#include "DossierDonneesTest.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FreeCap.h"

#include <QDomDocument>
#include <QFile>
#include <QTest>

#include <memory>

namespace
{
// The four files whose presence in the fixture's folder the tests control. freecapcon.dll is the
// launcher that the recording tests replace with a shell script.
const QStringList FICHIERS_PROXIFIEUR{QStringLiteral("freecapcon.dll"), QStringLiteral("disasm_engine.dll"),
                                      QStringLiteral("inject.dll"), QStringLiteral("proxy32.dll")};

QString repertoireProgrammes()
{
    return qEnvironmentVariable("QUORVANE_BUILD_DIR") + QStringLiteral("/bin");
}
} // namespace

class TestFreeCap : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString cheminXml() const { return m_dossier->fichier(QStringLiteral("config/freecap.xml")); }

    // A launcher that records its arguments, one a line, and exits with `code`.
    void ecrireLanceurEnregistreur(int code)
    {
        // The script writes each argument it receives on a line of its own into arguments.txt, so
        // a test can compare the exact argument list FreeCap::lancer passes. Its exit status is
        // chosen by the caller.
        m_dossier->ecrireFichier(QStringLiteral("freecapcon.dll"),
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > arguments.txt\nexit " + QByteArray::number(code)
                                     + "\n");
        // Without the owner execute bit the script could not be started as a program.
        QFile::setPermissions(m_dossier->fichier(QStringLiteral("freecapcon.dll")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void installerStandIn()
    {
        for (const QString& nom : FICHIERS_PROXIFIEUR)
            QVERIFY2(QFile::copy(repertoireProgrammes() + QLatin1Char('/') + nom, m_dossier->fichier(nom)),
                     qPrintable(nom));
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void cheminConfiguration()
    {
        QString attendu = cheminXml();
        // getCheminConfiguration gives the path with backslashes, so ".../config/freecap.xml" is
        // expected as "...\config\freecap.xml".
        attendu.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(FreeCap::getCheminConfiguration(), attendu);
    }

    void configurer_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("attendu");
        // The file is compared byte for byte, including CRLF line ends and single-quoted
        // attributes. Only Login, Socks4Ident and Auth depend on the login.
        const QByteArray debut = "<?xml version='1.0' encoding='UTF-8' ?>\r\n"
                                 "<freecap>\r\n"
                                 "  <sockschain>\r\n"
                                 "    <server name='00000001'>\r\n"
                                 "      <param name='Server' value='proxy.exemple.fr'/>\r\n"
                                 "      <param name='Port' value='1080'/>\r\n"
                                 "      <param name='Version' value='5'/>\r\n";
        const QByteArray fin = "      <param name='HttpUser' value=''/>\r\n"
                               "      <param name='HttpPass' value=''/>\r\n"
                               "      <param name='HttpAuth' value='0'/>\r\n"
                               "      <param name='InUse' value='1'/>\r\n";
        const QByteArray fermeture = "    </server>\r\n"
                                     "  </sockschain>\r\n"
                                     "</freecap>\r\n";
        // With login "jdupont", both Login and Socks4Ident carry it and Auth is 1.
        QTest::newRow("avec login") << QStringLiteral("jdupont")
                                    << debut + "      <param name='Login' value='jdupont'/>\r\n"
                                                "      <param name='Socks4Ident' value='jdupont'/>\r\n"
                                                "      <param name='Password' value='secret'/>\r\n"
                                           + fin + "      <param name='Auth' value='1'/>\r\n" + fermeture;
        // An empty login leaves both of those values empty and sets Auth to 0, while the password
        // is still written.
        QTest::newRow("sans login") << QString()
                                    << debut + "      <param name='Login' value=''/>\r\n"
                                               "      <param name='Socks4Ident' value=''/>\r\n"
                                               "      <param name='Password' value='secret'/>\r\n"
                                           + fin + "      <param name='Auth' value='0'/>\r\n" + fermeture;
    }

    void configurer()
    {
        QFETCH(QString, login);
        QFETCH(QByteArray, attendu);
        FreeCap::configurer(QStringLiteral("proxy.exemple.fr"), QStringLiteral("1080"), QStringLiteral("5"), login,
                            QStringLiteral("secret"));
        QFile fichier(cheminXml());
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        QCOMPARE(fichier.readAll(), attendu);
    }

    // Deliberate deviation: values are XML-escaped, so no value can change the file's structure.
    void valeursEchappees()
    {
        const QString motDePasse = QStringLiteral("a<b&c'd\"e>f");
        FreeCap::configurer(QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("5"),
                            QStringLiteral("l'utilisateur"), motDePasse);
        QFile fichier(cheminXml());
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&fichier));
        const QDomNodeList params = document.elementsByTagName(QStringLiteral("param"));
        // Eleven params, as in the file checked by configurer. A value that broke out of its
        // attribute would change this count or the values parsed back.
        QCOMPARE(params.size(), 11);
        QHash<QString, QString> valeurs;
        for (int i = 0; i < params.size(); ++i) {
            const QDomElement e = params.at(i).toElement();
            valeurs.insert(e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("value")));
        }
        // Reading back the exact strings shows that <, &, both kinds of quote and > were escaped
        // on writing.
        QCOMPARE(valeurs.value(QStringLiteral("Password")), motDePasse);
        QCOMPARE(valeurs.value(QStringLiteral("Login")), QStringLiteral("l'utilisateur"));
    }

    void configurerSansServeurOuPort_data()
    {
        QTest::addColumn<QString>("serveur");
        QTest::addColumn<QString>("port");
        QTest::newRow("port vide") << QStringLiteral("proxy") << QString();
        QTest::newRow("serveur vide") << QString() << QStringLiteral("1080");
    }

    void configurerSansServeurOuPort()
    {
        QFETCH(QString, serveur);
        QFETCH(QString, port);
        // A first, valid call creates the file, so the second call can be seen to remove it.
        FreeCap::configurer(QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("5"), QString(),
                            QString());
        QVERIFY(QFile::exists(cheminXml()));
        // When either the server or the port is empty, configurer deletes the existing file
        // instead of writing a new one.
        FreeCap::configurer(serveur, port, QStringLiteral("5"), QString(), QString());
        QCOMPARE(QFile::exists(cheminXml()), false);
    }

    void configurerImpossible()
    {
        // A folder in the file's place cannot be opened for writing.
        QDir().mkpath(cheminXml());
        const std::unique_ptr<ExceptionsQuorvane> e = capturerException([] {
            FreeCap::configurer(QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("5"), QString(),
                                QString());
        });
        // An exception must have been thrown. Its parameters are the file path and then the name
        // of the failing function, in that order.
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_ECRIRE));
        QCOMPARE(*e->getParametres(), (QStringList{cheminXml(), QStringLiteral("FreeCap::configurer")}));
    }

    void estInstalle_data()
    {
        QTest::addColumn<QString>("absent");
        QTest::addColumn<bool>("installe");
        // One row has every file present, then there is one row per file with only that file
        // missing, so each of the four is shown to be required.
        QTest::newRow("tous presents") << QString() << true;
        for (const QString& nom : FICHIERS_PROXIFIEUR)
            QTest::newRow(qPrintable(nom + QStringLiteral(" absent"))) << nom << false;
    }

    void estInstalle()
    {
        QFETCH(QString, absent);
        QFETCH(bool, installe);
        for (const QString& nom : FICHIERS_PROXIFIEUR) {
            if (nom != absent)
                m_dossier->ecrireFichier(nom, "x");
        }
        QCOMPARE(FreeCap::estInstalle(), installe);
        // configurer runs after the presence check, so the XML file exists. estConfigure then
        // follows installe, meaning it needs the installed files as well as the file.
        FreeCap::configurer(QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("5"), QString(),
                            QString());
        QCOMPARE(FreeCap::estConfigure(), installe);
    }

    // Installed files without the XML file do not count as configured.
    void estConfigureSansFichier()
    {
        for (const QString& nom : FICHIERS_PROXIFIEUR)
            m_dossier->ecrireFichier(nom, "x");
        QCOMPARE(FreeCap::estConfigure(), false);
    }

    void lancerAvecMarqueur()
    {
        // The argument list already carries FreeCap::MARQUEUR, so the program is taken to be
        // running through the proxy already. lancer returns false and traces that, and nothing
        // records any arguments.
        const QStringList arguments{QStringLiteral("/opt/trel"), QStringLiteral("x"), FreeCap::MARQUEUR};
        QCOMPARE(FreeCap::lancer(arguments), false);
        QVERIFY(m_dossier->lireTraces().contains("###### execution a travers un proxy #####"));
        QCOMPARE(QFile::exists(m_dossier->fichier(QStringLiteral("arguments.txt"))), false);
    }

    void argumentsDuLanceur_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reste");
        // The launcher gets "-f", the configuration path, the program, and then one argument
        // holding the rest in double quotes. With no further argument that rest is only the marker
        // word.
        QTest::newRow("sans argument") << QStringList{QStringLiteral("/opt/trel")} << QStringLiteral("\"proxifie\"");
        // "a b" and "l'x" become 'a b' 'l\'x': each argument is in single quotes, an inner single
        // quote is escaped with a backslash, and the marker comes last, unquoted.
        QTest::newRow("deux arguments") << QStringList{QStringLiteral("/opt/trel"), QStringLiteral("a b"),
                                                        QStringLiteral("l'x")}
                                        << QStringLiteral("\"'a b' 'l\\'x' proxifie\"");
    }

    void argumentsDuLanceur()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reste);
        ecrireLanceurEnregistreur(0);
        QCOMPARE(FreeCap::lancer(arguments), true);
        QFile enregistrement(m_dossier->fichier(QStringLiteral("arguments.txt")));
        QVERIFY(enregistrement.open(QIODevice::ReadOnly));
        const QStringList attendus{QStringLiteral("-f"), FreeCap::getCheminConfiguration(), arguments.first(), reste};
        QCOMPARE(QString::fromUtf8(enregistrement.readAll()), attendus.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void codeDeSortie_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("relance");
        // Exit status 0 means the program was relaunched through the proxy, so lancer returns
        // true. Status 1 makes it return false.
        QTest::newRow("0: relance") << 0 << true;
        QTest::newRow("1: sans proxy") << 1 << false;
    }

    void codeDeSortie()
    {
        QFETCH(int, code);
        QFETCH(bool, relance);
        ecrireLanceurEnregistreur(code);
        QCOMPARE(FreeCap::lancer(QStringList{QStringLiteral("/opt/trel")}), relance);
    }

    void lanceurAbsent()
    {
        // With no launcher in the folder nothing can be started, and lancer returns false.
        QCOMPARE(FreeCap::lancer(QStringList{QStringLiteral("/opt/trel")}), false);
    }

    // The stand-in reads the file and starts the program with the arguments and the marker.
    void relanceParLeStandIn()
    {
        installerStandIn();
        FreeCap::configurer(QStringLiteral("proxy"), QStringLiteral("1080"), QStringLiteral("5"), QString(),
                            QStringLiteral("p<&"));
        QVERIFY(FreeCap::estConfigure());
        const QString sortie = m_dossier->fichier(QStringLiteral("sortie.txt"));
        // sh -c takes sortie as $0, so only the later arguments are printed. Writing to a .tmp
        // name and then moving it makes the output file appear only once it is complete.
        const QStringList arguments{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("printf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\""),
                                    sortie, QStringLiteral("a b"), QStringLiteral("l'x")};
        QCOMPARE(FreeCap::lancer(arguments), true);
        // The relaunched program may still be running when lancer returns, so the test polls until
        // the file appears.
        QTRY_VERIFY(QFile::exists(sortie));
        QFile fichier(sortie);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        // Each argument arrived whole, spaces and quote included, followed by the marker word.
        QCOMPARE(fichier.readAll(), QByteArray("a b\nl'x\nproxifie\n"));
    }

    void standInSansConfiguration()
    {
        installerStandIn();
        QCOMPARE(FreeCap::lancer(QStringList{QStringLiteral("/bin/true")}), false);
    }
};

QTEST_GUILESS_MAIN(TestFreeCap)
#include "tst_FreeCap.moc"
