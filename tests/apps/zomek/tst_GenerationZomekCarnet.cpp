// The address book another program of the user changed while this window is
// open, and the letters this window addresses from it.
#include "tst_GenerationZomek.h"

#include "exchange/ModelListeContact.h"

#include <QScopeGuard>

namespace
{
const QString ANCIEN = QStringLiteral("durand@ancien.fr");
const QString NOUVEAU = QStringLiteral("durand@nouveau.fr");
const QString ICI = QStringLiteral("durand@zomek.fr");

Destinataire* durand(const QString& email)
{
    auto* d = new Destinataire;
    d->setType(2);
    d->setNom(QStringLiteral("Durand"));
    d->setPrenom(QStringLiteral("Marc"));
    d->setAdresseL1(QStringLiteral("12 rue des Tanneurs"));
    d->setCp(QStringLiteral("67000"));
    d->setCommune(QStringLiteral("Strasbourg"));
    d->setEmail(email);
    d->setTelPrincipal(QStringLiteral("0102030405"));
    return d;
}

// The e-mails of a book's Durands, sorted.
QStringList courrielsDurand(ModelListeContact& carnet)
{
    QStringList courriels;
    for (int i = 0; i < carnet.rowCount(); ++i)
        if (carnet.getContact(i)->getNom() == QStringLiteral("Durand"))
            courriels << carnet.getContact(i)->getEmail();
    courriels.sort();
    return courriels;
}

int ligneDurand(ModelListeContact& carnet)
{
    for (int i = 0; i < carnet.rowCount(); ++i)
        if (carnet.getContact(i)->getNom() == QStringLiteral("Durand"))
            return i;
    return -1;
}
} // namespace

// Durand is in the book, saved. Another program of the user (Trel: a
// session of its own on the same save folder) corrects his e-mail, or
// deletes him, and saves, while this window is open. This window then
// addresses a letter to him from its book: "Réassocier" over a letter it
// generated before, or a generation after; "Signer et envoyer tous les
// courriers" sends it. The operator receives the e-mail the user last gave;
// a deleted contact is addressed nothing; one this window had corrected too,
// apart, is kept in both versions and told. (A mended fault: nothing read
// the other program's save before the book was used; the letter went to the
// old e-mail.)
void TestGenerationZomek::carnetDUnAutre_data()
{
    QTest::addColumn<bool>("reassocier");
    QTest::addColumn<QString>("changement");
    // The Durands of this window's book once it has addressed the letter,
    // and the e-mail the operator receives (empty: nothing sent to Durand).
    QTest::addColumn<QStringList>("carnet");
    QTest::addColumn<QString>("recu");
    QTest::addColumn<bool>("enDouble");
    QTest::newRow("corrige par l'autre, Reassocier") << true << QStringLiteral("corrige") << QStringList{NOUVEAU} << NOUVEAU << false;
    QTest::newRow("corrige par l'autre, Generer") << false << QStringLiteral("corrige") << QStringList{NOUVEAU} << NOUVEAU << false;
    QTest::newRow("supprime par l'autre, Generer") << false << QStringLiteral("supprime") << QStringList() << QString() << false;
    QTest::newRow("corrige des deux cotes, Reassocier")
        << true << QStringLiteral("deux") << QStringList{NOUVEAU, ICI} << QString() << true;
}

void TestGenerationZomek::carnetDUnAutre()
{
    QFETCH(bool, reassocier);
    QFETCH(QString, changement);
    QFETCH(QStringList, carnet);
    QFETCH(QString, recu);
    QFETCH(bool, enDouble);
    ModelListeContact* contacts = session()->getContacts();
    // Durand gone from the book and its store, whatever the other program
    // left there (a save merging its change brings it back once).
    const auto retablir = qScopeGuard([&] {
        viderPreparations();
        for (int essai = 0; essai < 3; ++essai) {
            for (int ligne = ligneDurand(*contacts); ligne >= 0; ligne = ligneDurand(*contacts))
                contacts->detruireContact(ligne);
            try {
                session()->sauverContacts();
            } catch (ExceptionsQuorvane* e) {
                delete e;
            }
            QCoreApplication::sendPostedEvents();
            if (ligneDurand(*contacts) < 0)
                break;
        }
    });
    viderPreparations();
    contacts->ajouterContact(durand(ANCIEN));
    session()->sauverContacts();
    const QList<PageLot> pages{pageCourrier({QStringLiteral("Marc Durand"), QStringLiteral("12 rue des Tanneurs"),
                                             QStringLiteral("67000 Strasbourg")},
                                            PHRASE, QStringLiteral("Monsieur,"))};
    const auto generer = [&] {
        preparerGeneration(QStringLiteral("lot-durand.pdf"), pages, 10);
        pageGeneration().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 5);
        RepondeurModal repondeur;
        m_fenetre->generer();
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        QCOMPARE(preparations()->rowCount(), 1);
    };
    const auto courrielLettre = [this] {
        return preparations()->getOperation(0)->getEnveloppe()->getDestinataireEnrichi()->getEmail();
    };
    if (reassocier) {
        generer();
        QCOMPARE(courrielLettre(), ANCIEN);
    }

    // The other program, open on the same save folder since before.
    {
        auto autre = std::make_unique<Session>(false);
        autre->setAbonne(true);
        autre->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
        QCOMPARE(autre->getEmplacementSauvegarde(), session()->getEmplacementSauvegarde());
        QCOMPARE(courrielsDurand(*autre->getContacts()), QStringList{ANCIEN});
        const int ligne = ligneDurand(*autre->getContacts());
        if (changement == QStringLiteral("supprime"))
            autre->getContacts()->detruireContact(ligne);
        else
            autre->getContacts()->getContact(ligne)->setEmail(NOUVEAU);
        // This window corrected him too, apart: its save had not run yet.
        if (changement == QStringLiteral("deux"))
            contacts->getContact(ligneDurand(*contacts))->setEmail(ICI);
        autre->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(autre->attendreEnregistrements());
    }

    RepondeurModal repondeur;
    if (reassocier)
        m_fenetre->getUi().pushButtonReassocier->click();
    else
        generer();
    QCOMPARE(courrielsDurand(*contacts), carnet);
    QStringList textes;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        textes << boite.texte;
    const bool dit = textes.join(u'\n').contains(QStringLiteral("modifié à la fois dans ce programme et dans un autre"));
    QVERIFY2(dit == enDouble, qPrintable(textes.join(u'\n')));
    if (enDouble)
        QVERIFY2(textes.join(u'\n').contains(QStringLiteral("Marc Durand")), qPrintable(textes.join(u'\n')));
    if (changement == QStringLiteral("supprime")) {
        QCOMPARE(courrielLettre(), QString());
        return;
    }
    if (recu.isEmpty())
        return;
    QCOMPARE(courrielLettre(), recu);

    const qsizetype avant = m_bac.bureau->lettres().size();
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    m_fenetre->getUi().pushButtonSignerEtEnvoyer->click();
    if (session()->isRunning())
        QVERIFY(session()->wait(60000));
    QTRY_VERIFY(!repondeur.boites().isEmpty()
                && repondeur.boites().last().titre == QStringLiteral("Résumé des préparations envoyées"));
    const QList<BureauPosteTest::Lettre> lettres = m_bac.bureau->lettres();
    QCOMPARE(lettres.size(), avant + 1);
    QCOMPARE(lettres.last().nomDestinataire, QStringLiteral("Durand"));
    QCOMPARE(lettres.last().courrielDestinataire, recu);
}
