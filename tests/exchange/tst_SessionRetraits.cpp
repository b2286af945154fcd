// What the user deleted, on a disk that refuses the removal (a file system
// turned read-only, a folder made immutable): the save behind the deletion
// fails and says what stays, the quit's too; nothing deleted comes back into
// the list the session sends from; every later save tries again, and once
// the disk takes it the files are gone. And what a failed quit's save did
// not write is written by the next action's save.
#include "CaptureException.h"
#include "CleUsbExt4.h"
#include "DossierLectureSeule.h"
#include "DossierMagasinsTest.h"
#include "FichierImmuable.h"
#include "LimiteTailleFichiers.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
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

#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

#include <unistd.h>

namespace
{
const QString LOGIN = QStringLiteral("retraits@exemple.fr");

// The disk refusing removals in a folder, one of two ways, for as long as it
// lives (root only: both are real refusals of the system's): its file system
// read-only, or the folder itself made immutable. (Not the files: setting
// the flag changes a file, which the session then takes for another
// program's.)
class RefusDuDisque
{
public:
    RefusDuDisque(const QString& maniere, const QString& dossier)
    {
        if (maniere == QStringLiteral("lecture seule")) {
            m_lecture = std::make_unique<DossierLectureSeule>(dossier);
            m_pose = m_lecture->estMonte();
        } else {
            m_immuable = std::make_unique<FichierImmuable>(dossier);
            m_pose = m_immuable->estPose();
        }
    }
    bool estPose() const { return m_pose; }
    void lever()
    {
        m_lecture.reset();
        m_immuable.reset();
    }

private:
    std::unique_ptr<DossierLectureSeule> m_lecture;
    std::unique_ptr<FichierImmuable> m_immuable;
    bool m_pose = false;
};

QStringList cheminsEnAttente(const Session& session)
{
    QStringList chemins;
    for (const RetraitsUtilisateur::Refus& refus : session.getRetraitsEnAttente())
        chemins << refus.chemin;
    chemins.sort();
    return chemins;
}
} // namespace

class TestSessionRetraits : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::unique_ptr<Session> m_session;

    QString sauvegarde() const { return m_session->getEmplacementSauvegarde(); }

    Operation* ajouterLettre(const QString& nom)
    {
        const QString fichier = QStringLiteral("lettres/") + nom + QStringLiteral(".pdf");
        m_dossier->ecrireFichier(fichier, "lettre " + nom.toUtf8());
        Destinataire destinataire;
        destinataire.setNom(nom);
        return m_session->ajouterPreparationFichiers(10, 1, destinataire, m_dossier->fichier(fichier), {},
                                                     MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
    }

    // A received letter's file as a pickup leaves it.
    QString ecrireReception(qint64 numero)
    {
        m_dossier->ecrireFichier(QStringLiteral("lettres/recu.pdf"), "recu");
        Profil expediteur;
        Destinataire destinataire;
        Enveloppe enveloppe(10, 1, &expediteur, destinataire, m_dossier->fichier(QStringLiteral("lettres/recu.pdf")),
                            {}, MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        enveloppe.setNumero(numero);
        enveloppe.ajouterEtat(Etat::RELEVEE, true);
        const QString dossier = m_session->getRepertoireReleve();
        QDir().mkpath(dossier);
        const QString chemin = dossier + QLatin1Char('/') + enveloppe.getNomFichier();
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly))
            return QString();
        QDataStream flux(&fichier);
        flux << enveloppe;
        return chemin;
    }

    static QList<Operation*> lignes(ModelListeOperation* liste)
    {
        QList<Operation*> operations;
        for (int i = 0; i < liste->rowCount(); ++i)
            operations << liste->getOperation(i);
        return operations;
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = dossierMagasins();
        m_session = sessionAbonnee(LOGIN);
    }

    void cleanup()
    {
        m_session.reset();
        m_dossier.reset();
    }

    void retraitRefuse_data()
    {
        QTest::addColumn<QString>("quoi");
        QTest::addColumn<QString>("maniere");
        // The code the save behind the deletion ends with: the letters' store
        // not written (309), or a removal of the user's not done (304).
        QTest::addColumn<int>("code");
        for (const QString& maniere : {QStringLiteral("lecture seule"), QStringLiteral("dossier immuable")}) {
            QTest::addRow("courriers en preparation, %s", qPrintable(maniere)) << "preparations" << maniere << 309;
            QTest::addRow("preparation partagee, %s", qPrintable(maniere)) << "partagee" << maniere << 304;
            QTest::addRow("courriers recus, %s", qPrintable(maniere)) << "receptions" << maniere << 304;
        }
    }

    // Every letter deleted while the disk refuses their removal: told by the
    // save behind the deletion and by the quit's (naming what stays), never
    // listed again to be sent, and removed by the next save once the disk
    // takes it (a mended fault: traced, reported done, and listed again at
    // the next start, or at the next synchronisation for a shared one).
    void retraitRefuse()
    {
        QFETCH(QString, quoi);
        QFETCH(QString, maniere);
        QFETCH(int, code);
        if (::geteuid() != 0)
            QSKIP("un disque qui refuse le retrait demande les droits de root");
        QStringList fichiers;
        QString dossier;
        if (quoi == QStringLiteral("preparations")) {
            for (const QString& nom : {QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois")})
                ajouterLettre(nom);
            m_session->sauvegarder();
            dossier = sauvegarde();
            fichiers << QFileInfo(dossier + QStringLiteral("/preparations.dat")).absoluteFilePath();
        } else if (quoi == QStringLiteral("partagee")) {
            m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
            ajouterLettre(QStringLiteral("partagee"));
            m_session->synchroniserPreparationsPartagees();
            QCOMPARE(m_session->getPreparations()->rowCount(), 1);
            dossier = m_session->getRepertoirePartage();
            fichiers << QFileInfo(m_session->getPreparations()->getOperation(0)->getEnveloppe()->getDocument()
                                      ->getCourrier()->getChemin())
                            .absoluteFilePath();
        } else {
            for (qint64 numero : {1001, 1002, 1003})
                fichiers << QFileInfo(ecrireReception(numero)).absoluteFilePath();
            m_session = sessionAbonnee(LOGIN);
            QCOMPARE(m_session->getReceptions()->rowCount(), 3);
            dossier = m_session->getRepertoireReleve();
        }
        fichiers.sort();
        RefusDuDisque refus(maniere, dossier);
        QVERIFY(refus.estPose());

        if (quoi == QStringLiteral("receptions")) {
            m_session->supprimerReceptions(lignes(m_session->getReceptions()));
            QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        } else {
            m_session->supprimerPreparations(lignes(m_session->getPreparations()));
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QCOMPARE(codeDe([this] { m_session->attendreEnregistrements(); }), code);
        }
        // Named as what stays on the disk; nothing of it gone.
        QCOMPARE(cheminsEnAttente(*m_session), fichiers);
        for (const QString& fichier : std::as_const(fichiers))
            QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));
        // What a sending with nothing selected would take: nothing deleted,
        // also after the shared folder is read again.
        if (quoi == QStringLiteral("partagee"))
            m_session->synchroniserPreparationsPartagees();
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        // The quit tries again, and fails with it.
        QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), code);
        QCOMPARE(cheminsEnAttente(*m_session), fichiers);

        // The disk takes removals again: any later save does it.
        refus.lever();
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Martin"));
        m_session->getContacts()->ajouterContact(contact);
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(cheminsEnAttente(*m_session), QStringList());
        for (const QString& fichier : std::as_const(fichiers))
            QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
        // The next start lists none of them.
        m_session->sauvegarder();
        m_session = sessionAbonnee(LOGIN);
        if (quoi == QStringLiteral("partagee")) {
            m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
            m_session->chargerPreparationsPartagees();
        }
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
    }

    void remedeDeplaceLEmpreinte_data()
    {
        QTest::addColumn<QString>("quoi");
        QTest::addColumn<QString>("remede");
        QTest::addColumn<int>("code");
        for (const QString& remede :
             {QStringLiteral("ext4 en erreur, rebranche ailleurs"), QStringLiteral("fichiers immuables, chattr -i")}) {
            QTest::addRow("courriers en preparation, %s", qPrintable(remede)) << "preparations" << remede << 309;
            QTest::addRow("courriers recus, %s", qPrintable(remede)) << "receptions" << remede << 304;
        }
    }

    // What the user deleted while the disk refused it, and the user's remedy
    // that moves every file's device number, node times or change time (the
    // key plugged in again under another device; `chattr -i`): the removal
    // still stands, and the next save does it; the next start lists none of
    // it. (A mended fault: the refusal was kept with the file's whole
    // fingerprint, the remedy made it another file, and the removal counted
    // done: the deleted letters came back to be sent at the next start.)
    void remedeDeplaceLEmpreinte()
    {
        QFETCH(QString, quoi);
        QFETCH(QString, remede);
        QFETCH(int, code);
        if (::geteuid() != 0)
            QSKIP("un disque qui refuse le retrait demande les droits de root");
        const bool ext4 = remede.startsWith(QStringLiteral("ext4"));
        QStringList noms;
        QString dossier;
        if (quoi == QStringLiteral("preparations")) {
            for (const QString& nom : {QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois")})
                ajouterLettre(nom);
            m_session->sauvegarder();
            dossier = QFileInfo(sauvegarde()).absoluteFilePath();
            noms << QStringLiteral("preparations.dat");
        } else {
            for (qint64 numero : {1001, 1002, 1003})
                noms << QFileInfo(ecrireReception(numero)).fileName();
            dossier = QFileInfo(m_session->getRepertoireReleve()).absoluteFilePath();
        }
        m_session.reset();
        QStringList fichiers;
        for (const QString& nom : std::as_const(noms))
            fichiers << dossier + QLatin1Char('/') + nom;
        fichiers.sort();
        // The disk under the folder, or the files made immutable, before the
        // session reads them: what it knows of them is what the disk holds.
        std::unique_ptr<CleUsbExt4> disque;
        std::vector<std::unique_ptr<FichierImmuable>> immuables;
        if (ext4) {
            disque = std::make_unique<CleUsbExt4>(dossier);
            if (!disque->estMonte())
                QSKIP(qPrintable(QStringLiteral("pas de disque ext4 : ") + disque->raison()));
        } else {
            for (const QString& fichier : std::as_const(fichiers)) {
                immuables.push_back(std::make_unique<FichierImmuable>(fichier));
                QVERIFY(immuables.back()->estPose());
            }
        }
        m_session = sessionAbonnee(LOGIN);
        if (quoi == QStringLiteral("preparations"))
            QCOMPARE(m_session->getPreparations()->rowCount(), 3);
        else
            QCOMPARE(m_session->getReceptions()->rowCount(), 3);
        if (ext4)
            QVERIFY2(disque->tomberEnErreur(), qPrintable(disque->raison()));

        if (quoi == QStringLiteral("receptions")) {
            m_session->supprimerReceptions(lignes(m_session->getReceptions()));
        } else {
            m_session->supprimerPreparations(lignes(m_session->getPreparations()));
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QCOMPARE(codeDe([this] { m_session->attendreEnregistrements(); }), code);
        }
        QCOMPARE(cheminsEnAttente(*m_session), fichiers);
        QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), code);

        // The remedy: every file the same bytes, another fingerprint.
        if (ext4) {
            const dev_t avant = disque->peripherique();
            QVERIFY2(disque->rebrancherAilleurs(), qPrintable(disque->raison()));
            QVERIFY(disque->peripherique() != avant);
        } else {
            immuables.clear();
        }
        for (const QString& fichier : std::as_const(fichiers))
            QVERIFY2(QFileInfo::exists(fichier), qPrintable(fichier));
        // Any later save does the removal.
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Martin"));
        m_session->getContacts()->ajouterContact(contact);
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS | Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        m_session->sauvegarder();
        for (const QString& fichier : std::as_const(fichiers))
            QVERIFY2(!QFileInfo::exists(fichier), qPrintable(fichier));
        QCOMPARE(cheminsEnAttente(*m_session), QStringList());
        // The next start lists none of it.
        m_session = sessionAbonnee(LOGIN);
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        QCOMPARE(m_session->getReceptions()->rowCount(), 0);
        m_session.reset();
    }

    // A quit whose save fails (the disk full) after an action's save failed
    // too: once room is made, the next action's save writes what neither
    // wrote, whatever that action changed (a mended fault: the quit's save
    // forgot what the actions' saves had left, and only a quit wrote the
    // letter).
    void sortieEchoueePuisEnregistrement()
    {
        for (int i = 0; i < 20; ++i)
            ajouterLettre(QStringLiteral("lettre-%1").arg(i));
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        const qint64 taille = QFileInfo(sauvegarde() + QStringLiteral("/preparations.dat")).size();
        QVERIFY(taille > 0);
        ajouterLettre(QStringLiteral("de plus"));
        {
            const LimiteTailleFichiers disquePlein(rlim_t(taille / 2));
            QVERIFY(disquePlein.estActive());
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QCOMPARE(codeDe([this] { m_session->attendreEnregistrements(); }), 309);
            QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 309);
            QCOMPARE(m_session->magasinsNonEnregistres(), int(Session::MAGASIN_PREPARATIONS));
        }
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Martin"));
        m_session->getContacts()->ajouterContact(contact);
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(m_session->magasinsNonEnregistres(), 0);
        // What a start after a kill now lists.
        Session suivante;
        suivante.setAbonne(true);
        suivante.setUtilisateur(LOGIN, "pw", false);
        QCOMPARE(suivante.getPreparations()->rowCount(), 21);
        QCOMPARE(suivante.getContacts()->rowCount(), 1);
        suivante.reinitialiser();
    }
};

QTEST_GUILESS_MAIN(TestSessionRetraits)
#include "tst_SessionRetraits.moc"
