// The update manager against a real HTTPS peer on loopback (tools/serveur-web-test):
// statuses watched through statutModifie, files on disk, the server's log.
#include "DossierDonneesTest.h"
#include "PkiTest.h"
#include "RouteDossierWeb.h"
#include "ServeurWebTest.h"

#include "services/MajAction.h"
#include "services/MajTelechargement.h"
#include "services/MiseAJour.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>

namespace
{
// The version the manager is told it runs: manifests for 2.4.6 and 2.4.7 are newer than it, and
// 2.4.5 is not.
const QString VERSION_COURANTE = QStringLiteral("2.4.5.36");
// About 70,000 bytes, and CONTENU_B 45,000, so each transfer spans many network reads.
const QByteArray CONTENU_A = QByteArray("premier fichier de la mise à jour\n").repeated(2000);
const QByteArray CONTENU_B = QByteArray("second fichier\n").repeated(3000);
// Bound for every QTRY wait, well above the 3 and 10 second stall limits, so the ends those limits
// cause are observed.
constexpr int DELAI_MS = 20000;

// An absent or unreadable file reads as an empty array, so comparing against content also proves
// the file exists.
QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Creates the parent directories first; true only if every byte was written.
bool ecrire(const QString& chemin, const QByteArray& contenu)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(contenu) == contenu.size();
}

// Hex SHA-512 digest, the form the manifests carry in their hash attributes.
QByteArray sha512(const QByteArray& contenu)
{
    return QCryptographicHash::hash(contenu, QCryptographicHash::Sha512).toHex();
}

// Every status the manager takes, in order.
class Statuts
{
public:
    // Records the status read at each statutModifie, so the list holds what getStatut returned at
    // each emission; the manager is the connection's context, so the connection ends with it.
    explicit Statuts(MiseAJour& miseAJour)
    {
        QObject::connect(&miseAJour, &MiseAJour::statutModifie, &miseAJour,
                         [this, &miseAJour]() { m_liste.append(miseAJour.getStatut()); });
    }
    const QList<int>& liste() const { return m_liste; }
    // -1 when nothing has been recorded, which estFinal rejects, so a QTRY keeps waiting.
    int dernier() const { return m_liste.value(m_liste.size() - 1, -1); }
    // Clears the list so only the statuses of the next check are compared.
    void vider() { m_liste.clear(); }

private:
    QList<int> m_liste;
};
} // namespace

class TestMiseAJour : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<ServeurWebTest> m_serveur;
    // Shared with the server, which holds the route, so the test can still set and remove failures
    // while the server serves it.
    std::shared_ptr<RouteDossierWeb> m_maj;

    QString fichier(const QString& relatif) const { return m_dossier->fichier(relatif); }
    // The directory the route serves under /maj/.
    QString publie(const QString& relatif) const { return fichier(QStringLiteral("serveur/") + relatif); }
    QString urlManifeste() const { return m_serveur->url(QStringLiteral("/maj/maj.xml")); }

    // The two files: a relative source with its digest, an absolute one with its own.
    QByteArray telechargementsParDefaut() const
    {
        // The first source is relative and is stored resolved against the manifest's address, as
        // the state file shows later; %maj% expands to the data folder's maj directory.
        return "<telechargement source=\"fichiers/a.bin\" destination=\"%maj%/fichiers/a.bin\" hash=\""
               + sha512(CONTENU_A) + "\"/><telechargement source=\"" + m_serveur->url(QStringLiteral("/maj/b.bin")).toUtf8()
               + "\" destination=\"%maj%/b.bin\" hash=\"" + sha512(CONTENU_B) + "\"/>";
    }

    // With "redemarrage" the action waits for faireActions; with "prete" it runs as soon as the
    // files are ready.
    static QByteArray actionIni(const QByteArray& quand = "redemarrage")
    {
        return "<action type=\"ini\" source=\"%maj%/installation.ini\" clef=\"installation/version\" valeur=\"2.4.6\""
               " quand=\"" + quand + "\"/>";
    }

    // A failing QVERIFY inside this helper only returns from the helper; the caller carries on.
    void publier(const QByteArray& telechargements, const QByteArray& actions, const QByteArray& version = "2.4.6")
    {
        QVERIFY(ecrire(publie(QStringLiteral("maj.xml")),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane><maj version=\"" + version
                           + "\"><message><p>Notes</p></message><telechargements>" + telechargements
                           + "</telechargements><actions>" + actions + "</actions></maj></quorvane>\n"));
    }

    // A new manager on the same data folder, pointed at the manifest; without setUrl a check does
    // nothing.
    std::unique_ptr<MiseAJour> gestionnaire()
    {
        auto miseAJour = std::make_unique<MiseAJour>(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour->setUrl(urlManifeste());
        return miseAJour;
    }

    // Files left beside a destination by an unfinished transfer or copy.
    QStringList fichiersPartiels() const
    {
        QStringList partiels;
        // Hidden files are included so a partial file named with a leading dot is found too.
        QDirIterator it(fichier(QStringLiteral("maj")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString chemin = it.next();
            if (chemin.endsWith(QLatin1String(".partiel")))
                partiels << chemin;
        }
        return partiels;
    }

    // The stall limit of the transfers. Not too short: under the sanitizers
    // a TLS handshake alone can take a second.
    void limiterBlocage(int secondes)
    {
        // Rewrites the whole configuration, authority file included, since the file holds both
        // settings.
        m_dossier->ecrireFichier(QStringLiteral("config/ConfigurationSystemQV.ini"),
                                 "[Reseau]\nFichier_Autorites_HTTPS=autorites.pem\nTimeout="
                                     + QByteArray::number(secondes) + "\n");
        // Reloaded so the new limit applies to transfers started afterwards.
        m_dossier->rechargerConfiguration();
    }

    // The statuses after which no more are expected, as the tests show: 2 after a manifest
    // failure, 4 when nothing is to be installed, 6 after a failure during files or evaluation,
    // and 7 when ready to install.
    static bool estFinal(int statut) { return statut == 2 || statut == 4 || statut == 6 || statut == 7; }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QVERIFY(m_dossier->estValide());
        // The test authority as an installation names it.
        QVERIFY(QFile::copy(PkiTest::chemin(QStringLiteral("ac/racine.crt")), fichier(QStringLiteral("config/autorites.pem"))));
        // A 10-second default stall limit, which some tests shorten.
        limiterBlocage(10);

        // The files are published before the server starts, so the first request can already find
        // them.
        QVERIFY(ecrire(publie(QStringLiteral("fichiers/a.bin")), CONTENU_A));
        QVERIFY(ecrire(publie(QStringLiteral("b.bin")), CONTENU_B));
        m_maj = std::make_shared<RouteDossierWeb>(QStringLiteral("/maj/"), fichier(QStringLiteral("serveur")));
        // The server presents a chain issued by the test authority.
        m_serveur = std::make_unique<ServeurWebTest>(PkiTest::chemin(QStringLiteral("serveur/chaine.pem")),
                                                     PkiTest::chemin(QStringLiteral("serveur/serveur.key")));
        m_serveur->ajouterRoute(QStringLiteral("/maj/"), m_maj);
        // Stops the test here if the loopback server cannot listen.
        QVERIFY(m_serveur->demarrer());
    }

    void cleanup()
    {
        // The server goes first so no request reaches the route after it is gone, and the data
        // folder it serves from is removed last.
        m_serveur.reset();
        m_maj.reset();
        m_dossier.reset();
    }

    void nouvelleVersionPrete()
    {
        publier(telechargementsParDefaut(), actionIni());
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        // 0 before any check.
        QCOMPARE(miseAJour->getStatut(), 0);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // Manifest, then downloads started, then downloading, then ready.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 7}));

        QCOMPARE(lire(fichier(QStringLiteral("maj/fichiers/a.bin"))), CONTENU_A);
        QCOMPARE(lire(fichier(QStringLiteral("maj/b.bin"))), CONTENU_B);
        // One request per file: nothing was fetched twice.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 1);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/b.bin")), 1);
        // No partial file is left beside a destination.
        QVERIFY(fichiersPartiels().isEmpty());
        QVERIFY(miseAJour->estAInstaller());
        QCOMPARE(miseAJour->getVersion(), QStringLiteral("2.4.6"));
        QCOMPARE(miseAJour->getMessage(), QStringLiteral("<p>Notes</p>"));

        // The state file: resolved sources, marks, the manifest's address.
        MiseAJour etat(m_dossier->chemin(), VERSION_COURANTE);
        etat.chargerXml(QString());
        QCOMPARE(etat.getTelechargements().size(), 2);
        // The relative source was stored as an absolute URL.
        QCOMPARE(etat.getTelechargements().at(0)->getAttributs().value(QStringLiteral("source")),
                 m_serveur->url(QStringLiteral("/maj/fichiers/a.bin")));
        QVERIFY(etat.getTelechargements().at(0)->estTelecharge());
        QVERIFY(etat.getTelechargements().at(1)->estTelecharge());
        // The state file records the manifest's address.
        QCOMPARE(etat.getOptions().value(QStringLiteral("source")), urlManifeste());

        // Installing performs the action and records it.
        miseAJour->faireActions(1);
        // The ini action set the key in the installation file.
        QCOMPARE(QSettings(fichier(QStringLiteral("maj/installation.ini")), QSettings::IniFormat)
                     .value(QStringLiteral("installation/version"))
                     .toString(),
                 QStringLiteral("2.4.6"));
        // The done mark persists in the state file; value(0) guards against an empty list before
        // at(0).
        MiseAJour apres(m_dossier->chemin(), VERSION_COURANTE);
        apres.chargerXml(QString());
        QVERIFY(apres.getActions().value(0) && apres.getActions().at(0)->estFaite());
    }

    void versionAncienneEtatIntact()
    {
        // A state for the current version carrying a NePlusProposer option, which must survive
        // untouched.
        const QByteArray etat = "<quorvane><maj version=\"2.4.5.36\"><options NePlusProposer=\"2024-01-01T00:00:00\"/></maj></quorvane>";
        QVERIFY(ecrire(fichier(QStringLiteral("maj/maj.xml")), etat));
        // The published version, 2.4.5, is older than the running 2.4.5.36.
        publier(telechargementsParDefaut(), actionIni(), "2.4.5");
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // No download phase at all.
        QCOMPARE(statuts.liste(), (QList<int>{1, 4}));
        // The state file is byte for byte unchanged.
        QCOMPARE(lire(fichier(QStringLiteral("maj/maj.xml"))), etat);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 0);
    }

    // Deliberate: the HTTP status and libcurl's result are checked, and only a
    // verified file takes the destination's place; each case ends at 6 with
    // nothing kept.
    void echecSansFichier_data()
    {
        // The failure kind as an int, cast back when set on the route.
        QTest::addColumn<int>("panne");
        QTest::addColumn<bool>("avecHash");
        QTest::addColumn<QString>("destination");

        const QString destination = QStringLiteral("%maj%/fichiers/a.bin");
        // The server sends other bytes; only the digest can catch them.
        QTest::newRow("mauvais hash") << int(RouteDossierWeb::MAUVAIS_OCTETS) << true << destination;
        // Rows without a hash rely on the HTTP status and libcurl's result alone.
        QTest::newRow("404 sans hash") << int(RouteDossierWeb::PAGE_404) << false << destination;
        QTest::newRow("500 sans hash") << int(RouteDossierWeb::PAGE_500) << false << destination;
        // The redirection target is /maj/absent.bin, given below, which does not exist.
        QTest::newRow("302 vers une page absente") << int(RouteDossierWeb::REDIRECTION_302) << false << destination;
        QTest::newRow("corps coupé sans hash") << int(RouteDossierWeb::CORPS_COUPE) << false << destination;
        QTest::newRow("serveur bloqué sans hash") << int(RouteDossierWeb::BLOCAGE) << false << destination;
        // The server answers normally; the destination's directory cannot be created because
        // maj/bloque is a regular file.
        QTest::newRow("destination impossible") << int(RouteDossierWeb::AUCUNE) << true
                                                << QStringLiteral("%maj%/bloque/a.bin");
    }

    void echecSansFichier()
    {
        QFETCH(int, panne);
        QFETCH(bool, avecHash);
        QFETCH(QString, destination);
        // Written for every row, though only the last row's destination goes through it.
        QVERIFY(ecrire(fichier(QStringLiteral("maj/bloque")), "un fichier, pas un dossier"));
        // A shorter stall limit so the blocked row ends within 3 seconds.
        if (panne == RouteDossierWeb::BLOCAGE)
            limiterBlocage(3);
        m_maj->definirPanne(QStringLiteral("/maj/fichiers/a.bin"), RouteDossierWeb::Panne(panne),
                            QStringLiteral("/maj/absent.bin"));
        QByteArray telechargements = "<telechargement source=\"fichiers/a.bin\" destination=\"" + destination.toUtf8() + "\"";
        if (avecHash)
            telechargements += " hash=\"" + sha512(CONTENU_A) + "\"";
        // A second file, without a hash, that must still arrive even though the first fails.
        telechargements += "/><telechargement source=\"b.bin\" destination=\"%maj%/b.bin\"/>";
        publier(telechargements, actionIni());

        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // The sequence ends at 6 whatever the kind of failure.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 6}));
        QVERIFY(!QFileInfo::exists(fichier(QStringLiteral("maj/fichiers/a.bin"))));
        QVERIFY(!miseAJour->getTelechargements().at(0)->estTelecharge());
        // The good file is kept despite the failed one.
        QCOMPARE(lire(fichier(QStringLiteral("maj/b.bin"))), CONTENU_B);
        QVERIFY2(fichiersPartiels().isEmpty(), qPrintable(fichiersPartiels().join(QLatin1Char(' '))));
        // A failed download leaves nothing to install.
        QVERIFY(!miseAJour->estAInstaller());
    }

    void manifesteIllisible_data()
    {
        QTest::addColumn<int>("panne");
        QTest::newRow("404") << int(RouteDossierWeb::PAGE_404);
        QTest::newRow("500") << int(RouteDossierWeb::PAGE_500);
        QTest::newRow("corps coupé") << int(RouteDossierWeb::CORPS_COUPE);
    }

    void manifesteIllisible()
    {
        QFETCH(int, panne);
        publier(telechargementsParDefaut(), actionIni());
        // Only the manifest fails; the files stay available.
        m_maj->definirPanne(QStringLiteral("/maj/maj.xml"), RouteDossierWeb::Panne(panne));
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // A failed manifest ends at 2 with no download phase.
        QCOMPARE(statuts.liste(), (QList<int>{1, 2}));
        // No maj.xml appears at the data folder's root.
        QVERIFY(!QFileInfo::exists(fichier(QStringLiteral("maj.xml"))));
    }

    void manifesteRedirige()
    {
        publier(telechargementsParDefaut(), actionIni());
        QVERIFY(QDir().mkpath(publie(QStringLiteral("v2"))));
        QVERIFY(QFile::rename(publie(QStringLiteral("maj.xml")), publie(QStringLiteral("v2/maj.xml"))));
        // The manifest now lives only under v2, reachable through a 302.
        m_maj->definirPanne(QStringLiteral("/maj/maj.xml"), RouteDossierWeb::REDIRECTION_302, QStringLiteral("/maj/v2/maj.xml"));
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // Status 7 means the relative source still found /maj/fichiers/a.bin after the
        // redirection, so it was not resolved against /maj/v2/.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 7}));
    }

    void fusionMemeVersionPuisNouvelle()
    {
        publier(telechargementsParDefaut(), actionIni());
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        // Waits for ready before installing and refusing.
        QTRY_COMPARE_WITH_TIMEOUT(statuts.dernier(), 7, DELAI_MS);
        miseAJour->faireActions(1);
        miseAJour->refuserMiseAJour(true);

        // Same version: the refusal and the mark stay, and nothing is left to do.
        statuts.vider();
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // A new check from a finished state first reports 0.
        QCOMPARE(statuts.liste(), (QList<int>{0, 1, 4}));
        QVERIFY(miseAJour->estRefusee());
        QVERIFY(miseAJour->getActions().at(0)->estFaite());
        // A file that verifies is not fetched again.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 1);
        // The manifest was fetched once by each check.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 2);

        // A new version forgets both.
        publier(telechargementsParDefaut(), actionIni(), "2.4.7");
        // Only the statuses of the new check are compared.
        statuts.vider();
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // The new version is ready to install again.
        QCOMPARE(statuts.dernier(), 7);
        // A newer version drops the refusal and the done mark.
        QVERIFY(!miseAJour->estRefusee());
        QVERIFY(!miseAJour->getActions().at(0)->estFaite());
        MiseAJour etat(m_dossier->chemin(), VERSION_COURANTE);
        // The reset is also on disk: a fresh manager reading the state sees no refusal and the new
        // version.
        etat.charger(QString());
        QVERIFY(!etat.estRefusee());
        QCOMPARE(etat.getVersion(), QStringLiteral("2.4.7"));
    }

    void verificationIgnoreeEnCours_data()
    {
        QTest::addColumn<QString>("bloque");
        QTest::addColumn<int>("statutPendant");
        QTest::addColumn<int>("statutFinal");
        // The stalled request gives the status seen during the stall and the one it ends with.
        QTest::newRow("pendant le manifeste") << QStringLiteral("/maj/maj.xml") << 1 << 2;
        QTest::newRow("pendant les fichiers") << QStringLiteral("/maj/fichiers/a.bin") << 5 << 6;
    }

    void verificationIgnoreeEnCours()
    {
        QFETCH(QString, bloque);
        QFETCH(int, statutPendant);
        QFETCH(int, statutFinal);
        // One file without a hash, so only the transfer itself can end it.
        publier("<telechargement source=\"fichiers/a.bin\" destination=\"%maj%/fichiers/a.bin\"/>", actionIni());
        // A 3-second limit ends the stall well within DELAI_MS.
        limiterBlocage(3);
        m_maj->definirPanne(bloque, RouteDossierWeb::BLOCAGE);
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        // Waits until the server has received the blocked request, so the manager is truly
        // mid-transfer.
        QTRY_COMPARE_WITH_TIMEOUT(m_serveur->nombreRequetes(bloque), 1, DELAI_MS);
        QCOMPARE(miseAJour->getStatut(), statutPendant);
        const QList<int> avant = statuts.liste();
        // A check started while one runs is ignored at once: no status is emitted.
        miseAJour->verifierMiseAJourDispo();
        QCOMPARE(statuts.liste(), avant);
        // The stall limit ends it.
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        QCOMPARE(statuts.dernier(), statutFinal);
        // Only one manifest request, so the ignored check fetched nothing.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/maj.xml")), 1);
    }

    // Deliberate: the evaluation waits until every download is started, so a
    // local copy in place at once never shows a failure.
    void copieLocaleSansEchec_data()
    {
        QTest::addColumn<bool>("seulementLocale");
        // The local copy is checked alone and also alongside a remote download.
        QTest::newRow("locale puis distante") << false;
        QTest::newRow("seulement locale") << true;
    }

    void copieLocaleSansEchec()
    {
        QFETCH(bool, seulementLocale);
        // The local copy sits outside the maj directory, named by an absolute path in
        // source_locale.
        QVERIFY(ecrire(fichier(QStringLiteral("cd/a.bin")), CONTENU_A));
        QByteArray telechargements = "<telechargement source=\"fichiers/a.bin\" destination=\"%maj%/fichiers/a.bin\" "
                                     "source_locale=\"" + fichier(QStringLiteral("cd/a.bin")).toUtf8() + "\" hash=\""
                                     + sha512(CONTENU_A) + "\"/>";
        if (!seulementLocale)
            telechargements += "<telechargement source=\"b.bin\" destination=\"%maj%/b.bin\"/>";
        publier(telechargements, actionIni());
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // Even when every file is copied locally, the statuses pass through 5 and end at 7.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 7}));
        // The server is never asked for a file whose local copy verifies.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 0);
        QCOMPARE(lire(fichier(QStringLiteral("maj/fichiers/a.bin"))), CONTENU_A);
    }

    // Deliberate: destroying the manager, or stopping it as the program does
    // before it ends, stops its transfers at once and waits for them.
    void quitterPendantTransfert_data()
    {
        QTest::addColumn<bool>("detruire");
        QTest::addColumn<QString>("bloque");
        QTest::newRow("destruction pendant les fichiers") << true << QString();
        QTest::newRow("arrêt pendant les fichiers") << false << QString();
        QTest::newRow("arrêt pendant le manifeste") << false << QStringLiteral("/maj/maj.xml");
    }

    void quitterPendantTransfert()
    {
        QFETCH(bool, detruire);
        QFETCH(QString, bloque);
        // The route holds a blocked request for 30 seconds.
        m_maj->setDelaiBlocageMs(30000);
        // An empty row value blocks both files; otherwise only the manifest is blocked.
        const QStringList bloques = bloque.isEmpty()
                                        ? QStringList{QStringLiteral("/maj/fichiers/a.bin"), QStringLiteral("/maj/b.bin")}
                                        : QStringList{bloque};
        for (const QString& chemin : bloques)
            m_maj->definirPanne(chemin, RouteDossierWeb::BLOCAGE);
        // A 60-second stall limit, so only the stop can end the transfers within the time measured
        // below.
        limiterBlocage(60);
        publier(telechargementsParDefaut(), actionIni());
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        for (const QString& chemin : bloques)
            QTRY_COMPARE_WITH_TIMEOUT(m_serveur->nombreRequetes(chemin), 1, DELAI_MS);
        // 5 while fetching files, 1 while fetching the manifest.
        QCOMPARE(miseAJour->getStatut(), bloque.isEmpty() ? 5 : 1);
        QElapsedTimer chrono;
        chrono.start();
        if (detruire)
            miseAJour.reset();
        else
            miseAJour->arreter();
        // Prints how long the stop took.
        qInfo("arrêt en %lld ms", chrono.elapsed());
        // Within a second, measured from the stop, with what a machine at
        // load 30 may add; far below the minute the server keeps silent.
        QVERIFY2(chrono.elapsed() < 3000, qPrintable(QString::number(chrono.elapsed())));
        // The interrupted transfers leave no partial files.
        QVERIFY(fichiersPartiels().isEmpty());
        // The second file never took its destination's place.
        QVERIFY(!QFileInfo::exists(fichier(QStringLiteral("maj/b.bin"))));
        // After destruction there is no manager left to check.
        if (detruire)
            return;

        // Nothing stopped reports afterwards; a new check starts afresh.
        QCOMPARE(miseAJour->getStatut(), 0);
        // Delivers any queued signal, so a late report would show up in the list.
        QCoreApplication::sendPostedEvents();
        // Still 0: nothing stopped reported after arreter.
        QCOMPARE(statuts.dernier(), 0);
        m_maj->retirerPannes();
        statuts.vider();
        // A new check after the stop runs in full.
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 7}));
    }

    // The window answers a status change by starting a new check at once
    // (a retry after a failed download): the download that just ended is
    // released from the event loop, not under its own signal.
    void nouvelleVerificationDepuisLeSignal()
    {
        publier(telechargementsParDefaut(), actionIni());
        // The second file fails, to reach status 6.
        m_maj->definirPanne(QStringLiteral("/maj/b.bin"), RouteDossierWeb::PAGE_404);
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        // Lets the handler retry only once, so the retry's own statuses cannot start another
        // check.
        bool relance = false;
        // Connected after Statuts; with direct connections slots run in connection order, so 6 is
        // recorded before the retry reports anything.
        connect(miseAJour.get(), &MiseAJour::statutModifie, this, [&]() {
            if (miseAJour->getStatut() == 6 && !relance) {
                relance = true;
                m_maj->retirerPannes();
                miseAJour->verifierMiseAJourDispo();
            }
        });
        miseAJour->verifierMiseAJourDispo();
        QTRY_COMPARE_WITH_TIMEOUT(statuts.dernier(), 7, DELAI_MS);
        // The retry starts by reporting 0 and then runs the whole sequence.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 6, 0, 1, 3, 5, 7}));
        // The retried file arrived.
        QCOMPARE(lire(fichier(QStringLiteral("maj/b.bin"))), CONTENU_B);
    }

    // Loading a state while files are being fetched drops those downloads:
    // their transfers stop and nothing of them arrives afterwards.
    void chargementPendantTransfert()
    {
        publier(telechargementsParDefaut(), actionIni());
        // Only the second file stalls, so the first can finish.
        m_maj->definirPanne(QStringLiteral("/maj/b.bin"), RouteDossierWeb::BLOCAGE);
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        // Both conditions: the second request is held and the first file is already in place.
        QTRY_COMPARE_WITH_TIMEOUT(m_serveur->nombreRequetes(QStringLiteral("/maj/b.bin")), 1, DELAI_MS);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fichier(QStringLiteral("maj/fichiers/a.bin"))), DELAI_MS);
        QCOMPARE(miseAJour->getStatut(), 5);
        // Loading the state while a transfer is held.
        miseAJour->charger(QString());
        // 3: the held download is dropped and the state waits for downloads again.
        QCOMPARE(miseAJour->getStatut(), 3);
        // The dropped transfer has stopped and left nothing behind.
        QVERIFY(fichiersPartiels().isEmpty());

        m_maj->retirerPannes();
        statuts.vider();
        // Resumes without fetching the manifest again.
        miseAJour->lancerTelechargements();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // Only the download phase and ready, no manifest step.
        QCOMPARE(statuts.liste(), (QList<int>{5, 7}));
        // The dropped file is fetched again; the finished one is not.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/b.bin")), 2);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 1);
    }

    // Deliberate: a "prete" action that fails during an evaluation gives
    // status 6 and a trace line; its error does not leave the slot.
    void actionPreteEnEchec()
    {
        // A "prete" action on a script that is absent, placed before the ini action.
        publier(telechargementsParDefaut(),
                "<action type=\"run\" source=\"%maj%/absent.sh\" quand=\"prete\"/>" + actionIni());
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // The failing action ends the evaluation at 6 rather than throwing out of the slot.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 6}));
        // The trace line carries the action's error code.
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, évaluation en échec (code 300)"));
    }

    void actionPreteFaiteQuandPret()
    {
        // The ini action runs as soon as the files are ready.
        publier(telechargementsParDefaut(), actionIni("prete"));
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // Done as soon as the files were ready: nothing is left to install.
        QCOMPARE(statuts.liste(), (QList<int>{1, 3, 5, 4}));
        // The action has already written the key, without faireActions.
        QCOMPARE(QSettings(fichier(QStringLiteral("maj/installation.ini")), QSettings::IniFormat)
                     .value(QStringLiteral("installation/version"))
                     .toString(),
                 QStringLiteral("2.4.6"));
    }

    void sansFichiers_data()
    {
        QTest::addColumn<QByteArray>("applicable");
        QTest::addColumn<QList<int>>("attendus");
        // The applicable attribute decides whether anything is left to install: 7 or 4, with no
        // download phase in either.
        QTest::newRow("une action s'applique") << QByteArray("version_ancienne") << QList<int>{1, 7};
        QTest::newRow("rien ne s'applique") << QByteArray("version_a_jour") << QList<int>{1, 4};
    }

    void sansFichiers()
    {
        QFETCH(QByteArray, applicable);
        QFETCH(QList<int>, attendus);
        // No downloads and one action.
        publier(QByteArray(), "<action type=\"delete\" source=\"%maj%/x\" applicable=\"" + applicable + "\"/>");
        auto miseAJour = gestionnaire();
        Statuts statuts(*miseAJour);
        miseAJour->verifierMiseAJourDispo();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        QCOMPARE(statuts.liste(), attendus);
    }

    void sansUrlRienNeSePasse()
    {
        // A manager with no setUrl.
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        Statuts statuts(miseAJour);
        miseAJour.verifierMiseAJourDispo();
        // Still 0 after the check.
        QCOMPARE(miseAJour.getStatut(), 0);
        // No status was ever emitted.
        QVERIFY(statuts.liste().isEmpty());
        // The server received no request.
        QCOMPARE(m_serveur->journal().size(), 0);
    }

    void chargementAuDemarrage()
    {
        publier(telechargementsParDefaut(), actionIni());
        {
            // Scoped so the first manager is destroyed before the state is read again.
            auto miseAJour = gestionnaire();
            Statuts statuts(*miseAJour);
            miseAJour->verifierMiseAJourDispo();
            QTRY_COMPARE_WITH_TIMEOUT(statuts.dernier(), 7, DELAI_MS);
        }
        // Requests so far, to show that loading makes none.
        const int requetes = m_serveur->journal().size();

        // Every file in place: ready without any transfer.
        auto relu = gestionnaire();
        // Loading alone reaches 7 when every file in place verifies.
        relu->charger(QString());
        QCOMPARE(relu->getStatut(), 7);
        QVERIFY(relu->estAInstaller());
        QVERIFY(!relu->estRefusee());
        // The refusal is persisted and seen by the next manager.
        relu->refuserMiseAJour(true);

        // A file gone: 3, then the missing file is fetched again.
        QVERIFY(QFile::remove(fichier(QStringLiteral("maj/b.bin"))));
        auto apres = gestionnaire();
        // Records from the manager's first status on.
        Statuts statuts(*apres);
        apres->charger(QString());
        // A missing file brings the state back to 3.
        QCOMPARE(apres->getStatut(), 3);
        QVERIFY(apres->estRefusee());
        QVERIFY(!apres->telechargementsVerifies());
        // Loading made no request to the server.
        QCOMPARE(m_serveur->journal().size(), requetes);
        apres->lancerTelechargements();
        QTRY_VERIFY_WITH_TIMEOUT(estFinal(statuts.dernier()), DELAI_MS);
        // The sequence starts from the loaded 3.
        QCOMPARE(statuts.liste(), (QList<int>{3, 5, 7}));
        // Only the removed file is fetched again.
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/b.bin")), 2);
        QCOMPARE(m_serveur->nombreRequetes(QStringLiteral("/maj/fichiers/a.bin")), 1);

        // An unreadable state: 6.
        QVERIFY(ecrire(apres->getCheminXml(), "<quorvane>"));
        auto illisible = gestionnaire();
        illisible->charger(QString());
        // An unreadable state gives 6.
        QCOMPARE(illisible->getStatut(), 6);
    }
};

QTEST_GUILESS_MAIN(TestMiseAJour)
#include "tst_MiseAJour.moc"
