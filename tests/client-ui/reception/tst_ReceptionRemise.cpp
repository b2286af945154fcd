// Letters the operator hands out again: an operator (or a network) that
// closes the pickup's connection right after handing a letter out never has
// the confirmation of that pickup, which goes alone on a new connection, and
// keeps listing the letter as waiting. The list's letter is the same one:
// picked up again so that the operator is told, neither written again nor
// told as new, and once the user deletes it, it does not come back.
#include "tst_Reception.h"

#include "ComptageSauvegardes.h"
#include "ControleEcran.h"

#include <QPointer>

#include <algorithm>
#include <optional>

namespace
{
// What the tray balloons said, in order.
QStringList textes(const EnregistreurNotifications& notifications)
{
    QStringList vus;
    for (const EnregistreurNotifications::Notification& notification : notifications.notifications())
        vus << notification.texte;
    return vus;
}
} // namespace

void TestReception::lettresRemisesDeNouveau_data()
{
    QTest::addColumn<int>("niveau");
    QTest::addColumn<bool>("nouvelleSession");
    QTest::addColumn<int>("etatReleve");
    // The rows listed stay, but for letters to sign read from their files:
    // only a pickup of this session makes them signable.
    QTest::addColumn<bool>("memesLignes");
    QTest::newRow("simples, meme session") << 10 << false << int(BureauPosteTest::ETAT_RELEVEE) << true;
    QTest::newRow("simples, session suivante") << 10 << true << int(BureauPosteTest::ETAT_RELEVEE) << true;
    QTest::newRow("recommandees, meme session") << 40 << false << int(BureauPosteTest::ETAT_A_SIGNER) << true;
    QTest::newRow("recommandees, session suivante") << 40 << true << int(BureauPosteTest::ETAT_A_SIGNER) << false;
}

// Mended fault: Trel's pickup skipped every number already in its list, so
// the operator, which never had the confirmation of the first pickup, kept
// the letters waiting across sessions; once the user deleted them, the next
// pickup brought them back with "3 nouveaux courriers". (A letter to sign
// kept from an earlier session was picked up again, but written again and
// told as new.) Each letter is now picked up again and confirmed: the
// operator's own record moves on; the list and the pickup folder stay as
// they were (no row, no file written), and only a letter new to the list is
// told in the balloon.
void TestReception::lettresRemisesDeNouveau()
{
    QFETCH(int, niveau);
    QFETCH(bool, nouvelleSession);
    QFETCH(int, etatReleve);
    QFETCH(bool, memesLignes);
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    QList<qint64> numeros;
    for (int i = 0; i < 3; ++i) {
        numeros << deposer(niveau, QStringLiteral("remise-%1.pdf").arg(i));
        m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::fermeeApresReponse());
    }
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    {
        EnregistreurNotifications bulles;
        QCOMPARE(relever(), 3);
        QCOMPARE(textes(bulles), QStringList{QStringLiteral("3 nouveaux courriers")});
    }
    QCOMPARE(m_serveur->reponsesEnAttente(CS_RELEVE), 0);
    QTRY_COMPARE(receptions()->rowCount(), 3);
    // Each confirmation went alone on a new connection: the operator still
    // lists every letter as waiting for its pickup.
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    QHash<QString, QByteArray> octets;
    for (const QString& nom : QDir(dossier).entryList(QDir::Files))
        octets.insert(nom, lire(dossier + QLatin1Char('/') + nom));
    QCOMPARE(octets.size(), 3);

    if (nouvelleSession) {
        session()->setSauverReceptions(true);
        session()->sauvegarder();
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
        QCOMPARE(receptions()->rowCount(), 3);
    }
    QList<const Operation*> listees;
    for (const qint64 numero : std::as_const(numeros))
        listees << receptions()->getOperation(ligneDe(numero));
    std::vector<std::unique_ptr<ComptageSauvegardes>> ecritures;
    for (auto fichier = octets.cbegin(); fichier != octets.cend(); ++fichier)
        ecritures.push_back(std::make_unique<ComptageSauvegardes>(dossier, fichier.key()));

    // The next pickup, beside a letter new to the list.
    const qint64 nouvelle = deposer(10, QStringLiteral("nouvelle.pdf"));
    QStringList vues;
    int lancees = 0;
    {
        EnregistreurNotifications bulles;
        lancees = relever();
        vues = textes(bulles);
    }
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, etatReleve);
    QCOMPARE(m_bac.bureau->lettre(nouvelle)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    for (const std::unique_ptr<ComptageSauvegardes>& ecriture : ecritures)
        QCOMPARE(ecriture->nombre(), 0);
    QCOMPARE(lancees, 4);
    QCOMPARE(vues, QStringList{QStringLiteral("Un nouveau courrier")});
    QTRY_COMPARE(receptions()->rowCount(), 4);
    for (int i = 0; i < int(numeros.size()); ++i) {
        const Operation* ligne = receptions()->getOperation(ligneDe(numeros.at(i)));
        QVERIFY(ligne != nullptr);
        QCOMPARE(ligne->getEnveloppe()->getDocument()->getCourrier()->lireContenu(),
                 QByteArray("%PDF-1.4 remise-") + QByteArray::number(i) + ".pdf");
        QCOMPARE(ligne == listees.at(i), memesLignes);
        if (niveau == 40)
            QVERIFY(ligne->estAccusable());
    }
    for (auto fichier = octets.cbegin(); fichier != octets.cend(); ++fichier)
        QCOMPARE(lire(dossier + QLatin1Char('/') + fichier.key()), fichier.value());
    QCOMPARE(QDir(dossier).entryList(QDir::Files).size(), 4);

    // A letter to sign stays waiting at the operator until it is signed or
    // refused; plain letters deleted do not come back.
    if (niveau == 40)
        return;
    selectionner({0, 1, 2, 3});
    {
        RepondeurModal oui;
        oui.appuyer(QStringLiteral("Yes"));
        onglet()->on_SupprimerCourrier();
        QCOMPARE(oui.boites().size(), 1);
    }
    QCOMPARE(receptions()->rowCount(), 0);
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    QCOMPARE(relever(), -1);
    QCOMPARE(m_codes.last(), 5000);
    QTRY_COMPARE(messages(repondeur).size(), 1);
    QCOMPARE(receptions()->rowCount(), 0);
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList());
    QCOMPARE(textes(bulles), QStringList());
}

namespace
{
// The pickup requests (101) the operator received so far.
int demandesDeReleve(const ServeurOperateurTest& serveur)
{
    return int(serveur.typesRecus().count(101));
}

// The copies of letter `numero` that reached its sender's box, of one nature
// (the signed acknowledgement, the refusal notice).
int copiesPourExpediteur(const BureauPosteTest& bureau, qint64 numero, int nature)
{
    int copies = 0;
    for (const BureauPosteTest::Lettre& lettre : bureau.lettres())
        copies += lettre.numeroParent == numero && lettre.nature == nature ? 1 : 0;
    return copies;
}
} // namespace

void TestReception::accusePerduPuisRetirees_data()
{
    QTest::addColumn<int>("niveau");
    QTest::addColumn<bool>("extraites");
    QTest::addColumn<bool>("nouvelleSession");
    QTest::addColumn<int>("etatFinal");
    const int releve = BureauPosteTest::ETAT_RELEVEE;
    const int aSigner = BureauPosteTest::ETAT_A_SIGNER;
    QTest::newRow("simples supprimees, meme session") << 10 << false << false << releve;
    QTest::newRow("simples supprimees, nouvelle connexion") << 10 << false << true << releve;
    QTest::newRow("simples extraites, meme session") << 10 << true << false << releve;
    QTest::newRow("simples extraites, nouvelle connexion") << 10 << true << true << releve;
    QTest::newRow("recommandees supprimees, meme session") << 40 << false << false << aSigner;
    QTest::newRow("recommandees supprimees, nouvelle connexion") << 40 << false << true << aSigner;
}

// Mended fault: once the user deleted the letters (or the pickup assistant's
// extraction took them out of the list), a pickup whose acknowledgements
// were lost brought them back: the operator still listed them waiting, Trel
// wrote them again and said "3 nouveaux courriers". The record of received
// letters keeps their fate by number: they are acknowledged again, nothing is
// written, listed or told, in this session and after a new login.
void TestReception::accusePerduPuisRetirees()
{
    QFETCH(int, niveau);
    QFETCH(bool, extraites);
    QFETCH(bool, nouvelleSession);
    QFETCH(int, etatFinal);
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    QList<qint64> numeros;
    for (int i = 0; i < 3; ++i) {
        numeros << deposer(niveau, QStringLiteral("retiree-%1.pdf").arg(i));
        m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::fermeeApresReponse());
    }
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    QCOMPARE(relever(), 3);
    QCOMPARE(m_serveur->reponsesEnAttente(CS_RELEVE), 0);
    QTRY_COMPARE(receptions()->rowCount(), 3);
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));

    if (extraites) {
        const QString destination = m_dossier->fichier(QStringLiteral("extraits-%1").arg(numeros.first()));
        QVERIFY(QDir().mkpath(destination));
        for (const qint64 numero : std::as_const(numeros)) {
            bool deja = false;
            Trel::instance()->extraireCourrier(receptions()->getOperation(ligneDe(numero)), destination, false, &deja);
            QVERIFY(!deja);
        }
    } else {
        selectionner({0, 1, 2});
        RepondeurModal oui;
        oui.appuyer(QStringLiteral("Yes"));
        onglet()->on_SupprimerCourrier();
        QCOMPARE(oui.boites().size(), 1);
    }
    QCOMPARE(receptions()->rowCount(), 0);
    QTRY_COMPARE(QDir(dossier).entryList(QDir::Files), QStringList());

    if (nouvelleSession) {
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
        QCOMPARE(receptions()->rowCount(), 0);
    }
    {
        EnregistreurNotifications bulles;
        QCOMPARE(relever(), 0);
        QCOMPARE(textes(bulles), QStringList());
    }
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, etatFinal);
    QCOMPARE(receptions()->rowCount(), 0);
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList());

    // Acknowledged: the next pickup asks for none of them.
    const int avant = demandesDeReleve(*m_serveur);
    EnregistreurNotifications bulles;
    RepondeurModal repondeur;
    const int releves = relever();
    if (niveau == 10) {
        QCOMPARE(releves, -1);
        QCOMPARE(m_codes.last(), 5000);
        QTRY_COMPARE(messages(repondeur).size(), 1);
    } else {
        QCOMPARE(releves, 0);
    }
    QCOMPARE(demandesDeReleve(*m_serveur), avant);
    QCOMPARE(receptions()->rowCount(), 0);
    QCOMPARE(textes(bulles), QStringList());
}

void TestReception::recommandeesEnAttenteSansDemande_data()
{
    QTest::addColumn<bool>("nouvelleSession");
    QTest::newRow("meme session") << false;
    QTest::newRow("nouvelle connexion") << true;
}

// Mended fault: every pickup asked the operator again for each registered
// letter it still listed waiting to be signed, read it back whole, synced it
// and acknowledged it: seconds to minutes at every press for an office that
// keeps its registered letters unsigned. Listed past its pickup, a letter the
// list holds is asked for no more; one read from its file (a new login) takes
// its location from the list and is signed as one picked up now.
void TestReception::recommandeesEnAttenteSansDemande()
{
    QFETCH(bool, nouvelleSession);
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    QList<qint64> numeros;
    for (int i = 0; i < 3; ++i)
        numeros << deposer(40, QStringLiteral("attente-%1.pdf").arg(i));
    const auto nettoyage = qScopeGuard([this] {
        session()->setSauverReceptions(false);
        connecter();
    });
    QCOMPARE(relever(), 3);
    QTRY_COMPARE(receptions()->rowCount(), 3);
    for (const qint64 numero : std::as_const(numeros))
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
    if (nouvelleSession) {
        session()->setSauverReceptions(true);
        session()->sauvegarder();
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
        QCOMPARE(receptions()->rowCount(), 3);
    }
    QList<const Operation*> lignes;
    for (const qint64 numero : std::as_const(numeros))
        lignes << receptions()->getOperation(ligneDe(numero));
    std::vector<std::unique_ptr<ComptageSauvegardes>> ecritures;
    for (const QString& nom : QDir(dossier).entryList(QDir::Files))
        ecritures.push_back(std::make_unique<ComptageSauvegardes>(dossier, nom));
    QCOMPARE(int(ecritures.size()), 3);

    for (int releve = 2; releve <= 3; ++releve) {
        const int avant = demandesDeReleve(*m_serveur);
        EnregistreurNotifications bulles;
        QCOMPARE(relever(), 0);
        QCOMPARE(demandesDeReleve(*m_serveur), avant);
        QCOMPARE(textes(bulles), QStringList());
        QCOMPARE(receptions()->rowCount(), 3);
    }
    for (const std::unique_ptr<ComptageSauvegardes>& ecriture : ecritures)
        QCOMPARE(ecriture->nombre(), 0);
    for (int i = 0; i < int(numeros.size()); ++i) {
        QCOMPARE(receptions()->getOperation(ligneDe(numeros.at(i))), lignes.at(i));
        QVERIFY(lignes.at(i)->estAccusable());
    }

    // Signed without being picked up again: one acknowledgement reaches the
    // sender.
    session()->effacerAuthentification();
    selectionner({ligneDe(numeros.first())});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
        onglet()->getUi().pushButtonSigner->click();
    }
    const Operation* signee = receptions()->getOperation(ligneDe(numeros.first()));
    QTRY_VERIFY_WITH_TIMEOUT(!signee->isRunning() && signee->estRelevee(), DELAI_MS);
    QCOMPARE(m_bac.bureau->lettre(numeros.first())->etat, int(BureauPosteTest::ETAT_RELEVEE));
    QCOMPARE(copiesPourExpediteur(*m_bac.bureau, numeros.first(), BureauPosteTest::NATURE_ACCUSE_DE_RECEPTION), 1);
}

// Mended fault: signed or refused in the same session right after a pickup
// whose acknowledgement was lost, the letter was still to pick up for the
// operator: the sandbox answered OK and recorded nothing (the sender never
// got the acknowledgement), as a real operator may instead refuse it. The
// pickup is now acknowledged again and seen confirmed before the signature or
// the refusal leaves: exactly one notice reaches the sender.
void TestReception::accusePerduPuisSigneeOuRefusee()
{
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    const qint64 aSigner = deposer(40, QStringLiteral("perdu-signe.pdf"));
    const qint64 aRefuser = deposer(40, QStringLiteral("perdu-refuse.pdf"));
    for (int i = 0; i < 2; ++i)
        m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::fermeeApresReponse());
    const auto nettoyage = qScopeGuard([this] { connecter(); });
    QCOMPARE(relever(), 2);
    QCOMPARE(m_serveur->reponsesEnAttente(CS_RELEVE), 0);
    QTRY_COMPARE(receptions()->rowCount(), 2);
    QCOMPARE(m_bac.bureau->lettre(aSigner)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    QCOMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_A_RELEVER));

    session()->effacerAuthentification();
    selectionner({ligneDe(aSigner)});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
        onglet()->getUi().pushButtonSigner->click();
    }
    const Operation* signee = receptions()->getOperation(ligneDe(aSigner));
    QVERIFY(signee != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!signee->isRunning() && !signee->estNonTerminee(), DELAI_MS);
    QVERIFY(signee->estRelevee());
    QCOMPARE(m_bac.bureau->lettre(aSigner)->etat, int(BureauPosteTest::ETAT_RELEVEE));

    selectionner({ligneDe(aRefuser)});
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        onglet()->getUi().pushButtonRefuser->click();
    }
    const Operation* refusee = receptions()->getOperation(ligneDe(aRefuser));
    QVERIFY(refusee != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!refusee->isRunning() && !refusee->estNonTerminee(), DELAI_MS);
    QTRY_COMPARE(m_bac.bureau->lettre(aRefuser)->etat, int(BureauPosteTest::ETAT_NON_SIGNEE));

    QCOMPARE(copiesPourExpediteur(*m_bac.bureau, aSigner, BureauPosteTest::NATURE_ACCUSE_DE_RECEPTION), 1);
    QCOMPARE(copiesPourExpediteur(*m_bac.bureau, aRefuser, BureauPosteTest::NATURE_AVIS_DE_REFUS), 1);
    // Neither comes back: the next pickup brings no row to sign.
    {
        RepondeurModal repondeur;
        relever();
    }
    for (int ligne = 0; ligne < receptions()->rowCount(); ++ligne) {
        const Operation* operation = receptions()->getOperation(ligne);
        QVERIFY(operation == nullptr || !operation->estASigner());
    }
}

void TestReception::accuseSansReponsePuisReleve_data()
{
    QTest::addColumn<bool>("refus");
    // The operator recorded the act before its reply was lost; otherwise
    // it closed the connection without looking at it.
    QTest::addColumn<bool>("enregistre");
    QTest::addColumn<bool>("nouvelleSession");
    QTest::newRow("signature enregistree, reponse perdue") << false << true << false;
    QTest::newRow("signature enregistree, reponse perdue, nouvelle connexion") << false << true << true;
    QTest::newRow("signature non recue par l'operateur") << false << false << false;
    QTest::newRow("refus enregistre, reponse perdue") << true << true << false;
    QTest::newRow("refus enregistre, reponse perdue, nouvelle connexion") << true << true << true;
    QTest::newRow("refus non recu par l'operateur") << true << false << false;
}

// Mended fault: the operator recorded the signature (or the refusal) and
// made the sender's copy on its arrival, and the reply that handed the
// letter out was lost: the row lost its letter, the operator listed it no
// more, every pickup answered "Aucun courrier n'est en attente de relève"
// and the letter was lost to the user. The operator now hands the letter
// out in its new state until the client confirms it holds it; the row keeps
// its letter, still to sign, and says so; the pickup the words ask for
// brings the letter signed (or refused) in its place, once, or leaves it to
// sign again when the operator never had the act. The sender's box gets one
// acknowledgement (one refusal notice) whatever the route.
void TestReception::accuseSansReponsePuisReleve()
{
    QFETCH(bool, refus);
    QFETCH(bool, enregistre);
    QFETCH(bool, nouvelleSession);
    const QString dossier = session()->getRepertoireReleve();
    QVERIFY(QDir(dossier).removeRecursively());
    const QString nomCourrier = QStringLiteral("sans-reponse.pdf");
    const qint64 numero = deposer(40, nomCourrier);
    const auto nettoyage = qScopeGuard([this] {
        session()->setSauverReceptions(false);
        connecter();
    });
    QCOMPARE(relever(), 1);
    const QString nomASigner = receptions()->getOperation(ligneDe(numero))->getEnveloppe()->getNomFichier();
    const int etatApres = refus ? BureauPosteTest::ETAT_NON_SIGNEE : BureauPosteTest::ETAT_RELEVEE;
    const int nature = refus ? BureauPosteTest::NATURE_AVIS_DE_REFUS : BureauPosteTest::NATURE_ACCUSE_DE_RECEPTION;
    const QString titre = refus ? QStringLiteral("Refus du courrier recommandé")
                                : QStringLiteral("Signature de l'accusé de réception");

    // What the box that tells the failure shows at 1366 x 768 that it should not.
    QStringList defautsAvis{QStringLiteral("pas de boite")};
    const auto verifierAvis = [&defautsAvis](QWidget* boite) {
        defautsAvis = ControleEcran::textesCoupes(boite);
        const QSize taille = boite->frameGeometry().size();
        if (taille.width() > ControleEcran::GRAND.width() || taille.height() > ControleEcran::GRAND.height())
            defautsAvis << QStringLiteral("%1x%2 ne tient pas dans 1366x768").arg(taille.width()).arg(taille.height());
        if (!ControleEcran::capturer(boite, QStringLiteral("accuse-sans-reponse")))
            defautsAvis << QStringLiteral("capture non ecrite");
        RepondeurModal::appuyerSur(boite, QStringLiteral("OK"));
    };
    // Signs or refuses the letter's row as the user does (the box that tells
    // a failure checked when `avis`); true once the act has ended.
    const auto accuser = [&](RepondeurModal& repondeur, bool avis) {
        const QPointer<Operation> ligne = receptions()->getOperation(ligneDe(numero));
        selectionner({ligneDe(numero)});
        if (refus) {
            repondeur.appuyer(QStringLiteral("Yes"));
            if (avis)
                repondeur.agir(verifierAvis);
            onglet()->getUi().pushButtonRefuser->click();
        } else {
            session()->effacerAuthentification();
            repondeur.appuyer(QStringLiteral("OK"));
            repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_DESTINATAIRE, QStringLiteral("OK"));
            if (avis)
                repondeur.agir(verifierAvis);
            onglet()->getUi().pushButtonSigner->click();
        }
        return ligne != nullptr && QTest::qWaitFor(
                                       [ligne] { return !ligne || (!ligne->isRunning() && !ligne->estNonTerminee()); },
                                       DELAI_MS);
    };
    const auto boiteDeLAvis = [&titre](const RepondeurModal& repondeur) -> std::optional<RepondeurModal::Boite> {
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            if (boite.titre == titre)
                return boite;
        return std::nullopt;
    };

    m_serveur->programmerReponse(refus ? 113 : 106, enregistre ? ReponseProgrammee::perdueApresTraitement()
                                                                : ReponseProgrammee::fermer());
    {
        RepondeurModal repondeur;
        QVERIFY(accuser(repondeur, true));
        // Shown as the act ends (a refusal's once its end is delivered).
        QTRY_VERIFY_WITH_TIMEOUT(boiteDeLAvis(repondeur), 10000);
        QCOMPARE(defautsAvis, QStringList());
        const RepondeurModal::Boite avis = *boiteDeLAvis(repondeur);
        const QString n = QString::number(numero);
        QCOMPARE((QStringList{avis.texte, avis.texteInformatif}),
                 refus ? (QStringList{QStringLiteral("La réponse de Quorvane à votre refus du courrier n° ") + n
                                          + QStringLiteral(" n'est pas arrivée : le refus a peut-être été enregistré."),
                                      QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si le "
                                                     "refus a été enregistré, le courrier vous est remis refusé ; "
                                                     "sinon, refusez-le de nouveau.")})
                       : (QStringList{QStringLiteral("La réponse de Quorvane à votre signature du courrier n° ") + n
                                          + QStringLiteral(" n'est pas arrivée : la signature a peut-être été "
                                                           "enregistrée."),
                                      QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si "
                                                     "la signature a été enregistrée, le courrier signé vous est "
                                                     "remis ; sinon, signez-le de nouveau.")}));
    }
    // The row keeps its letter, to sign, and its file.
    const Operation* gardee = receptions()->getOperation(ligneDe(numero));
    QCOMPARE(QVariantList({gardee != nullptr && gardee->estASigner(), QDir(dossier).entryList(QDir::Files),
                           m_bac.bureau->lettre(numero)->etat,
                           copiesPourExpediteur(*m_bac.bureau, numero, nature)}),
             QVariantList({true, QStringList{nomASigner}, enregistre ? etatApres : int(BureauPosteTest::ETAT_A_SIGNER),
                           enregistre ? 1 : 0}));

    if (nouvelleSession) {
        session()->setSauverReceptions(false);
        session()->sauvegarder();
        session()->reinitialiser();
        session()->setAbonne(true);
        session()->setUtilisateur(DESTINATAIRE, MotDePasseTest::SECRET.constData(), false);
        m_fenetre->initialiser();
        QCOMPARE(receptions()->rowCount(), 1);
        QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{nomASigner});
    }

    // What the words say: the pickup; one started when the operator has the
    // letter in its new state, and no new letter told.
    {
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        QCOMPARE(relever(), enregistre ? 1 : 0);
        QCOMPARE(messages(repondeur).size(), 0);
        QCOMPARE(textes(bulles), QStringList());
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(receptions()->getOperations().cbegin(), receptions()->getOperations().cend(),
                                          [](const Operation* o) { return o && (o->isRunning() || o->estNonTerminee()); }),
                             DELAI_MS);
    if (!enregistre) {
        // Never recorded: still to sign, and the act goes again.
        const Operation* aSigner = receptions()->getOperation(ligneDe(numero));
        QVERIFY(aSigner != nullptr && aSigner->estAccusable());
        RepondeurModal repondeur;
        QVERIFY(accuser(repondeur, false));
        QVERIFY(!boiteDeLAvis(repondeur));
    }
    int lignes = 0;
    for (const Operation* operation : receptions()->getOperations())
        lignes += operation && operation->getEnveloppe() && operation->getEnveloppe()->getNumero() == numero ? 1 : 0;
    const Operation* remise = receptions()->getOperation(ligneDe(numero));
    QVERIFY(remise != nullptr);
    QCOMPARE(QVariantList({lignes, remise->getEnveloppe()->getEtatCourant()->getType(),
                           remise->getEnveloppe()->getDocument()->getCourrier()->lireContenu(),
                           receptions()->index(ligneDe(numero), ModelListeOperation::COLONNE_PROGRESSION).data(),
                           QDir(dossier).entryList(QDir::Files).contains(nomASigner), m_bac.bureau->lettre(numero)->etat,
                           copiesPourExpediteur(*m_bac.bureau, numero, nature)}),
             QVariantList({1, etatApres, QByteArray("%PDF-1.4 ") + nomCourrier.toUtf8(),
                           refus ? QVariant(int(ModelListeOperation::PROGRESSION_REFUS))
                                 : QVariant(double(Operation::REUSSI)),
                           false, etatApres, 1}));
    if (!refus)
        QVERIFY(remise->estRelevee());
    // Confirmed: the operator lists it no more.
    QTRY_VERIFY_WITH_TIMEOUT(!m_bac.bureau->lettre(numero)->remiseAConfirmer, DELAI_MS);
    for (const QStringList& localisation : m_bac.bureau->localisations(DESTINATAIRE, m_serveur->adresse()))
        QVERIFY(localisation.value(0) != QString::number(numero));
}
