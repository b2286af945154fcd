// The document metadata form: the subscriber's defaults loaded and saved
// within the field limits, the description held to 240 characters around the
// cursor, the record built and shown; and the guard that keeps a settings
// error raised in a slot from reaching the event loop.
#include "SupportComposition.h"
#include "SupportEcrans.h"

#include "CaptureException.h"
#include "ModuleMetaDonnees.h"
#include "executerProtege.h"

#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextCursor>
#include <QTest>

#include <memory>

using namespace SupportComposition;

namespace
{
const QString ABONNE = QStringLiteral("metadonnees@exemple.fr");

// Builds n lowercase letters cycling through a to z, starting at offset depart, so lettres(3, 25)
// gives "zab". Because lettres(100) followed by lettres(135, 100) equals lettres(235), the paste
// tests can express "the original text with characters inserted at position 100".
QString lettres(int n, int depart = 0)
{
    QString texte;
    for (int i = 0; i < n; ++i)
        texte += QChar(u'a' + (depart + i) % 26);
    return texte;
}

// Writes and reads in the subscriber scope only, the same scope the form loads its defaults from
// and saves them to.
void ecrireAbonne(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

QString lireAbonne(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

// Six keys in the same order as the values in chargerEtSauver, which pairs them by index.
const QStringList CLES{ClesConfiguration::METADONNEES_TITRE,  ClesConfiguration::METADONNEES_AUTEUR,
                       ClesConfiguration::METADONNEES_VERSION, ClesConfiguration::METADONNEES_SUJET,
                       ClesConfiguration::METADONNEES_LANGUE,  ClesConfiguration::METADONNEES_DESCRIPTION};
} // namespace

class TestModuleMetaDonnees : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModuleMetaDonnees> m_module;
    // A copy of the module's Ui struct whose pointers refer to the current module's widgets, so it
    // is taken again after each new module in init.
    Ui::ModuleMetaDonneesClass ui;

private Q_SLOTS:
    // Sets the subscriber first, then deletes all six keys, so every test starts without saved
    // defaults unless it writes its own.
    void init()
    {
        ConfigurationQuorvane::setAbonne(ABONNE);
        for (const QString& cle : CLES)
            ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_ABONNE);
        m_module = std::make_unique<ModuleMetaDonnees>();
        ui = m_module->getUi();
    }

    // Destroying the module here gives each test a fresh form built by init.
    void cleanup() { m_module.reset(); }

    // Every single-line field is capped at 60 characters, the limit that defautsLongs and
    // setMetaDonnees rely on.
    void formulaire()
    {
        QCOMPARE(m_module->objectName(), QStringLiteral("ModuleMetaDonneesClass"));
        QCOMPARE(m_module->windowTitle(), QStringLiteral("ModuleMetaDonnees"));
        for (QLineEdit* e : {ui.lineEditTitre, ui.lineEditAuteur, ui.lineEditVersion, ui.lineEditSujet, ui.lineEditLangue})
            QCOMPARE(e->maxLength(), 60);
        QVERIFY(ui.dateTimeEdit->calendarPopup());
    }

    // A default longer than a field shows and saves the field's limit.
    void defautsLongs_data()
    {
        // Each row gives the stored length and the field's limit. The "langue 60" row checks that
        // a value exactly at the limit is kept whole.
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("champ");
        QTest::addColumn<int>("longueur");
        QTest::addColumn<int>("limite");
        QTest::newRow("titre 70") << ClesConfiguration::METADONNEES_TITRE << "lineEditTitre" << 70 << 60;
        QTest::newRow("auteur 61") << ClesConfiguration::METADONNEES_AUTEUR << "lineEditAuteur" << 61 << 60;
        QTest::newRow("langue 60") << ClesConfiguration::METADONNEES_LANGUE << "lineEditLangue" << 60 << 60;
        QTest::newRow("description 300") << ClesConfiguration::METADONNEES_DESCRIPTION << "plainTextEditDescription"
                                         << 300 << 240;
    }

    void defautsLongs()
    {
        QFETCH(QString, cle);
        QFETCH(QString, champ);
        QFETCH(int, longueur);
        QFETCH(int, limite);
        ecrireAbonne(cle, lettres(longueur));
        m_module->chargerValeursParDefaut();
        // The field is looked up by object name, and the ternary reads its text according to
        // whether it is a line edit or a plain text edit.
        QWidget* w = m_module->findChild<QWidget*>(champ);
        const QString affiche = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w)->text()
                                                            : qobject_cast<QPlainTextEdit*>(w)->toPlainText();
        // Loading shows only the first limite letters, and saving then writes that truncated text
        // back, so the stored default shrinks too.
        QCOMPARE(affiche, lettres(limite));
        m_module->sauverValeursParDefaut();
        QCOMPARE(lireAbonne(cle), lettres(limite));
    }

    void chargerEtSauver()
    {
        // The accented letters and the characters &, < and > check that values round-trip
        // unchanged.
        const QStringList valeurs{QStringLiteral("Mise en demeure"), QStringLiteral("Éloïse Martin"),
                                  QStringLiteral("2"), QStringLiteral("Loyer de mars"), QStringLiteral("fr"),
                                  QStringLiteral("Relance & rappel <urgent>")};
        for (int i = 0; i < CLES.size(); ++i)
            ecrireAbonne(CLES[i], valeurs[i]);
        const QDateTime avant = QDateTime::currentDateTime();
        m_module->chargerValeursParDefaut();
        const QDateTime apres = QDateTime::currentDateTime();
        const std::unique_ptr<MetaDonnees> meta(m_module->getMetaDonnees());
        QCOMPARE(meta->getTitre(), valeurs[0]);
        QCOMPARE(meta->getAuteur(), valeurs[1]);
        QCOMPARE(meta->getVersion(), valeurs[2]);
        QCOMPARE(meta->getSujet(), valeurs[3]);
        QCOMPARE(meta->getLangue(), valeurs[4]);
        QCOMPARE(meta->getDescription(), valeurs[5]);
        // The creation date must fall between one second before the first clock reading and the
        // second clock reading, which allows one second of slack before the call.
        QVERIFY(meta->getDateCreation() >= avant.addSecs(-1) && meta->getDateCreation() <= apres);
        QCOMPARE(meta->getDateModification(), meta->getDateCreation());
        // The keys are deleted before saving, so the comparisons below prove the save rewrote them
        // from the form.
        for (const QString& cle : CLES)
            ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_ABONNE);
        m_module->sauverValeursParDefaut();
        for (int i = 0; i < CLES.size(); ++i)
            QCOMPARE(lireAbonne(CLES[i]), valeurs[i]);
    }

    void sansDefauts()
    {
        const QDateTime avant = QDateTime::currentDateTime();
        m_module->chargerValeursParDefaut();
        const QDateTime apres = QDateTime::currentDateTime();
        const std::unique_ptr<MetaDonnees> meta(m_module->getMetaDonnees());
        // With no keys stored, every text field of the record is empty, and the creation and
        // modification dates are both the load time.
        for (const QString& texte : {meta->getTitre(), meta->getAuteur(), meta->getVersion(), meta->getSujet(),
                                     meta->getLangue(), meta->getDescription()})
            QCOMPARE(texte, QString());
        QVERIFY(meta->getDateCreation() >= avant.addSecs(-1) && meta->getDateCreation() <= apres);
        QCOMPARE(meta->getDateModification(), meta->getDateCreation());
    }

    // Emptied fields are written as empty values, not removed from the file.
    void videsEcritsVides()
    {
        for (const QString& cle : CLES)
            ecrireAbonne(cle, QStringLiteral("avant"));
        m_module->chargerValeursParDefaut();
        m_module->vider();
        m_module->sauverValeursParDefaut();
        // The INI file is read directly because QSettings::contains tells a key that holds an
        // empty value apart from one that was removed.
        const QSettings fichier(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE)
                                    + QStringLiteral("/ConfigurationAbonneQV.ini"),
                                QSettings::IniFormat);
        for (const QString& cle : CLES) {
            QVERIFY2(fichier.contains(cle), qPrintable(cle));
            QCOMPARE(fichier.value(cle).toString(), QString());
        }
    }

    void setMetaDonnees()
    {
        const QDateTime creation(QDate(2024, 1, 2), QTime(8, 0));
        const QDateTime modification(QDate(2024, 5, 6), QTime(17, 45));
        const MetaDonnees meta(QStringLiteral("Auteur"), QStringLiteral("3"), creation, modification,
                               QStringLiteral("Titre"), QStringLiteral("Sujet"), QStringLiteral("de"),
                               QStringLiteral("Une description"));
        m_module->setMetaDonnees(&meta);
        QCOMPARE(ui.lineEditAuteur->text(), QStringLiteral("Auteur"));
        QCOMPARE(ui.lineEditVersion->text(), QStringLiteral("3"));
        // The date field shows the modification date, not the creation date.
        QCOMPARE(ui.dateTimeEdit->dateTime(), modification);
        QCOMPARE(m_module->getTitre(), QStringLiteral("Titre"));
        QCOMPARE(ui.lineEditSujet->text(), QStringLiteral("Sujet"));
        QCOMPARE(ui.lineEditLangue->text(), QStringLiteral("de"));
        QCOMPARE(ui.plainTextEditDescription->toPlainText(), QStringLiteral("Une description"));
        // An invalid date leaves the field as it was.
        m_module->setDate(QDateTime());
        QCOMPARE(ui.dateTimeEdit->dateTime(), modification);
        // setTitre applies the same 60-character cap as typing: 65 letters read back as the first
        // 60.
        m_module->setTitre(lettres(65));
        QCOMPARE(m_module->getTitre(), lettres(60));
    }

    // --- The description's limit --------------------------------------------------

    void couperDescription_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("curseur");
        QTest::addColumn<QString>("attendu");
        QTest::addColumn<int>("curseurAttendu");
        // In the rows with nothing to cut, the cursor comes back unchanged. At 241 characters with
        // the cursor at the end, the last character goes and the cursor moves back by one, to 240.
        QTest::newRow("240, rien a couper") << lettres(240) << 17 << lettres(240) << 17;
        QTest::newRow("241e caractere en fin") << lettres(241) << 241 << lettres(240) << 240;
        // 235 plus 10 pasted is 245, 5 over the limit. The last 5 pasted characters are dropped,
        // and the cursor moves from 110 to 105.
        QTest::newRow("10 colles au milieu de 235")
            << lettres(100) + QStringLiteral("0123456789") + lettres(135, 100) << 110
            << lettres(100) + QStringLiteral("01234") + lettres(135, 100) << 105;
        // When the cursor is at 0, no inserted run sits before it, so the text is cut from the end
        // and the cursor stays at 0.
        QTest::newRow("300 poses par le programme") << lettres(300) << 0 << lettres(240) << 0;
    }

    void couperDescription()
    {
        QFETCH(QString, texte);
        QFETCH(int, curseur);
        QFETCH(QString, attendu);
        QFETCH(int, curseurAttendu);
        const ModuleMetaDonnees::Coupe coupe = ModuleMetaDonnees::couperDescription(texte, curseur);
        QCOMPARE(coupe.texte, attendu);
        QCOMPARE(coupe.curseur, curseurAttendu);
    }

    void taperAuBout()
    {
        QPlainTextEdit* description = ui.plainTextEditDescription;
        description->setPlainText(lettres(240));
        description->moveCursor(QTextCursor::End);
        // A keystroke at the limit is rejected, and the cursor stays at the end.
        QTest::keyClicks(description, QStringLiteral("z"));
        QCOMPARE(description->toPlainText(), lettres(240));
        QCOMPARE(description->textCursor().position(), 240);
    }

    void collerAuMilieu()
    {
        QPlainTextEdit* description = ui.plainTextEditDescription;
        description->setPlainText(lettres(235));
        QTextCursor curseur = description->textCursor();
        curseur.setPosition(100);
        description->setTextCursor(curseur);
        // Goes through the system clipboard, overwriting its contents, so the real paste path is
        // tested.
        QApplication::clipboard()->setText(QStringLiteral("0123456789"));
        description->paste();
        QCOMPARE(description->toPlainText(), lettres(100) + QStringLiteral("01234") + lettres(135, 100));
        QCOMPARE(description->textCursor().position(), 105);
    }

    // --- Without a subscriber file ------------------------------------------------

    // The form raises the settings store's 405 to its caller.
    void sansFichierAbonne()
    {
        dossier().rechargerConfiguration();
        // capturerException returns something empty when the call throws nothing. Both loading and
        // saving must raise the coded error, not swallow it.
        const auto chargement = capturerException([&] { m_module->chargerValeursParDefaut(); });
        QVERIFY(chargement);
        QCOMPARE(chargement->getCode(), 405);
        const auto sauvegarde = capturerException([&] { m_module->sauverValeursParDefaut(); });
        QVERIFY(sauvegarde);
        QCOMPARE(sauvegarde->getCode(), 405);
    }

    // A coded error met in a slot's body is shown by the error display, not
    // thrown into the event loop (here the 405 of a settings read without a
    // subscriber file); other exceptions show a critical error.
    void gardeDesSlots_data()
    {
        QTest::addColumn<int>("genre");
        QTest::addColumn<QString>("texte");
        // Kind 0 triggers the 405 error through a settings read. Kind 1 throws a plain
        // std::runtime_error, whose empty expected text always matches.
        QTest::newRow("405 lecture des reglages") << 0
                                                  << QStringLiteral("aucun utilisateur n'est connecté");
        QTest::newRow("exception standard") << 1 << QStringLiteral("");
    }

    void gardeDesSlots()
    {
        QFETCH(int, genre);
        QFETCH(QString, texte);
        dossier().rechargerConfiguration();
        RepondeurModal repondeur;
        bool suite = false;
        // suite is set only after the line that throws, so seeing it still false below proves the
        // body stopped at the exception.
        executerProtege("TestModuleMetaDonnees::gardeDesSlots", [&] {
            if (genre == 0)
                ConfigurationQuorvane::getParametre(ClesConfiguration::METADONNEES_TITRE, CONFIGURATION_ABONNE);
            else
                throw std::runtime_error("panne");
            suite = true;
        });
        QVERIFY(!suite);
        // Exactly one box is expected, and it is critical for both kinds.
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().icone, QMessageBox::Critical);
        QVERIFY2(repondeur.boites().first().texte.contains(texte), qPrintable(repondeur.boites().first().texte));
        // For the standard exception, its message must appear in the box's details or in its
        // informative text.
        if (genre == 1)
            QVERIFY(repondeur.boites().first().details.contains(QStringLiteral("panne"))
                    || repondeur.boites().first().texteInformatif.contains(QStringLiteral("panne")));
    }
};

// Runs every private slot of the class through QTest::qExec. The result is non-zero when a test
// fails.
int testerModuleMetaDonnees(int argc, char** argv)
{
    TestModuleMetaDonnees test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ModuleMetaDonnees.moc"
