// Letters still to sign kept through sessions and pickups: a letter waiting
// for its acknowledgement is the recipient's only copy until the pickup
// brings it again, and a letter the login could not read is written over by
// no pickup.
#include "tst_Reception.h"

// Mended fault (a deliberate deviation from removing the letters still to
// sign at login): the file of a letter still to sign was deleted at the end
// of the session and at the next login. It is listed again from its file,
// byte for byte; the next subscriber pickup, which finds it listed past its
// pickup, does not ask the operator for it again (mended fault: every pickup
// brought every unsigned letter again): the row takes its location and can be
// signed, its file untouched; the run counts the pickups it started. Whether
// received letters are kept or not
// (mended: when not, the end of the session deleted it; a deliberate
// deviation from removing every received letter's file then).
void TestReception::lettreEnAttenteRemiseParLaReleve_data()
{
    lignesGarderReceptions();
}

void TestReception::lettreEnAttenteRemiseParLaReleve()
{
    QFETCH(bool, garder);
    QVERIFY(QDir(session()->getRepertoireReleve()).removeRecursively());
    const qint64 aSigner = deposer(40, QStringLiteral("a-signer.pdf"));
    QCOMPARE(relever(), 1);
    const Operation* relevee = receptions()->getOperation(ligneDe(aSigner));
    QVERIFY(relevee->estASigner());
    const QString dossier = session()->getRepertoireReleve();
    const QString nom = relevee->getEnveloppe()->getNomFichier();
    const QByteArray octets = lire(dossier + QLatin1Char('/') + nom);
    QVERIFY(!octets.isEmpty());

    // The session ends, and a new login.
    session()->setSauverReceptions(garder);
    session()->sauvegarder();
    session()->reinitialiser();
    session()->setAbonne(true);
    session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    m_fenetre->initialiser();
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{nom});
    QCOMPARE(lire(dossier + QLatin1Char('/') + nom), octets);
    QCOMPARE(receptions()->rowCount(), 1);
    const Operation* lue = receptions()->getOperation(0);
    QVERIFY(lue->estASigner());

    const qint64 simple = deposer(10, QStringLiteral("simple.pdf"));
    QVERIFY(!lue->estAccusable());
    QCOMPARE(relever(), 1);
    QTRY_COMPARE(receptions()->rowCount(), 2);
    const Operation* remise = receptions()->getOperation(ligneDe(aSigner));
    QCOMPARE(remise, lue);
    QVERIFY(remise->estASigner());
    QVERIFY(remise->estAccusable());
    QCOMPARE(remise->getEtatAttendu(), int(BureauPosteTest::ETAT_A_SIGNER));
    QCOMPARE(lire(dossier + QLatin1Char('/') + nom), octets);
    const Operation* lettreSimple = receptions()->getOperation(ligneDe(simple));
    QVERIFY(lettreSimple->estRelevee());
    QStringList noms{nom, lettreSimple->getEnveloppe()->getNomFichier()};
    noms.sort();
    QCOMPARE(QDir(dossier).entryList(QDir::Files, QDir::Name), noms);
}

// Mended fault (a deliberate deviation from removing the letters still to
// sign at login): the operator records the signed acknowledgement and its
// answer never comes, and the letter's file, which the next login deleted,
// was the recipient's only copy. It stays, listed, byte for byte, through
// every session's end, whether received letters are kept or not (mended:
// when not, the end of the session that listed it again deleted it).
// Mended fault: the row lost its letter at once (failed), and the operator,
// which listed only the letters still to pick up or sign, answered every
// later pickup "Aucun courrier n'est en attente de relève", while signing
// said to pick up again: the words led nowhere. The row keeps its letter,
// and the operator lists the letter until the client confirms it holds it:
// the pickup the words ask for brings it signed, in its place.
void TestReception::accusePerduLettreGardee_data()
{
    lignesGarderReceptions();
}

void TestReception::accusePerduLettreGardee()
{
    QFETCH(bool, garder);
    QVERIFY(QDir(session()->getRepertoireReleve()).removeRecursively());
    const qint64 recommande = deposer(40, QStringLiteral("accuse-perdu.pdf"));
    QCOMPARE(relever(), 1);
    const Operation* relevee = receptions()->getOperation(ligneDe(recommande));
    const QString dossier = session()->getRepertoireReleve();
    const QString nom = relevee->getEnveloppe()->getNomFichier();
    const QByteArray octets = lire(dossier + QLatin1Char('/') + nom);
    QVERIFY(!octets.isEmpty());

    // The acknowledgement is taken in, then the connection is cut unanswered.
    m_serveur->setObservateur([this](const TrameJournalisee& trame) {
        if (trame.type == 106)
            m_serveur->setPanneReponses(PanneOperateur::Fermeture);
    });
    const auto sansPanne = qScopeGuard([this] {
        m_serveur->setObservateur({});
        m_serveur->setPanneReponses(PanneOperateur::Aucune);
    });
    session()->effacerAuthentification();
    selectionner({ligneDe(recommande)});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
        onglet()->getUi().pushButtonSigner->click();
        QTRY_VERIFY_WITH_TIMEOUT(!relevee->isRunning() && !relevee->estNonTerminee(), DELAI_MS);
    }
    QCOMPARE(Operation::etatToString(relevee->getEtat()), QStringLiteral("REUSSI"));
    QVERIFY(relevee->estASigner());
    QCOMPARE(m_bac.bureau->lettre(recommande)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    m_serveur->setPanneReponses(PanneOperateur::Aucune);
    m_serveur->setObservateur({});

    // The session ends, and a new login.
    const auto nouvelleSession = [this, garder] {
        session()->setSauverReceptions(garder);
        session()->sauvegarder();
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
    };
    nouvelleSession();
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{nom});
    QCOMPARE(lire(dossier + QLatin1Char('/') + nom), octets);
    QCOMPARE(receptions()->rowCount(), 1);
    QVERIFY(receptions()->getOperation(0)->estASigner());
    QCOMPARE(receptions()->getOperation(0)->getEnveloppe()->getNumero(), recommande);

    // Signing or refusing it now says why it cannot be, before any means is
    // asked for and without a word to the operator (mended: the means was
    // asked, then the refusal went to the trace alone and nothing showed).
    for (QPushButton* bouton : {onglet()->getUi().pushButtonSigner, onglet()->getUi().pushButtonRefuser}) {
        m_serveur->viderJournal();
        selectionner({0});
        RepondeurModal repondeur;
        bouton->click();
        QTRY_COMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Courrier à relever de nouveau"));
        QVERIFY(repondeur.boites().first().texte.contains(QString::number(recommande)));
        QVERIFY(m_serveur->journal().isEmpty());
        QCOMPARE(receptions()->rowCount(), 1);
        QCOMPARE(lire(dossier + QLatin1Char('/') + nom), octets);
    }

    // The end of the session that listed it again, and one more login.
    nouvelleSession();
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{nom});
    QCOMPARE(lire(dossier + QLatin1Char('/') + nom), octets);
    QCOMPARE(receptions()->rowCount(), 1);
    QCOMPARE(receptions()->getOperation(0)->getEnveloppe()->getNumero(), recommande);

    // What the words say: the pickup brings the letter signed, in its place.
    {
        RepondeurModal repondeur;
        QCOMPARE(relever(), 1);
        QCOMPARE(messages(repondeur).size(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(receptions()->rowCount() == 1 && receptions()->getOperation(0)->estRelevee(), DELAI_MS);
    QCOMPARE(receptions()->getOperation(0)->getEnveloppe()->getNumero(), recommande);
    const QString signee = receptions()->getOperation(0)->getEnveloppe()->getNomFichier();
    QTRY_COMPARE(QDir(dossier).entryList(QDir::Files), QStringList{signee});
    QTRY_VERIFY_WITH_TIMEOUT(!m_bac.bureau->lettre(recommande)->remiseAConfirmer, DELAI_MS);
}

// A letter's file that the login could not read (here a link leading
// nowhere, put in place of a letter still to sign) is named at login and
// written over by no pickup: the pickup that brings that letter again takes
// it not, the operator keeps it, and the link stays as it was (a mended
// fault: the pickup wrote the letter over it).
void TestReception::lettreIllisibleNonRemplaceeParLaReleve()
{
    QVERIFY(QDir(session()->getRepertoireReleve()).removeRecursively());
    const qint64 aSigner = deposer(40, QStringLiteral("illisible.pdf"));
    QCOMPARE(relever(), 1);
    const QString dossier = session()->getRepertoireReleve();
    const QString chemin =
        QFileInfo(dossier + QLatin1Char('/') + receptions()->getOperation(ligneDe(aSigner))->getEnveloppe()->getNomFichier())
            .absoluteFilePath();
    const QString cible = m_dossier->fichier(QStringLiteral("nulle-part"));
    session()->reinitialiser();
    QVERIFY(QFile::remove(chemin));
    QVERIFY(QFile::link(cible, chemin));
    session()->setAbonne(true);
    session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
    m_fenetre->initialiser();
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    QCOMPARE(session()->getFichiersNonMisDeCote(), QStringList{chemin});
    QCOMPARE(receptions()->rowCount(), 0);

    RepondeurModal repondeur;
    relever();
    QTRY_VERIFY_WITH_TIMEOUT(receptions()->rowCount() == 1 && !receptions()->getOperation(0)->isRunning()
                                 && !receptions()->getOperation(0)->estNonTerminee(),
                             DELAI_MS);
    QCOMPARE(Operation::etatToString(receptions()->getOperation(0)->getEtat()), QStringLiteral("ECHEC"));
    QCOMPARE(QFileInfo(chemin).symLinkTarget(), cible);
    QVERIFY(!QFileInfo::exists(cible));
    QCOMPARE(QDir(dossier).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(chemin).fileName()});
    QCOMPARE(m_bac.bureau->lettre(aSigner)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
}
