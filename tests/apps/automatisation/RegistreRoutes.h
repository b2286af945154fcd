#pragma once

// The fixture of the tests of what the record of the deposits took on trust,
// route by route, against the sandbox operator on loopback (real TLS, real
// frames). Each row's route leaves a session whose rows are read as
// "name=state", the letters the operator holds counted by recipient.
// Programs killed are the test program run again as the child of the
// current row (SauvegardePartagee): it runs the same test function, whose
// parcourir() sends it to its role (executerProgramme), so each program that
// derives from it is its own child.
#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "BureauPosteTest.h"
#include "ClesAutomatisation.h"
#include "DossierLectureSeule.h"
#include "FichiersAutomatisation.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "SauvegardePartagee.h"
#include "ShellSqlite.h"
#include "SystemeFichiersPlein.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QObject>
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
// What each row of unknown outcome says: a sending cut before its reply, or
// what the record could not tell.
const QString INTERROMPU = QStringLiteral("l'envoi a été interrompu avant la réponse de l'opérateur");
const QString ENDOMMAGE = QStringLiteral("le registre des dépôts a été endommagé, supprimé ou remplacé");
const QString ETAT_INCONNU = QStringLiteral("un état que cette version ne connaît pas");
const QString ILLISIBLE = QStringLiteral("le registre des dépôts ne peut pas être lu");
const QString REGISTRE = QStringLiteral("le registre des dépôts indique");
const QString AUTRE_PROGRAMME = QStringLiteral("un autre programme envoyait cette lettre");
const QString MAGASIN = QStringLiteral("le fichier de vos courriers en préparation était endommagé");
const QString IDENTITE_PARTAGEE = QStringLiteral("donnait la même identité à cette lettre et à d'autres");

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
                                            MAGASIN, IDENTITE_PARTAGEE})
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

class RegistreRoutes;
using Route = std::function<void(RegistreRoutes&)>;
using Depots = QMap<QString, int>;
Q_DECLARE_METATYPE(Route)

// The test programs derive from it: its slots start and end the case and
// each row, its functions are what the routes do.
class RegistreRoutes : public QObject, public SauvegardePartagee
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
};
