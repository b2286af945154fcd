// The recipient form: format checks and their marks (phones, e-mail, postal
// code), completeness by category and kind of sending, the checks switched
// off, the stars by category, limits and civilities, and the conversions to
// and from a recipient.
#include "SupportComposition.h"

#include "PanelDestinataire.h"

#include "model/Destinataire.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTest>
#include <QSignalSpy>

#include <memory>

namespace
{
// True when the label holds a pixmap. A bad value is marked by an image, so the check reads the
// pixmap and ignores whatever text the label carries.
bool marque(const QLabel* label)
{
    return !label->pixmap().isNull();
}

// A private person complete for a non-registered letter.
void remplirParticulier(PanelDestinataire& panel)
{
    // The Ui structure is copied, but its members are the panel's widget pointers, so writing
    // through the copy edits the panel. Only name, first address line, postal code and town are
    // filled: the completeness rows show these four are what a private person needs for a simple
    // letter.
    const Ui::PanelDestinataireClass ui = panel.getUi();
    ui.lineEditNom->setText(QStringLiteral("Martin"));
    ui.lineEditAdresseL1->setText(QStringLiteral("3 rue des Lilas"));
    ui.lineEditCodePostal->setText(QStringLiteral("75011"));
    ui.lineEditCommune->setText(QStringLiteral("Paris"));
}
} // namespace

// Each slot runs on a fresh panel built in init and destroyed in cleanup, so no row sees text
// typed by another.
class TestPanelDestinataire : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelDestinataire> m_panel;
    // Copy of the panel's widget pointers, refreshed in init for each new panel; it is only valid
    // between init and cleanup, since cleanup destroys the widgets it points to.
    Ui::PanelDestinataireClass ui;

private Q_SLOTS:
    void init()
    {
        // The panel is emptied right after construction, so every test starts from the state
        // etoiles checks: private person, civility index 0, company and position disabled.
        m_panel = std::make_unique<PanelDestinataire>();
        ui = m_panel->getUi();
        m_panel->vider();
    }

    void cleanup() { m_panel.reset(); }

    // Pins the form as built: names, the five civility entries, placeholders, the red name star
    // and two grid cells, so a layout change that moves a field fails here.
    void formulaire()
    {
        QCOMPARE(m_panel->objectName(), QStringLiteral("PanelDestinataireClass"));
        QCOMPARE(m_panel->windowTitle(), QStringLiteral("PanelDestinataire"));
        QStringList civilites;
        for (int i = 0; i < ui.comboBoxCiviliteDestinataire->count(); ++i)
            civilites << ui.comboBoxCiviliteDestinataire->itemText(i);
        // The first entry is empty text; it is index 0, which the civilite rows read back as
        // civility 0.
        QCOMPARE(civilites, (QStringList{QString(), QStringLiteral("M."), QStringLiteral("Mme"), QStringLiteral("Mlle"),
                                         QStringLiteral("M. ou Mme")}));
        QCOMPARE(ui.lineEditAdresseL2->placeholderText(), QStringLiteral("Lieu-dit, BP"));
        QCOMPARE(ui.lineEditComplementAdresse->placeholderText(), QStringLiteral("Immeuble, bâtiment, résidence"));
        QCOMPARE(ui.lineEditComplementNom->placeholderText(), QStringLiteral("Étage, escalier, c/o, pour"));
        QCOMPARE(ui.labelEtoileNom->text().contains(QLatin1String("#ff0000")), true);
        // Row 10 column 1 holds the postal code edit and row 13 column 3 the main phone's mark, so
        // each mark sits next to its field.
        QCOMPARE(ui.gridLayout->itemAtPosition(10, 1)->widget(), ui.lineEditCodePostal);
        QCOMPARE(ui.gridLayout->itemAtPosition(13, 3)->widget(), ui.labelVerifTelPrincipal);
    }

    // --- Format checks -----------------------------------------------------------

    void telephone_data()
    {
        // Accepted: blanks, dots or dashes as separators, the +33, 0033 and glued 33 prefixes, an
        // optional (0), and empty, since no phone is needed for a simple letter. Refused: too few
        // or too many digits, a leading 00 without the country code, and a letter.
        QTest::addColumn<QString>("saisie");
        QTest::addColumn<bool>("accepte");
        QTest::newRow("blancs") << QStringLiteral("01 23 45 67 89") << true;
        QTest::newRow("points") << QStringLiteral("01.23.45.67.89") << true;
        QTest::newRow("tirets") << QStringLiteral("06-12-34-56-78") << true;
        QTest::newRow("+33") << QStringLiteral("+33 1 23 45 67 89") << true;
        QTest::newRow("0033") << QStringLiteral("0033 1 23 45 67 89") << true;
        QTest::newRow("33 colle") << QStringLiteral("33123456789") << true;
        QTest::newRow("+33 (0)") << QStringLiteral("+33 (0)1 23 45 67 89") << true;
        QTest::newRow("vide") << QString() << true;
        QTest::newRow("cinq chiffres") << QStringLiteral("12345") << false;
        QTest::newRow("neuf chiffres sans 0") << QStringLiteral("123456789") << false;
        QTest::newRow("00 en tete") << QStringLiteral("0023456789") << false;
        QTest::newRow("onze chiffres") << QStringLiteral("01234567890") << false;
        QTest::newRow("lettre") << QStringLiteral("01 23 45 67 8a") << false;
    }

    // Typed into the main phone of a form complete for a simple letter.
    void telephone()
    {
        QFETCH(QString, saisie);
        QFETCH(bool, accepte);
        remplirParticulier(*m_panel);
        // Typed key by key, so the mark is driven by the edit's own change path, as a user would
        // trigger it.
        QTest::keyClicks(ui.lineEditTelPrincipal, saisie);
        // The whole text is kept, so a refusal below comes from the format check and not from a
        // dropped character.
        QCOMPARE(ui.lineEditTelPrincipal->text(), saisie);
        // The mark and the completeness agree: a bad optional phone both shows the mark and makes
        // the whole form incomplete.
        QCOMPARE(marque(ui.labelVerifTelPrincipal), !accepte);
        QCOMPARE(m_panel->verifierChampsObligatoires(false, false), accepte);
    }

    void email_data()
    {
        QTest::addColumn<QString>("saisie");
        QTest::addColumn<bool>("accepte");
        // Blanks around an address are accepted; a doubled dot, a missing @, a single character
        // after the last dot and no dot after the @ are refused.
        QTest::newRow("simple") << QStringLiteral("eloise.martin@exemple.fr") << true;
        QTest::newRow("court") << QStringLiteral("a@b.co") << true;
        QTest::newRow("blancs autour") << QStringLiteral(" a@exemple.fr ") << true;
        QTest::newRow("vide") << QString() << true;
        QTest::newRow("deux points") << QStringLiteral("eloise..martin@exemple.fr") << false;
        QTest::newRow("sans arobase") << QStringLiteral("eloise.martin.exemple.fr") << false;
        QTest::newRow("un caractere apres le point") << QStringLiteral("eloise@exemple.f") << false;
        QTest::newRow("sans point apres arobase") << QStringLiteral("eloise.martin@exemple") << false;
    }

    void email()
    {
        QFETCH(QString, saisie);
        QFETCH(bool, accepte);
        remplirParticulier(*m_panel);
        QTest::keyClicks(ui.lineEditEMail, saisie);
        // As for the phone, a bad optional e-mail both marks its field and blocks completeness.
        QCOMPARE(marque(ui.labelVerifEmail), !accepte);
        QCOMPARE(m_panel->verifierChampsObligatoires(false, false), accepte);
    }

    // Each checked field marks its own bad value, and clears it once corrected
    // or emptied; the postal code accepts any text.
    void marques_data()
    {
        // Each row names a field and its mark by object name, with a bad and a good value of the
        // kinds refused and accepted above.
        QTest::addColumn<QString>("champ");
        QTest::addColumn<QString>("marque");
        QTest::addColumn<QString>("mauvais");
        QTest::addColumn<QString>("bon");
        QTest::newRow("telephone principal") << "lineEditTelPrincipal" << "labelVerifTelPrincipal" << "12345"
                                             << "0123456789";
        QTest::newRow("telephone secondaire") << "lineEditTelSecondaire" << "labelVerifTelSecondaire" << "12345"
                                              << "0123456789";
        QTest::newRow("fax") << "lineEditFax" << "labelVerifFax" << "12345" << "0123456789";
        QTest::newRow("email") << "lineEditEMail" << "labelVerifEmail" << "x@y" << "x@y.fr";
    }

    void marques()
    {
        QFETCH(QString, champ);
        QFETCH(QString, marque);
        QFETCH(QString, mauvais);
        QFETCH(QString, bon);
        // Looked up by object name, so the row strings must match the form's object names exactly.
        auto* edition = m_panel->findChild<QLineEdit*>(champ);
        auto* label = m_panel->findChild<QLabel*>(marque);
        const QList<QLabel*> marques = m_panel->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^labelVerif")));
        // Five mark labels: the four checked fields and the postal code's, which never marks.
        QCOMPARE(marques.size(), 5);
        edition->setText(mauvais);
        // Only the edited field's mark appears; the others stay clear, so each check is per field.
        for (QLabel* autre : marques)
            QCOMPARE(::marque(autre), autre == label);
        // Plain setText, without typing, already updates the mark: the check follows any change of
        // the text, not only user edits.
        edition->setText(bon);
        QVERIFY(!::marque(label));
        edition->setText(mauvais);
        // Bad then emptied: an empty field counts as valid and clears the mark.
        edition->clear();
        QVERIFY(!::marque(label));
    }

    void codePostalSansMarque_data()
    {
        QTest::addColumn<QString>("saisie");
        QTest::newRow("lettres") << QStringLiteral("abcde");
        QTest::newRow("signes") << QStringLiteral("<>&*?");
        QTest::newRow("chiffres") << QStringLiteral("75011");
    }

    void codePostalSansMarque()
    {
        QFETCH(QString, saisie);
        remplirParticulier(*m_panel);
        // remplirParticulier already put five digits here; the field is cleared so the row's text
        // is not cut by the five-character limit that limites checks.
        ui.lineEditCodePostal->clear();
        QTest::keyClicks(ui.lineEditCodePostal, saisie);
        // The postal code has a mark label but no format check: letters, signs and digits all
        // leave it clear and keep the form complete.
        QVERIFY(!marque(ui.labelVerifCodePostal));
        QVERIFY(m_panel->verifierChampsObligatoires(false, false));
    }

    void verifierChampSaisieDirect_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("resultat");
        // The free function takes a format number: rows show 0 checking phones, 2 checking e-mails
        // and 3 accepting any text; empty passes under 0.
        QTest::newRow("telephone") << QStringLiteral("0123456789") << 0 << true;
        QTest::newRow("telephone refuse") << QStringLiteral("0123") << 0 << false;
        QTest::newRow("email refuse") << QStringLiteral("x@") << 2 << false;
        QTest::newRow("format 3, tout passe") << QStringLiteral("n'importe quoi") << 3 << true;
        QTest::newRow("vide") << QString() << 0 << true;
    }

    void verifierChampSaisieDirect()
    {
        QFETCH(QString, texte);
        QFETCH(int, format);
        QFETCH(bool, resultat);
        QLineEdit champ(texte);
        QLabel marqueChamp;
        // The label starts with text so the test can see that an accepted value also clears the
        // label's text, not only its pixmap.
        marqueChamp.setText(QStringLiteral("avant"));
        QCOMPARE(verifierChampSaisie(&champ, &marqueChamp, format), resultat);
        QCOMPARE(marque(&marqueChamp), !resultat);
        if (resultat)
            QCOMPARE(marqueChamp.text(), QString());
    }

    void verifierChampSaisieSansWidget()
    {
        QLineEdit champ(QStringLiteral("0123"));
        QLabel marqueChamp(QStringLiteral("avant"));
        // With no edit the result is false and the label is left as it was.
        QCOMPARE(verifierChampSaisie(nullptr, &marqueChamp, 0), false);
        QCOMPARE(marqueChamp.text(), QStringLiteral("avant"));
        // With no label the call still returns a result instead of touching a label.
        QCOMPARE(verifierChampSaisie(&champ, nullptr, 0), false);
    }

    // --- Completeness ---------------------------------------------------------

    void completude_data()
    {
        // The rows show the rules: a private person needs a non-blank name, a professional a name
        // or a company; address, postal code and town must be non-blank; civility 0 passes like
        // any other. Registered without forced paper needs both phone and e-mail; forced paper
        // lifts that, but a malformed optional value fails in every case.
        QTest::addColumn<bool>("pro");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("entreprise");
        QTest::addColumn<QString>("adresse");
        QTest::addColumn<QString>("cp");
        QTest::addColumn<QString>("commune");
        QTest::addColumn<QString>("tel");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("civilite");
        QTest::addColumn<bool>("recommande");
        QTest::addColumn<bool>("papierForce");
        QTest::addColumn<bool>("complet");
        const QString a = QStringLiteral("3 rue des Lilas"), cp = QStringLiteral("75011"), v = QStringLiteral("Paris");
        const QString tel = QStringLiteral("0123456789"), mel = QStringLiteral("e@exemple.fr");
        // rien is a null QString, used for every field left empty.
        const QString nom = QStringLiteral("Martin"), ent = QStringLiteral("Lilas SA"), rien;
        QTest::newRow("particulier simple") << false << nom << rien << a << cp << v << rien << rien << 0 << false << false << true;
        QTest::newRow("particulier sans nom") << false << rien << rien << a << cp << v << rien << rien << 0 << false << false << false;
        QTest::newRow("particulier nom blanc") << false << QStringLiteral("   ") << rien << a << cp << v << rien << rien << 0 << false << false << false;
        QTest::newRow("pro entreprise sans nom") << true << rien << ent << a << cp << v << rien << rien << 0 << false << false << true;
        QTest::newRow("pro nom sans entreprise") << true << nom << rien << a << cp << v << rien << rien << 0 << false << false << true;
        QTest::newRow("pro ni nom ni entreprise") << true << rien << rien << a << cp << v << rien << rien << 0 << false << false << false;
        QTest::newRow("sans adresse") << false << nom << rien << rien << cp << v << rien << rien << 0 << false << false << false;
        QTest::newRow("code postal blanc") << false << nom << rien << a << QStringLiteral("  ") << v << rien << rien << 0 << false << false << false;
        QTest::newRow("sans commune") << false << nom << rien << a << cp << rien << rien << rien << 0 << false << false << false;
        QTest::newRow("civilite choisie") << false << nom << rien << a << cp << v << rien << rien << 2 << false << false << true;
        QTest::newRow("recommande sans telephone") << false << nom << rien << a << cp << v << rien << mel << 0 << true << false << false;
        QTest::newRow("recommande sans email") << false << nom << rien << a << cp << v << tel << rien << 0 << true << false << false;
        QTest::newRow("recommande complet") << false << nom << rien << a << cp << v << tel << mel << 0 << true << false << true;
        QTest::newRow("recommande papier force") << false << nom << rien << a << cp << v << rien << rien << 0 << true << true << true;
        QTest::newRow("pro recommande papier force") << true << rien << ent << a << cp << v << rien << rien << 0 << true << true << true;
        QTest::newRow("pro recommande sans email") << true << rien << ent << a << cp << v << tel << rien << 0 << true << false << false;
        QTest::newRow("email mal forme, simple") << false << nom << rien << a << cp << v << rien << QStringLiteral("e@x") << 0 << false << false << false;
        QTest::newRow("telephone mal forme, papier force") << false << nom << rien << a << cp << v << QStringLiteral("12345") << rien << 0 << true << true << false;
    }

    void completude()
    {
        QFETCH(bool, pro);
        QFETCH(QString, nom);
        QFETCH(QString, entreprise);
        QFETCH(QString, adresse);
        QFETCH(QString, cp);
        QFETCH(QString, commune);
        QFETCH(QString, tel);
        QFETCH(QString, email);
        QFETCH(int, civilite);
        QFETCH(bool, recommande);
        QFETCH(bool, papierForce);
        QFETCH(bool, complet);
        // Clicked rather than set, so the category change runs its reactions as it would for a
        // user.
        if (pro)
            ui.radioButtonPro->click();
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(civilite);
        ui.lineEditNom->setText(nom);
        ui.lineEditEntreprise->setText(entreprise);
        ui.lineEditAdresseL1->setText(adresse);
        ui.lineEditCodePostal->setText(cp);
        ui.lineEditCommune->setText(commune);
        ui.lineEditTelPrincipal->setText(tel);
        ui.lineEditEMail->setText(email);
        // The arguments are the registered and paper-forced flags, in that order.
        QCOMPARE(m_panel->verifierChampsObligatoires(recommande, papierForce), complet);
        // The check leaves the form as it was (the civility is set on a copy).
        QCOMPARE(m_panel->getCivilite(), civilite);
    }

    // The company typed as a professional is emptied when the category
    // becomes private person: without a name the form is incomplete.
    void particulierVideEntreprise()
    {
        // Pro is clicked first so the company field is enabled; the name is then cleared so the
        // company alone makes the professional complete.
        ui.radioButtonPro->click();
        remplirParticulier(*m_panel);
        ui.lineEditNom->clear();
        ui.lineEditEntreprise->setText(QStringLiteral("Lilas SA"));
        ui.lineEditFonction->setText(QStringLiteral("Achats"));
        QVERIFY(m_panel->verifierChampsObligatoires(false, false));
        // Switching to private person empties company and position and disables the company, so
        // with no name left the check fails.
        ui.radioButtonParticulier->click();
        QCOMPARE(ui.lineEditEntreprise->text(), QString());
        QCOMPARE(ui.lineEditFonction->text(), QString());
        QVERIFY(!ui.lineEditEntreprise->isEnabled());
        QVERIFY(!m_panel->verifierChampsObligatoires(false, false));
    }

    // --- Checks switched off ----------------------------------------------------

    void verificationInactive_data()
    {
        QTest::addColumn<QString>("avant");
        QTest::addColumn<QString>("apres");
        QTest::addColumn<bool>("complet");
        // The result of the last checks stays, whatever is typed afterwards.
        QTest::newRow("bon puis mauvais") << QStringLiteral("0123456789") << QStringLiteral("12345") << true;
        // Here the phone was bad when checks went off, so correcting it later does not make the
        // form complete.
        QTest::newRow("mauvais puis corrige") << QStringLiteral("12345") << QStringLiteral("0123456789") << false;
    }

    void verificationInactive()
    {
        QFETCH(QString, avant);
        QFETCH(QString, apres);
        QFETCH(bool, complet);
        remplirParticulier(*m_panel);
        QTest::keyClicks(ui.lineEditTelPrincipal, avant);
        // The mark is recorded while checks are still on, to compare with what stays after they
        // are switched off.
        const bool marqueAvant = marque(ui.labelVerifTelPrincipal);
        // Switching off hides all five marks.
        m_panel->setVerificationActive(false);
        for (QLabel* l : {ui.labelVerifTelPrincipal, ui.labelVerifTelSecondaire, ui.labelVerifFax, ui.labelVerifEmail,
                          ui.labelVerifCodePostal})
            QVERIFY(l->isHidden());
        // Cleared first so the new text replaces the old one instead of being appended.
        ui.lineEditTelPrincipal->clear();
        QTest::keyClicks(ui.lineEditTelPrincipal, apres);
        QTest::keyClicks(ui.lineEditEMail, QStringLiteral("pas-une-adresse"));
        // With checks off, neither retyping the phone nor a bad e-mail changes any mark.
        QCOMPARE(marque(ui.labelVerifTelPrincipal), marqueAvant);
        QVERIFY(!marque(ui.labelVerifEmail));
        // Completeness follows the results from before the switch: in the first row the form stays
        // complete although a bad phone and a bad e-mail are now typed.
        QCOMPARE(m_panel->verifierChampsObligatoires(false, false), complet);
        m_panel->setVerificationActive(true);
        // Switching back on shows the marks again.
        QVERIFY(!ui.labelVerifTelPrincipal->isHidden());
    }

    // --- Stars, categories, limits -----------------------------------------------

    void etoiles()
    {
        // After vider: private person, stars of name and civility, e-mail and
        // main phone stars hidden, company and position disabled.
        QVERIFY(ui.radioButtonParticulier->isChecked());
        QVERIFY(!ui.labelEtoileNom->isHidden());
        QVERIFY(!ui.labelEtoileCivilite->isHidden());
        QVERIFY(ui.labelEtoileEmail->isHidden());
        QVERIFY(ui.labelEtoileTelPrincipal->isHidden());
        for (QWidget* w : {static_cast<QWidget*>(ui.labelEntreprise), static_cast<QWidget*>(ui.lineEditEntreprise),
                           static_cast<QWidget*>(ui.labelFonction), static_cast<QWidget*>(ui.lineEditFonction)})
            QVERIFY(!w->isEnabled());
        // After vider the category is 2, private person; clicking pro below gives 1.
        QCOMPARE(m_panel->getCategorie(), 2);

        ui.radioButtonPro->click();
        QCOMPARE(m_panel->getCategorie(), 1);
        // As a professional the name star hides, since a company can stand in for the name.
        QVERIFY(ui.labelEtoileNom->isHidden());
        QVERIFY(ui.lineEditEntreprise->isEnabled() && ui.labelFonction->isEnabled());
        // A professional's civility star follows the name.
        QVERIFY(ui.labelEtoileCivilite->isHidden());
        // A single typed character in the name shows the civility star; clearing the name hides it
        // again.
        QTest::keyClicks(ui.lineEditNom, QStringLiteral("M"));
        QVERIFY(!ui.labelEtoileCivilite->isHidden());
        ui.lineEditNom->clear();
        QVERIFY(ui.labelEtoileCivilite->isHidden());
    }

    void signalEdition()
    {
        // Counts emissions of the required-field signal, one per change of a required field's
        // value.
        QSignalSpy edition(m_panel.get(), &PanelDestinataire::editionChampObligatoire);
        ui.lineEditCommune->setText(QStringLiteral("Lyon"));
        QCOMPARE(edition.count(), 1);
        // A civility change made in code counts as an edit too.
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(3);
        QCOMPARE(edition.count(), 2);
        // A category change runs the field rule, then the category rule (which runs it again).
        ui.radioButtonPro->click();
        QCOMPARE(edition.count(), 4);
    }

    void limites_data()
    {
        QTest::addColumn<QString>("champ");
        QTest::addColumn<int>("limite");
        // Maximum lengths: postal code 5, names and e-mail 100, address lines and town 38, phones
        // and fax 25.
        QTest::newRow("code postal") << "lineEditCodePostal" << 5;
        QTest::newRow("nom") << "lineEditNom" << 100;
        QTest::newRow("prenom") << "lineEditPrenom" << 100;
        QTest::newRow("email") << "lineEditEMail" << 100;
        QTest::newRow("adresse") << "lineEditAdresseL1" << 38;
        QTest::newRow("adresse L2") << "lineEditAdresseL2" << 38;
        QTest::newRow("complement adresse") << "lineEditComplementAdresse" << 38;
        QTest::newRow("complement nom") << "lineEditComplementNom" << 38;
        QTest::newRow("commune") << "lineEditCommune" << 38;
        QTest::newRow("telephone") << "lineEditTelPrincipal" << 25;
        QTest::newRow("telephone secondaire") << "lineEditTelSecondaire" << 25;
        QTest::newRow("fax") << "lineEditFax" << 25;
    }

    void limites()
    {
        QFETCH(QString, champ);
        QFETCH(int, limite);
        auto* edition = m_panel->findChild<QLineEdit*>(champ);
        // Three characters past the limit are typed and only the first limite are kept; for the
        // postal code eight sevens are typed and five remain.
        QTest::keyClicks(edition, QString(limite + 3, QLatin1Char('7')));
        QCOMPARE(edition->text(), QString(limite, QLatin1Char('7')));
    }

    void civilite_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("civilite");
        QTest::newRow("aucune") << 0 << 0;
        QTest::newRow("M.") << 1 << 1;
        QTest::newRow("Mme") << 2 << 2;
        QTest::newRow("Mlle") << 3 << 3;
        QTest::newRow("M. ou Mme") << 4 << 4;
        // With no current item the combo's index is -1, and getCivilite returns 0, the same as the
        // empty entry.
        QTest::newRow("pas de choix") << -1 << 0;
    }

    void civilite()
    {
        QFETCH(int, index);
        QFETCH(int, civilite);
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(index);
        QCOMPARE(m_panel->getCivilite(), civilite);
    }

    // --- Conversions -----------------------------------------------------------------

    void creerGardeLesBlancs()
    {
        // creerDestinataire copies each text as typed, with blanks at either end, while the
        // panel's own getters below return it trimmed; type 1 comes from the pro click and
        // civility 2 from the combo index.
        ui.radioButtonPro->click();
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(2);
        ui.lineEditNom->setText(QStringLiteral("  Martin  "));
        ui.lineEditPrenom->setText(QStringLiteral(" Éloïse"));
        ui.lineEditEntreprise->setText(QStringLiteral("Lilas SA "));
        ui.lineEditFonction->setText(QStringLiteral("Achats"));
        ui.lineEditAdresseL1->setText(QStringLiteral(" 3 rue des Lilas"));
        ui.lineEditAdresseL2->setText(QStringLiteral("BP 12"));
        ui.lineEditComplementAdresse->setText(QStringLiteral("Bât. B"));
        ui.lineEditComplementNom->setText(QStringLiteral("c/o Durand"));
        ui.lineEditCodePostal->setText(QStringLiteral("75011"));
        ui.lineEditCommune->setText(QStringLiteral("Paris "));
        ui.lineEditEMail->setText(QStringLiteral("e@exemple.fr"));
        ui.lineEditTelPrincipal->setText(QStringLiteral("01 23 45 67 89"));
        ui.lineEditTelSecondaire->setText(QStringLiteral("06 12 34 56 78"));
        ui.lineEditFax->setText(QStringLiteral("01 98 76 54 32"));

        // The returned recipient is owned by the test and deleted when the pointer goes out of
        // scope.
        const std::unique_ptr<Destinataire> d(m_panel->creerDestinataire());
        QCOMPARE(d->getNom(), QStringLiteral("  Martin  "));
        QCOMPARE(d->getPrenom(), QStringLiteral(" Éloïse"));
        QCOMPARE(d->getEntreprise(), QStringLiteral("Lilas SA "));
        QCOMPARE(d->getFonction(), QStringLiteral("Achats"));
        QCOMPARE(d->getAdresseL1(), QStringLiteral(" 3 rue des Lilas"));
        QCOMPARE(d->getAdresseL2(), QStringLiteral("BP 12"));
        QCOMPARE(d->getAdresseComplementAdresse(), QStringLiteral("Bât. B"));
        QCOMPARE(d->getAdresseComplementNom(), QStringLiteral("c/o Durand"));
        QCOMPARE(d->getCp(), QStringLiteral("75011"));
        QCOMPARE(d->getCommune(), QStringLiteral("Paris "));
        QCOMPARE(d->getEmail(), QStringLiteral("e@exemple.fr"));
        QCOMPARE(d->getTelPrincipal(), QStringLiteral("01 23 45 67 89"));
        QCOMPARE(d->getTelSecondaire(), QStringLiteral("06 12 34 56 78"));
        QCOMPARE(d->getFax(), QStringLiteral("01 98 76 54 32"));
        QCOMPARE(d->getType(), 1);
        QCOMPARE(d->getCivilite(), 2);

        // Same fields read back through the panel: blanks at either end are removed here but not
        // in the created recipient.
        QCOMPARE(m_panel->getNom(), QStringLiteral("Martin"));
        QCOMPARE(m_panel->getPrenom(), QStringLiteral("Éloïse"));
        QCOMPARE(m_panel->getEntreprise(), QStringLiteral("Lilas SA"));
        QCOMPARE(m_panel->getAdresseL1(), QStringLiteral("3 rue des Lilas"));
        QCOMPARE(m_panel->getCommune(), QStringLiteral("Paris"));
    }

    void setDestinataire_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("depuisPro");
        QTest::addColumn<QString>("entrepriseAttendue");
        // Loading a professional keeps the company. A private person loaded over a professional
        // form is a category change and empties it; loaded over a private form it is not, so the
        // loaded company text stays in a disabled field.
        QTest::newRow("pro") << 1 << false << QStringLiteral("Lilas SA");
        QTest::newRow("particulier depuis pro") << 2 << true << QString();
        QTest::newRow("particulier depuis particulier") << 2 << false << QStringLiteral("Lilas SA");
    }

    void setDestinataire()
    {
        QFETCH(int, type);
        QFETCH(bool, depuisPro);
        QFETCH(QString, entrepriseAttendue);
        // Clicking pro first makes loading type 2 a category change.
        if (depuisPro)
            ui.radioButtonPro->click();
        Destinataire d;
        d.setType(type);
        // Civility 3 is expected back as combo index 3.
        d.setCivilite(3);
        d.setNom(QStringLiteral("Martin"));
        d.setEntreprise(QStringLiteral("Lilas SA"));
        d.setAdresseComplementNom(QStringLiteral("c/o Durand"));
        d.setTelPrincipal(QStringLiteral("01 23 45 67 89"));
        m_panel->setDestinataire(d);
        QCOMPARE(ui.comboBoxCiviliteDestinataire->currentIndex(), 3);
        QCOMPARE(ui.lineEditNom->text(), QStringLiteral("Martin"));
        QCOMPARE(ui.lineEditComplementNom->text(), QStringLiteral("c/o Durand"));
        QCOMPARE(ui.lineEditTelPrincipal->text(), QStringLiteral("01 23 45 67 89"));
        QCOMPARE(m_panel->getCategorie(), type);
        // Only a category change empties the company; the texts come first.
        QCOMPARE(ui.lineEditEntreprise->text(), entrepriseAttendue);
        // Company and position are enabled only for type 1.
        QCOMPARE(ui.lineEditEntreprise->isEnabled(), type == 1);
        QCOMPARE(ui.lineEditFonction->isEnabled(), type == 1);
    }

    void viderEfface()
    {
        // The form is dirtied on every front vider must reset: category, civility, company, a bad
        // fax with its mark, and an e-mail star shown by hand.
        ui.radioButtonPro->click();
        ui.comboBoxCiviliteDestinataire->setCurrentIndex(1);
        ui.lineEditEntreprise->setText(QStringLiteral("Lilas SA"));
        ui.lineEditFax->setText(QStringLiteral("123"));
        QVERIFY(marque(ui.labelVerifFax));
        ui.labelEtoileEmail->show();
        m_panel->vider();
        // Every line edit of the panel is checked, so a newly added field must also be emptied by
        // vider.
        for (QLineEdit* e : m_panel->findChildren<QLineEdit*>())
            QCOMPARE(e->text(), QString());
        QCOMPARE(ui.comboBoxCiviliteDestinataire->currentIndex(), 0);
        QVERIFY(ui.radioButtonParticulier->isChecked());
        QVERIFY(!ui.lineEditEntreprise->isEnabled());
        QVERIFY(ui.labelEtoileEmail->isHidden());
        QVERIFY(!marque(ui.labelVerifFax));
    }

    void masquerChampsSecondaires()
    {
        // Contact fields, civility and the optional address lines are hidden; name, first name,
        // first address line, postal code and town stay visible.
        m_panel->masquerChampsSecondaires();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 ui.labelEMail, ui.lineEditEMail, ui.labelTelPrincipal, ui.lineEditTelPrincipal,
                 ui.labelTelSecondaire, ui.lineEditTelSecondaire, ui.labelFax, ui.lineEditFax,
                 ui.labelCiviliteDestinataire, ui.comboBoxCiviliteDestinataire, ui.lineEditComplementNom,
                 ui.lineEditAdresseL2, ui.lineEditComplementAdresse})
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        for (QWidget* w : std::initializer_list<QWidget*>{ui.lineEditNom, ui.lineEditPrenom, ui.lineEditAdresseL1,
                                                          ui.lineEditCodePostal, ui.lineEditCommune})
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
        // The stars are emptied of their text rather than hidden, so they are compared by text.
        for (QLabel* etoile : {ui.labelEtoileAdresse, ui.labelEtoileCivilite, ui.labelEtoileCodePostal,
                               ui.labelEtoileCommune, ui.labelEtoileEmail, ui.labelEtoileNom,
                               ui.labelEtoileTelPrincipal})
            QCOMPARE(etoile->text(), QString());
    }
};

int testerPanelDestinataire(int argc, char** argv)
{
    // Test entry point called with the program's arguments; it returns QTest::qExec's result, zero
    // when every test passed.
    TestPanelDestinataire test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PanelDestinataire.moc"
