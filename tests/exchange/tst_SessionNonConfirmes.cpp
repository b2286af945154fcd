// What a commit the disk did not confirm (a folder's sync refused, EIO, by a
// library preloaded into a child of this test) does to the act it belongs
// to: the act goes on as written, its caller gets the outcome back and
// tells it, once per folder. A mass sending whose "batch.dat" is not
// confirmed, and a move of the save folder refused at each of its steps.
#include "BureauPosteTest.h"
#include "EnfantDurabilite.h"
#include "LettresSession.h"
#include "OperateurConnecte.h"
#include "PkiTest.h"
#include "ProcessusEnfant.h"

#include "exchange/Batch.h"
#include "exchange/IssueDeplacement.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/NonConfirmes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QDataStream>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace ClesConfiguration;
using namespace EnfantDurabilite;

namespace
{
const QString PROPRIETAIRE = QStringLiteral("deplacement@exemple.fr");
} // namespace

class TestSessionNonConfirmes : public QObject, public OperateurConnecte
{
    Q_OBJECT

    int m_numero = 0;

    // A child run with the library that refuses folder syncs preloaded, and
    // `variables` ("NAME=value") set for it only. The child names the error
    // itself (QUORVANE_REFUS_SYNCHRONISATION_DOSSIER), just before the act
    // under test, from QV_REFUS.
    static ResultatEnfant lancerSansSynchronisation(const QString& cas, const QStringList& variables)
    {
        const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
        if (env.isEmpty())
            return {};
        // The library comes before the sanitizers' runtime in the child.
        return ProcessusEnfant::lancer(
            cas, ProcessusEnfant::DELAI_MS,
            QStringLiteral("detect_leaks=0:handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:"
                           "verify_asan_link_order=0"),
            QStringList{env, QStringLiteral("LD_PRELOAD=") + QStringLiteral(QUORVANE_REFUS_SYNCHRONISATION)}
                + variables);
    }

    // In the child: from here on the disk refuses folder syncs as QV_REFUS
    // says (every one, or the QUORVANE_REFUS_SYNCHRONISATION_DOSSIER_RANG-th).
    static void refuserSynchronisations()
    {
        qputenv("QUORVANE_REFUS_SYNCHRONISATION_DOSSIER", qgetenv("QV_REFUS"));
    }

    // The child's lines starting with `debut`, that word taken off.
    static QStringList lignes(const ResultatEnfant& r, const QString& debut)
    {
        QStringList trouvees;
        for (const QString& ligne : QString::fromLocal8Bit(r.sortie).split(QLatin1Char('\n')))
            if (ligne.startsWith(debut + QLatin1Char(' ')))
                trouvees << ligne.mid(debut.size() + 1);
        return trouvees;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"), CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(EXTENSIONS_ENVELOPPE, QStringLiteral(".qvdoc"), CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init()
    {
        if (ProcessusEnfant::estEnfant()) {
            DossierDonneesTest::rejoindreDossierDuParent();
            return;
        }
        ++m_numero;
        QVERIFY(demarrerOperateur(expediteurEtDestinataire(100)));
    }

    void cleanup()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        arreterOperateur();
    }

    // A mass sending whose "batch.dat" the disk does not confirm (every
    // folder sync refused, EIO, from the new sending on): made and started as
    // written. The new batch is the one in memory as on the disk, its thread
    // runs, each letter is deposited once, and the user is told once, by the
    // caller, from what init and lancer return. (A mended fault: 5008 was
    // thrown out of init and lancer by a context of the calling thread; after
    // init the memory kept the old batch while "batch.dat" held the new one,
    // after lancer the sending's thread never started.)
    void envoiMassifNonConfirme()
    {
        if (ProcessusEnfant::estEnfant()) {
            OpenSSLFactory::setRepertoireCertificats(QDir::currentPath());
            OpenSSLFactory::init(PkiTest::lire(QStringLiteral("client/identite.pem")).constData(), "");
            auto session = sessionAbonne(EXPEDITEUR);
            const QString source = qEnvironmentVariable("QV_SOURCE");
            Batch batch(session.get());
            const auto liste = [](const QStringList& noms) {
                auto* destinataires = new QList<Destinataire*>;
                for (const QString& nom : noms) {
                    auto* d = new Destinataire;
                    d->setNom(nom);
                    d->setAdresseL1(QStringLiteral("1 rue du Port"));
                    d->setCp(QStringLiteral("44000"));
                    d->setCommune(QStringLiteral("Nantes"));
                    destinataires->append(d);
                }
                return destinataires;
            };
            const auto initialiser = [&](const QStringList& noms) {
                return batch.init(session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, liste(noms),
                                  source + QStringLiteral("/lettre.pdf"), {}, MetaDonnees(), 0,
                                  InfosCourrierHybride(), 2, QDateTime(), 10);
            };
            NonConfirmes nonConfirmes;
            try {
                // The sending saved before, confirmed.
                initialiser({QStringLiteral("Ancien")});
                refuserSynchronisations();
                nonConfirmes.ajouter(initialiser(
                    {QStringLiteral("Contact1"), QStringLiteral("Contact2"), QStringLiteral("Contact3")}));
                std::printf("\nINIT %d\n", batch.getNombreDestinataires());
                session->setMethodeSignature(SIGNATURE_INVALIDE);
                batch.lancer(QString(), nullptr, &nonConfirmes);
            } catch (ExceptionsQuorvane* e) {
                finirSurErreur(e);
            }
            if (!batch.wait(ProcessusEnfant::DELAI_MS))
                finirEnfant(4);
            nonConfirmes.ajouter(batch.prendreNonConfirmes());
            std::printf("\nETAT %d\n", batch.getEtat());
            if (const std::unique_ptr<ExceptionsQuorvane> avis = session->avisNonConfirmes(nonConfirmes))
                std::printf("\nAVIS %d %s\n", avis->getCode(), qPrintable(avis->getMessageTexte()));
            // Told once per folder: the same folder again says nothing.
            if (session->avisNonConfirmes(nonConfirmes))
                std::printf("\nAVIS encore\n");
            finirEnfant(0);
        }
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("envoi-massif-%1").arg(m_numero));
        QVERIFY(QDir().mkpath(sauvegarde));
        ConfigurationQuorvane::setAbonne(EXPEDITEUR);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde, CONFIGURATION_ABONNE);
        const QByteArray contenu = QByteArray("%PDF-1.4 envoi massif");
        m_dossier->ecrireFichier(QStringLiteral("source-massif/lettre.pdf"), contenu);

        const ResultatEnfant r = lancerSansSynchronisation(
            QStringLiteral("envoiMassifNonConfirme"),
            {QStringLiteral("QV_REFUS=EIO"), QStringLiteral("QV_SOURCE=") + m_dossier->fichier(QStringLiteral("source-massif"))});
        const QString sortie = QString::fromLocal8Bit(r.sortie + r.erreurs);
        QVERIFY2(r.termine && r.statut == QProcess::NormalExit && r.code == 0, qPrintable(sortie));
        QVERIFY2(r.erreurs.contains("refus-synchronisation-dossier 5"), qPrintable(sortie));
        // The new batch in memory, sent whole.
        QCOMPARE(lignes(r, QStringLiteral("INIT")), QStringList{QStringLiteral("3")});
        QCOMPARE(lignes(r, QStringLiteral("ETAT")), QStringList{QString::number(Batch::REUSSI)});
        // Each letter deposited once, as the operator counts them.
        QStringList noms;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            noms << lettre.nomDestinataire;
        noms.sort();
        QCOMPARE(noms, (QStringList{QStringLiteral("Contact1"), QStringLiteral("Contact2"), QStringLiteral("Contact3")}));
        // Told once, in the disk's words, naming the file.
        const QStringList avis = lignes(r, QStringLiteral("AVIS"));
        QCOMPARE(avis.size(), 1);
        QVERIFY2(avis.first().startsWith(QString::number(CodeErreur::SAUVEGARDE_NON_CONFIRMEE)), qPrintable(avis.first()));
        QVERIFY2(avis.first().contains(QStringLiteral("batch.dat")), qPrintable(avis.first()));
        QVERIFY2(avis.first().contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(avis.first()));
        // "batch.dat" holds the sending done: index 3, REUSSI.
        QFile fichier(sauvegarde + QStringLiteral("/batch.dat"));
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        QCOMPARE(fichier.read(8).toHex(' '), QByteArray("00 00 00 03 ff ff ff 9e"));
    }

    // A move of the save folder whose disk refuses one folder sync (EIO), at
    // each step in turn (the n-th sync of the move, n = 1, 2, ... until the
    // move makes fewer): the move is either carried through or undone, and
    // says which, naming the folder that holds the data; the setting names
    // that folder, and a new login there lists every store whole. A move
    // carried through whose last writes the disk did not confirm leaves the
    // old folder whole too. (A mended fault: a refusal at the write of the
    // new folder's preparations undid the move and told 5008 naming the new
    // folder's file as written; one after the setting's switch threw 5008
    // out of the move, the old folder half emptied.)
    void deplacementSynchronisationRefusee()
    {
        if (ProcessusEnfant::estEnfant()) {
            auto session = sessionAbonne(PROPRIETAIRE);
            // Made from files: the move writes the new folder's preparations
            // again, before and after its switch.
            Destinataire destinataire;
            destinataire.setNom(QStringLiteral("Depuis fichiers"));
            session->ajouterPreparationFichiers(10, 1, destinataire, qEnvironmentVariable("QV_LETTRE"), {},
                                                MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
            refuserSynchronisations();
            try {
                const IssueDeplacement issue = session->deplacerSauvegarde(qEnvironmentVariable("QV_NOUVEAU"), {});
                std::printf("\nETAT %d\nDOSSIER %s\nRAISON %s\nANCIEN %s\nNONCONFIRME %s\n", int(issue.etat),
                            qPrintable(issue.dossier), qPrintable(issue.raison), qPrintable(issue.ancienGarde),
                            qPrintable(issue.nonConfirme));
            } catch (ExceptionsQuorvane* e) {
                finirSurErreur(e);
            }
            finirEnfant(0);
        }
        const QString lettre = m_dossier->fichier(QStringLiteral("depuis-fichiers.pdf"));
        m_dossier->ecrireFichier(QStringLiteral("depuis-fichiers.pdf"), "%PDF-1.4 depuis fichiers");
        m_dossier->ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 recu");
        int refusees = 0;
        for (int rang = 1; rang < 40; ++rang) {
            const QString ancien = m_dossier->fichier(QStringLiteral("sauvegarde-%1-%2").arg(m_numero).arg(rang));
            const QString nouveau = m_dossier->fichier(QStringLiteral("deplacee-%1-%2/sauvegarde").arg(m_numero).arg(rang));
            ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
            ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, ancien, CONFIGURATION_ABONNE);
            {
                auto session = sessionAbonne(PROPRIETAIRE);
                session->setSauverContacts(true);
                session->setSauverPreparations(true);
                session->setSauverReceptions(true);
                auto* contact = new Destinataire;
                contact->setNom(QStringLiteral("Contact"));
                session->getContacts()->ajouterContact(contact);
                composerLettre(*session);
                session->sauvegarder();
            }
            for (int i = 0; i < 2; ++i)
                ecrireReception(ancien + QStringLiteral("/releve"), 1001 + i, m_dossier->fichier(QStringLiteral("recu.pdf")));
            const QString contexte = QStringLiteral("refus de la synchronisation n° %1 : ").arg(rang);

            const ResultatEnfant r = lancerSansSynchronisation(
                QStringLiteral("deplacementSynchronisationRefusee"),
                {QStringLiteral("QV_REFUS=EIO"), QStringLiteral("QUORVANE_REFUS_SYNCHRONISATION_DOSSIER_RANG=%1").arg(rang),
                 QStringLiteral("QV_NOUVEAU=") + nouveau, QStringLiteral("QV_LETTRE=") + lettre});
            const QString sortie = contexte + QString::fromLocal8Bit(r.sortie + r.erreurs);
            QVERIFY2(r.termine && r.statut == QProcess::NormalExit && r.code == 0, qPrintable(sortie));
            // The move made fewer syncs: every step was refused once.
            if (!r.erreurs.contains("refus-synchronisation-dossier"))
                break;
            ++refusees;
            const QStringList etat = lignes(r, QStringLiteral("ETAT"));
            QCOMPARE(etat.size(), 1);
            const bool deplace = etat.first().toInt() == IssueDeplacement::Deplace;
            QVERIFY2(deplace || etat.first().toInt() == IssueDeplacement::Echoue, qPrintable(sortie));
            const QString donnees = lignes(r, QStringLiteral("DOSSIER")).value(0);
            const QString gardee = lignes(r, QStringLiteral("ANCIEN")).value(0);
            qInfo().noquote() << contexte << (deplace ? "deplace" : "defait") << donnees
                              << lignes(r, QStringLiteral("RAISON")).value(0) << gardee;
            QCOMPARE(donnees, deplace ? nouveau : ancien);
            // Told as what it is.
            if (!deplace) {
                const QString raison = lignes(r, QStringLiteral("RAISON")).value(0);
                QVERIFY2(raison.contains(QStringLiteral("le disque n'a pas confirmé")), qPrintable(sortie));
                QVERIFY2(raison.contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(sortie));
            } else if (!gardee.isEmpty()) {
                QCOMPARE(gardee, ancien);
                QVERIFY2(lignes(r, QStringLiteral("NONCONFIRME")).value(0).contains(QStringLiteral("n'a pas confirmé")),
                         qPrintable(sortie));
            }
            // The setting names the folder told, which holds every store.
            ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
            QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE),
                     donnees);
            for (const QString& nom : {QStringLiteral("contacts.dat"), QStringLiteral("preparations.dat")})
                QVERIFY2(QFileInfo(donnees + QLatin1Char('/') + nom).isFile(), qPrintable(contexte + nom));
            QCOMPARE(QDir(donnees + QStringLiteral("/releve")).entryList(QDir::Files).size(), 2);
            // Undone: nothing of the stores left in the new folder; carried
            // through with a doubt: the old folder whole as well.
            if (!deplace)
                QVERIFY2(!QFileInfo::exists(nouveau + QStringLiteral("/contacts.dat")), qPrintable(contexte));
            if (!gardee.isEmpty()) {
                for (const QString& nom : {QStringLiteral("contacts.dat"), QStringLiteral("preparations.dat")})
                    QVERIFY2(QFileInfo(ancien + QLatin1Char('/') + nom).isFile(), qPrintable(contexte + nom));
                QCOMPARE(QDir(ancien + QStringLiteral("/releve")).entryList(QDir::Files).size(), 2);
            }
            auto relue = sessionAbonne(PROPRIETAIRE);
            QCOMPARE(relue->getEmplacementSauvegarde(), donnees);
            QCOMPARE(relue->getContacts()->rowCount(), 1);
            QCOMPARE(relue->getPreparations()->rowCount(), 2);
            QCOMPARE(relue->getReceptions()->rowCount(), 2);
        }
        // Steps before the carrying, the carrying's, and those after it.
        QVERIFY2(refusees >= 6, qPrintable(QString::number(refusees)));
    }
};

QTEST_GUILESS_MAIN(TestSessionNonConfirmes)
#include "tst_SessionNonConfirmes.moc"
