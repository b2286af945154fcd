// What a power cut leaves: the file operations of a move of the save folder,
// of a pickup and of the user's deletions, recorded by strace around a child
// process of this test (AppelsSysteme), replayed as the disk would keep them.
// Every file a move carries, and its folder, is on the disk before the
// setting names the new folder and before the first original goes; a
// pickup's letter and its folder entry before the exchange that tells the
// operator it was taken; a deletion before the action that made it ends.
// And a disk that refuses to sync folders (a library preloaded into the
// child): what a session renamed into place stays its own.
#include "AppelsSysteme.h"
#include "EnfantDurabilite.h"
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "OperateurConnecte.h"
#include "PkiTest.h"
#include "ProcessusEnfant.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "exchange/SuppressionFichiers.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace ClesConfiguration;
using namespace EnfantDurabilite;

namespace
{
const QString PROPRIETAIRE = QStringLiteral("deplacement@exemple.fr");
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");

// A landmark in the child's journal: a write of its own to its output.
void marquer(const char* texte)
{
    std::printf("\n%s\n", texte);
    std::fflush(stdout);
}

// Every received letter of the session deleted at once, as the receiving
// tab deletes every row chosen.
void supprimerToutesLesReceptions(Session& session)
{
    QList<Operation*> lettres;
    for (int i = 0; i < session.getReceptions()->rowCount(); ++i)
        lettres << session.getReceptions()->getOperation(i);
    session.supprimerReceptions(lettres);
}

qint64 peripherique(const QString& chemin)
{
    struct stat etat{};
    return ::stat(QFile::encodeName(chemin).constData(), &etat) == 0 ? qint64(etat.st_dev) : -1;
}

// The files under `dossier`, by path relative to it.
QStringList fichiersSous(const QString& dossier)
{
    QStringList noms;
    QDirIterator parcours(dossier, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (parcours.hasNext())
        noms << QDir(dossier).relativeFilePath(parcours.next());
    noms.sort();
    return noms;
}

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

bool sous(const QString& chemin, const QString& dossier)
{
    return chemin.startsWith(dossier + QLatin1Char('/'));
}

} // namespace

class TestSessionDurabilite : public QObject, public OperateurConnecte
{
    Q_OBJECT

    std::unique_ptr<Session> m_expediteur;
    int m_numero = 0;

    static QString fichierReglages(const QString& login)
    {
        return ConfigurationQuorvane::getCheminAbonne(login) + QStringLiteral("/ConfigurationAbonneQV.ini");
    }

    // This test's child, recorded; its journal read back. `variable`, when
    // given, is set to `valeur` for the child's run only.
    bool enregistrerEnfant(AppelsSysteme& appels, QString* raison, const char* variable = nullptr,
                           const QString& valeur = QString())
    {
        if (variable)
            qputenv(variable, valeur.toLocal8Bit());
        const auto retirer = qScopeGuard([variable] {
            if (variable)
                qunsetenv(variable);
        });
        const QString journal = m_dossier->fichier(QStringLiteral("appels-%1.strace").arg(m_numero));
        const QStringList lanceur = AppelsSysteme::lanceur(journal, raison);
        if (lanceur.isEmpty())
            return false;
        const ResultatEnfant r = ProcessusEnfant::lancer(
            QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
                + QString::fromLatin1(QTest::currentDataTag()),
            ProcessusEnfant::DELAI_MS, QString(), lanceur);
        if (!r.termine || r.statut != QProcess::NormalExit || r.code != 0) {
            *raison = QStringLiteral("enfant en echec (%1) : %2").arg(r.code).arg(QString::fromLocal8Bit(r.sortie + r.erreurs));
            return false;
        }
        return appels.lire(journal, QDir::currentPath(), raison);
    }

    void deposer(int niveau, int nombre)
    {
        for (int i = 0; i < nombre; ++i)
            LettresSession::lettre(*m_expediteur, i, niveau);
        if (niveau >= Enveloppe::RECOMMANDE)
            m_expediteur->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        m_expediteur->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        m_expediteur->lancerSignatureEtEnvoi(PkiTest::chemin(CERTIFICAT), "");
        QVERIFY(m_expediteur->wait(60000));
    }

    static bool termine(Session& session)
    {
        for (int i = 0; i < session.getReceptions()->rowCount(); ++i)
            if (session.getReceptions()->getOperation(i)->isRunning())
                return false;
        return true;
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
        m_expediteur.reset();
        arreterOperateur();
    }

    // The save folder moved to a new folder on the same file system, and on
    // another one (a memory file system): at the switch of the setting and
    // at each original's removal, every carried file and the folders up to
    // the new one are on the disk, the old folder whole until the switch;
    // within one file system no byte is copied, each file is linked; across
    // two, every copy is written before the first is synced.
    // (A mended fault: the copies' bytes were never synced, the originals
    // removed while a cut would have left the new names empty.)
    void deplacementSynchroniseAvantBascule_data()
    {
        QTest::addColumn<bool>("autreSysteme");
        QTest::newRow("meme systeme de fichiers") << false;
        QTest::newRow("deux systemes de fichiers") << true;
    }

    void deplacementSynchroniseAvantBascule()
    {
        if (ProcessusEnfant::estEnfant()) {
            auto session = sessionAbonne(PROPRIETAIRE);
            marquer("DEBUT-DEPLACEMENT");
            const bool deplace = bool(session->deplacerSauvegarde(qEnvironmentVariable("QV_NOUVEAU"), {}));
            marquer("FIN-DEPLACEMENT");
            finirEnfant(deplace ? 0 : 3);
        }
        QFETCH(bool, autreSysteme);
        const QString ancien = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(m_numero));
        QTemporaryDir memoire(QStringLiteral("/dev/shm/quorvane-deplacement-XXXXXX"));
        QString nouveau = m_dossier->fichier(QStringLiteral("deplacee-%1/sauvegarde").arg(m_numero));
        if (autreSysteme) {
            if (!memoire.isValid())
                QSKIP("/dev/shm n'est pas accessible : pas de second système de fichiers pour ce test");
            if (peripherique(memoire.path()) == peripherique(m_dossier->chemin()))
                QSKIP("/dev/shm est sur le même système de fichiers que le dossier de données de ce test");
            nouveau = memoire.path() + QStringLiteral("/deplacee/sauvegarde");
        }
        ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, ancien, CONFIGURATION_ABONNE);
        {
            auto session = sessionAbonne(PROPRIETAIRE);
            QCOMPARE(session->getEmplacementSauvegarde(), ancien);
            session->setSauverContacts(true);
            session->setSauverPreparations(true);
            session->setSauverReceptions(true);
            auto* contact = new Destinataire;
            contact->setNom(QStringLiteral("Contact"));
            session->getContacts()->ajouterContact(contact);
            composerLettre(*session);
            session->sauvegarder();
        }
        const QString lettre = m_dossier->fichier(QStringLiteral("recu.pdf"));
        m_dossier->ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 recu");
        for (int i = 0; i < 3; ++i)
            ecrireReception(ancien + QStringLiteral("/releve"), 1001 + i, lettre);
        const QStringList portes = fichiersSous(ancien);
        QVERIFY2(portes.contains(QStringLiteral("contacts.dat")) && portes.contains(QStringLiteral("preparations.dat"))
                     && portes.filter(QStringLiteral("releve/")).size() == 3,
                 qPrintable(portes.join(QLatin1Char(' '))));
        QMap<QString, QByteArray> octets;
        for (const QString& nom : portes)
            octets.insert(nom, lire(ancien + QLatin1Char('/') + nom));
        const QString reglages = fichierReglages(PROPRIETAIRE);

        AppelsSysteme appels;
        QString raison;
        const bool enregistre = enregistrerEnfant(appels, &raison, "QV_NOUVEAU", nouveau);
        if (!enregistre && raison.startsWith(QStringLiteral("strace")))
            QSKIP(qPrintable(raison));
        QVERIFY2(enregistre, qPrintable(raison));

        // Moved whole, as the next login reads it.
        QCOMPARE(fichiersSous(nouveau), portes);
        for (const QString& nom : portes)
            QCOMPARE(lire(nouveau + QLatin1Char('/') + nom), octets.value(nom));
        QCOMPARE(fichiersSous(ancien), QStringList());
        ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
        QCOMPARE(ConfigurationQuorvane::getParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, CONFIGURATION_ABONNE), nouveau);

        const int debut = appels.indiceMarque("DEBUT-DEPLACEMENT");
        const int fin = appels.indiceMarque("FIN-DEPLACEMENT", debut);
        QVERIFY(debut >= 0 && fin > debut);
        // The switch: the settings file named anew with the new folder in it.
        int bascule = -1;
        for (int i = debut; i < fin && bascule < 0; ++i)
            if (appels.cheminCree(appels.appels().at(i)) == reglages
                && appels.disqueAvant(i + 1).ecrit(reglages).contains(nouveau.toUtf8()))
                bascule = i;
        QVERIFY2(bascule >= 0, "le réglage n'a pas été écrit");
        const auto toutSurLeDisque = [&](int indice, const char* quand) {
            const AppelsSysteme::Disque disque = appels.disqueAvant(indice);
            for (const QString& nom : portes) {
                QString pourquoi;
                if (!disque.durable(nouveau + QLatin1Char('/') + nom, &pourquoi))
                    return QStringLiteral("%1 (%2) : %3").arg(QLatin1String(quand), appels.appels().at(indice).ligne, pourquoi);
            }
            return QString();
        };
        QString manque = toutSurLeDisque(bascule, "au changement du réglage");
        QVERIFY2(manque.isEmpty(), qPrintable(manque));
        {
            const AppelsSysteme::Disque disque = appels.disqueAvant(bascule);
            for (const QString& nom : portes)
                QVERIFY2(disque.existe(ancien + QLatin1Char('/') + nom), qPrintable(nom + QStringLiteral(" retiré avant le changement du réglage")));
        }
        int retraits = 0;
        for (int i = debut; i < fin; ++i) {
            const QString retire = appels.cheminRetire(appels.appels().at(i));
            if (!sous(retire, ancien) || !portes.contains(QDir(ancien).relativeFilePath(retire)))
                continue;
            ++retraits;
            QVERIFY2(i > bascule, qPrintable(QStringLiteral("retrait avant le changement du réglage : ") + appels.appels().at(i).ligne));
            manque = toutSurLeDisque(i, "au retrait d'un original");
            QVERIFY2(manque.isEmpty(), qPrintable(manque));
            QString pourquoi;
            QVERIFY2(appels.disqueAvant(i).durable(reglages, &pourquoi), qPrintable(pourquoi));
        }
        QVERIFY(retraits >= portes.size());

        if (autreSysteme) {
            // Across file systems, the copies are synced together: each
            // written before the first of them is synced. (A mended fault:
            // each was synced before the next was written, the disk then
            // committing once a copy.)
            int derniereEcriture = -1;
            int premiereSynchronisation = -1;
            for (int i = debut; i < fin; ++i) {
                const AppelsSysteme::Appel& appel = appels.appels().at(i);
                const QString ecrit = appels.cheminEcrit(appel);
                if (sous(ecrit, nouveau) && portes.contains(QDir(nouveau).relativeFilePath(ecrit)))
                    derniereEcriture = i;
                const QString synchronise = appels.cheminSynchronise(appel);
                if (premiereSynchronisation < 0 && sous(synchronise, nouveau)
                    && portes.contains(QDir(nouveau).relativeFilePath(synchronise)))
                    premiereSynchronisation = i;
            }
            QVERIFY(derniereEcriture >= 0 && premiereSynchronisation >= 0);
            QVERIFY2(derniereEcriture < premiereSynchronisation,
                     qPrintable(QStringLiteral("copie synchronisée avant l'écriture d'une autre : ")
                                + appels.appels().at(premiereSynchronisation).ligne));
            return;
        }
        // One file system: not a byte written there, each new name a second
        // name of its original's file.
        for (int i = debut; i < fin; ++i) {
            const AppelsSysteme::Appel& appel = appels.appels().at(i);
            QVERIFY2(!sous(appels.cheminEcrit(appel), nouveau), qPrintable(QStringLiteral("copie : ") + appel.ligne));
        }
        const AppelsSysteme::Disque disque = appels.disqueAvant(bascule);
        for (const QString& nom : portes)
            QCOMPARE(disque.fichier(nouveau + QLatin1Char('/') + nom), disque.fichier(ancien + QLatin1Char('/') + nom));
    }

    // A write that a removal or a store's change follows: the extracted
    // files before the received letter's own goes; a shared preparation's
    // file before the session's store is written without the letter; the
    // deletion journal before the first letter it names goes; a store saved
    // into a save folder the session makes, before the save returns. Each
    // file and its name are on the disk first. (Mended faults: none of them
    // was synced, the journal's name and the new save folder's neither.)
    void ecritureSynchroniseeAvantLaSuite_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::newRow("magasin dans un dossier neuf") << QStringLiteral("magasin");
        QTest::newRow("extraction") << QStringLiteral("extraction");
        QTest::newRow("preparations partagees") << QStringLiteral("partage");
        QTest::newRow("journal de suppression") << QStringLiteral("suppression");
    }

    void ecritureSynchroniseeAvantLaSuite()
    {
        QFETCH(QString, cas);
        const QString cible = qEnvironmentVariable("QV_CIBLE");
        if (ProcessusEnfant::estEnfant()) {
            marquer("DEBUT-ECRITURE");
            auto session = sessionAbonne(PROPRIETAIRE);
            session->setSauverPreparations(true);
            session->setSauverReceptions(true);
            try {
                if (cas == QStringLiteral("magasin")) {
                    composerLettre(*session);
                    session->sauvegarder();
                } else if (cas == QStringLiteral("extraction")) {
                    session->extraireCourrierEtPiecesJointes(session->getReceptions()->getOperation(0), cible);
                } else if (cas == QStringLiteral("partage")) {
                    session->setEmplacementPartage(cible);
                    session->synchroniserPreparationsPartagees();
                    session->sauvegarder();
                } else {
                    supprimerToutesLesReceptions(*session);
                }
            } catch (ExceptionsQuorvane* e) {
                finirSurErreur(e);
            }
            marquer("FIN-ECRITURE");
            finirEnfant(0);
        }
        // Made by the child's login for a store.
        const QString sauvegarde = m_dossier->fichier(
            (cas == QStringLiteral("magasin") ? QStringLiteral("neuf-%1/sauvegarde") : QStringLiteral("sauvegarde-%1"))
                .arg(m_numero));
        const QString releve = sauvegarde + QStringLiteral("/releve");
        const QString dossierCible = m_dossier->fichier(QStringLiteral("cible-%1/sous-dossier").arg(m_numero));
        ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde, CONFIGURATION_ABONNE);
        m_dossier->ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 recu");
        if (cas == QStringLiteral("partage")) {
            auto session = sessionAbonne(PROPRIETAIRE);
            session->setSauverPreparations(true);
            composerLettre(*session);
            session->sauvegarder();
        } else if (cas != QStringLiteral("magasin")) {
            for (int i = 0; i < (cas == QStringLiteral("extraction") ? 1 : 3); ++i)
                ecrireReception(releve, 1001 + i, m_dossier->fichier(QStringLiteral("recu.pdf")));
        }

        AppelsSysteme appels;
        QString raison;
        const bool enregistre = enregistrerEnfant(appels, &raison, "QV_CIBLE", dossierCible);
        if (!enregistre && raison.startsWith(QStringLiteral("strace")))
            QSKIP(qPrintable(raison));
        QVERIFY2(enregistre, qPrintable(raison));
        const int debut = appels.indiceMarque("DEBUT-ECRITURE");
        const int fin = appels.indiceMarque("FIN-ECRITURE", debut);
        QVERIFY(debut >= 0 && fin > debut);

        // What is written, and what follows it.
        const QString partage = dossierCible + QStringLiteral("/preparations");
        const QString preparations = sauvegarde + QStringLiteral("/preparations.dat");
        const auto ecrit = [&](const QString& chemin) {
            if (cas == QStringLiteral("magasin"))
                return chemin == preparations;
            if (cas == QStringLiteral("extraction"))
                return sous(chemin, dossierCible);
            if (cas == QStringLiteral("partage"))
                return sous(chemin, partage);
            return sous(chemin, releve) && QFileInfo(chemin).fileName().startsWith(QStringLiteral(".suppression-en-cours-"));
        };
        // After a store's save: the save's return, the child's next word.
        const auto suite = [&](const AppelsSysteme::Appel& appel) {
            if (cas == QStringLiteral("magasin"))
                return &appel == &appels.appels().at(fin);
            if (cas == QStringLiteral("partage"))
                return appels.cheminCree(appel) == preparations || appels.cheminRetire(appel) == preparations;
            const QString retire = appels.cheminRetire(appel);
            return sous(retire, releve) && retire.endsWith(QStringLiteral(".qvdoc"));
        };
        QStringList ecrits;
        int apres = -1;
        for (int i = debut; i <= fin && apres < 0; ++i) {
            const QString cree = appels.cheminCree(appels.appels().at(i));
            if (ecrit(cree) && !ecrits.contains(cree))
                ecrits << cree;
            else if (!ecrits.isEmpty() && suite(appels.appels().at(i)))
                apres = i;
        }
        QVERIFY2(!ecrits.isEmpty() && apres > 0, "rien d'écrit, ou rien après");
        // The files among them (the folders made are on each file's path).
        const AppelsSysteme::Disque disque = appels.disqueAvant(apres);
        int fichiers = 0;
        for (const QString& chemin : std::as_const(ecrits)) {
            if (!disque.existe(chemin))
                continue;
            ++fichiers;
            QString pourquoi;
            QVERIFY2(disque.durable(chemin, &pourquoi),
                     qPrintable(pourquoi + QStringLiteral(" avant ") + appels.appels().at(apres).ligne));
        }
        QVERIFY(fichiers > 0);
    }

    // The user's deletions: the last letters to send (Zomek's "Tout
    // supprimer", Trel's "Supprimer" with every row chosen), received
    // letters (many: a pass with its journal; one: a single unlink) and
    // every contact. Each file removed, and the pass's journal, is gone from
    // the disk, its folder synced, before the action and its save end; the
    // contacts' store is written without them, on the disk likewise. (A
    // mended fault: no removal was synced, and a power cut brought every
    // deleted letter back. The contacts' row held before the mend: their
    // store is written, not removed.)
    void suppressionSynchroniseeAvantLaFin_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::newRow("derniers courriers a envoyer") << QStringLiteral("preparations");
        QTest::newRow("courriers recus") << QStringLiteral("recus");
        QTest::newRow("un courrier recu") << QStringLiteral("recu");
        QTest::newRow("contacts") << QStringLiteral("contacts");
    }

    void suppressionSynchroniseeAvantLaFin()
    {
        QFETCH(QString, cas);
        if (ProcessusEnfant::estEnfant()) {
            auto session = sessionAbonne(PROPRIETAIRE);
            marquer("DEBUT-SUPPRESSION");
            try {
                if (cas == QStringLiteral("preparations")) {
                    session->supprimerPreparations(session->getPreparations()->getOperations());
                    session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
                    if (!session->attendreEnregistrements())
                        finirEnfant(4);
                } else if (cas == QStringLiteral("contacts")) {
                    while (session->getContacts()->rowCount() > 0)
                        session->getContacts()->supprimerContact(0);
                    session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
                    if (!session->attendreEnregistrements())
                        finirEnfant(4);
                } else {
                    supprimerToutesLesReceptions(*session);
                }
            } catch (ExceptionsQuorvane* e) {
                finirSurErreur(e);
            }
            marquer("FIN-SUPPRESSION");
            finirEnfant(0);
        }
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(m_numero));
        const QString releve = sauvegarde + QStringLiteral("/releve");
        const QString contacts = sauvegarde + QStringLiteral("/contacts.dat");
        ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde, CONFIGURATION_ABONNE);
        m_dossier->ecrireFichier(QStringLiteral("recu.pdf"), "%PDF-1.4 recu");
        QStringList retires;
        if (cas == QStringLiteral("preparations") || cas == QStringLiteral("contacts")) {
            auto session = sessionAbonne(PROPRIETAIRE);
            session->setSauverPreparations(true);
            session->setSauverContacts(true);
            for (int i = 0; i < 3; ++i) {
                LettresSession::lettre(*session, i);
                auto* contact = new Destinataire;
                contact->setNom(QStringLiteral("Contact %1").arg(i));
                session->getContacts()->ajouterContact(contact);
            }
            session->sauvegarder();
            if (cas == QStringLiteral("preparations"))
                retires << sauvegarde + QStringLiteral("/preparations.dat");
        } else {
            // Numbers of their own: the record, shared by the whole program,
            // keeps the letters an earlier case deleted out of the list.
            static int numero = 7001;
            for (int i = 0; i < (cas == QStringLiteral("recu") ? 1 : 3); ++i)
                ecrireReception(releve, numero++, m_dossier->fichier(QStringLiteral("recu.pdf")));
            for (const QString& nom : QDir(releve).entryList(QDir::Files))
                retires << releve + QLatin1Char('/') + nom;
        }
        for (const QString& chemin : std::as_const(retires))
            QVERIFY2(QFileInfo::exists(chemin), qPrintable(chemin));
        const QByteArray contactsAvant = lire(contacts);

        AppelsSysteme appels;
        QString raison;
        const bool enregistre = enregistrerEnfant(appels, &raison);
        if (!enregistre && raison.startsWith(QStringLiteral("strace")))
            QSKIP(qPrintable(raison));
        QVERIFY2(enregistre, qPrintable(raison));
        const int debut = appels.indiceMarque("DEBUT-SUPPRESSION");
        const int fin = appels.indiceMarque("FIN-SUPPRESSION", debut);
        QVERIFY(debut >= 0 && fin > debut);

        // Removed, and the pass's journals made and removed on the way.
        QStringList vus;
        for (int i = debut; i < fin; ++i) {
            const AppelsSysteme::Appel& appel = appels.appels().at(i);
            const QString retire = appels.cheminRetire(appel);
            if (retires.contains(retire) && !vus.contains(retire))
                vus << retire;
            const QString cree = appels.cheminCree(appel);
            if (sous(cree, releve) && SuppressionFichiers::estNomJournal(QFileInfo(cree).fileName())
                && !retires.contains(cree))
                retires << cree;
        }
        for (const QString& chemin : std::as_const(retires)) {
            QVERIFY2(!QFileInfo::exists(chemin), qPrintable(chemin + QStringLiteral(" encore là")));
            if (!SuppressionFichiers::estNomJournal(QFileInfo(chemin).fileName()))
                QVERIFY2(vus.contains(chemin), qPrintable(chemin + QStringLiteral(" non retiré par l'action")));
        }
        const AppelsSysteme::Disque disque = appels.disqueAvant(fin);
        for (const QString& chemin : std::as_const(retires)) {
            QString pourquoi;
            QVERIFY2(disque.retraitDurable(chemin, &pourquoi),
                     qPrintable(pourquoi + QStringLiteral(" à la fin de l'action")));
        }
        if (cas != QStringLiteral("contacts")) {
            QVERIFY(!retires.isEmpty());
            return;
        }
        // The store of no contact, in place of the three.
        QVERIFY(!contactsAvant.isEmpty());
        QVERIFY(lire(contacts) != contactsAvant);
        QString pourquoi;
        QVERIFY2(disque.durable(contacts, &pourquoi), qPrintable(pourquoi + QStringLiteral(" à la fin de l'action")));
        QCOMPARE(disque.ecrit(contacts), lire(contacts));
        auto relue = sessionAbonne(PROPRIETAIRE);
        QCOMPARE(relue->getContacts()->rowCount(), 0);
    }

    // A disk whose folder syncs are refused (EIO) after a store's rename,
    // and a file system that cannot sync a folder (EINVAL, ENOTSUP): a
    // library preloaded into the child fails every fsync of a folder, as
    // the system would; the files' own syncs go through. Three letters
    // saved one by one behind their actions, then the quit's save: the next
    // login lists the three, no version is kept beside the store, and the
    // user is told once that the disk did not confirm (EIO, in the system's
    // words), or not at all (the folder sync counted as done). (A mended
    // fault: the session took its own store for another program's, kept
    // every later save beside it, and the next login listed one letter of
    // three with a box saying another program had changed the file.)
    void synchronisationDossierRefusee_data()
    {
        QTest::addColumn<QString>("erreur");
        QTest::addColumn<int>("avisAttendus");
        QTest::newRow("refusee (EIO)") << QStringLiteral("EIO") << 1;
        QTest::newRow("non prise en charge (EINVAL)") << QStringLiteral("EINVAL") << 0;
        QTest::newRow("non prise en charge (ENOTSUP)") << QStringLiteral("ENOTSUP") << 0;
    }

    void synchronisationDossierRefusee()
    {
        if (ProcessusEnfant::estEnfant()) {
            auto session = sessionAbonne(PROPRIETAIRE);
            session->setSauverPreparations(true);
            const auto dire = [](ExceptionsQuorvane* e) {
                std::printf("\nAVIS %d %s\n", e->getCode(), qPrintable(e->getMessageTexte()));
                delete e;
            };
            for (int i = 0; i < 3; ++i) {
                LettresSession::lettre(*session, i);
                session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
                try {
                    session->attendreEnregistrements();
                } catch (ExceptionsQuorvane* e) {
                    dire(e);
                }
            }
            try {
                session->sauvegarder();
            } catch (ExceptionsQuorvane* e) {
                dire(e);
            }
            finirEnfant(0);
        }
        QFETCH(QString, erreur);
        QFETCH(int, avisAttendus);
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("sauvegarde-%1").arg(m_numero));
        ConfigurationQuorvane::setAbonne(PROPRIETAIRE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde, CONFIGURATION_ABONNE);
        QVERIFY(QDir().mkpath(sauvegarde));
        const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
        QVERIFY(!env.isEmpty());
        // The library comes before the sanitizers' runtime in the child.
        const ResultatEnfant r = ProcessusEnfant::lancer(
            QStringLiteral("synchronisationDossierRefusee:") + QString::fromLatin1(QTest::currentDataTag()),
            ProcessusEnfant::DELAI_MS,
            QStringLiteral("detect_leaks=0:handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:"
                           "verify_asan_link_order=0"),
            {env, QStringLiteral("LD_PRELOAD=") + QStringLiteral(QUORVANE_REFUS_SYNCHRONISATION),
             QStringLiteral("QUORVANE_REFUS_SYNCHRONISATION_DOSSIER=") + erreur});
        const QString sortie = QString::fromLocal8Bit(r.sortie + r.erreurs);
        QVERIFY2(r.termine && r.statut == QProcess::NormalExit && r.code == 0, qPrintable(sortie));
        // The disk did refuse.
        QVERIFY2(r.erreurs.contains("refus-synchronisation-dossier"), qPrintable(sortie));

        QStringList avis;
        for (const QString& ligne : QString::fromLocal8Bit(r.sortie).split(QLatin1Char('\n')))
            if (ligne.startsWith(QStringLiteral("AVIS ")))
                avis << ligne;
        if (avis.size() != avisAttendus)
            qWarning().noquote() << avis.join(QLatin1Char('\n'));
        QCOMPARE(avis.size(), avisAttendus);
        if (avisAttendus > 0) {
            const QString ligne = avis.first();
            QVERIFY2(ligne.startsWith(QStringLiteral("AVIS %1 ").arg(CodeErreur::SAUVEGARDE_NON_CONFIRMEE)),
                     qPrintable(ligne));
            QVERIFY2(ligne.contains(QStringLiteral("le disque n'a pas confirmé")), qPrintable(ligne));
            QVERIFY2(ligne.contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(ligne));
            QVERIFY2(ligne.contains(QStringLiteral("preparations.dat")), qPrintable(ligne));
            QVERIFY2(!ligne.contains(QStringLiteral("autre programme")), qPrintable(ligne));
        }

        // The next login: every letter, no version beside the store.
        QCOMPARE(QDir(sauvegarde).entryList({QStringLiteral("*version*")}, QDir::Files | QDir::Hidden), QStringList());
        auto session = sessionAbonne(PROPRIETAIRE);
        session->lireVersionsGardeesNotees();
        QCOMPARE(session->getVersionsGardees().size(), 0);
        QCOMPARE(session->getPreparations()->rowCount(), 3);
    }

    // A pickup's letters, into a pickup folder already there or made by the
    // pickup, and a registered letter's acknowledgement signed: each letter's
    // file, its name and its folder's are on the disk before the exchange
    // that tells the operator it was taken (107 -> 110), and before the
    // acknowledged letter's previous file goes. (A mended fault: the folder
    // was never synced, and a cut within seconds of the pickup lost letters
    // the operator would not hand out again.)
    void releveSynchroniseeAvantAccuse_data()
    {
        QTest::addColumn<bool>("releveExistant");
        QTest::addColumn<bool>("accuse");
        QTest::newRow("dossier de releve existant") << true << false;
        QTest::newRow("dossier de releve cree par la releve") << false << false;
        QTest::newRow("accuse de reception signe") << true << true;
    }

    void releveSynchroniseeAvantAccuse()
    {
        QFETCH(bool, accuse);
        if (ProcessusEnfant::estEnfant()) {
            OpenSSLFactory::setRepertoireCertificats(QDir::currentPath());
            OpenSSLFactory::init(PkiTest::lire(QStringLiteral("client/identite.pem")).constData(), "");
            auto session = sessionAbonne(DESTINATAIRE);
            marquer("DEBUT-RELEVE");
            QList<QStringList> localisations = session->demanderLocalisationsAbonne();
            session->lancerReleve(localisations);
            QTRY_VERIFY_WITH_TIMEOUT(termine(*session), ProcessusEnfant::DELAI_MS);
            if (accuse) {
                Operation* reception = session->getReceptions()->getOperation(0);
                QVERIFY(reception->estASigner());
                session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
                session->releverRecommande(
                    session->signerNumero(PkiTest::chemin(CERTIFICAT), "", reception->getEnveloppe()->getNumero()),
                    reception);
                QTRY_VERIFY_WITH_TIMEOUT(!reception->isRunning() && reception->getProgression() == -98,
                                         ProcessusEnfant::DELAI_MS);
            }
            marquer("FIN-RELEVE");
            finirEnfant(0);
        }
        QFETCH(bool, releveExistant);
        const int lettres = accuse ? 1 : 2;
        m_expediteur = sessionAbonne(EXPEDITEUR);
        m_expediteur->setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("expediteur-%1").arg(m_numero)));
        deposer(accuse ? Enveloppe::RECOMMANDE_AR : Enveloppe::SIMPLE, lettres);
        const QString sauvegarde = m_dossier->fichier(QStringLiteral("recus-%1").arg(m_numero));
        const QString releve = sauvegarde + QStringLiteral("/releve");
        QVERIFY(QDir().mkpath(releveExistant ? releve : sauvegarde));
        ConfigurationQuorvane::setAbonne(DESTINATAIRE);
        ConfigurationQuorvane::setParametre(PREFERENCES_EMPLACEMENT_SAUVEGARDE, sauvegarde, CONFIGURATION_ABONNE);

        AppelsSysteme appels;
        QString raison;
        const bool enregistre = enregistrerEnfant(appels, &raison);
        if (!enregistre && raison.startsWith(QStringLiteral("strace")))
            QSKIP(qPrintable(raison));
        QVERIFY2(enregistre, qPrintable(raison));
        // Taken, as the operator saw it: one pickup per letter, each told.
        QTRY_COMPARE(JournalOperateur::connexionsAvec(m_serveur->journal(), 107).size(), lettres + (accuse ? 1 : 0));
        for (const QList<qint32>& connexion : JournalOperateur::connexionsAvec(m_serveur->journal(), 107))
            QVERIFY(connexion.contains(110));
        const QStringList gardees = QDir(releve).entryList(QDir::Files);
        QCOMPARE(gardees.size(), lettres);

        const int debut = appels.indiceMarque("DEBUT-RELEVE");
        const int fin = appels.indiceMarque("FIN-RELEVE", debut);
        QVERIFY(debut >= 0 && fin > debut);
        // Each letter written, then told: its file as a cut before the next
        // bytes its thread sends would leave it.
        int dites = 0;
        for (int i = debut; i < fin; ++i) {
            const AppelsSysteme::Appel& ecriture = appels.appels().at(i);
            const QString lettre = appels.cheminCree(ecriture);
            if (!sous(lettre, releve) || !lettre.endsWith(QStringLiteral(".qvdoc")))
                continue;
            int suivant = i + 1;
            while (suivant < fin
                   && (appels.appels().at(suivant).fil != ecriture.fil
                       || !AppelsSysteme::versReseau(appels.appels().at(suivant))))
                ++suivant;
            QVERIFY2(suivant < fin, qPrintable(QStringLiteral("rien n'est dit à l'opérateur après ") + ecriture.ligne));
            QString pourquoi;
            QVERIFY2(appels.disqueAvant(suivant).durable(lettre, &pourquoi),
                     qPrintable(pourquoi + QStringLiteral(" avant ") + appels.appels().at(suivant).ligne));
            ++dites;
        }
        QCOMPARE(dites, lettres + (accuse ? 1 : 0));
        if (!accuse)
            return;
        // The letter waiting for its acknowledgement goes once the signed one
        // is on the disk.
        int retraits = 0;
        for (int i = debut; i < fin; ++i) {
            const QString retire = appels.cheminRetire(appels.appels().at(i));
            if (!sous(retire, releve) || !retire.endsWith(QStringLiteral(".qvdoc")))
                continue;
            ++retraits;
            QString pourquoi;
            QVERIFY2(appels.disqueAvant(i).durable(releve + QLatin1Char('/') + gardees.first(), &pourquoi),
                     qPrintable(pourquoi));
        }
        QCOMPARE(retraits, 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionDurabilite)
#include "tst_SessionDurabilite.moc"
