// The print options and their dialog: what the widget shows for each value,
// and the values the dialog keeps through Ok, Cancel, Escape, a restore of the
// account's defaults and an envelope being edited.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "DialogOptionsPapier.h"
#include "OptionsPapier.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
// Mirrors the three values the widget and the dialog expose: two-sided printing, colour and
// envelope format.
struct Valeurs
{
    int rectoVerso;
    int couleur;
    int format;
};

// What the widget shows, read from its buttons.
Valeurs affichees(const OptionsPapier* options)
{
    // Reads the checked states directly rather than the getters, mapping them to 1, 1 and 3 or to
    // 0, so a mismatch between what is shown and what is kept is caught.
    const Ui::OptionsPapierClass ui = options->getUi();
    return {ui.radioButtonRectoVerso->isChecked() ? 1 : 0, ui.radioButtonCouleur->isChecked() ? 1 : 0,
            ui.checkBoxForceGrandeEnveloppe->isChecked() ? 3 : 0};
}

QPushButton* bouton(QWidget* dialogue, QDialogButtonBox::StandardButton quel)
{
    // The dialog's buttons are found through the button box named "buttonBox".
    return dialogue->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(quel);
}

// Two-sided, colour, large envelope, as a user clicks them.
void toutChanger(QWidget* dialogue)
{
    auto* options = dialogue->findChild<OptionsPapier*>(QStringLiteral("widgetOptionsPapier"));
    const Ui::OptionsPapierClass ui = options->getUi();
    // click() is used rather than setChecked so the widgets' handlers run as they would for user
    // input.
    ui.radioButtonRectoVerso->click();
    ui.radioButtonCouleur->click();
    ui.checkBoxForceGrandeEnveloppe->click();
}
} // namespace

// A macro rather than a function, because QCOMPARE returns from the enclosing test slot on
// failure. The do/while(false) wrapper makes it a single statement.
#define COMPARER_VALEURS(valeurs, r, c, f)                                                                             \
    do {                                                                                                               \
        const Valeurs v_ = (valeurs);                                                                                  \
        QCOMPARE(v_.rectoVerso, r);                                                                                    \
        QCOMPARE(v_.couleur, c);                                                                                       \
        QCOMPARE(v_.format, f);                                                                                        \
    } while (false)

class TestOptionsPapier : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogOptionsPapier> m_dialogue;

    // What the dialog keeps, read through its own getters rather than through the embedded widget.
    Valeurs gardees() const
    {
        return {m_dialogue->getRectoVerso(), m_dialogue->getCouleur(), m_dialogue->getFormatEnveloppe()};
    }
    OptionsPapier* options() const { return m_dialogue->getUi().widgetOptionsPapier; }

    // Runs the dialog modally, the responder acting on it.
    int executer(std::function<void(QWidget*)> action)
    {
        RepondeurModal repondeur;
        repondeur.agir(std::move(action));
        const int resultat = m_dialogue->exec();
        // Returns -1 when the responder saw anything other than one modal box, so a caller
        // comparing against Accepted or Rejected fails.
        if (repondeur.boites().size() != 1)
            return -1;
        return resultat;
    }

    // Sets the account defaults in the session that a restore reads. The tests reset them before
    // asserting, so the checks show what the dialog kept, not what the session holds now.
    void defautsCompte(int rectoVerso, int couleur, int format)
    {
        Session* session = Trel::getSession();
        session->setModeDuplex(rectoVerso);
        session->setImpressionCouleur(couleur);
        session->setForcerGrandeEnveloppe(format);
    }

private Q_SLOTS:
    // A fresh dialog for each test, so kept values never carry over between tests.
    void init() { m_dialogue = std::make_unique<DialogOptionsPapier>(); }
    void cleanup() { m_dialogue.reset(); }

    void optionsNeuves()
    {
        OptionsPapier widget;
        QCOMPARE(widget.objectName(), QStringLiteral("OptionsPapierClass"));
        QCOMPARE(widget.minimumWidth(), 460);
        COMPARER_VALEURS(Valeurs({widget.getRectoVerso(), widget.getCouleur(), widget.getFormatEnveloppe()}), 0, 0, 0);
        // The doubled ampersand is Qt's escape for a literal "&" in a button label.
        QCOMPARE(widget.getUi().radioButtonNoirEtBlanc->text(), QStringLiteral("Noir && blanc"));
    }

    void setOptions_data()
    {
        QTest::addColumn<int>("rectoVerso");
        QTest::addColumn<int>("couleur");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rectoVersoLu");
        QTest::addColumn<int>("couleurLue");
        QTest::addColumn<int>("formatLu");
        // Only 1 counts as checked for two-sided printing and colour, and only 3 for the format.
        // Every other value, 2 and negatives included, reads back as 0.
        QTest::newRow("2, 5, 1") << 2 << 5 << 1 << 0 << 0 << 0;
        QTest::newRow("tout") << 1 << 1 << 3 << 1 << 1 << 3;
        QTest::newRow("rien") << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("petite enveloppe deux fenetres") << 1 << 0 << 2 << 1 << 0 << 0;
        QTest::newRow("negatifs") << -1 << 1 << -3 << 0 << 1 << 0;
    }

    // The widget shows exactly one choice per pair, whatever it held before.
    void setOptions()
    {
        QFETCH(int, rectoVerso);
        QFETCH(int, couleur);
        QFETCH(int, format);
        QFETCH(int, rectoVersoLu);
        QFETCH(int, couleurLue);
        QFETCH(int, formatLu);
        // Each case runs from both an all-off and an all-on state, so a stale checked radio would
        // show up.
        for (const Valeurs avant : {Valeurs{0, 0, 0}, Valeurs{1, 1, 3}}) {
            OptionsPapier widget;
            widget.setOptions(avant.rectoVerso, avant.couleur, avant.format);
            widget.setOptions(rectoVerso, couleur, format);
            COMPARER_VALEURS(Valeurs({widget.getRectoVerso(), widget.getCouleur(), widget.getFormatEnveloppe()}),
                             rectoVersoLu, couleurLue, formatLu);
            const Ui::OptionsPapierClass ui = widget.getUi();
            QCOMPARE(ui.radioButtonRecto->isChecked(), rectoVersoLu == 0);
            QCOMPARE(ui.radioButtonNoirEtBlanc->isChecked(), couleurLue == 0);
            // Owned by the caller here. The record it creates must carry the same normalised
            // values as the getters.
            const std::unique_ptr<InfosCourrierHybride> infos(widget.creerInfosCourrierHybride());
            QCOMPARE(infos->getModeDuplex(), rectoVersoLu);
            QCOMPARE(infos->getImpressionCouleur(), couleurLue);
            QCOMPARE(infos->getTailleEnveloppe(), formatLu);
        }
    }

    void dialogue()
    {
        QCOMPARE(m_dialogue->objectName(), QStringLiteral("DialogOptionsPapierClass"));
        QCOMPARE(m_dialogue->windowTitle(), QStringLiteral("Options d'impression"));
        // The title bar must not offer the context help button.
        QVERIFY(!m_dialogue->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        for (auto b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::RestoreDefaults})
            QVERIFY(bouton(m_dialogue.get(), b));
        QVERIFY(m_dialogue->getUi().labelExplicationEnveloppes->text().startsWith(
            QStringLiteral("Le format d’enveloppes sera choisi")));
        // Kept values before any host sets them.
        COMPARER_VALEURS(gardees(), 0, 0, 0);
    }

    void changerPuisAnnuler()
    {
        const int resultat = executer([](QWidget* d) {
            toutChanger(d);
            bouton(d, QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(resultat, int(QDialog::Rejected));
        // Both Cancel and Escape discard the changes, in what the dialog keeps and in what the
        // widget shows.
        COMPARER_VALEURS(gardees(), 0, 0, 0);
        COMPARER_VALEURS(affichees(options()), 0, 0, 0);
    }

    void changerPuisEchap()
    {
        const int resultat = executer([](QWidget* d) {
            toutChanger(d);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QCOMPARE(resultat, int(QDialog::Rejected));
        COMPARER_VALEURS(gardees(), 0, 0, 0);
        COMPARER_VALEURS(affichees(options()), 0, 0, 0);
    }

    void changerPuisOk()
    {
        const int resultat = executer([](QWidget* d) {
            toutChanger(d);
            bouton(d, QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(resultat, int(QDialog::Accepted));
        COMPARER_VALEURS(gardees(), 1, 1, 3);
        // A later Cancel shows the accepted values again.
        executer([](QWidget* d) {
            toutChanger(d);
            bouton(d, QDialogButtonBox::Cancel)->click();
        });
        COMPARER_VALEURS(gardees(), 1, 1, 3);
        COMPARER_VALEURS(affichees(options()), 1, 1, 3);
    }

    // The restore keeps the defaults at once: a Cancel after it keeps them.
    void restaurerPuisAnnuler()
    {
        defautsCompte(1, 1, 3);
        const int resultat = executer([](QWidget* d) {
            bouton(d, QDialogButtonBox::RestoreDefaults)->click();
            bouton(d, QDialogButtonBox::Cancel)->click();
        });
        // Resetting the session before the checks proves the dialog kept the restored defaults
        // itself.
        defautsCompte(0, 0, 0);
        QCOMPARE(resultat, int(QDialog::Rejected));
        COMPARER_VALEURS(gardees(), 1, 1, 3);
        COMPARER_VALEURS(affichees(options()), 1, 1, 3);
    }

    void restaurerHorsDialogue()
    {
        defautsCompte(1, 0, 3);
        // The slot is called directly, with no modal run, and must update both the kept values and
        // the display.
        m_dialogue->on_RestaurerDefaut();
        defautsCompte(0, 0, 0);
        COMPARER_VALEURS(gardees(), 1, 0, 3);
        COMPARER_VALEURS(affichees(options()), 1, 0, 3);
    }

    void enveloppe_data()
    {
        QTest::addColumn<int>("taille");
        QTest::addColumn<bool>("cocher");
        QTest::addColumn<int>("apresOk");
        // A small-envelope size of 1 or 2 is kept as given until Ok, then reads 0. Ticking the
        // large-envelope box turns it into 3, and 3 stays 3.
        QTest::newRow("petite, une fenetre") << 1 << false << 0;
        QTest::newRow("petite, deux fenetres") << 2 << false << 0;
        QTest::newRow("petite puis cochee") << 2 << true << 3;
        QTest::newRow("grande") << 3 << false << 3;
    }

    // An envelope's small-envelope size stays for the host until Ok.
    void enveloppe()
    {
        QFETCH(int, taille);
        QFETCH(bool, cocher);
        QFETCH(int, apresOk);
        Enveloppe courrier;
        courrier.getInfosCourrierHybride()->copier(InfosCourrierHybride(1, 1, taille));
        m_dialogue->setOptions(&courrier);
        COMPARER_VALEURS(gardees(), 1, 1, taille);
        // The large-envelope box starts ticked only for format 3.
        QCOMPARE(options()->getUi().checkBoxForceGrandeEnveloppe->isChecked(), taille == 3);
        // cocher is captured by value, so the lambda owns its copy.
        executer([cocher](QWidget* d) {
            if (cocher)
                d->findChild<QCheckBox*>(QStringLiteral("checkBoxForceGrandeEnveloppe"))->click();
            bouton(d, QDialogButtonBox::Ok)->click();
        });
        COMPARER_VALEURS(gardees(), 1, 1, apresOk);
    }

    void sansEnveloppe()
    {
        Enveloppe courrier;
        courrier.getInfosCourrierHybride()->copier(InfosCourrierHybride(1, 0, 3));
        m_dialogue->setOptions(&courrier);
        // A null envelope leaves the values taken from the previous one, both kept and shown.
        m_dialogue->setOptions(nullptr);
        COMPARER_VALEURS(gardees(), 1, 0, 3);
        COMPARER_VALEURS(affichees(options()), 1, 0, 3);
    }
};

// Runs all the private slots above and returns non-zero if any test fails.
int testerOptionsPapier(int argc, char** argv)
{
    TestOptionsPapier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OptionsPapier.moc"
