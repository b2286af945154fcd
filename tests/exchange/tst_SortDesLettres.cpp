// What the user did to a letter (composed, corrected in place, "Modifier",
// deleted, sent, a mass sending) against what meets it (another program of
// the same user on the save folder with the list it read, saving before or
// after this one; a restart; a kill -9, also at an exact sync of the record
// or before the save behind an act; a power cut; a removal the disk refused,
// then remedied; the settings' disk, which holds the record, full,
// read-only or failing at the act, then repaired; another program holding
// the record's lock past the wait), counted by the sandbox operator version by
// version. Each row is a route, played step by step; all end the same way:
// every program quits, the next start lists what it lists, "Signer et
// envoyer" with nothing selected, and the operator says how many times each
// version of each letter reached it. What must hold whatever the route:
// nothing deleted or replaced reaches the operator after the act, nothing
// goes twice, every latest letter is listed until it went. An act the record
// cannot take is refused and told (ACTE_REFUSE), its letters listed as they
// were: what a program lists right after the act is part of the outcome.
//
// The programs: T (this one, a session of this process), Z (another program,
// a second session of this process) and E (another program as a child
// process, this test run again, for the kill and the power cut). Each row's
// save folder is its own; "cle" puts it on a removable ext4 disk, "machine"
// puts it and the user's settings folder (the deposit record) on one, whose
// power the row cuts.
#include "CaptureException.h"
#include "DisqueExt4.h"
#include "EnfantDurabilite.h"
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "RemplissageDisque.h"
#include "RoleDepot.h"
#include "RegistreVerrouille.h"
#include "SauvegardePartagee.h"
#include "VfsObservee.h"
#include "VerrouRegistre.h"

#include "exchange/Batch.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/PreferencesSession.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LettresSession;

namespace
{
constexpr int DELAI_MS = ProcessusEnfant::DELAI_MS;

// The letters of the routes: letter n as composed ("Ln"), its recipient
// corrected in place ("Ln+"), its document replaced by "Modifier" ("Ln*");
// the mass sending's letter to each of its three recipients ("M1".."M3").
QByteArray documentCorrige(int n)
{
    return QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n) + " corrigee";
}

const QString PRENOM_CORRIGE = QStringLiteral("Hortense");
const QByteArray DOCUMENT_MASSE = QByteArray("%PDF-1.4 envoi en masse");

Destinataire destinataireMasse(int k)
{
    Destinataire d;
    d.setNom(QStringLiteral("Contact%1").arg(k));
    d.setAdresseL1(QStringLiteral("%1 rue du Port").arg(k));
    d.setCp(QStringLiteral("44000"));
    d.setCommune(QStringLiteral("Nantes"));
    return d;
}

QHash<QByteArray, QString> versionsConnues()
{
    QHash<QByteArray, QString> versions;
    for (int n = 0; n < 6; ++n) {
        const QByteArray document = QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n);
        versions.insert(RoleDepot::versionLettre(document, destinataire()), QStringLiteral("L%1").arg(n));
        versions.insert(RoleDepot::versionLettre(document, destinataire(PRENOM_CORRIGE)),
                        QStringLiteral("L%1+").arg(n));
        versions.insert(RoleDepot::versionLettre(documentCorrige(n), destinataire()), QStringLiteral("L%1*").arg(n));
    }
    for (int k = 1; k <= 3; ++k)
        versions.insert(RoleDepot::versionLettre(DOCUMENT_MASSE, destinataireMasse(k)), QStringLiteral("M%1").arg(k));
    return versions;
}

// What each step's failure said, for the message of a row that fails; the
// steps whose act the record refused (part of the outcome).
QStringList g_erreurs;
QStringList g_refus;

template <typename Corps>
void sansArret(const QString& etape, Corps&& corps)
{
    if (const std::unique_ptr<ExceptionsQuorvane> e = capturerException(std::forward<Corps>(corps))) {
        g_erreurs << QStringLiteral("%1: %2").arg(etape).arg(e->getCode());
        if (e->getCode() == CodeErreur::ACTE_REFUSE && !g_refus.contains(etape))
            g_refus << etape;
    }
}
} // namespace

class TestSortDesLettres : public QObject, public SauvegardePartagee
{
    Q_OBJECT

    const QHash<QByteArray, QString> m_versions = versionsConnues();
    std::unique_ptr<Session> m_autre;          // Z
    std::unique_ptr<QProcess> m_enfant;        // E
    QByteArray m_sortieEnfant;
    std::unique_ptr<DisqueExt4> m_disque;
    QString m_maison;                          // the user's settings' home, when on the disk
    std::promise<void> m_liberation;
    bool m_retenue = false;
    QString m_issueMasse;
    QString m_partage;                         // the shared preparations' folder, once shared
    std::unique_ptr<RegistreVerrouille> m_tiers; // a third program holding the record's lock
    QString m_derniereEtape;                   // the last step an error was asked of
    std::unique_ptr<VerrouRegistre> m_verrou;  // a third program holding the record
    QStringList m_vus;                         // what a program listed at a step "vue"

    // --- Letters, as the operator counts them -------------------------------

    QString versionDe(const Operation* operation) const
    {
        const Enveloppe* enveloppe = operation->getEnveloppe();
        const QByteArray courrier = enveloppe->getDocument()->getCourrier()->lireContenu();
        return m_versions.value(RoleDepot::versionLettre(courrier, *enveloppe->getDestinataireOriginal()),
                                QStringLiteral("?"));
    }

    // The latest row of letter n (whatever version).
    Operation* ligneDe(Session& session, int n) const
    {
        Operation* trouvee = nullptr;
        const QString nom = QStringLiteral("L%1").arg(n);
        for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
            Operation* operation = session.getPreparations()->getOperation(i);
            const QString version = versionDe(operation);
            if (version == nom || version == nom + QLatin1Char('+') || version == nom + QLatin1Char('*'))
                trouvee = operation;
        }
        return trouvee;
    }

    // The versions the list holds, sent ones aside: to send, or in doubt.
    QStringList listees(Session& session) const
    {
        QStringList versions;
        for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
            const Operation* operation = session.getPreparations()->getOperation(i);
            if (operation->getProgression() != Operation::REUSSI)
                versions << versionDe(operation);
        }
        versions.sort();
        return versions;
    }

    // The versions listed with the words of a correction not kept.
    QStringList nonGardees(Session& session) const
    {
        QStringList versions;
        for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
            const Operation* operation = session.getPreparations()->getOperation(i);
            const ExceptionsQuorvane* erreur = operation->getErreur();
            if (erreur && erreur->getCode() == CodeErreur::CORRECTION_NON_GARDEE)
                versions << versionDe(operation);
        }
        versions.sort();
        return versions;
    }

    QString comptesOperateur() const
    {
        QStringList comptes;
        const QHash<QByteArray, int> parVersion = m_bac.bureau->depotsParVersion();
        for (auto it = parVersion.cbegin(); it != parVersion.cend(); ++it)
            comptes << QStringLiteral("%1=%2").arg(m_versions.value(it.key(), QStringLiteral("?"))).arg(it.value());
        comptes.sort();
        return comptes.join(QLatin1Char(' '));
    }

    // --- A program's acts ---------------------------------------------------

    // The list's change after a save or a change comes from a look-up on a
    // worker, then a queued call.
    static void laisserConstater(Session& session)
    {
        session.attendreConstats(QDeadlineTimer(DELAI_MS));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // What every action of the programs does at its end: its save, behind it.
    static void enregistrer(Session& session, const QString& etape)
    {
        sansArret(etape, [&] {
            session.enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            session.attendreEnregistrements();
        });
        laisserConstater(session);
    }

    void composerMasse(Session& session, const QString& etape)
    {
        m_dossier->ecrireFichier(QStringLiteral("masse/lettre.pdf"), DOCUMENT_MASSE);
        auto* liste = new QList<Destinataire*>;
        for (int k = 1; k <= 3; ++k)
            liste->append(new Destinataire(destinataireMasse(k)));
        Batch batch(&session);
        MetaDonnees meta;
        meta.setTitre(QStringLiteral("Envoi massif"));
        sansArret(etape, [&] {
            batch.init(&session, Enveloppe::SIMPLE, Enveloppe::LETTRE, liste,
                       m_dossier->fichier(QStringLiteral("masse/lettre.pdf")), {}, meta, 0, InfosCourrierHybride(), 2,
                       QDateTime(), 10);
            session.setMethodeSignature(SIGNATURE_INVALIDE);
            batch.lancer(QString(), nullptr);
        });
        batch.wait(DELAI_MS);
    }

    void reprendreMasse(Session& session, const QString& etape)
    {
        Batch batch(&session);
        sansArret(etape, [&] {
            batch.charger();
            session.setMethodeSignature(SIGNATURE_INVALIDE);
            batch.reprendre();
        });
        batch.wait(DELAI_MS);
        m_issueMasse = Batch::etatToString(batch.getEtat());
    }

    // A start of a program on the save folder, with the shared preparations
    // once the user shares them.
    std::unique_ptr<Session> demarrer(const QString& etape)
    {
        std::unique_ptr<Session> session = ouvrirSession(m_sauvegarde);
        if (!m_partage.isEmpty()) {
            session->setEmplacementPartage(m_partage);
            sansArret(etape, [&] { session->chargerPreparationsPartagees(); });
        }
        laisserConstater(*session);
        return session;
    }

    // One act of a program on `session` (opened, when the act opens it).
    void agir(std::unique_ptr<Session>& session, const QStringList& mots, const QString& etape)
    {
        const QString action = mots.value(1);
        if (action != QStringLiteral("refus") && action != QStringLiteral("liste") && action != QStringLiteral("vue"))
            m_derniereEtape = etape;
        QList<int> lettres;
        for (int i = 2; i < mots.size(); ++i)
            lettres << mots.at(i).toInt();
        if (action == QStringLiteral("ouvre") || action == QStringLiteral("redemarre")) {
            if (session)
                sansArret(etape, [&] { session->sauvegarder(); });
            session.reset();
            session = demarrer(etape);
            return;
        }
        QVERIFY2(session, qPrintable(etape + QStringLiteral(" : programme fermé")));
        if (action == QStringLiteral("quitte")) {
            sansArret(etape, [&] { session->sauvegarder(); });
            session.reset();
        } else if (action == QStringLiteral("compose")) {
            for (int n : std::as_const(lettres))
                lettre(*session, n);
            enregistrer(*session, etape);
        } else if (action == QStringLiteral("corrige") || action == QStringLiteral("corrige-seul")) {
            Operation* ligne = ligneDe(*session, lettres.value(0));
            QVERIFY2(ligne, qPrintable(etape + QStringLiteral(" : lettre non listée")));
            const Destinataire corrige = destinataire(PRENOM_CORRIGE);
            const qsizetype erreurs = g_erreurs.size();
            sansArret(etape, [&] {
                session->modifierPreparation(ligne, [&corrige](Enveloppe& enveloppe) {
                    enveloppe.getDestinataireEnrichi()->copier(corrige);
                    enveloppe.getDestinataireOriginal()->copier(corrige);
                });
            });
            // "-seul": the act, and the stop before the save behind it
            // wrote anything. An act refused saves nothing behind it.
            if (action == QStringLiteral("corrige") && g_erreurs.size() == erreurs)
                enregistrer(*session, etape);
        } else if (action == QStringLiteral("reassocie") || action == QStringLiteral("reassocie-seul")) {
            // The session's part of an association pass over these letters:
            // each recipient corrected, all at once.
            const Destinataire corrige = destinataire(PRENOM_CORRIGE);
            const auto changement = [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            };
            QList<CorrectionsProvisoires::EnPlace> passe;
            for (int n : std::as_const(lettres)) {
                Operation* ligne = ligneDe(*session, n);
                QVERIFY2(ligne, qPrintable(etape + QStringLiteral(" : lettre non listée")));
                passe.append({ligne, changement, true});
            }
            const qsizetype erreurs = g_erreurs.size();
            sansArret(etape, [&] { session->corrigerPreparations(passe); });
            if (action == QStringLiteral("reassocie") && g_erreurs.size() == erreurs)
                enregistrer(*session, etape);
        } else if (action == QStringLiteral("modifie") || action == QStringLiteral("modifie-seul")) {
            const int n = lettres.value(0);
            Operation* ligne = ligneDe(*session, n);
            QVERIFY2(ligne, qPrintable(etape + QStringLiteral(" : lettre non listée")));
            const QString nom = QStringLiteral("corrigees/lettre-%1.pdf").arg(n);
            m_dossier->ecrireFichier(nom, documentCorrige(n));
            const qsizetype erreurs = g_erreurs.size();
            sansArret(etape, [&] {
                session->remplacerPreparation(ligne, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(),
                                              m_dossier->fichier(nom), {}, MetaDonnees(), 0, InfosCourrierHybride(),
                                              -1, QDateTime(), Enveloppe::SIMPLE);
            });
            if (action == QStringLiteral("modifie") && g_erreurs.size() == erreurs)
                enregistrer(*session, etape);
        } else if (action == QStringLiteral("liste")) {
            // What the list shows now, as the user sees it.
            QStringList attendues = mots.mid(2);
            attendues.sort();
            QCOMPARE(listees(*session).join(QLatin1Char(' ')), attendues.join(QLatin1Char(' ')));
        } else if (action == QStringLiteral("refus")) {
            // The act before was refused at once, with this code.
            const QString sansRefus = etape + QStringLiteral(" : aucun refus de « ") + m_derniereEtape
                                      + QStringLiteral(" »");
            QVERIFY2(!g_erreurs.isEmpty() && g_erreurs.last().startsWith(m_derniereEtape + QStringLiteral(": ")),
                     qPrintable(sansRefus));
            QCOMPARE(g_erreurs.last().section(QStringLiteral(": "), -1), mots.value(2));
        } else if (action == QStringLiteral("arme-note")) {
            // Killed (SIGKILL) at the sync of the record's log that follows
            // the write of letter n's correction note (the log holds its
            // identity then: nothing else of the record names a letter never
            // deposited), just before that sync reaches the disk: the note
            // written, its commit under way.
            Operation* ligne = ligneDe(*session, lettres.value(0));
            QVERIFY2(ligne, qPrintable(etape + QStringLiteral(" : lettre non listée")));
            const QByteArray identite = ligne->getEnveloppe()->getIdentite().octets();
            VfsObservee::pendantSynchronisation([identite](const QByteArray& fichier) {
                if (!fichier.contains("depots") || !fichier.endsWith("-wal"))
                    return;
                QFile journal(QFile::decodeName(fichier));
                if (journal.open(QIODevice::ReadOnly) && journal.readAll().contains(identite)) {
                    std::fflush(nullptr);
                    std::raise(SIGKILL);
                }
            });
        } else if (action == QStringLiteral("arme-apres-enregistrement")) {
            // Killed (SIGKILL) at the first sync of the record's log once
            // the preparations store is another file than now (a save
            // renamed it into place), just before that sync reaches the
            // disk: the commit that asked for it is under way.
            const QString magasin = m_sauvegarde + QStringLiteral("/preparations.dat");
            const auto fichierDe = [](const QString& chemin) {
                struct stat etat = {};
                return ::stat(QFile::encodeName(chemin).constData(), &etat) == 0 ? qint64(etat.st_ino) : qint64(-1);
            };
            const qint64 avant = fichierDe(magasin);
            VfsObservee::pendantSynchronisation([magasin, avant, fichierDe](const QByteArray& fichier) {
                if (fichier.contains("depots") && fichier.endsWith("-wal") && fichierDe(magasin) != avant) {
                    std::fflush(nullptr);
                    std::raise(SIGKILL);
                }
            });
        } else if (action == QStringLiteral("supprime")) {
            QList<Operation*> lignes;
            for (int n : std::as_const(lettres))
                lignes << ligneDe(*session, n);
            QVERIFY2(!lignes.contains(nullptr), qPrintable(etape + QStringLiteral(" : lettre non listée")));
            sansArret(etape, [&] { session->supprimerPreparations(lignes); });
            enregistrer(*session, etape);
        } else if (action == QStringLiteral("envoie")) {
            lancerEnvoi(*session);
            QVERIFY(session->wait(DELAI_MS));
            session->setSelection(nullptr);
            enregistrer(*session, etape);
        } else if (action == QStringLiteral("partage")) {
            const QString racine = m_disque ? m_disque->pointMontage() : m_dossier->fichier(QStringLiteral("partages"));
            m_partage = racine + QStringLiteral("/partage-%1").arg(m_numero);
            session->setEmplacementPartage(m_partage);
        } else if (action == QStringLiteral("synchronise")) {
            sansArret(etape, [&] { session->synchroniserPreparationsPartagees(); });
            laisserConstater(*session);
        } else if (action == QStringLiteral("enregistre")) {
            enregistrer(*session, etape);
        } else if (action == QStringLiteral("vue")) {
            laisserConstater(*session);
            m_vus << mots.value(0) + QLatin1Char(':') + listees(*session).join(QLatin1Char(' '));
        } else if (action == QStringLiteral("masse")) {
            composerMasse(*session, etape);
        } else if (action == QStringLiteral("reprend")) {
            reprendreMasse(*session, etape);
        } else {
            QFAIL(qPrintable(QStringLiteral("étape inconnue : ") + etape));
        }
    }

    // --- The other program as a child process --------------------------------

    void lancerEnfant()
    {
        m_enfant = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QV_OPERATEUR"), m_serveur->adresse());
        env.insert(QStringLiteral("QV_SAUVEGARDE"), m_sauvegarde);
        env.insert(QStringLiteral("QV_HOME"), m_maison.isEmpty() ? m_dossier->home() : m_maison);
        m_enfant->setProcessEnvironment(env);
        m_enfant->setChildProcessModifier([] {
            struct rlimit sansCore = {0, 0};
            setrlimit(RLIMIT_CORE, &sansCore);
        });
        const QString cas = QStringLiteral("sortDesLettres:") + QString::fromLatin1(QTest::currentDataTag());
        m_enfant->start(QCoreApplication::applicationFilePath(), {cas, QStringLiteral("-nocrashhandler")});
        QVERIFY(m_enfant->waitForStarted());
    }

    // The child plays the steps the parent names on its standard input, one
    // a line, and says each done; at the input's end it quits as a user
    // would.
    [[noreturn]] void jouerEnfant(const QStringList& etapes)
    {
        // The parent's operator, user (whose settings hold the record) and
        // save folder; the session opens at the step "E ouvre".
        m_dossier->partagerUtilisateur(qEnvironmentVariable("QV_HOME"));
        JournalOperateur::declarerFrontaux(*m_dossier, {qEnvironmentVariable("QV_OPERATEUR")});
        m_sauvegarde = qEnvironmentVariable("QV_SAUVEGARDE");
        // Before the session opens the record: "arme-apres-enregistrement"
        // watches its syncs.
        VfsObservee::installer();
        QFile entree;
        if (!entree.open(stdin, QIODevice::ReadOnly))
            EnfantDurabilite::finirEnfant(2);
        while (true) {
            const QByteArray ligne = entree.readLine().trimmed();
            if (ligne.isEmpty())
                break;
            const int i = ligne.toInt();
            const QString etape = etapes.value(i);
            if (i == -1) {
                if (m_session)
                    sansArret(QStringLiteral("E quitte"), [&] { m_session->sauvegarder(); });
                m_session.reset();
                break;
            }
            agir(m_session, etape.split(QLatin1Char(' ')), etape);
            dire(QStringLiteral("FAIT %1 %2").arg(i).arg(g_erreurs.join(QLatin1Char(','))));
        }
        dire(QStringLiteral("FIN"));
        EnfantDurabilite::finirEnfant(0);
    }

    void ordonner(int i, bool attendre)
    {
        QVERIFY(m_enfant && m_enfant->state() == QProcess::Running);
        m_enfant->write(QByteArray::number(i) + '\n');
        QVERIFY(m_enfant->waitForBytesWritten(DELAI_MS));
        if (attendre) {
            const QString ligne = prochaineLigne(*m_enfant, "FAIT " + QByteArray::number(i) + ' ', m_sortieEnfant);
            QVERIFY2(!ligne.isNull(), qPrintable(QString::fromUtf8(m_enfant->readAllStandardError())));
            if (!ligne.trimmed().isEmpty())
                g_erreurs << QStringLiteral("E:") + ligne.trimmed();
        }
    }

    void liberer()
    {
        if (m_retenue) {
            m_retenue = false;
            m_liberation.set_value();
        }
    }

    // --- The disks -----------------------------------------------------------

    // Every block of the disk taken by the file `chemin`, synced: a further
    // write there fails for want of space (root takes the reserved blocks
    // too, as the programs here do).
    static bool remplir(const QString& chemin)
    {
        const int fd = ::open(QFile::encodeName(chemin).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray bloc(1024 * 1024, 'x');
        for (qsizetype taille = bloc.size(); taille > 0; taille /= 16)
            while (::write(fd, bloc.constData(), size_t(taille)) == taille) {
            }
        ::fsync(fd);
        const bool plein = ::write(fd, "x", 1) != 1;
        ::close(fd);
        return plein;
    }

    // The user's home copied onto the disk, and this process's settings (the
    // record's folder) taken from there, as the child's are.
    bool porterMaison(const QString& maison)
    {
        const QString source = m_dossier->home();
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QDir().mkpath(maison);
        while (it.hasNext()) {
            const QString chemin = it.next();
            const QString cible = maison + chemin.mid(source.size());
            if (it.fileInfo().isSymLink())
                continue;
            if (it.fileInfo().isDir()) {
                QDir().mkpath(cible);
            } else if (it.fileInfo().isFile() && !QFile::copy(chemin, cible)) {
                return false;
            }
        }
        m_maison = maison;
        m_dossier->partagerUtilisateur(maison);
        return true;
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
        g_erreurs.clear();
        g_refus.clear();
        m_vus.clear();
        m_issueMasse.clear();
        m_partage.clear();
        m_sortieEnfant.clear();
        m_liberation = std::promise<void>();
        QVERIFY(demarrerOperateur(expediteurEtDestinataire(1000)));
    }

    void cleanup()
    {
        liberer();
        m_tiers.reset();
        m_verrou.reset();
        if (m_enfant) {
            tuer(*m_enfant);
            m_enfant.reset();
        }
        m_session.reset();
        m_autre.reset();
        if (!m_maison.isEmpty()) {
            m_dossier->partagerUtilisateur(m_dossier->home());
            m_maison.clear();
        }
        m_disque.reset();
        arreterOperateur();
    }

    // A row's steps, in order, each "<who> <act> [letters]":
    // - T, Z or E (E& : the parent goes on without waiting for it): "ouvre"
    //   (a start on the save folder), "redemarre", "quitte", "compose n...",
    //   "corrige n" (recipient in place), "modifie n" ("Modifier" with another
    //   document), "supprime n...", "envoie" ("Signer et envoyer", nothing
    //   selected), "enregistre", "partage" (the preparations shared from now
    //   on), "synchronise" ("Synchroniser les préparations"), "masse" (a mass
    //   sending of three), "reprend" (the mass sending resumed once), "vue"
    //   (what it lists now, kept for the outcome: vus[...]); each act saves
    //   behind itself, as the programs do; an act refused by the record is
    //   kept for the outcome too (refus[...]);
    // - the operator: "operateur retient k" (the reply to the k-th letter
    //   held, the letter taken), "attendre k" (until it holds k letters);
    //   "corrige-seul n", "modifie-seul n": the act without the save behind
    //   it (the program stopped before it wrote); "reassocie n...",
    //   "reassocie-seul n...": the recipients of those letters corrected
    //   together, as an association pass does; "liste v..." (the versions
    //   listed now, to send or in doubt), "refus code" (the act before was
    //   refused with that code); E only: "arme-note n" (E killed at the
    //   sync of the record's log that commits letter n's correction note),
    //   "arme-apres-enregistrement" (E
    //   killed at the first sync of the record's log once a save renamed the
    //   preparations store into place);
    // - the faults: "tue" (E killed, kill -9), "fin-enfant" (E's act ends it,
    //   see "arme-apres-enregistrement"), "coupure" (E killed and the disk's power cut),
    //   "cle lecture-seule", "cle rebranche", "copie partagee" (each shared
    //   file copied byte for byte beside it); the disk as the user's settings
    //   see it ("machine"): "disque lecture-seule", "disque panne",
    //   "disque debranche" (pulled out, its folders gone), "disque plein",
    //   and their repairs "disque repare", "disque libere"; "registre
    //   verrouille" (a third program holds the record's write lock) and
    //   "registre libere"; and on the disk E's files are on: "cle
    //   lecture-seule" (turned read-only by an ext4 error), "cle en panne"
    //   (EIO everywhere), "cle pleine", "cle liberee" (room given back), "cle
    //   rebranche" (plugged in again: the repair); "verrou pris", "verrou
    //   rendu": a third program (the sqlite3 shell) holding the record's
    //   write lock past the programs' wait.
    void sortDesLettres_data()
    {
        QTest::addColumn<QString>("disque");
        QTest::addColumn<QStringList>("etapes");
        // After the last start: the versions listed (to send or in doubt),
        // then how many times the operator holds each version.
        QTest::addColumn<QString>("attendu");

        const QStringList trois{QStringLiteral("T ouvre"), QStringLiteral("T compose 0 1 2")};
        const QStringList troisEtZ = trois + QStringList{QStringLiteral("Z ouvre")};

        // A letter corrected, then sent, while another program lists the
        // version before as it read it and sends all.
        QTest::newRow("corrige en place, l'autre envoie sa liste ensuite")
            << QString() << troisEtZ + QStringList{"T corrige 1", "T envoie", "Z envoie"}
            << "listees[] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("Modifier, l'autre envoie sa liste ensuite")
            << QString() << troisEtZ + QStringList{"T modifie 1", "T envoie", "Z envoie"}
            << "listees[] operateur[L0=1 L1*=1 L2=1]";
        QTest::newRow("corrige en place sans l'envoyer, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"T corrige 1", "Z envoie"}
            << "listees[L1+] operateur[L0=1 L1+=1 L2=1]";
        // ... and with this program restarted in between.
        QTest::newRow("corrige en place, redemarrage, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"T corrige 1", "T redemarre", "Z envoie", "T envoie"}
            << "listees[] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("Modifier, redemarrage, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"T modifie 1", "T redemarre", "Z envoie", "T envoie"}
            << "listees[] operateur[L0=1 L1*=1 L2=1]";
        // Corrected after the other program sent the version before: the
        // correction stays listed, in doubt, and goes only when chosen.
        QTest::newRow("corrige en place apres l'envoi de l'autre")
            << QString() << troisEtZ + QStringList{"Z envoie", "T corrige 1"}
            << "listees[L1+] operateur[L0=1 L1=1 L2=1]";
        // A letter deleted while another program lists it.
        QTest::newRow("supprime, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"T supprime 1", "Z envoie"} << "listees[] operateur[L0=1 L2=1]";
        QTest::newRow("supprime, redemarrage, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"T supprime 1", "T redemarre", "Z envoie"}
            << "listees[] operateur[L0=1 L2=1]";
        QTest::newRow("supprime, l'autre compose et enregistre apres")
            << QString() << troisEtZ + QStringList{"T supprime 1", "Z compose 3", "Z quitte", "T quitte"}
            << "listees[L0 L2 L3] operateur[L0=1 L2=1 L3=1]";
        QTest::newRow("Modifier, l'autre compose et enregistre apres")
            << QString() << troisEtZ + QStringList{"T modifie 1", "Z compose 3", "Z quitte", "T quitte"}
            << "listees[L0 L1* L2 L3] operateur[L0=1 L1*=1 L2=1 L3=1]";
        QTest::newRow("compose, l'autre quitte sans rien changer")
            << QString() << troisEtZ + QStringList{"T compose 3", "Z quitte", "T quitte"}
            << "listees[L0 L1 L2 L3] operateur[L0=1 L1=1 L2=1 L3=1]";
        QTest::newRow("chacun compose, ce programme quitte d'abord")
            << QString() << troisEtZ + QStringList{"T compose 3", "Z compose 4", "T quitte", "Z quitte"}
            << "listees[L0 L1 L2 L3 L4] operateur[L0=1 L1=1 L2=1 L3=1 L4=1]";
        QTest::newRow("corrige en place apres l'enregistrement de l'autre")
            << QString() << troisEtZ + QStringList{"Z compose 3", "T corrige 1", "T quitte", "Z quitte"}
            << "listees[L0 L1+ L2 L3] operateur[L0=1 L1+=1 L2=1 L3=1]";
        // The other program sends all and stays open; this one, which still
        // lists them, corrects one and composes another; both quit, in each
        // order.
        QTest::newRow("l'autre envoie et reste ouvert, corrige et compose, l'autre quitte d'abord")
            << QString()
            << troisEtZ + QStringList{"Z envoie", "T corrige 1", "T compose 3", "Z quitte", "T quitte"}
            << "listees[L1+ L3] operateur[L0=1 L1=1 L2=1 L3=1]";
        QTest::newRow("l'autre envoie et reste ouvert, corrige et compose, ce programme quitte d'abord")
            << QString()
            << troisEtZ + QStringList{"Z envoie", "T corrige 1", "T compose 3", "T quitte", "Z quitte"}
            << "listees[L1+ L3] operateur[L0=1 L1=1 L2=1 L3=1]";

        // The removal of the deleted letters refused by the disk (its file
        // system turned read-only), then the user's remedy: the key plugged
        // in again, under another device number; or the quit while refused.
        QTest::newRow("supprime, retrait refuse, cle rebranchee")
            << "cle"
            << trois + QStringList{"cle lecture-seule", "T supprime 0 1 2", "cle rebranche", "T enregistre",
                                   "T quitte"}
            << "listees[] operateur[]";
        QTest::newRow("supprime, retrait refuse, cle rebranchee, redemarrage")
            << "cle"
            << trois + QStringList{"cle lecture-seule", "T supprime 0 1 2", "T quitte", "cle rebranche", "T ouvre",
                                   "T envoie"}
            << "listees[] operateur[]";
        QTest::newRow("supprime, retrait refuse jusqu'a la sortie")
            << "cle" << trois + QStringList{"cle lecture-seule", "T supprime 0 1 2", "T quitte"}
            << "listees[] operateur[]";

        // The disk of the user's settings (the record's, and the save
        // folder's beside it) full, turned read-only by an error, or failing,
        // during a deletion: refused at once, the letters listed as they
        // were, and after the quit and the repair still letters to send,
        // each sent once (mended: the rows left, the words promised that no
        // program would list or send them again, the act waited in memory
        // and was lost with the quit).
        for (const auto& [panne, reparation] :
             {std::pair{"cle pleine", "cle liberee"}, std::pair{"cle lecture-seule", "cle rebranche"},
              std::pair{"cle en panne", "cle rebranche"}}) {
            QTest::newRow(qPrintable(QStringLiteral("supprime, reglages %1, sortie, %2").arg(panne, reparation)))
                << "machine"
                << QStringList{"T ouvre", "T compose 0 1 2", panne, "T supprime 1", "T vue", "T quitte", reparation}
                << "listees[L0 L1 L2] operateur[L0=1 L1=1 L2=1] vus[T:L0 L1 L2] refus[T supprime 1]";
        }
        // Refused, then done once the disk is repaired: deleted for good.
        QTest::newRow("supprime refuse, reglages rebranches, supprime de nouveau")
            << "machine"
            << QStringList{"T ouvre", "T compose 0 1 2", "cle lecture-seule", "T supprime 1", "T quitte",
                           "cle rebranche", "T ouvre", "T supprime 1", "T vue"}
            << "listees[L0 L2] operateur[L0=1 L2=1] vus[T:L0 L2] refus[T supprime 1]";
        // A third program holds the record past the wait while another
        // program lists the letters: the deletion refused, so the letter
        // that other program sends is one the user still has to send
        // (mended: the row left, the act waited in this program's memory,
        // and the other program deposited the letter deleted here).
        QTest::newRow("supprime pendant qu'un autre programme tient le registre, l'autre envoie sa liste")
            << QString()
            << troisEtZ + QStringList{"verrou pris", "T supprime 1", "T vue", "verrou rendu", "Z envoie"}
            << "listees[] operateur[L0=1 L1=1 L2=1] vus[T:L0 L1 L2] refus[T supprime 1]";

        QTest::newRow("partagee supprimee, retrait refuse, cle rebranchee, synchronisation")
            << "cle"
            << QStringList{"T ouvre", "T partage", "T compose 0 1", "T synchronise", "cle lecture-seule",
                           "T supprime 0 1", "cle rebranche", "T synchronise", "T envoie"}
            << "listees[] operateur[]";
        // A shared preparation's file copied byte for byte beside it (a
        // backup put back, a file-sync tool's copy): one letter.
        QTest::newRow("partagee copiee octet pour octet")
            << QString()
            << QStringList{"T ouvre", "T partage", "T compose 0", "T synchronise", "copie partagee", "T synchronise",
                           "T envoie"}
            << "listees[] operateur[L0=1]";

        // Another program killed (kill -9) during or after its sending.
        QTest::newRow("envoie, l'autre tue pendant son envoi")
            << QString()
            << trois + QStringList{"E ouvre", "operateur retient 2", "E& envoie", "attendre 2", "tue", "T envoie"}
            << "listees[L1] operateur[L0=1 L1=1 L2=1]";
        QTest::newRow("corrige en place, l'autre envoie sa liste puis est tue")
            << QString() << trois + QStringList{"E ouvre", "T corrige 1", "E envoie", "tue"}
            << "listees[L1+] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("corrige en place puis tue, l'autre envoie sa liste")
            << QString() << troisEtZ + QStringList{"E ouvre", "E corrige 1", "tue", "Z envoie"}
            << "listees[L1+] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("supprime puis tue, l'autre compose et quitte")
            << QString() << troisEtZ + QStringList{"E ouvre", "E supprime 1", "tue", "Z compose 3", "Z quitte"}
            << "listees[L0 L2 L3] operateur[L0=1 L2=1 L3=1]";
        QTest::newRow("supprime, l'autre envoie sa liste puis est tue")
            << QString() << trois + QStringList{"E ouvre", "T supprime 1", "E envoie", "tue"}
            << "listees[] operateur[L0=1 L2=1]";
        // A mass sending cut with its second letter at the operator, its
        // reply not read, then resumed once.
        QTest::newRow("envoi en masse tue puis repris")
            << QString()
            << QStringList{"E ouvre", "operateur retient 2", "E& masse", "attendre 2", "tue", "T ouvre",
                           "T reprend"}
            << "listees[] operateur[M1=1 M2=1 M3=1] masse[REUSSI]";
        QTest::newRow("envoi en masse coupe par une coupure de courant puis repris")
            << "machine"
            << QStringList{"E ouvre", "operateur retient 2", "E& masse", "attendre 2", "coupure", "T ouvre",
                           "T reprend"}
            << "listees[] operateur[M1=1 M2=1 M3=1] masse[REUSSI]";
        // A sending cut with its second letter at the operator: that one in
        // doubt, the first known sent, the third sent by the next press.
        QTest::newRow("envoie, coupure de courant pendant l'envoi")
            << "machine"
            << QStringList{"E ouvre", "E compose 0 1 2", "operateur retient 2", "E& envoie", "attendre 2", "coupure"}
            << "listees[L1 L2] operateur[L0=1 L1=1 L2=1]";
        // What the last action saved survives the cut.
        QTest::newRow("compose, coupure de courant")
            << "machine" << QStringList{"E ouvre", "E compose 0 1 2", "E compose 3", "coupure"}
            << "listees[L0 L1 L2 L3] operateur[L0=1 L1=1 L2=1 L3=1]";
        QTest::newRow("supprime, coupure de courant")
            << "machine" << QStringList{"E ouvre", "E compose 0 1 2", "E supprime 1", "coupure"}
            << "listees[L0 L2] operateur[L0=1 L2=1]";
        QTest::newRow("corrige en place, coupure de courant")
            << "machine" << QStringList{"E ouvre", "E compose 0 1 2", "E corrige 1", "coupure"}
            << "listees[L0 L1+ L2] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("Modifier, coupure de courant, puis l'envoi")
            << "machine" << QStringList{"E ouvre", "E compose 0 1 2", "E modifie 1", "coupure", "T ouvre", "T envoie"}
            << "listees[] operateur[L0=1 L1*=1 L2=1]";

        // A correction stopped before the save behind it wrote the later
        // version (the act done, the save not yet written), and once the
        // store holds it (at the record's next sync, which confirms the
        // note): exactly one version
        // of the letter is listed to send, the later one if it reached the
        // disk, else the earlier one, with words saying the correction was
        // not kept, and goes once. (Mended: the earlier version was held
        // "Remplacée" and the later one was nowhere.)
        const QStringList troisE{QStringLiteral("E ouvre"), QStringLiteral("E compose 0 1 2")};
        const QString anterieureUneFois = QStringLiteral("listees[L0 L1 L2] operateur[L0=1 L1=1 L2=1] non-gardees[L1]");
        QTest::newRow("corrige en place, tue avant son enregistrement")
            << QString() << troisE + QStringList{"E corrige-seul 1", "tue"} << anterieureUneFois;
        QTest::newRow("Modifier, tue avant son enregistrement")
            << QString() << troisE + QStringList{"E modifie-seul 1", "tue"} << anterieureUneFois;
        QTest::newRow("corrige en place, tue une fois le magasin ecrit")
            << QString() << troisE + QStringList{"E arme-apres-enregistrement", "E& corrige 1", "fin-enfant"}
            << "listees[L0 L1+ L2] operateur[L0=1 L1+=1 L2=1]";
        QTest::newRow("Modifier, tue une fois le magasin ecrit")
            << QString() << troisE + QStringList{"E arme-apres-enregistrement", "E& modifie 1", "fin-enfant"}
            << "listees[L0 L1* L2] operateur[L0=1 L1*=1 L2=1]";
        QTest::newRow("corrige en place, coupure de courant avant son enregistrement")
            << "machine" << troisE + QStringList{"E corrige-seul 1", "coupure"} << anterieureUneFois;
        QTest::newRow("Modifier, coupure de courant avant son enregistrement")
            << "machine" << troisE + QStringList{"E modifie-seul 1", "coupure"} << anterieureUneFois;
        QTest::newRow("Modifier, coupure de courant une fois le magasin ecrit")
            << "machine" << troisE + QStringList{"E arme-apres-enregistrement", "E& modifie 1", "fin-enfant", "coupure"}
            << "listees[L0 L1* L2] operateur[L0=1 L1*=1 L2=1]";
        QTest::newRow("corrige en place, coupure de courant une fois le magasin ecrit")
            << "machine" << troisE + QStringList{"E arme-apres-enregistrement", "E& corrige 1", "fin-enfant", "coupure"}
            << "listees[L0 L1+ L2] operateur[L0=1 L1+=1 L2=1]";
        // Killed while the record takes the correction's note (written, its
        // sync under way): the act never came back done, and nothing of it
        // was saved.
        QTest::newRow("corrige en place, tue pendant la note au registre")
            << QString() << troisE + QStringList{"E arme-note 1", "E& corrige 1", "fin-enfant"} << anterieureUneFois;
        QTest::newRow("Modifier, tue pendant la note au registre")
            << QString() << troisE + QStringList{"E arme-note 1", "E& modifie 1", "fin-enfant"} << anterieureUneFois;
        // A pass correcting three letters at once (the association's), at
        // the same instants: each letter once, all three later versions or
        // all three earlier ones.
        const QString passeNonGardee =
            QStringLiteral("listees[L0 L1 L2] operateur[L0=1 L1=1 L2=1] non-gardees[L0 L1 L2]");
        const QString passeGardee = QStringLiteral("listees[L0+ L1+ L2+] operateur[L0+=1 L1+=1 L2+=1]");
        QTest::newRow("passe, tue pendant ses notes au registre")
            << QString() << troisE + QStringList{"E arme-note 0", "E& reassocie 0 1 2", "fin-enfant"}
            << passeNonGardee;
        QTest::newRow("passe, tue avant son enregistrement")
            << QString() << troisE + QStringList{"E reassocie-seul 0 1 2", "tue"} << passeNonGardee;
        QTest::newRow("passe, tue une fois le magasin ecrit")
            << QString() << troisE + QStringList{"E arme-apres-enregistrement", "E& reassocie 0 1 2", "fin-enfant"}
            << passeGardee;
        QTest::newRow("passe, coupure de courant avant son enregistrement")
            << "machine" << troisE + QStringList{"E reassocie-seul 0 1 2", "coupure"} << passeNonGardee;
        QTest::newRow("passe, coupure de courant une fois le magasin ecrit")
            << "machine"
            << troisE + QStringList{"E arme-apres-enregistrement", "E& reassocie 0 1 2", "fin-enfant", "coupure"}
            << passeGardee;
        // Another program starts while the correction waits for its save:
        // it lists the earlier version to send. The correcting program then
        // killed: that one goes, once; or saving after all: the correction
        // stands, the other program's gate refuses the earlier version, and
        // the later one goes, once.
        QTest::newRow("corrige en place, l'autre demarre avant son enregistrement, tue")
            << QString()
            << trois + QStringList{"E ouvre", "E corrige-seul 1", "Z ouvre", "tue", "Z envoie"}
            << "listees[] operateur[L0=1 L1=1 L2=1]";
        QTest::newRow("corrige en place, l'autre demarre avant son enregistrement, enregistre")
            << QString()
            << trois + QStringList{"E ouvre", "E corrige-seul 1", "Z ouvre", "E enregistre", "Z envoie"}
            << "listees[L1+] operateur[L0=1 L1+=1 L2=1]";

        // The disk of the settings folder, which holds the record, full,
        // read-only after an ext4 error, or failing, at a correction; then
        // the quit and the repair. The correction refused at once (5015),
        // the letter left as it was; the next start lists it so and it goes
        // once. (Mended: the correction was shown done and waited in
        // memory, the record never held it.)
        const QString inchangee = QStringLiteral("listees[L0 L1 L2] operateur[L0=1 L1=1 L2=1]");
        for (const auto& [panne, reparation] :
             {std::pair{"disque lecture-seule", "disque repare"}, std::pair{"disque panne", "disque repare"},
              std::pair{"disque debranche", "disque repare"},
              std::pair{"disque plein", "disque libere"}}) {
            for (const char* acte : {"corrige", "modifie"})
                QTest::addRow("%s refuse, %s", acte, panne)
                    << "machine"
                    << trois
                           + QStringList{QString::fromLatin1(panne), QStringLiteral("T %1 1").arg(QLatin1String(acte)),
                                         QStringLiteral("T refus 5015"), QStringLiteral("T liste L0 L1 L2"),
                                         QStringLiteral("T quitte"), QString::fromLatin1(reparation)}
                    << inchangee;
        }
        QTest::newRow("passe refusee, disque plein")
            << "machine"
            << trois + QStringList{"disque plein", "T reassocie 0 1 2", "T refus 5015", "T liste L0 L1 L2", "T quitte",
                                   "disque libere"}
            << inchangee;
        // The record's lock held by a third program past the wait, while a
        // second program lists the letters and sends them after.
        QTest::newRow("corrige refuse, registre verrouille par un tiers, l'autre envoie")
            << QString()
            << troisEtZ + QStringList{"registre verrouille", "T corrige 1", "T refus 5015", "T liste L0 L1 L2",
                                      "registre libere", "Z envoie"}
            << "listees[] operateur[L0=1 L1=1 L2=1]";
        QTest::newRow("Modifier refuse, registre verrouille par un tiers, l'autre envoie")
            << QString()
            << troisEtZ + QStringList{"registre verrouille", "T modifie 1", "T refus 5015", "T liste L0 L1 L2",
                                      "registre libere", "Z envoie"}
            << "listees[] operateur[L0=1 L1=1 L2=1]";
    }

    void sortDesLettres()
    {
        QFETCH(QString, disque);
        QFETCH(QStringList, etapes);
        QFETCH(QString, attendu);
        if (ProcessusEnfant::estEnfant())
            jouerEnfant(etapes);

        m_sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(++m_numero));
        if (!disque.isEmpty()) {
            m_disque = std::make_unique<DisqueExt4>(m_dossier->fichier(QStringLiteral("disque-%1").arg(m_numero)));
            if (!m_disque->estMonte())
                QSKIP(qPrintable(m_disque->raison()));
            m_sauvegarde = m_disque->pointMontage() + QStringLiteral("/sauvegarde");
            if (disque == QStringLiteral("machine"))
                QVERIFY(porterMaison(m_disque->pointMontage() + QStringLiteral("/home")));
        }

        for (int i = 0; i < etapes.size(); ++i) {
            const QString& etape = etapes.at(i);
            const QStringList mots = etape.split(QLatin1Char(' '));
            const QString acteur = mots.value(0);
            if (acteur == QStringLiteral("T")) {
                agir(m_session, mots, etape);
            } else if (acteur == QStringLiteral("Z")) {
                agir(m_autre, mots, etape);
            } else if (acteur.startsWith(QLatin1Char('E'))) {
                if (!m_enfant)
                    lancerEnfant();
                ordonner(i, acteur == QStringLiteral("E"));
            } else if (etape.startsWith(QStringLiteral("operateur retient "))) {
                // The first letters answered as usual, then the reply to
                // letter k held (the operator holds the letter).
                const int k = mots.value(2).toInt();
                for (int j = 1; j < k; ++j)
                    m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                const std::shared_future<void> libere = m_liberation.get_future().share();
                m_retenue = true;
                m_serveur->programmerReponse(105, ReponseProgrammee::retenue([libere] { libere.wait(); }));
            } else if (acteur == QStringLiteral("attendre")) {
                QTRY_COMPARE_WITH_TIMEOUT(int(m_bac.bureau->lettres().size()), mots.value(1).toInt(), DELAI_MS);
            } else if (etape == QStringLiteral("tue") || etape == QStringLiteral("coupure")) {
                // The cut stops E first, unless it stopped itself already.
                QVERIFY(m_enfant || etape == QStringLiteral("coupure"));
                if (m_enfant) {
                    tuer(*m_enfant);
                    m_enfant.reset();
                }
                if (etape == QStringLiteral("coupure"))
                    QVERIFY2(m_disque && m_disque->couperCourant(), qPrintable(m_disque ? m_disque->raison() : ""));
                liberer();
            } else if (etape == QStringLiteral("fin-enfant")) {
                // E's act under way ends it at the armed instant ("arme-note",
                // "arme-apres-enregistrement"); one that got through is
                // killed once done, and the row fails.
                QVERIFY(m_enfant);
                const QString ligne = prochaineLigne(*m_enfant, "FAIT ", m_sortieEnfant);
                tuer(*m_enfant);
                m_enfant.reset();
                // A row that says where E stops tests nothing if E got past.
                QVERIFY2(ligne.isNull(), "E : acte fini sans arrêt à l'instant armé");
            } else if (etape == QStringLiteral("disque lecture-seule")) {
                QVERIFY2(m_disque->passerEnLectureSeule(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("disque debranche")) {
                QVERIFY2(m_disque->debrancher(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("disque panne")) {
                QVERIFY2(m_disque->tomberEnPanne(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("disque repare")) {
                QVERIFY2(m_disque->rebrancher(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("disque plein")) {
                QVERIFY(remplir(m_disque->pointMontage() + QStringLiteral("/remplissage")));
            } else if (etape == QStringLiteral("disque libere")) {
                QVERIFY(QFile::remove(m_disque->pointMontage() + QStringLiteral("/remplissage")));
                ::sync();
            } else if (etape == QStringLiteral("registre verrouille")) {
                QVERIFY(m_session || m_autre);
                m_tiers = std::make_unique<RegistreVerrouille>(
                    (m_session ? *m_session : *m_autre).getRegistreDepots()->cheminCourant(), DELAI_MS);
                QVERIFY2(m_tiers->estTenu(), qPrintable(m_tiers->sortie()));
            } else if (etape == QStringLiteral("registre libere")) {
                QVERIFY(m_tiers);
                m_tiers.reset();
            } else if (etape == QStringLiteral("copie partagee")) {
                // Each shared file copied byte for byte beside it, under a
                // name of the folder's own kind.
                const QDir dossier(m_partage + QStringLiteral("/preparations"));
                const QStringList fichiers = dossier.entryList(QDir::Files);
                QVERIFY(!fichiers.isEmpty());
                for (const QString& nom : fichiers)
                    QVERIFY(QFile::copy(dossier.filePath(nom),
                                        dossier.filePath(nom.left(nom.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".copie1"))));
            } else if (etape == QStringLiteral("cle lecture-seule")) {
                QVERIFY2(m_disque->passerEnLectureSeule(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("cle en panne")) {
                QVERIFY2(m_disque->tomberEnPanne(), qPrintable(m_disque->raison()));
            } else if (etape == QStringLiteral("cle pleine")) {
                QVERIFY(remplirDisque(m_disque->pointMontage()));
            } else if (etape == QStringLiteral("cle liberee")) {
                QVERIFY(libererDisque(m_disque->pointMontage()));
            } else if (etape == QStringLiteral("verrou pris")) {
                // On the record as it stands, made by a look-up first.
                QVERIFY(m_session);
                const std::shared_ptr<RegistreDepots> registre = m_session->getRegistreDepots();
                registre->etatDe(IdentiteLettre::nouvelle(quint32(registre->generationEnVigueur())));
                m_verrou = std::make_unique<VerrouRegistre>(registre->cheminCourant());
                QVERIFY2(m_verrou->estPris(), qPrintable(m_verrou->raison()));
            } else if (etape == QStringLiteral("verrou rendu")) {
                QVERIFY(m_verrou);
                m_verrou->rendre();
            } else if (etape == QStringLiteral("cle rebranche")) {
                const dev_t avant = m_disque->peripherique();
                QVERIFY2(m_disque->rebrancher(), qPrintable(m_disque->raison()));
                QVERIFY(m_disque->peripherique() != avant);
            } else {
                QFAIL(qPrintable(QStringLiteral("étape inconnue : ") + etape));
            }
            if (QTest::currentTestFailed())
                return;
        }

        // Every program quits: the other one, then this one.
        if (m_enfant) {
            ordonner(-1, false);
            QByteArray sortie;
            attendreLigne(*m_enfant, "FIN", sortie);
            m_enfant->waitForFinished(DELAI_MS);
            m_enfant.reset();
        }
        if (m_autre)
            agir(m_autre, {QStringLiteral("Z"), QStringLiteral("quitte")}, QStringLiteral("Z quitte"));
        if (m_session)
            agir(m_session, {QStringLiteral("T"), QStringLiteral("quitte")}, QStringLiteral("T quitte"));

        // The last start: what it lists, then "Signer et envoyer" with
        // nothing selected.
        std::unique_ptr<Session> derniere = demarrer(QStringLiteral("dernier demarrage"));
        const QStringList liste = listees(*derniere);
        const QStringList gardees = nonGardees(*derniere);
        lancerEnvoi(*derniere);
        QVERIFY(derniere->wait(DELAI_MS));
        derniere->setSelection(nullptr);
        enregistrer(*derniere, QStringLiteral("dernier envoi"));
        sansArret(QStringLiteral("derniere sortie"), [&] { derniere->sauvegarder(); });
        derniere.reset();

        QString bilan = QStringLiteral("listees[%1] operateur[%2]").arg(liste.join(QLatin1Char(' ')), comptesOperateur());
        if (!m_issueMasse.isEmpty())
            bilan += QStringLiteral(" masse[%1]").arg(m_issueMasse);
        if (!gardees.isEmpty())
            bilan += QStringLiteral(" non-gardees[%1]").arg(gardees.join(QLatin1Char(' ')));
        if (!m_vus.isEmpty())
            bilan += QStringLiteral(" vus[%1]").arg(m_vus.join(QStringLiteral("; ")));
        if (!g_refus.isEmpty())
            bilan += QStringLiteral(" refus[%1]").arg(g_refus.join(QStringLiteral("; ")));
        if (bilan != attendu)
            qInfo().noquote() << "erreurs des etapes :" << g_erreurs.join(QStringLiteral("; "));
        QCOMPARE(bilan, attendu);
    }
};

QTEST_GUILESS_MAIN(TestSortDesLettres)
#include "tst_SortDesLettres.moc"
