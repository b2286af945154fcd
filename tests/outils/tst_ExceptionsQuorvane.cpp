/*
 * Checks the error-code exceptions against a small messages fixture: name lookup for ordinary
 * codes and for the base-layer negative codes, the four trace lines that each ordinary exception
 * writes when built, how parameters are copied, the HTML and plain message texts, conversion to
 * another code, and that a base-layer exception writes no trace. Before each test, init writes the
 * fixture into a fresh data folder and reloads the configuration, so the texts asserted come from
 * MESSAGES_FIXTURE. The installed-messages test swaps in a folder without the fixture. The last
 * test reruns itself in a child process to watch the signal handler that the first exception
 * installs.
 */
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"

#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/ExceptionsQuorvaneSecure.h"
#include "outils/GestionnaireSignaux.h"
#include "outils/Trace.h"

#include <QTest>

#include <csignal>
#include <memory>

namespace
{
// Messages of the fixture, so that the expected texts are known here.
const QByteArray MESSAGES_FIXTURE = R"(
[General]
DEFAUT="Texte par defaut"
SUPPORT="Appelez le support"
FICHIER_ABSENT="Fichier absent : "
CLIENT_ARGUMENT_MANQUANT="Argument manquant"
PREPARATION_TAILLE="Trop gros"
RIEN_A_RELEVER="Rien a relever"
SERVICE_DEPASSEMENT="Depassement"
QAS="Adresse refusee"
)";

// The lines that the trace file gained since `avant` bytes, without time stamps.
QStringList lignesDepuis(const QByteArray& traces, qsizetype avant)
{
    QStringList textes;
    // mid(avant) keeps only the bytes written after the size taken before the exception, so traces
    // of earlier tests in the same file don't count.
    const QList<QByteArray> lignes = traces.mid(avant).split('\n');
    for (const QByteArray& l : lignes) {
        // Only lines holding a tab followed by "- " are kept, and only the text after those three
        // characters, with a trailing '\r' removed: a line "10:00\t- FATAL\r" gives "FATAL".
        const qsizetype tab = l.indexOf("\t- ");
        if (tab >= 0)
            textes << QString::fromUtf8(l.mid(tab + 3).chopped(l.endsWith('\r') ? 1 : 0));
    }
    return textes;
}
} // namespace

class TestExceptionsQuorvane : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // m_dossier persists on the test object between tests, so replacing it here gives each test
    // its own folder, trace file and messages.
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // The fixture is written before the reload so that the configuration reads these texts
        // rather than whatever was loaded before.
        m_dossier->ecrireFichier(QStringLiteral("config/MessagesUtilisateur.ini"), MESSAGES_FIXTURE);
        m_dossier->rechargerConfiguration();
    }
    void cleanup() { m_dossier.reset(); }

    void getNomCode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("nom");
        // The rows test three kinds of code. Named codes map to their name. Codes between named
        // ones map to DEFAUT, and so do negative codes, even -75, which the base layer names. Some
        // ranges share one name: 10100 to 10108 all give QAS, while their neighbours 10099 and
        // 10109 give DEFAUT.
        const std::pair<int, const char*> lignes[] = {
            {101, "CRITIQUE"}, {102, "FATAL"}, {300, "FICHIER_ABSENT"}, {312, "FICHIER_VIDE"},
            {413, "SERVICE_IDENTIFICATION_INSUFFISANTE"}, {902, "CRYTPO_ENGINE_CERTIFICAT_NULL"},
            {5005, "TIMEOUT_RELEVE"}, {10000, "SERVEUR_INIT"}, {10206, "PROTOCOLE_INSCRIPTION"},
            {10606, "SQL_ORACLE_BINDING"},
            // gaps
            {408, "DEFAUT"}, {10205, "DEFAUT"}, {202, "DEFAUT"}, {0, "DEFAUT"}, {-1, "DEFAUT"}, {-75, "DEFAUT"},
            {-100, "DEFAUT"},
            // ranges sharing one name
            {10099, "DEFAUT"}, {10100, "QAS"}, {10104, "QAS"}, {10108, "QAS"}, {10109, "DEFAUT"},
            {10150, "AMABIS"}, {10151, "AMABIS"}, {10152, "DEFAUT"},
            {10700, "ZEDA"}, {10701, "ZEDA"}, {10702, "DEFAUT"},
        };
        // Each row is named by its code, so a failing row shows the code that failed.
        for (const auto& [code, nom] : lignes)
            QTest::addRow("%d", code) << code << QString::fromLatin1(nom);
    }

    void getNomCode()
    {
        QFETCH(int, code);
        QFETCH(QString, nom);
        QCOMPARE(ExceptionsQuorvane::getNomCode(code), nom);
    }

    void getNomCodeSecure_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("nom");
        // Any code outside the base layer's table, including its neighbours -101, -62 and -61,
        // zero and positive codes, gives this one fixed text and not DEFAUT.
        const QString inconnue = QStringLiteral("ExceptionsQuorvaneSecure inconnue !");
        QTest::newRow("-100") << -100 << QStringLiteral("OUVERTURE_FICHIER");
        QTest::newRow("-99") << -99 << QStringLiteral("FICHIER_ABSENT");
        QTest::newRow("-75") << -75 << QStringLiteral("PKCS7_SIGN");
        QTest::newRow("-63") << -63 << QStringLiteral("PKCS12_PARSE");
        QTest::newRow("-101") << -101 << inconnue;
        QTest::newRow("-62") << -62 << inconnue;
        QTest::newRow("-61") << -61 << inconnue;
        QTest::newRow("0") << 0 << inconnue;
        QTest::newRow("300") << 300 << inconnue;
    }

    void getNomCodeSecure()
    {
        QFETCH(int, code);
        QFETCH(QString, nom);
        QCOMPARE(ExceptionsQuorvane::getNomCodeSecure(code), nom);
    }

    void quatreLignesDeTrace_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("parametres");
        QTest::addColumn<QStringList>("lignes");

        // The four expected lines are the header with class name and code, the code's name, the
        // parameters joined by a tab, and the message text. For -75 the name comes from the
        // base-layer table (PKCS7_SIGN), but the text is the DEFAUT one.
        QTest::newRow("code de la couche de base")
            << -75 << QStringList{QStringLiteral("OpenSSLFactory_base::signer"), QStringLiteral("PKCS7_sign")}
            << QStringList{QStringLiteral(" > ExceptionsQuorvaneSecure -75 <"), QStringLiteral("PKCS7_SIGN"),
                           QStringLiteral("OpenSSLFactory_base::signer\tPKCS7_sign"), QStringLiteral("Texte par defaut")};
        // -1 is named by the ordinary table (DEFAUT), and with no parameters the third line reads
        // "liste vide".
        QTest::newRow("-1 est un code ordinaire")
            << -1 << QStringList()
            << QStringList{QStringLiteral(" > ExceptionsQuorvane -1 <"), QStringLiteral("DEFAUT"),
                           QStringLiteral("liste vide"), QStringLiteral("Texte par defaut")};
        // A '%' in a parameter comes out doubled in the trace, so "C:/x 100%.dat" is expected as
        // "C:/x 100%%.dat".
        QTest::newRow("code nomme")
            << 300 << QStringList{QStringLiteral("C:/x 100%.dat")}
            << QStringList{QStringLiteral(" > ExceptionsQuorvane 300 <"), QStringLiteral("FICHIER_ABSENT"),
                           QStringLiteral("C:/x 100%%.dat"), QStringLiteral("Fichier absent : ")};
    }

    void quatreLignesDeTrace()
    {
        QFETCH(int, code);
        QFETCH(QStringList, parametres);
        QFETCH(QStringList, lignes);

        // The size is taken before construction because the constructor itself writes the trace
        // lines compared below.
        const qsizetype avant = m_dossier->lireTraces().size();
        // An empty list picks the constructor without parameters, so both constructors are checked
        // against the same expected lines.
        std::unique_ptr<ExceptionsQuorvane> e(parametres.isEmpty() ? new ExceptionsQuorvane(code)
                                                                   : new ExceptionsQuorvane(code, &parametres));
        QCOMPARE(lignesDepuis(m_dossier->lireTraces(), avant), lignes);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(*e->getParametres(), parametres);
    }

    void parametresCopiesEtJamaisNuls()
    {
        QStringList parametres{QStringLiteral("Session::run")};
        // Appending to the caller's list after construction leaves the exception's list unchanged,
        // so the constructor keeps its own copy.
        std::unique_ptr<ExceptionsQuorvane> avec(new ExceptionsQuorvane(CodeErreur::CRITIQUE, &parametres));
        parametres << QStringLiteral("ajout apres coup");
        QCOMPARE(*avec->getParametres(), QStringList{QStringLiteral("Session::run")});

        std::unique_ptr<ExceptionsQuorvane> sans(new ExceptionsQuorvane(CodeErreur::CRITIQUE));
        // Without parameters, getParametres still returns a non-null, empty list, so callers can
        // dereference it without a check.
        QVERIFY(sans->getParametres() != nullptr);
        QVERIFY(sans->getParametres()->isEmpty());

        std::unique_ptr<ExceptionsQuorvane> parReference(
            new ExceptionsQuorvane(CodeErreur::FATAL, QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(parReference->getParametres()->size(), 2);
    }

    void getMessage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("parametres");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("texte");

        // Only the first element shows in the messages below; the method name in the second place
        // never appears.
        const QStringList fichier{QStringLiteral("/data/contacts.dat"), QStringLiteral("Session::charger")};
        // The HTML pattern is: the text in bold, with "<br><br> " and the first parameter added
        // inside the bold for codes that show a detail, then four <br> and the SUPPORT text. The
        // plain text is the message followed directly by that parameter.
        QTest::newRow("300 avec fichier")
            << 300 << fichier
            << QStringLiteral("<b>Fichier absent : <br><br> /data/contacts.dat</b><br><br><br><br>Appelez le support")
            << QStringLiteral("Fichier absent : /data/contacts.dat");
        QTest::newRow("300 sans parametre") << 300 << QStringList()
                                            << QStringLiteral("<b>Fichier absent : </b><br><br><br><br>Appelez le support")
                                            << QStringLiteral("Fichier absent : ");
        // For 802 the parameter appears in the HTML but not in the plain text.
        QTest::newRow("802 en HTML seulement")
            << 802 << QStringList{QStringLiteral("login")}
            << QStringLiteral("<b>Argument manquant<br><br> login</b><br><br><br><br>Appelez le support")
            << QStringLiteral("Argument manquant");
        // 501 shows no parameter in either form.
        QTest::newRow("501 sans ajout") << 501 << QStringList{QStringLiteral("Session::verifier")}
                                        << QStringLiteral("<b>Trop gros</b><br><br><br><br>Appelez le support")
                                        << QStringLiteral("Trop gros");
        // Information codes 5000 and 5001 have no support line. 5001's detail is added to the
        // plain text with no blank between.
        QTest::newRow("5001 information avec detail")
            << 5001 << QStringList{QStringLiteral("12 credits")}
            << QStringLiteral("<b>Depassement<br><br> 12 credits</b>") << QStringLiteral("Depassement12 credits");
        QTest::newRow("5000 information") << 5000 << QStringList{QStringLiteral("x")}
                                          << QStringLiteral("<b>Rien a relever</b>") << QStringLiteral("Rien a relever");
        // A negative code takes the DEFAUT text.
        QTest::newRow("code negatif: texte DEFAUT")
            << -75 << QStringList() << QStringLiteral("<b>Texte par defaut</b><br><br><br><br>Appelez le support")
            << QStringLiteral("Texte par defaut");
        // 10105 lies inside the 10100 to 10108 range named QAS, so it gets the QAS text.
        QTest::newRow("plage QAS") << 10105 << QStringList()
                                   << QStringLiteral("<b>Adresse refusee</b><br><br><br><br>Appelez le support")
                                   << QStringLiteral("Adresse refusee");
        // A code whose name has no entry in the fixture gives an empty bold part and a null plain
        // text, but the support line is still added.
        QTest::newRow("message absent du fichier") << 10300 << QStringList()
                                                   << QStringLiteral("<b></b><br><br><br><br>Appelez le support")
                                                   << QString();
    }

    void getMessage()
    {
        QFETCH(int, code);
        QFETCH(QStringList, parametres);
        QFETCH(QString, html);
        QFETCH(QString, texte);

        std::unique_ptr<ExceptionsQuorvane> e(new ExceptionsQuorvane(code, parametres));
        QCOMPARE(e->getMessage(), html);
        QCOMPARE(e->getMessageTexte(), texte);
    }

    void convertir()
    {
        std::unique_ptr<ExceptionsQuorvane> e(new ExceptionsQuorvane(-75));
        // The size is taken after construction so that only the conversion's line is compared, not
        // the constructor's four.
        const qsizetype avant = m_dossier->lireTraces().size();
        e->convertir(CodeErreur::PREPARATION_TAILLE);
        // The old name is DEFAUT, not PKCS7_SIGN, because the trace names -75 through the ordinary
        // table.
        QCOMPARE(lignesDepuis(m_dossier->lireTraces(), avant),
                 QStringList{QStringLiteral("Exception convertie : DEFAUT -> PREPARATION_TAILLE")});
        // The code changes in place to 501, and the message text then follows the new code.
        QCOMPARE(e->getCode(), 501);
        QCOMPARE(e->getMessageTexte(), QStringLiteral("Trop gros"));
    }

    void lanceeEtAttrapeeParPointeur()
    {
        try {
            // Thrown as a pointer, the exception belongs to the catch block, which must delete it.
            // The return there keeps QFAIL from running.
            throw new ExceptionsQuorvane(CodeErreur::SERVICE_LOGIN);
        } catch (ExceptionsQuorvane* e) {
            QCOMPARE(e->getCode(), 405);
            delete e;
            return;
        }
        QFAIL("non attrapee");
    }

    void exceptionSecureNeTraceRien()
    {
        // The whole trace file is kept, so any byte written by either base-layer exception fails
        // the comparison.
        const QByteArray avant = m_dossier->lireTraces();
        const QStringList parametres{QStringLiteral("OpenSSLFactory_base::getSSLContexte"),
                                     QStringLiteral("m_sslContexte a NULL")};
        std::unique_ptr<ExceptionsQuorvaneSecure> s(new ExceptionsQuorvaneSecure(CodeErreurSecure::SSL_CTX_NULL, &parametres));
        // Built from a bare code, the exception still returns a non-null, empty parameter list.
        std::unique_ptr<ExceptionsQuorvaneSecure> vide(new ExceptionsQuorvaneSecure(-70));
        QCOMPARE(m_dossier->lireTraces(), avant);
        QCOMPARE(s->getCode(), -68);
        QCOMPARE(*s->getParametres(), parametres);
        QVERIFY(vide->getParametres() && vide->getParametres()->isEmpty());

        // The layer above replaces it by a traced exception with a copy of its texts.
        std::unique_ptr<ExceptionsQuorvane> e(new ExceptionsQuorvane(CodeErreur::CRITIQUE, s->getParametres()));
        QCOMPARE(*e->getParametres(), parametres);
    }

    void messagesInstallesCompletsEtLus()
    {
        // Every named code has a text in the installed messages file, read as UTF-8.
        m_dossier.reset();
        // The new folder gets no fixture, so the messages read are the installed ones.
        m_dossier = std::make_unique<DossierDonneesTest>();
        QStringList sansTexte;
        // Every code from 100 to 10800 is scanned, and codes that fall into the DEFAUT gaps are
        // skipped. Missing names are collected, so one failure lists all of them at once.
        for (int code = 100; code <= 10800; ++code) {
            const QString nom = ExceptionsQuorvane::getNomCode(code);
            if (nom != QLatin1String("DEFAUT")
                && ConfigurationQuorvane::getParametre(nom, CONFIGURATION_MESSAGES).isEmpty())
                sansTexte << nom;
        }
        QCOMPARE(sansTexte, QStringList());
        // These keys are checked apart: the loop skips DEFAUT, and SUPPORT is the tail of each
        // HTML message.
        for (const char* cle : {"DEFAUT", "SUPPORT"})
            QVERIFY(!ConfigurationQuorvane::getParametre(QString::fromLatin1(cle), CONFIGURATION_MESSAGES).isEmpty());
        // The accented word is found only if the file is decoded as UTF-8.
        QVERIFY(ConfigurationQuorvane::getParametre(QStringLiteral("FATAL"), CONFIGURATION_MESSAGES)
                    .contains(QStringLiteral("être")));
        std::unique_ptr<ExceptionsQuorvane> e(
            new ExceptionsQuorvane(CodeErreur::FICHIER_ABSENT, QStringList{QStringLiteral("a.pdf")}));
        // The installed FICHIER_ABSENT text is followed directly by the first parameter.
        QCOMPARE(e->getMessageTexte(), QStringLiteral("Le fichier suivant est introuvable : a.pdf"));
    }

    void premiereExceptionInstalleLeGestionnaire()
    {
        // In the child, each exit code marks a failed step: 3 means a handler was already set, 4
        // means the first exception installed none, and 5 means raise returned.
        if (ProcessusEnfant::estEnfant()) {
            struct sigaction avant = {};
            sigaction(SIGSEGV, nullptr, &avant);
            if (avant.sa_handler != SIG_DFL)
                std::_Exit(3);
            // Creating and deleting one exception is enough to install gestionnaireSignal for
            // SIGSEGV.
            delete new ExceptionsQuorvane(CodeErreur::CRITIQUE);
            struct sigaction apres = {};
            sigaction(SIGSEGV, nullptr, &apres);
            if (apres.sa_handler != gestionnaireSignal)
                std::_Exit(4);
            std::raise(SIGSEGV);
            std::_Exit(5);
        }
        // lancer reruns only this test function in a child process. The child must crash with
        // SIGSEGV, and the handler's line must be on its standard error.
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("premiereExceptionInstalleLeGestionnaire"));
        QCOMPARE(r.statut, QProcess::CrashExit);
        QCOMPARE(r.code, SIGSEGV);
        QVERIFY2(r.erreurs.contains("Signal recu: 11 - SIGSEGV - segmentation fault\n"), r.erreurs.constData());
    }
};

QTEST_GUILESS_MAIN(TestExceptionsQuorvane)
#include "tst_ExceptionsQuorvane.moc"
