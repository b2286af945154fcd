// The address book another program of the user changed while this window is
// open, and the letters this window addresses from it: the compose wizard's
// recipient chosen from the book, the letter sent to the sandbox operator.
#include "tst_TrelEnvoi.h"

#include "DialogCarnetAdresses.h"
#include "DialogImport.h"
#include "DialogPreferences.h"
#include "PageDestinataire.h"
#include "PanelDestinataire.h"

#include "exchange/ModelListeContact.h"

#include <QApplication>
#include <QTableView>

namespace
{
const QString ANCIEN = QStringLiteral("durand@ancien.fr");
const QString NOUVEAU = QStringLiteral("durand@nouveau.fr");
const QString ICI = QStringLiteral("durand@trel.fr");

Destinataire* durand(const QString& email)
{
    auto* d = new Destinataire;
    d->setType(2);
    d->setCivilite(1);
    d->setNom(QStringLiteral("Durand"));
    d->setPrenom(QStringLiteral("Marc"));
    d->setAdresseL1(QStringLiteral("12 rue des Tanneurs"));
    d->setCp(QStringLiteral("67000"));
    d->setCommune(QStringLiteral("Strasbourg"));
    d->setEmail(email);
    d->setTelPrincipal(QStringLiteral("0102030405"));
    return d;
}

int ligneDurand(ModelListeContact& carnet)
{
    for (int i = 0; i < carnet.rowCount(); ++i)
        if (carnet.getContact(i)->getNom() == QStringLiteral("Durand"))
            return i;
    return -1;
}

QStringList courrielsDurand(ModelListeContact& carnet)
{
    QStringList courriels;
    for (int i = 0; i < carnet.rowCount(); ++i)
        if (carnet.getContact(i)->getNom() == QStringLiteral("Durand"))
            courriels << carnet.getContact(i)->getEmail();
    courriels.sort();
    return courriels;
}

// The row of the wizard's contact table showing Durand with this e-mail,
// selected as the user's click selects it; false when none shows.
bool choisirDurand(PageDestinataire& page, const QString& email)
{
    QTableView* table = page.getUi().tableViewContacts;
    const QAbstractItemModel* modele = table->model();
    for (int ligne = 0; ligne < modele->rowCount(); ++ligne) {
        if (modele->index(ligne, 1).data().toString() != QStringLiteral("Durand")
            || modele->index(ligne, 12).data().toString() != email)
            continue;
        table->selectionModel()->setCurrentIndex(modele->index(ligne, 1),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    return false;
}
} // namespace

// Durand is in Trel's book, saved. Another program of the user (Zomek: a
// session of its own on the same save folder) corrects his e-mail, or
// deletes him, and saves, while Trel is open; Trel's compose wizard (opened
// after that save, or before it with Durand already chosen) addresses a
// letter to him from the book, and the letter is sent: the operator receives
// the e-mail the user last gave. The address book shown lists the same. A
// contact deleted there is not offered; one Trel had corrected too, apart,
// is kept in both versions and told. (A mended fault: nothing read the
// other program's save before the book was used; the wizard showed the old
// e-mail and the operator received it.)
void TestTrelEnvoi::carnetDUnAutre_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("changement");
    QTest::addColumn<QStringList>("carnet");
    QTest::addColumn<QString>("recu");
    QTest::addColumn<bool>("enDouble");
    // A phone number the user types into the form of the contact chosen
    // before the other program's save, and does not save (empty: none).
    QTest::addColumn<QString>("telephone");
    const QString apres = QStringLiteral("assistant ouvert apres");
    const QString avant = QStringLiteral("assistant ouvert avant");
    const QString carnet = QStringLiteral("carnet d'adresses");
    const QString carnetOuvert = QStringLiteral("carnet d'adresses ouvert avant");
    const QString corrige = QStringLiteral("corrige");
    QTest::newRow("corrige par l'autre, assistant ouvert apres")
        << apres << corrige << QStringList{NOUVEAU} << NOUVEAU << false << QString();
    QTest::newRow("corrige par l'autre, assistant ouvert avant")
        << avant << corrige << QStringList{NOUVEAU} << NOUVEAU << false << QString();
    QTest::newRow("corrige par l'autre, assistant ouvert avant, telephone saisi")
        << avant << corrige << QStringList{NOUVEAU} << NOUVEAU << false << QStringLiteral("0611223344");
    QTest::newRow("corrige par l'autre, carnet d'adresses")
        << carnet << corrige << QStringList{NOUVEAU} << QString() << false << QString();
    QTest::newRow("corrige par l'autre, carnet d'adresses ouvert avant")
        << carnetOuvert << corrige << QStringList{NOUVEAU} << QString() << false << QString();
    QTest::newRow("corrige par l'autre, export du carnet ouvert avant")
        << QStringLiteral("export") << corrige << QStringList{NOUVEAU} << QString() << false << QString();
    QTest::newRow("corrige par l'autre, import dans le carnet")
        << QStringLiteral("import") << corrige << QStringList{NOUVEAU} << QString() << false << QString();
    QTest::newRow("supprime par l'autre, assistant ouvert apres")
        << apres << QStringLiteral("supprime") << QStringList() << QString() << false << QString();
    QTest::newRow("corrige des deux cotes, assistant ouvert apres")
        << apres << QStringLiteral("deux") << QStringList{NOUVEAU, ICI} << NOUVEAU << true << QString();
}

void TestTrelEnvoi::carnetDUnAutre()
{
    QFETCH(QString, route);
    QFETCH(QString, changement);
    QFETCH(QStringList, carnet);
    QFETCH(QString, recu);
    QFETCH(bool, enDouble);
    QFETCH(QString, telephone);
    // The book of this test alone, in the test's save folder, read there.
    const QString sauvegarde = session()->getEmplacementSauvegarde();
    QFile::remove(sauvegarde + QStringLiteral("/contacts.dat"));
    session()->chargerFichiers();
    ModelListeContact* contacts = session()->getContacts();
    QCOMPARE(contacts->rowCount(), 0);
    contacts->ajouterContact(durand(ANCIEN));
    session()->sauverContacts();
    session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    Trel::instance()->getDialogPreferences()->setNiveauService(Enveloppe::SIMPLE);

    QPointer<WizardComposer> wizard;
    const auto ouvrir = [&] {
        wizard = composer();
        QVERIFY(wizard);
        // Shown maximised and application-modal by the tab: hidden, so that
        // a responder answers only the boxes above it.
        wizard->hide();
    };
    if (route == QStringLiteral("assistant ouvert avant")) {
        ouvrir();
        QVERIFY(choisirDurand(*wizard->getPageDestinataire(), ANCIEN));
        const Ui::PanelDestinataireClass formulaire = wizard->getPageDestinataire()->getUi().widgetInfosContainer->getUi();
        QCOMPARE(formulaire.lineEditEMail->text(), ANCIEN);
        if (!telephone.isEmpty()) {
            formulaire.lineEditTelPrincipal->clear();
            QTest::keyClicks(formulaire.lineEditTelPrincipal, telephone);
        }
    }
    DialogCarnetAdresses* dialogue = m_fenetre->getDialogCarnetAdresses();
    if (route == QStringLiteral("carnet d'adresses ouvert avant") || route == QStringLiteral("export")) {
        m_fenetre->on_ActionContacts();
        QVERIFY(QTest::qWaitForWindowExposed(dialogue));
    }

    // The other program, open on the same save folder since before.
    {
        auto autre = std::make_unique<Session>(false);
        autre->setAbonne(true);
        autre->setUtilisateur(EXPEDITEUR, MotDePasseTest::SECRET.constData(), false);
        autre->setEmplacementSauvegarde(sauvegarde);
        autre->chargerFichiers();
        QCOMPARE(courrielsDurand(*autre->getContacts()), QStringList{ANCIEN});
        const int ligne = ligneDurand(*autre->getContacts());
        if (changement == QStringLiteral("supprime"))
            autre->getContacts()->detruireContact(ligne);
        else
            autre->getContacts()->getContact(ligne)->setEmail(NOUVEAU);
        // This program corrected him too, apart: its save had not run yet.
        if (changement == QStringLiteral("deux"))
            contacts->getContact(ligneDurand(*contacts))->setEmail(ICI);
        autre->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        QVERIFY(autre->attendreEnregistrements());
    }

    RepondeurModal repondeur;
    // The address book is no question to answer.
    repondeur.ignorer(QStringLiteral("DialogCarnetAdresses"));
    if (route == QStringLiteral("carnet d'adresses")) {
        m_fenetre->on_ActionContacts();
        QTRY_VERIFY(dialogue->isVisible());
        dialogue->hide();
        QCOMPARE(courrielsDurand(*contacts), carnet);
        return;
    }
    if (route == QStringLiteral("export")) {
        // Exported from the address book left open, without its window
        // coming back to the front first: every contact as last saved.
        const QString csv = m_dossier->fichier(QStringLiteral("carnet-export.csv"));
        QFile::remove(csv);
        repondeur.repondreFichier(csv);
        dialogue->exporter();
        dialogue->hide();
        QFile fichier(csv);
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        const QString exporte = QString::fromUtf8(fichier.readAll());
        QVERIFY2(exporte.contains(NOUVEAU) && !exporte.contains(ANCIEN), qPrintable(exporte));
        QCOMPARE(courrielsDurand(*contacts), carnet);
        return;
    }
    if (route == QStringLiteral("import")) {
        // A contact imported into the book from a file: the book it joins is
        // the one the user last saved, at once, not after this program's own
        // save behind the import has merged the other's.
        const QString csv = m_dossier->fichier(QStringLiteral("carnet-import.csv"));
        const QStringList entetes{QStringLiteral("Numero"),   QStringLiteral("Categorie"), QStringLiteral("Civilite"),
                                  QStringLiteral("Nom"),      QStringLiteral("Prenom"),    QStringLiteral("Entreprise"),
                                  QStringLiteral("Fonction"), QStringLiteral("Adresse"),   QStringLiteral("Adresse2"),
                                  QStringLiteral("ComplementNom"), QStringLiteral("ComplementAdresse"),
                                  QStringLiteral("CodePostal"), QStringLiteral("Commune"), QStringLiteral("Email"),
                                  QStringLiteral("Telephone"), QStringLiteral("Telephone2"), QStringLiteral("Fax")};
        {
            QFile fichier(csv);
            QVERIFY(fichier.open(QIODevice::WriteOnly | QIODevice::Truncate));
            fichier.write(entetes.join(u';').toUtf8() + "\n"
                          + "1;2;1;Dupont;Anne;;;3 quai Kleber;;;;67000;Strasbourg;anne.dupont@exemple.fr;;;\n");
        }
        DialogImport* import = dialogue->getDialogImport();
        import->setFichier(csv);
        import->chargerEntetes(entetes.at(0), entetes.at(1), entetes.at(2), entetes.at(3), entetes.at(4),
                               entetes.at(5), entetes.at(6), entetes.at(7), entetes.at(8), entetes.at(9),
                               entetes.at(10), entetes.at(11), entetes.at(12), entetes.at(13), entetes.at(14),
                               entetes.at(15), entetes.at(16), QStringLiteral(";"));
        import->on_MatchTransfertAllItems();
        import->on_OkImport();
        QCOMPARE(courrielsDurand(*contacts), carnet);
        QStringList dupont;
        for (int i = 0; i < contacts->rowCount(); ++i)
            if (contacts->getContact(i)->getNom() == QStringLiteral("Dupont"))
                dupont << contacts->getContact(i)->getEmail();
        QCOMPARE(dupont, QStringList{QStringLiteral("anne.dupont@exemple.fr")});
        // Its save behind the import, then what it lists: each change once.
        QVERIFY(session()->attendreEnregistrements());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(courrielsDurand(*contacts), carnet);
        return;
    }
    if (route == QStringLiteral("carnet d'adresses ouvert avant")) {
        // The user comes back to it from the other program's window.
        QApplication::setActiveWindow(m_fenetre);
        QApplication::setActiveWindow(dialogue);
        QTRY_COMPARE(courrielsDurand(*contacts), carnet);
        QTRY_COMPARE(dialogue->getUi().widgetDetailsContact->getUi().lineEditEMail->text(), NOUVEAU);
        dialogue->hide();
        return;
    }
    if (!wizard)
        ouvrir();
    PageDestinataire* page = wizard->getPageDestinataire();
    QStringList textes;
    for (const RepondeurModal::Boite& boite : repondeur.boites())
        textes << boite.texte;
    const bool dit = textes.join(u'\n').contains(QStringLiteral("modifié à la fois dans ce programme et dans un autre"));
    QVERIFY2(dit == enDouble, qPrintable(textes.join(u'\n')));
    if (enDouble)
        QVERIFY2(textes.join(u'\n').contains(QStringLiteral("Marc Durand")), qPrintable(textes.join(u'\n')));
    if (recu.isEmpty()) {
        QCOMPARE(courrielsDurand(*contacts), carnet);
        QVERIFY(!choisirDurand(*page, ANCIEN));
        wizard->reject();
        return;
    }
    if (route == QStringLiteral("assistant ouvert apres"))
        QVERIFY(choisirDurand(*page, recu));
    page->setNiveauService(Enveloppe::SIMPLE);
    wizard->button(QWizard::NextButton)->click();
    QCOMPARE(wizard->currentId(), 1);
    QCOMPARE(courrielsDurand(*contacts), carnet);
    const QString lettre = m_dossier->fichier(QStringLiteral("carnet-%1.pdf").arg(QTest::currentDataTag()));
    {
        QFile fichier(lettre);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write(QByteArray("%PDF-1.4 lettre a Durand ") + QTest::currentDataTag());
    }
    wizard->getPageComposition()->setDocumentPrincipal(lettre);
    QVERIFY(wizard->button(QWizard::FinishButton)->isEnabled());
    wizard->button(QWizard::FinishButton)->click();

    ModelListeOperation* preparations = session()->getPreparations();
    QCOMPARE(preparations->rowCount(), 1);
    QCOMPARE(preparations->getOperation(0)->getEnveloppe()->getDestinataireOriginal()->getEmail(), recu);
    if (!telephone.isEmpty())
        QCOMPARE(preparations->getOperation(0)->getEnveloppe()->getDestinataireOriginal()->getTelPrincipal(), telephone);
    const qsizetype avant = m_bac.bureau->lettres().size();
    selectionner({0});
    tab()->on_SignerEtEnvoyer();
    QVERIFY(session()->wait(60000));
    QTRY_COMPARE(int(preparations->getOperation(0)->getProgression()), int(Operation::REUSSI));
    const QList<BureauPosteTest::Lettre> lettres = m_bac.bureau->lettres();
    QCOMPARE(lettres.size(), avant + 1);
    QCOMPARE(lettres.last().nomDestinataire, QStringLiteral("Durand"));
    QCOMPARE(lettres.last().courrielDestinataire, recu);
}
