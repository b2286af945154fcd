// The send-option widgets: service level, paper routing and prepaid return.
#include "SupportComposition.h"

#include "ModeEnvoiPapier.h"
#include "OptionsLettreT.h"
#include "OptionsNiveauDeService.h"

#include "model/OptionsEnveloppe.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QSignalSpy>

#include <memory>

namespace
{
// Collects the checked radios among all of the widget's descendants. The tests use it to prove
// that exactly one radio, or none, is checked.
QList<QRadioButton*> radiosCochees(QWidget* widget)
{
    QList<QRadioButton*> cochees;
    for (QRadioButton* r : widget->findChildren<QRadioButton*>())
        if (r->isChecked())
            cochees << r;
    return cochees;
}
} // namespace

class TestOptionsEnvoi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- Service level ---------------------------------------------------------

    void niveauNeuf()
    {
        // A new widget has no radio checked and reads -1, so -1 is also the read-back value of "no
        // choice made".
        OptionsNiveauDeService niveau;
        QCOMPARE(niveau.objectName(), QStringLiteral("OptionsNiveauDeServiceClass"));
        QCOMPARE(niveau.windowTitle(), QStringLiteral("OptionsNiveauDeService"));
        QCOMPARE(niveau.size(), QSize(434, 20));
        QCOMPARE(niveau.getNiveauService(), -1);
        QVERIFY(radiosCochees(&niveau).isEmpty());
        QStringList textes;
        const Ui::OptionsNiveauDeServiceClass ui = niveau.getUi();
        for (QRadioButton* r : {ui.radioButtonAucun, ui.radioButtonSimple, ui.radioButtonPrioritaire,
                                ui.radioButtonRecommande, ui.radioButtonConfirme, ui.radioButtonRecommandeAR})
            textes << r->text();
        QCOMPARE(textes, (QStringList{QStringLiteral("Aucun"), QStringLiteral("Simple"), QStringLiteral("Prioritaire"),
                                      QStringLiteral("Recommandé"), QStringLiteral("Confirmé"),
                                      QStringLiteral("Recommandé AR")}));
    }

    // The valid levels are -1, 10, 20, 30, 35 and 40. Any other value, here 25 and 0, checks the
    // "Aucun" radio and reads back as -1.
    void niveau_data()
    {
        QTest::addColumn<int>("donne");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("lu");
        QTest::newRow("aucun") << -1 << "radioButtonAucun" << -1;
        QTest::newRow("simple") << 10 << "radioButtonSimple" << 10;
        QTest::newRow("prioritaire") << 20 << "radioButtonPrioritaire" << 20;
        QTest::newRow("recommande") << 30 << "radioButtonRecommande" << 30;
        QTest::newRow("confirme") << 35 << "radioButtonConfirme" << 35;
        QTest::newRow("recommande AR") << 40 << "radioButtonRecommandeAR" << 40;
        QTest::newRow("25") << 25 << "radioButtonAucun" << -1;
        QTest::newRow("0") << 0 << "radioButtonAucun" << -1;
    }

    void niveau()
    {
        QFETCH(int, donne);
        QFETCH(QString, radio);
        QFETCH(int, lu);
        OptionsNiveauDeService niveau;
        // Presetting 40 first makes each row prove that the previous radio is cleared, since
        // radiosCochees must return only the expected one.
        niveau.setNiveauService(40);
        niveau.setNiveauService(donne);
        QCOMPARE(radiosCochees(&niveau), QList<QRadioButton*>{niveau.findChild<QRadioButton*>(radio)});
        QCOMPARE(niveau.getNiveauService(), lu);
    }

    void niveauAucunMasque()
    {
        OptionsNiveauDeService niveau;
        // Hiding "Aucun" does not stop -1 from checking it. OptionsLettreT hides that radio inside
        // its return level, so this case matters there.
        niveau.getUi().radioButtonAucun->hide();
        niveau.setNiveauService(30);
        niveau.setNiveauService(-1);
        QVERIFY(niveau.getUi().radioButtonAucun->isChecked());
        QCOMPARE(niveau.getNiveauService(), -1);
    }

    // A host's slot on a radio runs when the host presets the level.
    void niveauSlotHote()
    {
        OptionsNiveauDeService niveau;
        // The spy sees exactly one toggled(true) signal. The setter changes the radio's checked
        // state without blocking its signals, so slots a host has connected still run.
        QSignalSpy confirme(niveau.getUi().radioButtonConfirme, &QRadioButton::toggled);
        niveau.setNiveauService(35);
        QCOMPARE(confirme.count(), 1);
        QCOMPARE(confirme.first().first().toBool(), true);
        QCOMPARE(niveau.getNiveauService(), 35);
    }

    // --- Paper routing ------------------------------------------------------------

    void papierNeuf()
    {
        ModeEnvoiPapier papier;
        QCOMPARE(papier.objectName(), QStringLiteral("ModeEnvoiPapierClass"));
        QCOMPARE(papier.windowTitle(), QStringLiteral("EnvoiPapier"));
        // A new widget starts in mode 32 with a delay of 2.
        QCOMPARE(papier.getModeEnvoiPapier(), 32);
        QCOMPARE(papier.getDelaiJours(), 2);
        const QSpinBox* jours = papier.getUi().spinBoxDelaiJours;
        QCOMPARE(jours->minimum(), 2);
        QCOMPARE(jours->maximum(), 15);
        // The spin box's displayed text includes its wording, not just the number.
        QCOMPARE(jours->text(), QStringLiteral("après 2 jours"));
        // The constants must match the spin box's range, because delaiBorne and the spin box share
        // the same bounds.
        QCOMPARE(DELAI_PAPIER_MIN, 2);
        QCOMPARE(DELAI_PAPIER_MAX, 15);
    }

    void papier_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("jours");
        QTest::addColumn<int>("modeLu");
        QTest::addColumn<int>("joursLus");
        // Modes 0, 8, 16 and 32 are kept, along with their delay, even when that mode does not use
        // it. 24, which is 8 and 16 together, and -1, which is outside the table, both fall back
        // to 32.
        QTest::newRow("abonnement") << 0 << 7 << 0 << 7;
        QTest::newRow("delai") << 8 << 5 << 8 << 5;
        QTest::newRow("interdit") << 32 << 9 << 32 << 9;
        QTest::newRow("force") << 16 << 4 << 16 << 4;
        QTest::newRow("force sans changer le delai") << 16 << 2 << 16 << 2;
        QTest::newRow("8 et 16 ensemble") << 24 << 5 << 32 << 5;
        QTest::newRow("hors table") << -1 << 3 << 32 << 3;
        // The delay is clamped to between 2 and 15 in every mode, including mode 0.
        QTest::newRow("delai 1") << 8 << 1 << 8 << 2;
        QTest::newRow("delai 40") << 8 << 40 << 8 << 15;
        QTest::newRow("abonnement delai 40") << 0 << 40 << 0 << 15;
    }

    void papier()
    {
        QFETCH(int, mode);
        QFETCH(int, jours);
        QFETCH(int, modeLu);
        QFETCH(int, joursLus);
        ModeEnvoiPapier papier;
        papier.setModeEnvoiPapier(mode, jours);
        QCOMPARE(papier.getModeEnvoiPapier(), modeLu);
        QCOMPARE(papier.getDelaiJours(), joursLus);
        // Whatever the input, exactly one routing radio ends up checked.
        QCOMPARE(radiosCochees(&papier).size(), 1);
    }

    void delaiBorne_data()
    {
        // Values below 2, negatives included, become 2. Values above 15 become 15. Values inside
        // the range, including both bounds, pass through.
        QTest::addColumn<int>("jours");
        QTest::addColumn<int>("borne");
        QTest::newRow("1") << 1 << 2;
        QTest::newRow("-5") << -5 << 2;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("9") << 9 << 9;
        QTest::newRow("15") << 15 << 15;
        QTest::newRow("40") << 40 << 15;
    }

    void delaiBorne()
    {
        QFETCH(int, jours);
        QFETCH(int, borne);
        QCOMPARE(ModeEnvoiPapier::delaiBorne(jours), borne);
    }

    // The user raises the delay: its radio becomes checked.
    void papierDelaiCocheSonRadio_data()
    {
        // Each row starts from a mode other than 8, with the delay at its minimum.
        QTest::addColumn<int>("modeAvant");
        QTest::newRow("depuis interdit") << 32;
        QTest::newRow("depuis force") << 16;
        QTest::newRow("depuis abonnement") << 0;
    }

    void papierDelaiCocheSonRadio()
    {
        QFETCH(int, modeAvant);
        ModeEnvoiPapier papier;
        papier.setModeEnvoiPapier(modeAvant, 2);
        QCOMPARE(papier.getModeEnvoiPapier(), modeAvant);
        // One arrow press raises the delay from 2 to 3, and the routing switches to mode 8
        // whatever it was before.
        QTest::keyClick(papier.getUi().spinBoxDelaiJours, Qt::Key_Up);
        QCOMPARE(papier.getModeEnvoiPapier(), 8);
        QCOMPARE(papier.getDelaiJours(), 3);
    }

    // --- Prepaid return --------------------------------------------------------------

    void plageValidite_data()
    {
        // The default is 30 days after the given day, the minimum the next day, and the maximum
        // 182 days after. The rows cover a year change and a leap day.
        QTest::addColumn<QDate>("jour");
        QTest::addColumn<QDate>("defaut");
        QTest::addColumn<QDate>("minimum");
        QTest::addColumn<QDate>("maximum");
        QTest::newRow("1er mars") << QDate(2025, 3, 1) << QDate(2025, 3, 31) << QDate(2025, 3, 2) << QDate(2025, 8, 30);
        QTest::newRow("31 decembre") << QDate(2024, 12, 31) << QDate(2025, 1, 30) << QDate(2025, 1, 1)
                                     << QDate(2025, 7, 1);
        QTest::newRow("annee bissextile") << QDate(2024, 2, 28) << QDate(2024, 3, 29) << QDate(2024, 2, 29)
                                          << QDate(2024, 8, 28);
    }

    void plageValidite()
    {
        QFETCH(QDate, jour);
        QFETCH(QDate, defaut);
        QFETCH(QDate, minimum);
        QFETCH(QDate, maximum);
        const OptionsLettreT::PlageValidite plage = OptionsLettreT::plageValidite(jour);
        QCOMPARE(plage.defaut, defaut);
        QCOMPARE(plage.minimum, minimum);
        QCOMPARE(plage.maximum, maximum);
    }

    // On 1 March: 31 March shown, 2 March to 30 August allowed, simple return,
    // date and level hidden while the box is unchecked.
    void lettreTInitialiser()
    {
        // The argument sets whether the subscriber has the prepaid-return right. lettreTSansDroit
        // passes false and expects the group to stay hidden.
        SupportComposition::connecterAbonne(true);
        OptionsLettreT lettreT;
        const Ui::OptionsLettreTClass ui = lettreT.getUi();
        QCOMPARE(lettreT.objectName(), QStringLiteral("OptionsLettreTClass"));
        QCOMPARE(ui.groupBoxLettreT->title(), QStringLiteral("Option retour prépayé"));
        lettreT.initialiser(QDate(2025, 3, 1));
        QCOMPARE(lettreT.getDateValidite().date(), QDate(2025, 3, 31));
        QCOMPARE(ui.dateTimeEditTDateValidite->minimumDate(), QDate(2025, 3, 2));
        QCOMPARE(ui.dateTimeEditTDateValidite->maximumDate(), QDate(2025, 8, 30));
        // The date is shown in day/month/year form with leading zeros.
        QCOMPARE(ui.dateTimeEditTDateValidite->text(), QStringLiteral("31/03/2025"));
        // The return level defaults to 10, the "Simple" level.
        QCOMPARE(lettreT.getNiveauServiceRetour(), 10);
        QVERIFY(!lettreT.isLettreT());
        // isHidden tests whether a widget was explicitly hidden. The widgets are never shown on
        // screen, so isVisible would be false for all of them.
        QVERIFY(!ui.groupBoxLettreT->isHidden());
        QVERIFY(ui.labelTDateValidite->isHidden());
        QVERIFY(ui.dateTimeEditTDateValidite->isHidden());
        QVERIFY(ui.widgetOptionsNiveauDeServiceTRetour->isHidden());
        QVERIFY(ui.widgetOptionsNiveauDeServiceTRetour->getUi().radioButtonAucun->isHidden());
    }

    // Today's date from the system clock, read on both sides of the call: a
    // run across midnight retries.
    void lettreTInitialiserAujourdhui()
    {
        OptionsLettreT lettreT;
        QDate avant, apres;
        // The first pass always runs because both dates start out invalid. A second pass runs only
        // if the date changed during the call, and there is never a third.
        for (int essai = 0; essai < 2 && (avant != apres || !avant.isValid()); ++essai) {
            avant = QDate::currentDate();
            lettreT.initialiser();
            apres = QDate::currentDate();
        }
        QCOMPARE(avant, apres);
        // The range uses the same offsets as plageValidite: plus 30, plus 1 and plus 182 days.
        QCOMPARE(lettreT.getDateValidite().date(), avant.addDays(30));
        QCOMPARE(lettreT.getUi().dateTimeEditTDateValidite->minimumDate(), avant.addDays(1));
        QCOMPARE(lettreT.getUi().dateTimeEditTDateValidite->maximumDate(), avant.addDays(182));
    }

    void lettreTCocher()
    {
        SupportComposition::connecterAbonne(true);
        OptionsLettreT lettreT;
        const Ui::OptionsLettreTClass ui = lettreT.getUi();
        lettreT.initialiser(QDate(2025, 3, 1));
        // A click on the box refreshes the display at once, unlike setLettreT. The "Aucun" radio
        // stays hidden while the level is shown.
        QTest::mouseClick(ui.checkBoxTAller, Qt::LeftButton);
        QVERIFY(lettreT.isLettreT());
        QVERIFY(!ui.labelTDateValidite->isHidden());
        QVERIFY(!ui.dateTimeEditTDateValidite->isHidden());
        QVERIFY(!ui.widgetOptionsNiveauDeServiceTRetour->isHidden());
        QVERIFY(ui.widgetOptionsNiveauDeServiceTRetour->getUi().radioButtonAucun->isHidden());
        QTest::mouseClick(ui.checkBoxTAller, Qt::LeftButton);
        QVERIFY(!lettreT.isLettreT());
        QVERIFY(ui.labelTDateValidite->isHidden());
        QVERIFY(ui.dateTimeEditTDateValidite->isHidden());
        QVERIFY(ui.widgetOptionsNiveauDeServiceTRetour->isHidden());
    }

    // setLettreT refreshes nothing until majAffichage.
    void lettreTSetSansRafraichir()
    {
        SupportComposition::connecterAbonne(true);
        OptionsLettreT lettreT;
        const Ui::OptionsLettreTClass ui = lettreT.getUi();
        lettreT.initialiser(QDate(2025, 3, 1));
        lettreT.setLettreT(true);
        QVERIFY(lettreT.isLettreT());
        QVERIFY(ui.dateTimeEditTDateValidite->isHidden());
        lettreT.majAffichage();
        QVERIFY(!ui.dateTimeEditTDateValidite->isHidden());
    }

    // Without the right the whole group stays hidden; the box is still read.
    void lettreTSansDroit()
    {
        SupportComposition::connecterAbonne(false);
        OptionsLettreT lettreT;
        const Ui::OptionsLettreTClass ui = lettreT.getUi();
        lettreT.initialiser(QDate(2025, 3, 1));
        QVERIFY(ui.groupBoxLettreT->isHidden());
        // Without the right, setLettreT and majAffichage still never unhide the group, yet the
        // flag, the level and the date remain readable.
        lettreT.setLettreT(true);
        lettreT.majAffichage();
        QVERIFY(ui.groupBoxLettreT->isHidden());
        QVERIFY(lettreT.isLettreT());
        QCOMPARE(lettreT.getNiveauServiceRetour(), 10);
        QCOMPARE(lettreT.getDateValidite().date(), QDate(2025, 3, 31));
    }

    void lettreTDateHorsPlage_data()
    {
        QTest::addColumn<QDateTime>("donnee");
        QTest::addColumn<QDate>("lue");
        // A date outside the range set by initialiser is clamped to its nearest end. The getter
        // and the editor both show the clamped day.
        QTest::newRow("passee") << QDateTime(QDate(2025, 1, 10), QTime(12, 0)) << QDate(2025, 3, 2);
        QTest::newRow("trop lointaine") << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << QDate(2025, 8, 30);
        QTest::newRow("dans la plage") << QDateTime(QDate(2025, 5, 5), QTime(0, 0)) << QDate(2025, 5, 5);
        QTest::newRow("premier jour") << QDateTime(QDate(2025, 3, 2), QTime(0, 0)) << QDate(2025, 3, 2);
        QTest::newRow("dernier jour") << QDateTime(QDate(2025, 8, 30), QTime(0, 0)) << QDate(2025, 8, 30);
    }

    void lettreTDateHorsPlage()
    {
        QFETCH(QDateTime, donnee);
        QFETCH(QDate, lue);
        OptionsLettreT lettreT;
        lettreT.initialiser(QDate(2025, 3, 1));
        lettreT.setDateValidite(donnee);
        QCOMPARE(lettreT.getDateValidite().date(), lue);
        QCOMPARE(lettreT.getUi().dateTimeEditTDateValidite->date(), lue);
    }

    // What an edited preparation restores, in the wizard's order.
    void lettreTEdition()
    {
        SupportComposition::connecterAbonne(true);
        // initialiser comes first, then the three setters, and majAffichage last. The return level
        // 40 must survive that sequence, and the level widget must be shown.
        OptionsLettreT lettreT;
        lettreT.initialiser(QDate(2025, 3, 1));
        lettreT.setLettreT(true);
        lettreT.setDateValidite(QDateTime(QDate(2025, 4, 15), QTime(0, 0)));
        lettreT.setNiveauServiceRetour(40);
        lettreT.majAffichage();
        QVERIFY(lettreT.isLettreT());
        QCOMPARE(lettreT.getDateValidite().date(), QDate(2025, 4, 15));
        QCOMPARE(lettreT.getNiveauServiceRetour(), 40);
        QVERIFY(!lettreT.getUi().widgetOptionsNiveauDeServiceTRetour->isHidden());
    }
};

// Runs all the private slots above and returns non-zero if any test fails.
int testerOptionsEnvoi(int argc, char** argv)
{
    TestOptionsEnvoi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OptionsEnvoi.moc"
