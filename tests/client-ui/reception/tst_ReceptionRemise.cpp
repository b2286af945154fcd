// Letters the operator hands out again: an operator (or a network) that
// closes the pickup's connection right after handing a letter out never has
// the confirmation of that pickup, which goes alone on a new connection, and
// keeps listing the letter as waiting. The list's letter is the same one:
// picked up again so that the operator is told, neither written again nor
// told as new, and once the user deletes it, it does not come back.
#include "tst_Reception.h"

#include "ComptageSauvegardes.h"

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
