// Pickups end to end: letters the sender's session deposited at the sandbox
// operator, picked up by the recipient's session (a subscriber's, a
// guest's), acknowledgements signed or refused, and the save folder moved
// around a pickup.
#include "CaptureException.h"
#include "SessionDepotTest.h"

#include "exchange/ModelListeOperation.h"
#include "model/Document.h"
#include "model/Etat.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/FichierTenu.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <vector>

#include <sys/stat.h>

namespace
{
QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

bool memeSystemeDeFichiers(const QString& un, const QString& autre)
{
    struct stat premier{};
    struct stat second{};
    return ::stat(QFile::encodeName(un).constData(), &premier) == 0
           && ::stat(QFile::encodeName(autre).constData(), &second) == 0 && premier.st_dev == second.st_dev;
}
} // namespace

class TestSessionDepotReleve : public SessionDepotTest
{
    Q_OBJECT

private Q_SLOTS:
    // A letter sent by one account is picked up by its recipient's account,
    // with its proof of origin; each pickup writes one file.
    void releveAbonne()
    {
        auto destinataire = deposerPourDestinataire({Enveloppe::SIMPLE, Enveloppe::SIMPLE});
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        QCOMPARE(localisations.size(), 2);
        destinataire->lancerReleve(localisations);
        QTRY_VERIFY(termine(*destinataire));
        QList<qint64> numeros;
        for (int i = 0; i < 2; ++i) {
            Operation* reception = destinataire->getReceptions()->getOperation(i);
            QCOMPARE(int(reception->getProgression()), -98);
            numeros << reception->getEnveloppe()->getNumero();
            QVERIFY(reception->getEnveloppe()->getPreuve(Preuve::ORIGINE)->getPkcs7() != nullptr);
        }
        QCOMPARE(numeros, (QList<qint64>{m_session->getPreparations()->getOperation(0)->getEnveloppe()->getNumero(),
                                         m_session->getPreparations()->getOperation(1)->getEnveloppe()->getNumero()}));
        QCOMPARE(QDir(destinataire->getRepertoireReleve()).entryList(QDir::Files).size(), 2);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal(), 101),
                     (QList<QList<qint32>>{{101, 107, 110}, {101, 107, 110}}));
        // Nothing waits any more.
        const auto rien = capturerException([&]() { destinataire->demanderLocalisationsAbonne(); });
        QCOMPARE(rien ? rien->getCode() : 0, 5000);
    }

    // Another program moves the recipient's save folder (its setting in the
    // subscriber's file) before this session's pickup, or while the pickup
    // waits for the operator's reply: the letter goes to the new folder,
    // where a login after a kill of this session (no save, no quit) lists
    // it, and nothing is left in the old one (a mended fault: a session
    // followed a move only at its save or its quit, and its pickup wrote
    // into the old folder, out of every login's sight).
    void releveApresDeplacementParUnAutre_data()
    {
        QTest::addColumn<bool>("pendantLeReleve");
        QTest::newRow("deplace avant le releve") << false;
        QTest::newRow("deplace pendant le releve") << true;
    }
    void releveApresDeplacementParUnAutre()
    {
        QFETCH(bool, pendantLeReleve);
        const QString ancien = m_dossier->fichier(QStringLiteral("sauvegarde-deplacee-%1").arg(++m_sessions));
        const QString nouveau = ancien + QStringLiteral("-ailleurs");
        ConfigurationQuorvane::setAbonne(DESTINATAIRE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE, ancien,
                                            CONFIGURATION_ABONNE);
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_CERTIFICAT_LOGICIEL);
        const qint64 numero = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getNumero();
        auto destinataire = sessionAbonne(DESTINATAIRE);
        QCOMPARE(destinataire->getEmplacementSauvegarde(), ancien);

        // The other program: logs in on the same folder, moves it, quits.
        const auto deplacer = [&]() {
            auto autre = sessionAbonne(DESTINATAIRE);
            QVERIFY(autre->deplacerSauvegarde(nouveau, {}));
        };
        std::promise<void> liberation;
        const std::shared_future<void> libere = liberation.get_future().share();
        auto liberer = qScopeGuard([&liberation]() { liberation.set_value(); });
        if (pendantLeReleve)
            m_serveur->programmerReponse(101, ReponseProgrammee::retenue([libere]() { libere.wait(); }));
        else
            deplacer();
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        destinataire->lancerReleve(localisations);
        if (pendantLeReleve) {
            QTRY_COMPARE(connexionsDeDepot(m_serveur->journal(), 101).size(), 1);
            deplacer();
            liberation.set_value();
            liberer.dismiss();
        }
        QTRY_VERIFY(termine(*destinataire));
        QCOMPARE(int(destinataire->getReceptions()->getOperation(0)->getProgression()), -98);

        QCOMPARE(QDir(nouveau + QStringLiteral("/releve")).entryList(QDir::Files).size(), 1);
        QCOMPARE(QDir(ancien + QStringLiteral("/releve")).entryList(QDir::Files), QStringList());
        QCOMPARE(destinataire->getEmplacementSauvegarde(), nouveau);
        // The next login, this session never saved nor quit.
        auto suivante = sessionAbonne(DESTINATAIRE);
        QCOMPARE(suivante->getEmplacementSauvegarde(), nouveau);
        QCOMPARE(suivante->getReceptions()->rowCount(), 1);
        QCOMPARE(suivante->getReceptions()->getOperation(0)->getEnveloppe()->getNumero(), numero);
    }

    // Another program moves the save folder while this session, standing
    // for the pickup assistant open on the same account, holds its received
    // letters: read from their files by name, as a session holding thousands
    // of letters reads most of them (past FichierTenu::MAXIMUM_TENUS files
    // held, each is let go once read, whatever its size), or still held
    // open, as the first ones. Its next pickup, with nothing waiting, and
    // the extraction of each letter read them and remove their files where
    // the move took them, the very files (one file system) or copies (two):
    // no letter fails, none is left in either folder, and the next login
    // lists none (a mended fault: each letter let go was read at its old
    // name, "Impossible de lire le fichier", and a letter extracted was left
    // in the new folder, to be extracted again).
    void extractionApresDeplacementParUnAutre_data()
    {
        QTest::addColumn<bool>("autreSysteme");
        QTest::addColumn<bool>("relachees");
        QTest::newRow("meme systeme de fichiers, lues par leur nom") << false << true;
        QTest::newRow("autre systeme de fichiers, lues par leur nom") << true << true;
        QTest::newRow("meme systeme de fichiers, tenues ouvertes") << false << false;
        QTest::newRow("autre systeme de fichiers, tenues ouvertes") << true << false;
    }
    void extractionApresDeplacementParUnAutre()
    {
        QFETCH(bool, autreSysteme);
        QFETCH(bool, relachees);
        const QString ancien = m_dossier->fichier(QStringLiteral("sauvegarde-relachee-%1").arg(++m_sessions));
        QString nouveau = ancien + QStringLiteral("-ailleurs");
        std::unique_ptr<QTemporaryDir> memoire;
        if (autreSysteme) {
            memoire = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quorvane-releve-XXXXXX"));
            if (!memoire->isValid() || memeSystemeDeFichiers(m_dossier->chemin(), memoire->path()))
                QSKIP("pas de second système de fichiers dans /dev/shm");
            nouveau = memoire->path() + QStringLiteral("/sauvegarde");
        }
        ConfigurationQuorvane::setAbonne(DESTINATAIRE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::PREFERENCES_EMPLACEMENT_SAUVEGARDE, ancien,
                                            CONFIGURATION_ABONNE);
        QMap<QString, QByteArray> attendues;
        for (int i = 0; i < 3; ++i) {
            const QString nom = QStringLiteral("lettre-%1.pdf").arg(i);
            const QByteArray contenu = QByteArray("%PDF-1.4 ") + QByteArray(200000, char('a' + i));
            attendues.insert(nom, contenu);
            LettresSession::composer(*m_session, Fichier(nom, contenu),
                                     LettresSession::destinataire(QStringLiteral("Éloïse"), DESTINATAIRE),
                                     Enveloppe::SIMPLE, Enveloppe::LETTRE, QDateTime());
        }
        envoyer(*m_session, SIGNATURE_CERTIFICAT_LOGICIEL);

        // The files a session holds past the threshold, held by this test.
        const QString bouche = m_dossier->fichier(QStringLiteral("tenu-%1").arg(m_sessions));
        {
            QFile fichier(bouche);
            QVERIFY(fichier.open(QIODevice::WriteOnly) && fichier.write("tenu") == 4);
        }
        std::vector<std::shared_ptr<FichierTenu>> tenus;
        while (relachees && int(tenus.size()) < FichierTenu::MAXIMUM_TENUS) {
            tenus.push_back(FichierTenu::ouvrir(bouche, FichierTenu::Tenue::Permanente));
            QVERIFY(tenus.back());
        }
        auto destinataire = sessionAbonne(DESTINATAIRE);
        QCOMPARE(destinataire->getEmplacementSauvegarde(), ancien);
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        destinataire->lancerReleve(localisations);
        QTRY_VERIFY_WITH_TIMEOUT(termine(*destinataire), 60000);
        tenus.clear();
        QCOMPARE(destinataire->getReceptions()->rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const Operation* lettre = destinataire->getReceptions()->getOperation(i);
            QCOMPARE(int(lettre->getProgression()), -98);
            const auto* fichier =
                dynamic_cast<FichierTenu*>(lettre->getEnveloppe()->getDocument()->getCourrier()->getPeripherique());
            QVERIFY(fichier);
            QCOMPARE(fichier->estTenu(), !relachees);
        }

        {
            auto autre = sessionAbonne(DESTINATAIRE);
            QVERIFY(autre->deplacerSauvegarde(nouveau, {}));
        }
        QCOMPARE(codeDe([&] { destinataire->demanderLocalisationsAbonne(); }), 5000);
        const QString destination = m_dossier->fichier(QStringLiteral("extraites-%1").arg(m_sessions));
        QMap<QString, QByteArray> extraites;
        while (destinataire->getReceptions()->rowCount() > 0) {
            Operation* lettre = destinataire->getReceptions()->getOperation(0);
            const QString dossier = destination + QLatin1Char('/') + QString::number(lettre->getEnveloppe()->getNumero());
            QStringList fichiers;
            const auto [code, texte] =
                erreurDe([&] { fichiers = destinataire->extraireCourrierEtPiecesJointes(lettre, dossier); });
            QVERIFY2(code == 0, qPrintable(texte));
            for (const QString& fichier : std::as_const(fichiers))
                extraites.insert(QFileInfo(fichier).fileName(), lireFichier(fichier));
        }
        QCOMPARE(extraites, attendues);
        QCOMPARE(destinataire->getEmplacementSauvegarde(), nouveau);
        QCOMPARE(QDir(nouveau + QStringLiteral("/releve")).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(ancien + QStringLiteral("/releve")).entryList(QDir::Files), QStringList());
        QCOMPARE(sessionAbonne(DESTINATAIRE)->getReceptions()->rowCount(), 0);
    }

    // A pickup that made the pickup folder, then a move of the save folder:
    // the folder and its letter move, listed from there (a mended fault: the
    // move was refused, the pickup folder called a file "not read whole").
    void deplacementApresUneReleve()
    {
        auto destinataire = deposerPourDestinataire({Enveloppe::SIMPLE});
        const QString releve = destinataire->getRepertoireReleve();
        QVERIFY(!QFileInfo::exists(releve));
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        destinataire->lancerReleve(localisations);
        QTRY_VERIFY(termine(*destinataire));
        QCOMPARE(QDir(releve).entryList(QDir::Files).size(), 1);

        const QString nouveau = m_dossier->fichier(QStringLiteral("deplacee-apres-releve-%1").arg(++m_sessions));
        bool deplace = false;
        const auto [code, texte] = erreurDe([&] { deplace = bool(destinataire->deplacerSauvegarde(nouveau, {})); });
        QVERIFY2(code == 0, qPrintable(texte));
        QVERIFY(deplace);
        QCOMPARE(QDir(nouveau + QStringLiteral("/releve")).entryList(QDir::Files).size(), 1);
        QVERIFY(!QFileInfo::exists(releve));
        QCOMPARE(destinataire->getReceptions()->rowCount(), 1);
    }

    // A registered letter: the recipient signs the acknowledgement (106 ->
    // 200, state 80) or refuses it (113 -> 213, state 560).
    void accuseSigneOuRefuse_data()
    {
        QTest::addColumn<bool>("refuser");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("etat");
        QTest::newRow("signature") << false << 106 << 80;
        QTest::newRow("refus") << true << 113 << 560;
    }
    void accuseSigneOuRefuse()
    {
        QFETCH(bool, refuser);
        QFETCH(int, type);
        QFETCH(int, etat);
        auto destinataire = deposerPourDestinataire({Enveloppe::RECOMMANDE_AR});
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        destinataire->lancerReleve(localisations);
        QTRY_VERIFY(termine(*destinataire));
        Operation* reception = destinataire->getReceptions()->getOperation(0);
        QVERIFY(reception->estASigner());
        if (refuser) {
            destinataire->refuserRecommande(reception);
        } else {
            destinataire->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
            destinataire->releverRecommande(
                destinataire->signerNumero(PkiTest::chemin(CERTIFICAT), "", reception->getEnveloppe()->getNumero()),
                reception);
        }
        QTRY_VERIFY(!reception->isRunning() && reception->getProgression() == -98);
        QCOMPARE(reception->getEnveloppe()->getEtatCourant()->getType(), etat);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal(), type).size(), 1);
    }

    void releveInvite_data()
    {
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<bool>("numeroConnu");
        QTest::addColumn<bool>("resultat");
        QTest::addColumn<QString>("prenomApres");
        QTest::addColumn<bool>("numeroGarde");
        QTest::newRow("209") << "Eloise" << true << true << "Eloise" << true;
        QTest::newRow("211 champ marque") << "Louise" << true << false << Profil::ERREUR_COMPARAISON_CHAMP << true;
        QTest::newRow("212") << "Eloise" << false << false << "Eloise" << false;
    }
    void releveInvite()
    {
        QFETCH(QString, prenom);
        QFETCH(bool, numeroConnu);
        QFETCH(bool, resultat);
        QFETCH(QString, prenomApres);
        QFETCH(bool, numeroGarde);
        preparer(*m_session, Enveloppe::SIMPLE, Enveloppe::LETTRE, QStringLiteral("invite@exemple.fr"));
        envoyer(*m_session, SIGNATURE_INVALIDE);
        const qint64 deposee = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getNumero();

        Session invite;
        invite.setEmplacementSauvegarde(m_dossier->fichier(QStringLiteral("invite-%1").arg(++m_sessions)));
        invite.init();
        qint64 numero = numeroConnu ? deposee : 42;
        Profil identite;
        identite.setNom(QStringLiteral("MARTIN"));
        identite.setPrenom(prenom);
        identite.setCp(QStringLiteral("75011"));
        QString texte;
        const bool lance = invite.demanderReleveInvite(numero, identite, texte);
        QTRY_VERIFY(termine(invite));
        QCOMPARE(QVariantList({lance, identite.getPrenom(), numero != 0, invite.getReceptions()->rowCount()}),
                 QVariantList({resultat, prenomApres, numeroGarde, resultat ? 1 : 0}));
    }
};

QTEST_GUILESS_MAIN(TestSessionDepotReleve)
#include "tst_SessionDepotReleve.moc"
