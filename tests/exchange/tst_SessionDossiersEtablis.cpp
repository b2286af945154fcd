// Every folder a session writes into or reads a setting from is the one it
// established, and a disk that went under it is told, never taken for an
// empty setting, a folder to make again, or files removed:
//  - the settings folder's disk goes while the user chose the save folder
//    (on that disk, or on another): no move to the default folder is
//    followed, nothing is written beneath the mount point, a pickup is
//    refused and not acknowledged, the quit is told; once the disk is back
//    the setting is still the user's folder, the letters as the user left
//    them;
//  - received letters deleted while their folder's disk is gone: refused and
//    told, done once it is back;
//  - the shared preparations' folder's disk goes: the synchronisation is
//    told, takes no letter for one a colleague took, makes nothing, moves
//    nothing; once back every letter is listed;
//  - the extraction folder's disk goes: the extraction is refused naming
//    the folder, nothing is written beneath the mount point, the letter
//    stays listed, in its file, not extracted in the record; once the disk
//    is back (under another device number) it is extracted there.
// Mended faults: the setting read "" from the file gone with its disk was
// taken for another program's move to the default folder, made beneath the
// mount point, where every save said "ok" and pickups were acknowledged; the
// files missing with their disk were counted removed; the shared folder was
// made again beneath the mount point and the user's letters moved there; a
// letter was extracted beneath the mount point, noted extracted and removed,
// found nowhere once the disk was back.
#include "CaptureException.h"
#include "DemarrageSuivant.h"
#include "DisqueAmovible.h"
#include "DisqueExt4.h"
#include "DossierMagasinsTest.h"
#include "EnvironnementTls.h"
#include "PreparationTest.h"
#include "RoleAuthentification.h"
#include "RoleFrontal.h"
#include "RoleReleve.h"
#include "ServeurOperateurTest.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/RetraitsUtilisateur.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("etablis@exemple.fr");
constexpr qint64 NUMERO = 4343;

// Everything in `dossier`, hidden entries included.
QStringList entrees(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The save folder's setting as the subscriber's file on the disk holds it.
QString reglageSurLeDisque()
{
    QSettings fichier(ConfigurationQuorvane::getCheminAbonne(LOGIN) + QStringLiteral("/ConfigurationAbonneQV.ini"),
                      QSettings::IniFormat);
    return fichier.value(PREFERENCES_EMPLACEMENT_SAUVEGARDE).toString();
}

// Whether `exception` says `texte`, in its message or its parameters.
bool dit(const ExceptionsQuorvane& exception, const QString& texte)
{
    return exception.getMessageTexte().contains(texte)
           || (exception.getParametres() && exception.getParametres()->join(u' ').contains(texte));
}

QStringList contenus(const ModelListeOperation* liste)
{
    QStringList lettres;
    for (int i = 0; i < liste->rowCount(); ++i)
        lettres << QString::fromUtf8(liste->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->lireContenu());
    lettres.sort();
    return lettres;
}
} // namespace

// The rows of a test whose save folder the user chose: on the settings'
// disk, or on another.
static void lignesSauvegardeChoisie()
{
    QTest::addColumn<bool>("sauvegardeSurLeDisque");
    QTest::newRow("dossier de sauvegarde choisi sur le disque des reglages") << true;
    QTest::newRow("dossier de sauvegarde choisi sur un autre disque") << false;
}

class TestSessionDossiersEtablis : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    std::shared_ptr<RoleReleve> m_releve;
    std::unique_ptr<DisqueAmovible> m_disque;
    std::unique_ptr<Session> m_session;
    Profil m_expediteur;

    void ajouterLettre(const QString& nom)
    {
        const QString fichier = QStringLiteral("lettres/") + nom + QStringLiteral(".pdf");
        m_dossier->ecrireFichier(fichier, "lettre " + nom.toUtf8());
        Destinataire destinataire;
        destinataire.setNom(nom);
        m_session->ajouterPreparationFichiers(10, 1, destinataire, m_dossier->fichier(fichier), {}, MetaDonnees(), 0,
                                              InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    void supprimerLettre(const QString& nom)
    {
        ModelListeOperation* lettres = m_session->getPreparations();
        for (int i = 0; i < lettres->rowCount(); ++i)
            if (lettres->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->lireContenu()
                == "lettre " + nom.toUtf8()) {
                m_session->supprimerPreparation(lettres->getOperation(i));
                return;
            }
        QFAIL(qPrintable(QStringLiteral("lettre absente : ") + nom));
    }

    void ajouterContact(const QString& nom)
    {
        auto* contact = new Destinataire;
        contact->setNom(nom);
        m_session->getContacts()->ajouterContact(contact);
    }

    void supprimerContact(const QString& nom)
    {
        ModelListeContact* contacts = m_session->getContacts();
        for (int i = 0; i < contacts->rowCount(); ++i)
            if (contacts->getContact(i)->getNom() == nom) {
                contacts->detruireContact(i);
                return;
            }
    }

    // A letter picked up as the operator hands it out.
    QByteArray octetsRecue(qint64 numero, const QByteArray& contenu)
    {
        std::unique_ptr<Enveloppe> enveloppe(PreparationTest::enveloppe(
            *m_dossier, &m_expediteur, 40, 0, PreparationTest::destinataire(QStringLiteral("Dupont")), contenu));
        enveloppe->setNumero(numero);
        enveloppe->ajouterEtat(Etat::A_VERIFIER, true);
        enveloppe->ajouterEtat(Etat::RELEVEE, true);
        QByteArray octets;
        QBuffer tampon(&octets);
        tampon.open(QIODevice::WriteOnly);
        QDataStream flux(&tampon);
        flux << *enveloppe;
        return octets;
    }

    // A received letter's file, as a pickup wrote it.
    QString ecrireRecue(const QString& dossier, qint64 numero)
    {
        const QByteArray octets = octetsRecue(numero, "recue " + QByteArray::number(numero));
        Enveloppe lue;
        QDataStream flux(octets);
        flux >> lue;
        QDir().mkpath(dossier);
        QFile fichier(dossier + QLatin1Char('/') + lue.getNomFichier());
        if (!fichier.open(QIODevice::WriteOnly) || fichier.write(octets) != octets.size())
            return QString();
        return QFileInfo(fichier).absoluteFilePath();
    }

    // Picks up letter NUMERO; the operation once ended.
    Operation* relever()
    {
        auto* operation = new Operation(m_session.get());
        m_session->getReceptions()->ajouterOperation(operation);
        m_serveur->viderJournal();
        operation->lancer(NUMERO, m_serveur->adresse(), Etat::RELEVEE, "opaque");
        if (!operation->wait(20000) || !m_serveur->attendreJournal(3, 20000))
            return nullptr;
        return operation;
    }

    // The settings folder on a disk of its own (m_disque); the save folder
    // the user chooses, on that disk or on another; empty when no disk.
    QString brancherReglages(bool sauvegardeSurLeDisque)
    {
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        m_disque = std::make_unique<DisqueAmovible>(reglages);
        if (!m_disque->estBranche())
            return QString();
        return sauvegardeSurLeDisque ? reglages + QStringLiteral("/choisi")
                                     : m_dossier->fichier(QStringLiteral("ailleurs/choisi"));
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = dossierMagasins();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        m_serveur = std::make_unique<ServeurOperateurTest>(
            m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide));
        m_serveur->ajouterRole(std::make_shared<RoleFrontal>());
        m_serveur->ajouterRole(std::make_shared<RoleAuthentification>());
        m_releve = std::make_shared<RoleReleve>();
        m_serveur->ajouterRole(m_releve);
        QVERIFY2(m_serveur->demarrer(), qPrintable(m_serveur->erreur()));
    }

    void cleanup()
    {
        // The session's end saves while the disk is there; then the disk
        // goes before its folder.
        if (m_disque)
            m_disque->rebrancher();
        m_session.reset();
        m_disque.reset();
        m_serveur.reset();
        m_releve.reset();
        m_dossier.reset();
    }

    void reglagesDebranches_data()
    {
        lignesSauvegardeChoisie();
    }

    void reglagesDebranches()
    {
        QFETCH(bool, sauvegardeSurLeDisque);
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        const QString choisi = brancherReglages(sauvegardeSurLeDisque);
        if (choisi.isEmpty())
            QSKIP(qPrintable(m_disque->raison()));
        const int tous = Session::MAGASIN_PREPARATIONS | Session::MAGASIN_CONTACTS;

        // The user's choice, saved: the settings name it.
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementSauvegarde(choisi);
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        ajouterContact(QStringLiteral("Durand"));
        m_session->sauvegarder();
        QCOMPARE(reglageSurLeDisque(), choisi);
        m_releve->deposer(NUMERO, octetsRecue(NUMERO, "lettre recue"));

        QVERIFY(m_disque->debrancher());
        // Meanwhile: a letter deleted, refused at once, naming the folder
        // gone (the record of the letters' fate is there: a deletion it does
        // not hold is not done); a contact deleted, a letter composed.
        const std::unique_ptr<ExceptionsQuorvane> suppression
            = capturerException([this]() { supprimerLettre(QStringLiteral("un")); });
        QVERIFY2(suppression && suppression->getCode() == CodeErreur::ACTE_REFUSE,
                 suppression ? qPrintable(suppression->getMessageTexte()) : "suppression acceptee");
        QVERIFY2(dit(*suppression, QStringLiteral("n'est plus accessible")), qPrintable(suppression->getMessageTexte()));
        QCOMPARE(contenus(m_session->getPreparations()), QStringList{QStringLiteral("lettre un")});
        supprimerContact(QStringLiteral("Martin"));
        ajouterLettre(QStringLiteral("deux"));
        m_session->enregistrerApresAction(tous);
        const std::unique_ptr<ExceptionsQuorvane> action
            = capturerException([this]() { m_session->attendreEnregistrements(); });
        // Told when the stores are on the disk gone; nothing waits for the
        // record otherwise.
        if (sauvegardeSurLeDisque) {
            QVERIFY2(action, "la sauvegarde derriere l'action a dit « ok »");
            QVERIFY2(dit(*action, QStringLiteral("n'est plus accessible")), qPrintable(action->getMessageTexte()));
        } else {
            QVERIFY2(!action, action ? qPrintable(action->getMessageTexte()) : "");
        }
        // Its own folder there: the stores are written where the user chose.
        if (!sauvegardeSurLeDisque)
            QVERIFY(QFileInfo::exists(choisi + QStringLiteral("/preparations.dat")));
        QCOMPARE(m_session->getEmplacementSauvegarde(), choisi);

        // A pickup: not written, so not acknowledged; the operator keeps it.
        Operation* releve = relever();
        QVERIFY(releve);
        QCOMPARE(Operation::etatToString(releve->getEtat()), QStringLiteral("ECHEC"));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{101, 108, 110}));

        // The quit's save: told, naming the folder gone.
        const std::unique_ptr<ExceptionsQuorvane> sortie = capturerException([this]() { m_session->sauvegarder(); });
        QVERIFY2(sortie, "la sauvegarde de la sortie a dit « ok »");
        QVERIFY2(sortie->getMessageTexte().contains(QStringLiteral("n'est plus accessible"))
                     || (sortie->getParametres() && sortie->getParametres()->join(u' ').contains(
                             QStringLiteral("n'est plus accessible"))),
                 qPrintable(sortie->getMessageTexte()));
        // Nothing beneath the mount point.
        QCOMPARE(entrees(reglages), QStringList());

        QVERIFY(m_disque->rebrancher());
        m_session->sauvegarder();
        // Still the user's folder, and the letters as the user left them:
        // the one whose deletion was refused still there to be sent.
        QCOMPARE(reglageSurLeDisque(), choisi);
        const Listes listees = demarrageSuivant(LOGIN);
        QCOMPARE(listees.lettres, (QStringList{QStringLiteral("lettre un"), QStringLiteral("lettre deux")}));
        QCOMPARE(listees.contacts, QStringList{QStringLiteral("Durand")});
        // The letter the operator kept is picked up now, into that folder.
        m_session = sessionAbonnee(LOGIN);
        releve = relever();
        QVERIFY(releve);
        QCOMPARE(Operation::etatToString(releve->getEtat()), QStringLiteral("REUSSI"));
        QCOMPARE(m_serveur->typesRecus(), (QList<qint32>{101, 107, 110}));
        QVERIFY(releve->getEnveloppe());
        QVERIFY(QFileInfo::exists(m_session->getRepertoireReleve() + QLatin1Char('/')
                                  + releve->getEnveloppe()->getNomFichier()));
        QVERIFY(m_session->getRepertoireReleve().startsWith(choisi + QLatin1Char('/')));
    }

    // Logged out while the settings folder's disk is gone, then in again as
    // the same user: the settings cannot be read, so the login is refused in
    // the words that name the folder; nothing is read from or written to a
    // folder taken for a default (mended fault: every setting read as absent,
    // the save folder taken for the default one beneath the mount point, the
    // user's letters not listed). Once the disk is back the login lists what
    // the user had, under the user's choices.
    void reconnexionReglagesDebranches_data()
    {
        lignesSauvegardeChoisie();
    }

    void reconnexionReglagesDebranches()
    {
        QFETCH(bool, sauvegardeSurLeDisque);
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        const QString choisi = brancherReglages(sauvegardeSurLeDisque);
        if (choisi.isEmpty())
            QSKIP(qPrintable(m_disque->raison()));
        const QString partage = m_dossier->fichier(QStringLiteral("ailleurs/partage"));
        const QString extraction = m_dossier->fichier(QStringLiteral("ailleurs/extraction"));
        QVERIFY(QDir().mkpath(partage));

        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementSauvegarde(choisi);
        // The preferences' other folders and a choice.
        m_session->setEmplacementPartage(partage);
        m_session->setEmplacementExtraction(extraction);
        m_session->setSauverReceptions(false);
        ajouterLettre(QStringLiteral("un"));
        ajouterContact(QStringLiteral("Martin"));
        m_session->sauvegarder();
        QCOMPARE(reglageSurLeDisque(), choisi);

        QVERIFY(m_disque->debrancher());
        // The logout: its save told (the record is gone with the settings),
        // and the user logs out anyway.
        QVERIFY(capturerException([this]() { m_session->sauvegarder(); }));
        m_session->reinitialiser();

        const std::unique_ptr<ExceptionsQuorvane> refus = capturerException([this]() {
            m_session->setAbonne(true);
            m_session->setUtilisateur(LOGIN, "pw", false);
        });
        QVERIFY2(refus, "connexion acceptee sans ses parametres");
        QCOMPARE(refus->getCode(), int(CodeErreur::REGLAGES_INACCESSIBLES));
        const QString texte = refus->getParametres() ? refus->getParametres()->join(u' ') : QString();
        QVERIFY2(texte.contains(DossierEtabli::texteInaccessible(reglages)), qPrintable(texte));
        // Nothing of a default folder: no letter, contact or folder taken.
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        QCOMPARE(m_session->getContacts()->rowCount(), 0);
        QCOMPARE(m_session->getEmplacementSauvegarde(), QString());
        // What follows a refused login writes nothing beneath the mount point.
        static_cast<void>(capturerException([this]() { m_session->sauvegarder(); }));
        m_session->reinitialiser();
        QCOMPARE(entrees(reglages), QStringList());

        QVERIFY(m_disque->rebrancher());
        m_session->setAbonne(true);
        m_session->setUtilisateur(LOGIN, "pw", false);
        QCOMPARE(m_session->getEmplacementSauvegarde(), choisi);
        QCOMPARE(m_session->getEmplacementPartage(), partage);
        QCOMPARE(m_session->getEmplacementExtraction(), extraction);
        QVERIFY(!m_session->getSauverReceptions());
        QCOMPARE(contenus(m_session->getPreparations()), QStringList{QStringLiteral("lettre un")});
        QCOMPARE(m_session->getContacts()->rowCount(), 1);
        QCOMPARE(m_session->getContacts()->getContact(0)->getNom(), QStringLiteral("Martin"));
        m_session->sauvegarder();
        QCOMPARE(reglageSurLeDisque(), choisi);
    }

    void receptionsSupprimeesDisqueDebranche_data()
    {
        QTest::addColumn<QString>("sousDossier");
        QTest::newRow("dossier du disque") << QStringLiteral("Quorvane");
        QTest::newRow("racine du disque") << QString();
    }

    void receptionsSupprimeesDisqueDebranche()
    {
        QFETCH(QString, sousDossier);
        m_disque = std::make_unique<DisqueAmovible>(m_dossier->fichier(QStringLiteral("cle")));
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        const QString point = m_disque->pointMontage();
        const QString dossier = sousDossier.isEmpty() ? point : point + u'/' + sousDossier;
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementSauvegarde(dossier);
        m_session->sauvegarder();
        QStringList fichiers;
        for (qint64 numero : {1001, 1002, 1003})
            fichiers << ecrireRecue(m_session->getRepertoireReleve(), numero);
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getReceptions()->rowCount(), 3);

        QVERIFY(m_disque->debrancher());
        QList<Operation*> toutes;
        for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
            toutes << m_session->getReceptions()->getOperation(i);
        m_session->supprimerReceptions(toutes);
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        // Not done: refused in the words that name the folder, and told by
        // the save that follows.
        const QList<RetraitsUtilisateur::Refus> refus = m_session->getRetraitsEnAttente();
        QCOMPARE(refus.size(), 3);
        for (const RetraitsUtilisateur::Refus& retrait : refus)
            QVERIFY2(retrait.raison.contains(QStringLiteral("n'est plus accessible")), qPrintable(retrait.raison));
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(codeDe([this]() { m_session->attendreEnregistrements(); }) != 0);
        QCOMPARE(m_session->getRetraitsEnAttente().size(), 3);
        QCOMPARE(entrees(point), QStringList());

        QVERIFY(m_disque->rebrancher());
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(m_session->getRetraitsEnAttente().size(), 0);
        for (const QString& fichier : std::as_const(fichiers))
            QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
        m_session->sauvegarder();
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    }

    // The disk holding the settings folder (the default save folder on it,
    // as the first start makes them) goes after the window composed letters,
    // the record not read yet; another program sends once it is back.
    void registreDisqueDesReglagesDebranche()
    {
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        const QString point = QFileInfo(reglages).absolutePath();
        m_disque = std::make_unique<DisqueAmovible>(point);
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        m_session = sessionAbonnee(LOGIN);
        for (const QString& nom : {QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois")})
            ajouterLettre(nom);
        // Saved as the window does, behind the act.
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        QHash<QString, IdentiteLettre> identites;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i) {
            const Enveloppe* lettre = m_session->getPreparations()->getOperation(i)->getEnveloppe();
            identites.insert(QString::fromUtf8(lettre->getDocument()->getCourrier()->lireContenu()),
                             lettre->getIdentite());
        }

        QVERIFY(m_disque->debrancher());
        // The deletion the record cannot hold: refused, naming the folder,
        // the letter listed as it was.
        const std::unique_ptr<ExceptionsQuorvane> suppression
            = capturerException([this]() { supprimerLettre(QStringLiteral("un")); });
        QVERIFY2(suppression && suppression->getCode() == CodeErreur::ACTE_REFUSE,
                 suppression ? qPrintable(suppression->getMessageTexte()) : "suppression acceptee");
        QVERIFY2(dit(*suppression, QStringLiteral("n'est plus accessible")), qPrintable(suppression->getMessageTexte()));
        QCOMPARE(contenus(m_session->getPreparations()),
                 (QStringList{QStringLiteral("lettre deux"), QStringLiteral("lettre trois"), QStringLiteral("lettre un")}));
        // The deposit the gate cannot record where every program reads it:
        // refused, naming the folder.
        RegistreDepots::Constat avant;
        const std::unique_ptr<ExceptionsQuorvane> envoi = capturerException([&]() {
            m_session->getRegistreDepots()->noterRemise(identites.value(QStringLiteral("lettre deux")), false, avant);
        });
        QVERIFY2(envoi, "un depot a ete note sous le point de montage");
        QVERIFY2(dit(*envoi, QStringLiteral("n'est plus accessible")), qPrintable(envoi->getMessageTexte()));
        // The stores, in the folder gone with the record: told by the save.
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        const std::unique_ptr<ExceptionsQuorvane> action
            = capturerException([this]() { m_session->attendreEnregistrements(); });
        QVERIFY2(action, "la sauvegarde derriere l'action a dit « ok »");
        QVERIFY2(dit(*action, QStringLiteral("n'est plus accessible")), qPrintable(action->getMessageTexte()));
        QCOMPARE(entrees(point), QStringList());

        QVERIFY(m_disque->rebrancher());
        m_session->sauvegarder();
        // Another program sends the letters as they were: every one, the
        // deletion never having been done.
        std::unique_ptr<Session> autre = sessionAbonnee(LOGIN);
        for (const QString& contenu : {QStringLiteral("lettre un"), QStringLiteral("lettre deux")}) {
            RegistreDepots::Constat constat;
            QVERIFY(autre->getRegistreDepots()->noterRemise(identites.value(contenu), false, constat));
        }
        QCOMPARE(demarrageSuivant(LOGIN).lettres,
                 (QStringList{QStringLiteral("lettre un"), QStringLiteral("lettre deux"), QStringLiteral("lettre trois")}));
    }

    // The record's folder seen once (a letter composed carries its
    // generation), then its disk goes before anything is recorded: a
    // deletion and a deposit are refused naming the folder, and no record
    // is made beneath the mount point; once the disk is back the deletion
    // is recorded where every program reads it. The folder may not be there
    // yet at that look (a first start: it is made at the first write).
    void registreVuPuisDebranche_data()
    {
        QTest::addColumn<bool>("dossierFait");
        QTest::newRow("dossier du registre deja la") << true;
        QTest::newRow("dossier du registre pas encore fait") << false;
    }

    void registreVuPuisDebranche()
    {
        QFETCH(bool, dossierFait);
        m_disque = std::make_unique<DisqueAmovible>(m_dossier->fichier(QStringLiteral("registre")));
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        const QString point = m_disque->pointMontage();
        const QString dossier = point + QStringLiteral("/Quorvane");
        if (dossierFait)
            QVERIFY(QDir().mkpath(dossier));
        const auto registre = std::make_shared<RegistreDepots>(dossier);
        const IdentiteLettre supprimee = IdentiteLettre::nouvelle(quint32(registre->generationEnVigueur()));
        const IdentiteLettre envoyee = IdentiteLettre::nouvelle(quint32(registre->generationEnVigueur()));

        QVERIFY(m_disque->debrancher());
        const QPair<int, QString> suppression = erreurDe([&]() { registre->noterSuppressions({supprimee}); });
        QCOMPARE(suppression.first, int(CodeErreur::FICHIER_ECRIRE));
        QVERIFY2(suppression.second.contains(DossierEtabli::texteInaccessible(dossier)), qPrintable(suppression.second));
        RegistreDepots::Constat avant;
        const QPair<int, QString> depot = erreurDe([&]() { registre->noterRemise(envoyee, false, avant); });
        QCOMPARE(depot.first, int(CodeErreur::FICHIER_ECRIRE));
        QCOMPARE(entrees(point), QStringList());

        QVERIFY(m_disque->rebrancher());
        registre->noterSuppressions({supprimee});
        RegistreDepots ailleurs(dossier);
        QCOMPARE(int(ailleurs.etatDe(supprimee).etat), int(RegistreDepots::SUPPRIMEE));
        QVERIFY(ailleurs.noterRemise(envoyee, false, avant));
        ailleurs.fermer();
        registre->fermer();
    }

    // A received letter deleted while the disk of the settings folder (the
    // record's, and the received letters' by default) is gone: refused at
    // once, naming the folder, the letter listed as it was and its file
    // left; once the disk is back the deletion is done for good. (This
    // replaces a deletion kept in memory until the record could take it,
    // told as a removal refused: the quit lost it, and the next start listed
    // the letter again.)
    void recueSupprimeeReglagesDebranches()
    {
        const QString reglages = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR);
        const QString point = QFileInfo(reglages).absolutePath();
        m_disque = std::make_unique<DisqueAmovible>(point);
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        m_session = sessionAbonnee(LOGIN);
        m_session->sauvegarder();
        QStringList fichiers;
        for (qint64 numero : {2001, 2002, 2003})
            fichiers << ecrireRecue(m_session->getRepertoireReleve(), numero);
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getReceptions()->rowCount(), 3);
        const auto ligne = [this](qint64 numero) -> Operation* {
            for (int i = 0; i < m_session->getReceptions()->rowCount(); ++i)
                if (m_session->getReceptions()->getOperation(i)->getEnveloppe()->getNumero() == numero)
                    return m_session->getReceptions()->getOperation(i);
            return nullptr;
        };
        QVERIFY(ligne(2001));

        QVERIFY(m_disque->debrancher());
        const std::unique_ptr<ExceptionsQuorvane> suppression
            = capturerException([&]() { m_session->supprimerReceptions({ligne(2001)}); });
        QVERIFY2(suppression && suppression->getCode() == CodeErreur::ACTE_REFUSE,
                 suppression ? qPrintable(suppression->getMessageTexte()) : "suppression acceptee");
        QVERIFY2(dit(*suppression, DossierEtabli::texteInaccessible(reglages)), qPrintable(suppression->getMessageTexte()));
        QCOMPARE(m_session->getReceptions()->rowCount(), 3);
        QVERIFY(m_session->getRetraitsEnAttente().isEmpty());
        QCOMPARE(entrees(point), QStringList());

        QVERIFY(m_disque->rebrancher());
        QVERIFY2(QFileInfo::exists(fichiers.first()), qPrintable(fichiers.first()));
        m_session->sauvegarder();
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getReceptions()->rowCount(), 3);
        // Deleted again, now that the record takes it: for good, even with
        // its file put back.
        m_session->supprimerReceptions({ligne(2001)});
        QCOMPARE(m_session->getReceptions()->rowCount(), 2);
        QVERIFY2(!QFileInfo::exists(fichiers.first()), qPrintable(fichiers.first()));
        m_session->sauvegarder();
        QVERIFY(!ecrireRecue(m_session->getRepertoireReleve(), 2001).isEmpty());
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getReceptions()->rowCount(), 2);
    }

    void partageDebranche_data()
    {
        QTest::addColumn<QString>("sousDossier");
        QTest::newRow("dossier du partage") << QStringLiteral("equipe");
        QTest::newRow("racine du partage") << QString();
    }

    void partageDebranche()
    {
        QFETCH(QString, sousDossier);
        m_disque = std::make_unique<DisqueAmovible>(m_dossier->fichier(QStringLiteral("partage")));
        if (!m_disque->estBranche())
            QSKIP(qPrintable(m_disque->raison()));
        const QString point = m_disque->pointMontage();
        const QString partage = sousDossier.isEmpty() ? point : point + u'/' + sousDossier;
        QVERIFY(QDir().mkpath(partage));
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementPartage(partage);
        const QStringList lettres{QStringLiteral("lettre cinq"), QStringLiteral("lettre deux"),
                                  QStringLiteral("lettre quatre"), QStringLiteral("lettre trois"),
                                  QStringLiteral("lettre un")};
        for (const QString& nom : {QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois")})
            ajouterLettre(nom);
        m_session->synchroniserPreparationsPartagees();
        QCOMPARE(entrees(m_session->getRepertoirePartage()).size(), 3);
        // The user's own, not shared yet.
        ajouterLettre(QStringLiteral("quatre"));
        ajouterLettre(QStringLiteral("cinq"));
        m_session->sauvegarder();

        QVERIFY(m_disque->debrancher());
        const QPair<int, QString> synchronisation
            = erreurDe([this]() { m_session->synchroniserPreparationsPartagees(); });
        QCOMPARE(synchronisation.first, int(CodeErreur::FICHIER_OUVRIR));
        QVERIFY2(synchronisation.second.contains(QStringLiteral("n'est plus accessible")),
                 qPrintable(synchronisation.second));
        // Nothing taken for a colleague's, nothing made or moved.
        QCOMPARE(contenus(m_session->getPreparations()), lettres);
        QCOMPARE(entrees(point), QStringList());
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(demarrageSuivant(LOGIN).lettres.size(), 2);

        QVERIFY(m_disque->rebrancher());
        m_session->synchroniserPreparationsPartagees();
        QCOMPARE(contenus(m_session->getPreparations()), lettres);
        QCOMPARE(entrees(m_session->getRepertoirePartage()).size(), 5);
    }

    void extractionDebranchee_data()
    {
        QTest::addColumn<QString>("sousDossier");
        QTest::addColumn<bool>("choisi");
        QTest::newRow("dossier du disque choisi") << QStringLiteral("Mes Courriers") << true;
        QTest::newRow("racine du disque choisie") << QString() << true;
        QTest::newRow("dossier du disque a sa premiere extraction") << QStringLiteral("Mes Courriers") << false;
    }

    void extractionDebranchee()
    {
        QFETCH(QString, sousDossier);
        QFETCH(bool, choisi);
        DisqueExt4 disque(m_dossier->fichier(QStringLiteral("cle")));
        if (!disque.estMonte())
            QSKIP(qPrintable(disque.raison()));
        const QString point = disque.pointMontage();
        const QString extraction = sousDossier.isEmpty() ? point : point + u'/' + sousDossier;
        QVERIFY(QDir().mkpath(extraction));
        m_session = sessionAbonnee(LOGIN);
        m_session->sauvegarder();
        QList<qint64> numeros{2001, 2002};
        for (qint64 numero : std::as_const(numeros))
            QVERIFY(!ecrireRecue(m_session->getRepertoireReleve(), numero).isEmpty());
        m_session = sessionAbonnee(LOGIN);
        if (choisi)
            m_session->setEmplacementExtraction(extraction);
        ModelListeOperation* recues = m_session->getReceptions();
        QCOMPARE(recues->rowCount(), 2);
        const auto lettre = [recues](qint64 numero) -> Operation* {
            for (int i = 0; i < recues->rowCount(); ++i)
                if (recues->getOperation(i)->getEnveloppe()->getNumero() == numero)
                    return recues->getOperation(i);
            return nullptr;
        };
        const auto dossierDe = [&extraction](qint64 numero) { return extraction + u'/' + QString::number(numero); };
        // The first, while the disk is there.
        QCOMPARE(m_session->extraireCourrierEtPiecesJointes(lettre(2001), dossierDe(2001)).size(), 1);
        QCOMPARE(recues->rowCount(), 1);
        const QString fichier = m_session->getRepertoireReleve() + u'/' + lettre(2002)->getEnveloppe()->getNomFichier();
        QVERIFY(QFileInfo::exists(fichier));
        const dev_t avant = disque.peripherique();

        QVERIFY(disque.debrancher());
        const QPair<int, QString> refus
            = erreurDe([&]() { m_session->extraireCourrierEtPiecesJointes(lettre(2002), dossierDe(2002)); });
        QCOMPARE(refus.first, int(CodeErreur::FICHIER_ECRIRE));
        QVERIFY2(refus.second.contains(DossierEtabli::texteInaccessible(extraction))
                     || refus.second.contains(DossierEtabli::texteInaccessible(point)),
                 qPrintable(refus.second));
        // Nothing beneath the mount point; the letter listed, in its file.
        QCOMPARE(entrees(point), QStringList());
        QCOMPARE(recues->rowCount(), 1);
        QVERIFY(lettre(2002));
        QVERIFY(QFileInfo::exists(fichier));
        // Not extracted in the record: the next start lists it.
        m_session->sauvegarder();
        QCOMPARE(sessionAbonnee(LOGIN)->getReceptions()->rowCount(), 1);

        QVERIFY(disque.rebrancher());
        QVERIFY(disque.peripherique() != avant);
        const QStringList extraits = m_session->extraireCourrierEtPiecesJointes(lettre(2002), dossierDe(2002));
        QCOMPARE(extraits.size(), 1);
        QVERIFY2(extraits.first().startsWith(dossierDe(2002) + u'/'), qPrintable(extraits.first()));
        QCOMPARE(recues->rowCount(), 0);
        QCOMPARE(entrees(extraction).filter(QStringLiteral("200")), (QStringList{QStringLiteral("2001"), QStringLiteral("2002")}));
        m_session->sauvegarder();
        m_session.reset();
        QCOMPARE(sessionAbonnee(LOGIN)->getReceptions()->rowCount(), 0);
    }

    // Guard (passed before the mend as well): a folder the user removed from
    // a disk still there is no disk gone; the next extraction, or the next
    // login, makes it again, as at its first use.
    void extractionDossierSupprime()
    {
        const QString extraction = m_dossier->fichier(QStringLiteral("Mes Courriers"));
        m_session = sessionAbonnee(LOGIN);
        m_session->sauvegarder();
        for (qint64 numero : {3001, 3002})
            QVERIFY(!ecrireRecue(m_session->getRepertoireReleve(), numero).isEmpty());
        m_session = sessionAbonnee(LOGIN);
        m_session->setEmplacementExtraction(extraction);
        ModelListeOperation* recues = m_session->getReceptions();
        QCOMPARE(recues->rowCount(), 2);
        m_session->extraireCourrierEtPiecesJointes(recues->getOperation(0), extraction + QStringLiteral("/premier"));
        QVERIFY(QDir(extraction).removeRecursively());
        QCOMPARE(m_session->extraireCourrierEtPiecesJointes(recues->getOperation(0), extraction + QStringLiteral("/second")).size(), 1);
        QCOMPARE(recues->rowCount(), 0);
        QVERIFY(QDir(extraction).removeRecursively());
        m_session->setEmplacementExtraction(extraction);
        QVERIFY(QFileInfo(extraction).isDir());
    }
};

QTEST_GUILESS_MAIN(TestSessionDossiersEtablis)
#include "tst_SessionDossiersEtablis.moc"
