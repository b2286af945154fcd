// What the record of the deposits took on trust, route by route, against the
// sandbox operator on loopback (real TLS, real frames): the wall clock, a
// store file's time, that the file it holds is still the one at its name,
// what it cannot read or does not understand. Each route ends as a user or a
// script does, with "Signer et envoyer" and nothing selected (the library's
// sending), or the automation's run; the letters the operator holds are
// counted there, each by its recipient, and no letter is deposited twice,
// none refused once the record can be written, and each row of unknown
// outcome says why. Programs killed are this test program run again as a
// child.
#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "ClesAutomatisation.h"
#include "DossierLectureSeule.h"
#include "FichierImmuable.h"
#include "FichiersAutomatisation.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "RetenueDepot.h"
#include "SauvegardePartagee.h"
#include "ShellSqlite.h"
#include "SystemeFichiersPlein.h"

#include "exchange/Batch.h"
#include "exchange/JournalDepots.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

using namespace ClesAutomatisation;
using namespace LettresSession;
namespace F = FichiersAutomatisation;

namespace
{
constexpr qint64 JOUR_MS = qint64(24) * 3600 * 1000;
constexpr qint64 AN_MS = 366 * JOUR_MS;

// What each row of unknown outcome says: a sending cut before its reply, or
// what the record could not tell.
const QString INTERROMPU = QStringLiteral("l'envoi a été interrompu avant la réponse de l'opérateur");
const QString ENDOMMAGE = QStringLiteral("le registre des dépôts a été endommagé, supprimé ou remplacé");
const QString ETAT_INCONNU = QStringLiteral("un état que cette version ne connaît pas");
const QString ILLISIBLE = QStringLiteral("le registre des dépôts ne peut pas être lu");
const QString REGISTRE = QStringLiteral("le registre des dépôts indique");
const QString AUTRE_PROGRAMME = QStringLiteral("un autre programme envoyait cette lettre");
const QString MAGASIN = QStringLiteral("le fichier de vos courriers en préparation était endommagé");

// A letter composed now, known at the operator by its recipient's first name.
Operation* lettre(Session& session, const QString& nom)
{
    return composer(session, Fichier(nom + QStringLiteral(".pdf"), QByteArray("%PDF-1.4 lettre ") + nom.toUtf8()),
                    destinataire(nom));
}

QString nomDeLaLigne(const Operation* operation)
{
    return operation->getEnveloppe()->getDestinataireOriginal()->getPrenom();
}

// Each row as "name=state", the state "envoyee", "a envoyer", "echec", or
// "inconnue" followed by what its words say of why (one of the texts above).
QStringList lignes(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Operation* operation = session.getPreparations()->getOperation(i);
        QString etat;
        if (operation->getProgression() == Operation::REUSSI) {
            etat = QStringLiteral("envoyee");
        } else if (operation->estIssueInconnue()) {
            const ExceptionsQuorvane* erreur = operation->getErreur();
            const QString texte = erreur ? erreur->getParametres()->join(QLatin1Char(' ')) : QString();
            etat = QStringLiteral("inconnue:");
            for (const QString& pourquoi : {INTERROMPU, ENDOMMAGE, ETAT_INCONNU, ILLISIBLE, REGISTRE, AUTRE_PROGRAMME,
                                            MAGASIN})
                if (texte.contains(pourquoi))
                    etat += pourquoi;
        } else if (operation->getProgression() == Operation::ECHEC) {
            etat = QStringLiteral("echec");
        } else {
            etat = QStringLiteral("a envoyer");
        }
        liste << nomDeLaLigne(operation) + QLatin1Char('=') + etat;
    }
    return liste;
}

// The rows in doubt, each as "name: its own words" (what follows the name of
// the function that found it).
QStringList motsDesIncertaines(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Operation* operation = session.getPreparations()->getOperation(i);
        const ExceptionsQuorvane* erreur = operation->getErreur();
        if (operation->estIssueInconnue())
            liste << nomDeLaLigne(operation) + QStringLiteral(": ")
                         + (erreur && !erreur->getParametres()->isEmpty() ? erreur->getParametres()->last() : QString());
    }
    return liste;
}
} // namespace

using Route = std::function<void(class TestRegistreRoutes&)>;
using Depots = QMap<QString, int>;
Q_DECLARE_METATYPE(Route)

class TestRegistreRoutes : public QObject, public SauvegardePartagee
{
    Q_OBJECT

public:
    // Why the current row cannot run here (a route's QSKIP would only leave
    // its own function).
    QString m_sansRacine;

    static QString dossierRegistre()
    {
        return QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
    }
    QString fichierPreparations() const { return m_sauvegarde + QStringLiteral("/preparations.dat"); }

    void connecter() { m_session = ouvrirSession(m_sauvegarde); }
    // The session ends as a kill leaves it: its store as its last save
    // wrote it (the quit's save, which leaves the letters sent out, is
    // undone), the record as its commits left it.
    void abandonner()
    {
        if (!m_session)
            return;
        const bool present = QFileInfo::exists(fichierPreparations());
        const QByteArray magasin = F::lire(fichierPreparations());
        m_session.reset();
        QFile::remove(fichierPreparations());
        if (present)
            QVERIFY(F::ecrire(fichierPreparations(), magasin));
    }

    // The letters the operator holds, by recipient (the first name of a
    // letter's, or the name of a mass sending's row).
    Depots depots() const
    {
        Depots liste;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            if (lettre.numeroParent < 0)
                ++liste[lettre.prenomDestinataire.isEmpty() ? lettre.nomDestinataire : lettre.prenomDestinataire];
        return liste;
    }

    // Every file of the record (each generation, its log and shared
    // memory), removed while no program holds it.
    static void supprimerRegistre()
    {
        for (const QFileInfo& fichier : QDir(dossierRegistre()).entryInfoList({QStringLiteral("depots*")}, QDir::Files))
            QVERIFY(QFile::remove(fichier.absoluteFilePath()));
    }

    // The current row's route, run here; false when the test ends there (in
    // the child, which runs its role, or a failure or a skip).
    bool parcourir()
    {
        if (ProcessusEnfant::estEnfant()) {
            executerProgramme();
            return false;
        }
        QFETCH(Route, route);
        m_sansRacine.clear();
        route(*this);
        if (QTest::currentTestFailed())
            return false;
        if (!m_sansRacine.isEmpty()) {
            QTest::qSkip(qPrintable(m_sansRacine), __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // The record's database in use, as the programs find it.
    QString registre() const { return RegistreDepots(dossierRegistre()).cheminCourant(); }

    // Not a database any more: every record in it is lost.
    void endommagerRegistre()
    {
        const QString base = registre();
        QFile fichier(base);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        QCOMPARE(fichier.write(QByteArray(100, 'x')), qint64(100));
        fichier.close();
        for (const char* suffixe : {"-wal", "-shm"})
            QFile::remove(base + QLatin1String(suffixe));
    }

    // The root page of `table` no longer reads (a sector gone bad): what the
    // other pages hold still does.
    void endommagerPage(const QString& table)
    {
        const QString base = registre();
        const QStringList page = shellSqlite(
            base, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA page_size;"
                                 "SELECT rootpage FROM sqlite_schema WHERE name = '%1';")
                      .arg(table));
        QCOMPARE(page.size(), 3);
        const qint64 taille = page.at(1).toLongLong();
        const qint64 racine = page.at(2).toLongLong();
        QVERIFY(taille > 0 && racine > 1);
        QFile fichier(base);
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        QVERIFY(fichier.seek((racine - 1) * taille));
        QCOMPARE(fichier.write(QByteArray(taille, 'x')), taille);
        fichier.close();
        for (const char* suffixe : {"-wal", "-shm"})
            QFile::remove(base + QLatin1String(suffixe));
    }

    // The record as it is now (made first, with nothing in it, when there is
    // none), copied to `copie`: the older copy a restore puts back later.
    QString nomDeCopie() const { return m_dossier->fichier(QStringLiteral("copie-%1.sqlite").arg(m_numero)); }
    void copierRegistre(const QString& copie)
    {
        RegistreDepots(dossierRegistre()).etatDe(IdentiteLettre::nouvelle());
        QCOMPARE(shellSqlite(registre(), QStringLiteral("VACUUM INTO '%1'").arg(copie)), QStringList());
    }

    // While a program holds the record: its file removed, with its log and
    // shared memory, or, given a `copie`, that copy put at its name (a
    // restore), and nothing of the log beside it left.
    void couperRegistre(const QString& copie)
    {
        const QString base = registre();
        if (!copie.isEmpty())
            QCOMPARE(::rename(QFile::encodeName(copie).constData(), QFile::encodeName(base).constData()), 0);
        for (const char* suffixe : {"", "-wal", "-shm"})
            if (copie.isEmpty() || *suffixe != '\0')
                QVERIFY(QFile::remove(base + QLatin1String(suffixe)));
    }

    // The record removed (with its log and shared memory) or replaced by an
    // older copy while another program sends: its first letter deposited,
    // its others kept in doubt, the user told; it is killed.
    void couperRegistrePendantEnvoi(bool remplace)
    {
        const QString copie = nomDeCopie();
        copierRegistre(copie);
        if (QTest::currentTestFailed())
            return;
        QStringList avis;
        envoyerPuisTuer(
            QStringLiteral("en-deux-fois"),
            [&](QProcess& programme, QByteArray& sortie) {
                QVERIFY(!prochaineLigne(programme, "PREMIERE-ENVOYEE", sortie).isNull());
                couperRegistre(remplace ? copie : QString());
                programme.write("go\n");
            },
            &avis);
        QCOMPARE(avis.size(), 1);
        QVERIFY2(avis.first().contains(remplace ? QStringLiteral("a été remplacé") : QStringLiteral("a été supprimé")),
                 qPrintable(avis.first()));
    }

    // The settings folder read-only for real; none, the row skipped, where
    // it cannot be (not root).
    std::unique_ptr<DossierLectureSeule> dossierRegistreEnLectureSeule()
    {
        auto lectureSeule = std::make_unique<DossierLectureSeule>(dossierRegistre());
        if (lectureSeule->estMonte())
            return lectureSeule;
        m_sansRacine = QStringLiteral("monter un dossier en lecture seule demande les droits de root");
        return nullptr;
    }

    // Every file of the settings folder (the user's settings, the record)
    // copied onto a small file system mounted over it, then filled: a full
    // disk for the programs that open them there.
    std::unique_ptr<SystemeFichiersPlein> remplirDossierRegistre()
    {
        QMap<QString, QByteArray> fichiers;
        for (const QFileInfo& fichier : QDir(dossierRegistre()).entryInfoList(QDir::Files | QDir::Hidden))
            fichiers.insert(fichier.fileName(), F::lire(fichier.absoluteFilePath()));
        auto plein = std::make_unique<SystemeFichiersPlein>(dossierRegistre(), 4 * 1024 * 1024);
        if (!plein->estMonte()) {
            m_sansRacine = QStringLiteral("pas de disque plein reel : ") + plein->raison();
            return plein;
        }
        for (auto it = fichiers.cbegin(); it != fichiers.cend(); ++it)
            if (!F::ecrire(dossierRegistre() + QLatin1Char('/') + it.key(), it.value()))
                return nullptr;
        if (!plein->remplir())
            return nullptr;
        return plein;
    }

    // The rows as this login shows them; after the session's save (which
    // leaves the letters sent out) and a next login, the same letters in
    // doubt, each with the same words.
    void memesMotsApresRechargement(const QStringList& attendues)
    {
        QCOMPARE(lignes(*m_session), attendues);
        const QStringList avant = motsDesIncertaines(*m_session);
        m_session->sauverPreparations();
        abandonner();
        connecter();
        QStringList incertaines = attendues;
        incertaines.removeIf([](const QString& ligne) { return !ligne.contains(QStringLiteral("=inconnue:")); });
        QCOMPARE(lignes(*m_session), incertaines);
        QCOMPARE(motsDesIncertaines(*m_session), avant);
    }

    // --- The automation ------------------------------------------------------

    // An input of a letter to Éloïse `prenom`, in a folder of its own.
    QStringList entree(const QString& prenom)
    {
        const QString lot = m_dossier->fichier(QStringLiteral("lot-%1-%2").arg(prenom).arg(m_numero));
        F::ecrire(lot + QStringLiteral("/lettre.pdf"), F::lettre("lettre " + prenom.toUtf8()));
        F::ecrire(lot + QStringLiteral("/entree.xml"),
                  F::xmlEntree({{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                {ENVELOPPE_COURRIER, QStringLiteral("lettre.pdf")},
                                {SESSION_IDENTIFIANT, EXPEDITEUR},
                                {SESSION_MOTDEPASSE, QStringLiteral("secret")},
                                {SESSION_CODE, QStringLiteral("123456")},
                                {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                {DESTINATAIRE_PRENOM, prenom},
                                {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")},
                                {DESTINATAIRE_TEL_PRINCIPAL, QStringLiteral("06 12 34 56 78")},
                                {DESTINATAIRE_EMAIL, QStringLiteral("destinataire@exemple.fr")}}));
        return {QStringLiteral("session_service=signer_et_envoyer"),
                QStringLiteral("xml_entree=") + lot + QStringLiteral("/entree.xml")};
    }

    // One non-interactive run of a new automation: its exit code.
    int lancerAutomatisation(const QStringList& arguments)
    {
        const QString sortie = m_dossier->fichier(QStringLiteral("sorties/sortie-%1.xml").arg(++m_numero));
        QDir().mkpath(QFileInfo(sortie).absolutePath());
        const std::unique_ptr<CarteParametres> carte(
            ArgumentLigneCommande::creerArguments(QStringList(arguments) << QStringLiteral("xml_sortie=") + sortie));
        ATrel automate;
        return automate.traiter(*carte, false);
    }

    // --- Another program of the same user, killed -----------------------------

    // In the child (SauvegardePartagee): the parent's operator, user (whose
    // settings folder holds the record) and save folder; it runs its role,
    // says when it is done and waits to be killed.
    void executerProgramme()
    {
        std::unique_ptr<Session> session = sessionDuProgramme();
        const QString role = qEnvironmentVariable("QV_ROLE");
        if (role == QStringLiteral("en-deux-fois")) {
            // The first letter, then, once the parent has done what it does
            // to the record, the others.
            envoyer(*session, {0});
            dire(QStringLiteral("PREMIERE-ENVOYEE"));
            QFile entree;
            QVERIFY(entree.open(stdin, QIODevice::ReadOnly));
            entree.readLine();
        } else if (role == QStringLiteral("premiere-session")) {
            // A first login, which lists nothing: three letters composed and
            // saved, then sent; the save behind the sending never comes.
            QCOMPARE(session->getPreparations()->rowCount(), 0);
            for (const QString& nom : {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")})
                lettre(*session, nom);
            session->sauverPreparations();
        }
        envoyer(*session);
        for (const QString& avis : session->prendreAvisRegistre())
            dire(QStringLiteral("AVIS ") + avis);
        dire(QStringLiteral("ENVOI-TERMINE"));
        ProcessusEnfant::attendreSaFin();
    }

    // The parent's side: the child's sending, killed once it is done.
    void envoyerPuisTuer(const QString& role, const std::function<void(QProcess&, QByteArray&)>& pendant = {},
                         QStringList* avis = nullptr)
    {
        const std::unique_ptr<QProcess> programme = lancerProgramme(m_sauvegarde, role);
        QVERIFY(programme->waitForStarted());
        const auto tuerALaFin = qScopeGuard([&programme]() { tuer(*programme); });
        QByteArray sortie;
        if (pendant)
            pendant(*programme, sortie);
        for (;;) {
            const QString ligne = prochaineLigne(*programme, "", sortie);
            QVERIFY2(!ligne.isNull(), sortie.constData());
            if (ligne == QStringLiteral("ENVOI-TERMINE"))
                break;
            if (avis && ligne.startsWith(QStringLiteral("AVIS ")))
                *avis << ligne.mid(5);
        }
        QVERIFY2(ProcessusEnfant::signaler(*programme, SIGKILL), sortie.constData());
        QVERIFY(programme->waitForFinished());
        QCOMPARE(programme->exitStatus(), QProcess::CrashExit);
    }

    // Letters composed and saved by this program, which then lets the store go.
    void composer(const QStringList& noms)
    {
        for (const QString& nom : noms)
            lettre(*m_session, nom);
        m_session->sauverPreparations();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QVERIFY(ouvrirSauvegardeNeuve());
    }

    // Each row begins with no record: a first one.
    void cleanup()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        abandonner();
        arreterOperateur();
        RegistreDepots::decalerHorloge(0);
        supprimerRegistre();
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::REGISTRE_DEPOTS_GENERATION, CONFIGURATION_UTILISATEUR);
    }

    void routes_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QStringList>("lignesFinales");
        QTest::addColumn<Depots>("depotsFinaux");

        // Mended fault: the records were removed by the clock at a process's
        // first look-up. Five letters sent by a program killed before its
        // store's next save, the second's reply lost; the first login has
        // the record's clock a year and a day ahead, the next one the clock
        // put right.
        QTest::newRow("tue apres l'envoi, horloge un an et un jour en avance puis remise")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4"),
                               QStringLiteral("L5")});
                   t.abandonner();
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   t.envoyerPuisTuer(QStringLiteral("envoyer"));
                   RegistreDepots::decalerHorloge(AN_MS + JOUR_MS);
                   t.connecter();
                   QCOMPARE(lignes(*t.m_session),
                            (QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + INTERROMPU,
                                         QStringLiteral("L3=envoyee"), QStringLiteral("L4=envoyee"),
                                         QStringLiteral("L5=envoyee")}));
                   envoyer(*t.m_session);
                   t.abandonner();
                   RegistreDepots::decalerHorloge(0);
                   t.connecter();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + INTERROMPU,
                           QStringLiteral("L3=envoyee"), QStringLiteral("L4=envoyee"), QStringLiteral("L5=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1},
                      {QStringLiteral("L4"), 1}, {QStringLiteral("L5"), 1}};

        // Mended fault: a damage found with the clock ten years ahead held
        // every letter made since. L1 sent (the save leaves it out), L2's
        // reply lost (marked in the store), L3 composed and never sent; the
        // record found damaged with the clock ahead; L4 composed then, sent
        // once the clock is put right. L3, which the new record knows
        // nothing of, may be at the operator for all it knows.
        QTest::newRow("avarie datee dans le futur, puis une nouvelle lettre")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   envoyer(*t.m_session, {0, 1});
                   t.m_session->sauverPreparations();
                   t.abandonner();
                   t.endommagerRegistre();
                   RegistreDepots::decalerHorloge(10 * AN_MS);
                   t.connecter();
                   lettre(*t.m_session, QStringLiteral("L4"));
                   t.m_session->sauverPreparations();
                   RegistreDepots::decalerHorloge(0);
               })
            << QStringList{QStringLiteral("L2=inconnue:") + INTERROMPU, QStringLiteral("L3=inconnue:") + ENDOMMAGE,
                           QStringLiteral("L4=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L4"), 1}};

        // Mended fault: a letter of the earlier release's store was known by
        // its content, its place and the store's modification time: the time
        // changed with the bytes unchanged (a copy, a restore, touch), before
        // this release saved the store once, made new letters of them. L0 was
        // deposited by that release (its journal says so), L1 is deposited
        // here, L2's reply is lost; the program ends before any save.
        QTest::newRow("magasin de la version anterieure dont l'heure a change")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")});
                   const JournalDepots::Cle cle =
                       JournalDepots::cle(*t.m_session->getPreparations()->getOperation(0)->getEnveloppe());
                   t.abandonner();
                   // As that release wrote it: the envelopes alone.
                   const QByteArray enveloppes = F::lire(t.fichierPreparations()).chopped(8 + 4 + 3 * 16);
                   F::ecrire(t.fichierPreparations(), enveloppes);
                   F::ecrire(t.m_sauvegarde + QLatin1Char('/') + JournalDepots::NOM,
                             JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 4242));
                   t.connecter();
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   envoyer(*t.m_session);
                   t.abandonner();
                   QCOMPARE(F::lire(t.fichierPreparations()), enveloppes);
                   QFile magasin(t.fichierPreparations());
                   QVERIFY(magasin.open(QIODevice::ReadWrite));
                   QVERIFY(magasin.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                               QFileDevice::FileModificationTime));
                   magasin.close();
                   t.connecter();
               })
            << QStringList{QStringLiteral("L0=envoyee"), QStringLiteral("L1=envoyee"),
                           QStringLiteral("L2=inconnue:") + INTERROMPU}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}};

        // Mended fault: after a damage, an input the record knew nothing of
        // got 5007 until the damage was a week old and twenty sessions old:
        // every fresh letter a script gave was refused, with words false for
        // it. E1's reply lost (5007), then the record damaged: one page that
        // no longer reads (what the others hold goes to the new generation)
        // or the whole file (nothing does). Three fresh inputs each go at
        // their first run; an input the new generation holds as possibly
        // deposited gets 5007 and deposits nothing: E5, whose reply is lost
        // after the damage, and E1 where its record still read. (E1 given
        // again after the whole file was lost goes again: a limit the
        // documentation states.)
        for (const bool pageSeule : {true, false}) {
            QTest::newRow(pageSeule ? "une page du registre illisible apres un 5007 de l'automatisation"
                                    : "registre ecrase apres un 5007 de l'automatisation")
                << Route([pageSeule](TestRegistreRoutes& t) {
                       t.abandonner();
                       const QStringList e1 = t.entree(QStringLiteral("E1"));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       QCOMPARE(t.lancerAutomatisation(e1), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       if (pageSeule)
                           t.endommagerPage(QStringLiteral("avaries"));
                       else
                           t.endommagerRegistre();
                       for (const QString& nom : {QStringLiteral("E2"), QStringLiteral("E3"), QStringLiteral("E4")}) {
                           QCOMPARE(t.lancerAutomatisation(t.entree(nom)), 0);
                           QCOMPARE(t.depots().value(nom), 1);
                       }
                       QCOMPARE(t.registre(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
                       const QStringList e5 = t.entree(QStringLiteral("E5"));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       QCOMPARE(t.lancerAutomatisation(e5), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       QCOMPARE(t.lancerAutomatisation(e5), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       if (pageSeule)
                           QCOMPARE(t.lancerAutomatisation(e1), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       t.connecter();
                   })
                << QStringList()
                << Depots{{QStringLiteral("E1"), 1}, {QStringLiteral("E2"), 1}, {QStringLiteral("E3"), 1},
                          {QStringLiteral("E4"), 1}, {QStringLiteral("E5"), 1}};
        }

        // A mass sending's second row in doubt (its reply lost), the record
        // then damaged: the sending taken up again sends the third row, never
        // the second; its own file says which row may have left.
        QTest::newRow("avarie apres une ligne d'envoi massif en doute")
            << Route([](TestRegistreRoutes& t) {
                   t.m_dossier->ecrireFichier(QStringLiteral("source/lettre.pdf"), "%PDF-1.4 envoi massif");
                   auto* recus = new QList<Destinataire*>;
                   for (int i = 1; i <= 3; ++i) {
                       auto* d = new Destinataire;
                       d->setNom(QStringLiteral("B%1").arg(i));
                       d->setAdresseL1(QStringLiteral("%1 rue du Port").arg(i));
                       d->setCp(QStringLiteral("44000"));
                       d->setCommune(QStringLiteral("Nantes"));
                       recus->append(d);
                   }
                   {
                       Batch batch(t.m_session.get());
                       batch.init(t.m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, recus,
                                  t.m_dossier->fichier(QStringLiteral("source/lettre.pdf")), {}, MetaDonnees(), 0,
                                  InfosCourrierHybride(), 2, QDateTime(), 10);
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       t.m_session->setMethodeSignature(SANS_SIGNATURE);
                       batch.lancer(QString(), nullptr);
                       QVERIFY(batch.wait(60000));
                       QCOMPARE(batch.getIssuesInconnues(), QList<int>{1});
                   }
                   t.abandonner();
                   t.endommagerRegistre();
                   t.connecter();
                   Batch repris(t.m_session.get());
                   repris.charger();
                   t.m_session->setMethodeSignature(SANS_SIGNATURE);
                   repris.reprendre();
                   QVERIFY(repris.wait(60000));
                   QCOMPARE(repris.getEtat(), int(Batch::REUSSI));
                   QCOMPARE(repris.getIssuesInconnues(), QList<int>{1});
               })
            << QStringList()
            << Depots{{QStringLiteral("B1"), 1}, {QStringLiteral("B2"), 1}, {QStringLiteral("B3"), 1}};

        // Mended fault: a program kept committing into a record removed, or
        // replaced by an older copy, under it. Its first letter deposited,
        // then the record removed (with its log and shared memory) or an
        // older copy put at its name; its other letters, which the record it
        // held cannot answer for any more, are kept in doubt and the user is
        // told; it is killed, and the next login knows what it held.
        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "registre remplace par une copie plus ancienne pendant l'envoi, puis kill"
                                   : "registre supprime pendant l'envoi, puis kill")
                << Route([remplace](TestRegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                       t.abandonner();
                       t.couperRegistrePendantEnvoi(remplace);
                       t.connecter();
                   })
                << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                               QStringLiteral("L3=inconnue:") + ENDOMMAGE}
                << Depots{{QStringLiteral("L1"), 1}};
        }

        // Mended fault: a connection SQLite opened read-only (an immutable
        // record) was kept, and the letter the user chose was refused for the
        // rest of the session once the record was writable again.
        QTest::newRow("registre en lecture seule rendu modifiable")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   FichierImmuable immuable(t.registre());
                   if (!immuable.estPose()) {
                       t.m_sansRacine = QStringLiteral("rendre un fichier immuable demande les droits de root et un "
                                                       "système de fichiers qui le permet");
                       return;
                   }
                   t.connecter();
                   envoyer(*t.m_session);
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=envoyee"),
                                                               QStringLiteral("L2=echec")}));
                   const ExceptionsQuorvane* erreur = t.m_session->getPreparations()->getOperation(1)->getErreur();
                   QVERIFY(erreur);
                   QCOMPARE(erreur->getCode(), int(CodeErreur::FICHIER_ECRIRE));
                   QVERIFY2(erreur->getMessageTexte().contains(QStringLiteral("registre des dépôts"))
                                && !erreur->getMessageTexte().contains(RegistreDepots::NOM),
                            qPrintable(erreur->getMessageTexte()));
                   immuable.rendreModifiable();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}};

        // Mended fault: a state this release does not know read as "no
        // record", and the letter went again.
        for (const QString& etat : {QStringLiteral("7"), QStringLiteral("'DEPOSE'")}) {
            QTest::addRow("etat inconnu %s", qPrintable(etat))
                << Route([etat](TestRegistreRoutes& t) {
                       t.composer({QStringLiteral("L1")});
                       envoyer(*t.m_session);
                       t.abandonner();
                       QCOMPARE(shellSqlite(t.registre(), QStringLiteral("UPDATE depots SET etat = %1; SELECT changes();")
                                                              .arg(etat)),
                                QStringList{QStringLiteral("1")});
                       t.connecter();
                   })
                << QStringList{QStringLiteral("L1=inconnue:") + ETAT_INCONNU} << Depots{{QStringLiteral("L1"), 1}};
        }

        // Mended fault: a database of this format number with another layout
        // of its table made every deposit fail with 302 for good. It is set
        // aside as damaged: L1, made before, may be at the operator for all
        // the new record knows; L2, composed since, goes.
        QTest::newRow("disposition inconnue")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   t.abandonner();
                   const QString base = t.registre();
                   RegistreDepots(dossierRegistre()).etatDe(IdentiteLettre::nouvelle());
                   for (const char* suffixe : {"", "-wal", "-shm"})
                       QFile::remove(base + QLatin1String(suffixe));
                   QCOMPARE(shellSqlite(base, QStringLiteral(
                                                  "PRAGMA journal_mode=WAL;"
                                                  "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                                  "CREATE TABLE depots(cle BLOB PRIMARY KEY, statut INTEGER NOT NULL, "
                                                  "numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                                  "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, "
                                                  "etat INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT "
                                                  "NULL) WITHOUT ROWID;"
                                                  "CREATE TABLE avaries(instant INTEGER NOT NULL);"
                                                  "INSERT INTO meta VALUES('format', '1');")),
                            QStringList{QStringLiteral("wal")});
                   t.connecter();
                   lettre(*t.m_session, QStringLiteral("L2"));
               })
            << QStringList{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L2"), 1}};

        // Mended fault: with the settings folder read-only (or full) at
        // login, the rows were listed as the store said, a letter deposited
        // before a kill shown to send, without a word. The login tells the
        // user and shows every letter in doubt; once the folder is writable,
        // a new letter goes, and the next login shows what the record knows.
        QTest::newRow("dossier des parametres en lecture seule a la connexion")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   const std::unique_ptr<DossierLectureSeule> lectureSeule = t.dossierRegistreEnLectureSeule();
                   if (!lectureSeule)
                       return;
                   t.connecter();
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L2=inconnue:") + ILLISIBLE}));
                   const QStringList avis = t.m_session->prendreAvisRegistre();
                   QCOMPARE(avis.size(), 1);
                   QVERIFY2(avis.first().contains(QStringLiteral("ne peut pas être lu"))
                                && avis.first().contains(QDir::toNativeSeparators(dossierRegistre()))
                                && avis.first().contains(QStringLiteral("accessible en écriture")),
                            qPrintable(avis.first()));
                   QVERIFY(t.m_session->prendreAvisRegistre().isEmpty());
                   envoyer(*t.m_session);
                   QCOMPARE(t.depots(), (Depots{{QStringLiteral("L1"), 1}}));
                   lectureSeule->rendreModifiable();
                   lettre(*t.m_session, QStringLiteral("L3"));
                   envoyer(*t.m_session);
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L2=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L3=envoyee")}));
                   t.abandonner();
                   t.connecter();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};

        // Mended fault: what a login could not read of the record was written
        // into the store as a letter of unknown outcome, and the next login,
        // the record readable, held the letters never sent in doubt for good
        // ("l'envoi a été interrompu ..."), sent only after "Oui" to a
        // question that warns of a double deposit. L1 deposited before; the
        // settings folder read-only (or its disk full) at a login whose
        // session saves its store; then writable: the next login lists L1
        // sent and L2, L3 to send, and "Signer et envoyer" with nothing
        // selected deposits each once.
        for (const bool plein : {false, true}) {
            QTest::newRow(plein ? "disque des parametres plein a une connexion qui enregistre, puis libre"
                                : "dossier des parametres en lecture seule a une connexion qui enregistre, puis "
                                  "modifiable")
                << Route([plein](TestRegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                       envoyer(*t.m_session, {0});
                       t.abandonner();
                       {
                           std::unique_ptr<SystemeFichiersPlein> disque;
                           std::unique_ptr<DossierLectureSeule> lectureSeule;
                           if (plein) {
                               disque = t.remplirDossierRegistre();
                               QVERIFY(disque);
                           } else {
                               lectureSeule = t.dossierRegistreEnLectureSeule();
                           }
                           if (!t.m_sansRacine.isEmpty())
                               return;
                           t.connecter();
                           QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                                       QStringLiteral("L2=inconnue:") + ILLISIBLE,
                                                                       QStringLiteral("L3=inconnue:") + ILLISIBLE}));
                           // L3 chosen and confirmed: the record cannot
                           // take it either, and it stays as it was.
                           t.m_session->getPreparations()->getOperation(2)->confirmerRenvoi();
                           envoyer(*t.m_session, {2});
                           QCOMPARE(t.depots(), (Depots{{QStringLiteral("L1"), 1}}));
                           QCOMPARE(lignes(*t.m_session).last(), QStringLiteral("L3=inconnue:") + ILLISIBLE);
                           t.m_session->sauverPreparations();
                           t.abandonner();
                       }
                       // A new program: the settings read again as the disk
                       // holds them.
                       t.m_dossier->rechargerConfiguration();
                       t.connecter();
                       QCOMPARE(lignes(*t.m_session),
                                (QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=a envoyer"),
                                             QStringLiteral("L3=a envoyer")}));
                   })
                << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee"), QStringLiteral("L3=envoyee")}
                << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
        }

        // The user's settings note the record when it is made, whatever makes
        // it. A first program, whose login listed nothing, sends three
        // letters and is killed before any save behind the sending; the
        // record is then deleted while no program runs: the next login (a
        // new program) knows it was made, and deposits none of the three
        // again. Mended fault, the second row: while the operator holds the
        // last reply, an older copy of the record (taken before the sending)
        // is put at its name; the commit of that reply finds it and makes the
        // next generation, which no look-up of that program sees before the
        // kill, and it was never noted. That generation deleted, the next
        // login went back to the copy, which knows nothing of the three, and
        // deposited each again.
        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "premiere session tuee, registre remplace pendant sa derniere reponse, "
                                     "la generation alors creee supprimee ensuite"
                                   : "premiere session tuee avant son enregistrement, registre supprime ensuite")
                << Route([remplace](TestRegistreRoutes& t) {
                       t.abandonner();
                       QVERIFY(!QFileInfo::exists(t.fichierPreparations()));
                       const QString copie = t.nomDeCopie();
                       RetenueDepot retenue;
                       if (remplace) {
                           t.copierRegistre(copie);
                           // In the record's own mode, as a copy of its file
                           // is.
                           QCOMPARE(shellSqlite(copie, QStringLiteral("PRAGMA journal_mode=WAL")),
                                    QStringList{QStringLiteral("wal")});
                           for (int i = 0; i < 2; ++i)
                               t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                           // The third deposit recorded as the operator
                           // records it, its reply held.
                           t.m_serveur->programmerReponse(105,
                                                          ReponseProgrammee::retenue(retenue.reponse().avantEnvoi));
                       }
                       const Depots trois{
                           {QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
                       QStringList avis;
                       t.envoyerPuisTuer(
                           QStringLiteral("premiere-session"),
                           [&](QProcess&, QByteArray&) {
                               const auto liberer = qScopeGuard([&retenue]() { retenue.liberer(); });
                               if (remplace) {
                                   QTRY_COMPARE_WITH_TIMEOUT(t.depots(), trois, ProcessusEnfant::DELAI_MS);
                                   t.couperRegistre(copie);
                               }
                           },
                           &avis);
                       QCOMPARE(t.depots(), trois);
                       if (remplace) {
                           // The program said so; the generation it made then
                           // is the one deleted, the copy left at the first
                           // name.
                           QCOMPARE(avis.size(), 1);
                           QVERIFY2(avis.first().contains(QStringLiteral("a été remplacé")), qPrintable(avis.first()));
                           const QString faite = t.registre();
                           QVERIFY(QFileInfo(faite).fileName() != RegistreDepots::NOM);
                           for (const char* suffixe : {"-wal", "-shm"})
                               QFile::remove(faite + QLatin1String(suffixe));
                           QVERIFY(QFile::remove(faite));
                       } else {
                           supprimerRegistre();
                       }
                       t.m_dossier->rechargerConfiguration();
                       t.connecter();
                       // The login tells the user the record is missing.
                       const QStringList manquant = t.m_session->prendreAvisRegistre();
                       QCOMPARE(manquant.size(), 1);
                       QVERIFY2(manquant.first().contains(QStringLiteral(
                                    "est introuvable, alors que vos paramètres indiquent qu'il a été créé")),
                                qPrintable(manquant.first()));
                   })
                << QStringList{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                               QStringLiteral("L3=inconnue:") + ENDOMMAGE}
                << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
        }
    }

    void routes()
    {
        if (!parcourir())
            return;
        QFETCH(QStringList, lignesFinales);
        QFETCH(Depots, depotsFinaux);
        QVERIFY(m_session);
        envoyer(*m_session);
        QCOMPARE(lignes(*m_session), lignesFinales);
        QCOMPARE(depots(), depotsFinaux);
        // Once more: nothing more goes.
        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
    }

    // Mended fault: a save wrote every row of unknown outcome as a sending
    // cut before its reply, and the next login said so of each ("l'envoi a
    // été interrompu ..."), whatever the row had said of why. Each route ends
    // on a login that shows its rows in doubt, each saying why; the
    // session's save and the next login show the same rows with the same
    // words, and "Signer et envoyer" with nothing selected deposits nothing
    // more.
    void motifsApresRechargement_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<Depots>("depotsFinaux");

        QTest::newRow("registre endommage")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   t.abandonner();
                   t.endommagerRegistre();
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + ENDOMMAGE});
               })
            << Depots();

        QTest::newRow("registre supprime, les parametres disant qu'il a ete cree")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   supprimerRegistre();
                   t.connecter();
                   t.memesMotsApresRechargement(
                       {QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE});
               })
            << Depots{{QStringLiteral("L1"), 1}};

        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "registre remplace pendant l'envoi d'un autre programme"
                                   : "registre supprime pendant l'envoi d'un autre programme")
                << Route([remplace](TestRegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                       t.abandonner();
                       t.couperRegistrePendantEnvoi(remplace);
                       t.connecter();
                       t.memesMotsApresRechargement(
                           {QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + ENDOMMAGE});
                   })
                << Depots{{QStringLiteral("L1"), 1}};
        }

        QTest::newRow("etat inconnu du registre")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   envoyer(*t.m_session);
                   t.abandonner();
                   QCOMPARE(shellSqlite(t.registre(), QStringLiteral("UPDATE depots SET etat = 7; SELECT changes();")),
                            QStringList{QStringLiteral("1")});
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + ETAT_INCONNU});
               })
            << Depots{{QStringLiteral("L1"), 1}};

        // Another program's sending of L1, killed after its frame left: the
        // record holds L1 possibly deposited when this one sends it.
        QTest::newRow("remise d'un autre programme au registre")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   const IdentiteLettre identite = t.m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
                   RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
                   envoyer(*t.m_session);
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + REGISTRE});
               })
            << Depots();

        // Another program records L1 while this one asks where to send it,
        // after its look-up.
        QTest::newRow("un autre programme l'envoie au meme moment")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   const IdentiteLettre identite = t.m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
                   // The first asks where the login goes.
                   t.m_serveur->programmerReponse(109, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(109, ReponseProgrammee::retenue([identite]() {
                       RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
                   }));
                   envoyer(*t.m_session);
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + AUTRE_PROGRAMME});
               })
            << Depots();

        // Read before the damage of the store that held them: their marks
        // may have gone with it.
        QTest::newRow("magasin endommage")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   t.abandonner();
                   const QByteArray magasin = F::lire(t.fichierPreparations());
                   // L2's record cut short, and what follows it gone.
                   QVERIFY(F::ecrire(t.fichierPreparations(), magasin.chopped(8 + 4 + 2 * 16 + 10)));
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + MAGASIN});
               })
            << Depots();

        // Shown so while the record cannot be read, never written: read-only
        // at both logins, the second says the same.
        QTest::newRow("registre illisible")
            << Route([](TestRegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   const std::unique_ptr<DossierLectureSeule> lectureSeule = t.dossierRegistreEnLectureSeule();
                   if (!lectureSeule)
                       return;
                   t.connecter();
                   t.memesMotsApresRechargement(
                       {QStringLiteral("L1=inconnue:") + ILLISIBLE, QStringLiteral("L2=inconnue:") + ILLISIBLE});
               })
            << Depots{{QStringLiteral("L1"), 1}};
    }

    void motifsApresRechargement()
    {
        if (!parcourir())
            return;
        QFETCH(Depots, depotsFinaux);
        if (!m_session)
            connecter();
        QCOMPARE(depots(), depotsFinaux);
        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
    }

    // Mended fault: the rows that a "Registre des dépôts" box had just put in
    // doubt still read "to send" until the next login. The record, known to
    // this session since its login, is removed (with its log and shared
    // memory) or replaced by an older copy while the session runs; the
    // sending of the first letter finds it and is refused, and the notice
    // says that the letters made before are held as possibly deposited:
    // every row says so at once, each a change the list tells its views of.
    void avisDuRegistrePendantLaSession_data()
    {
        QTest::addColumn<bool>("remplace");
        QTest::newRow("registre supprime pendant la session") << false;
        QTest::newRow("registre remplace par une copie plus ancienne pendant la session") << true;
    }

    void avisDuRegistrePendantLaSession()
    {
        QFETCH(bool, remplace);
        composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
        abandonner();
        const QString base = registre();
        const QString copie = m_dossier->fichier(QStringLiteral("copie-%1.sqlite").arg(m_numero));
        RegistreDepots(dossierRegistre()).etatDe(IdentiteLettre::nouvelle());
        QCOMPARE(shellSqlite(base, QStringLiteral("VACUUM INTO '%1'").arg(copie)), QStringList());
        connecter();
        QCOMPARE(lignes(*m_session), (QStringList{QStringLiteral("L1=a envoyer"), QStringLiteral("L2=a envoyer"),
                                                  QStringLiteral("L3=a envoyer")}));

        if (remplace)
            QCOMPARE(::rename(QFile::encodeName(copie).constData(), QFile::encodeName(base).constData()), 0);
        for (const char* suffixe : {"", "-wal", "-shm"})
            if (!remplace || *suffixe != '\0')
                QVERIFY(QFile::remove(base + QLatin1String(suffixe)));
        // What a view of the list reads each time the list tells it of a change.
        QStringList vu;
        const QMetaObject::Connection vue = connect(m_session->getPreparations(), &QAbstractItemModel::dataChanged,
                                                    this, [&vu, this]() { vu = lignes(*m_session); });
        const auto deconnecter = qScopeGuard([&vue]() { disconnect(vue); });
        envoyer(*m_session, {0});
        // What the screens show at the sending's end.
        const QStringList avis = m_session->prendreAvisRegistre();
        QCOMPARE(avis.size(), 1);
        QVERIFY2(avis.first().contains(remplace ? QStringLiteral("a été remplacé") : QStringLiteral("a été supprimé"))
                     && avis.first().contains(QStringLiteral("sont tenus pour peut-être déjà déposés")),
                 qPrintable(avis.first()));
        const QStringList enDoute{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                                  QStringLiteral("L3=inconnue:") + ENDOMMAGE};
        QTRY_COMPARE_WITH_TIMEOUT(vu, enDoute, 60000);
        QCOMPARE(depots(), Depots());
    }
};

QTEST_GUILESS_MAIN(TestRegistreRoutes)
#include "tst_RegistreRoutes.moc"
