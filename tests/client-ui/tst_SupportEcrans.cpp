// The screen test support itself: what later screen tests rely on when they
// run boxes, dialogs and file dialogs, open addresses, show tray balloons or
// end the process.
#include "ProcessusEnfant.h"
#include "SupportEcrans.h"

#include "ServicesBureau.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QTest>

#include <memory>

namespace
{
// A dialog with a named field whose text is only kept on textEdited, as the
// screens' checks are: a setText would not reach it.
class DialogueSaisie : public QDialog
{
public:
    DialogueSaisie()
    {
        setObjectName(QStringLiteral("DialogueSaisieClass"));
        setWindowTitle(QStringLiteral("Saisie"));
        auto* disposition = new QVBoxLayout(this);
        auto* champ = new QLineEdit(this);
        champ->setObjectName(QStringLiteral("lineEditNom"));
        connect(champ, &QLineEdit::textEdited, this, [this](const QString& t) { saisi = t; });
        auto* ok = new QPushButton(QStringLiteral("&Valider"), this);
        ok->setObjectName(QStringLiteral("pushButtonOk"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        disposition->addWidget(champ);
        disposition->addWidget(ok);
    }
    QString saisi;
};
} // namespace

class TestSupportEcrans : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;

private Q_SLOTS:
    // Qt calls init before each test function and cleanup after it, so every test gets a fresh
    // DossierEcrans and none sees files left by another.
    void init() { m_dossier = std::make_unique<DossierEcrans>(); }
    void cleanup() { m_dossier.reset(); }

    // The first checks rest on the current folder: the relative paths such as
    // config/MessagesUtilisateur.ini resolve inside the folder made by init, and HOME points at
    // its home.
    void dossierDonnees()
    {
        QCOMPARE(QDir::currentPath(), m_dossier->chemin());
        QVERIFY(QFile::exists(QStringLiteral("config/MessagesUtilisateur.ini")));
        QVERIFY(QFile::exists(QStringLiteral("rsc/icone.gif")));
        QVERIFY(QFile::exists(QStringLiteral("rsc/timbres/timbre-qv-reco-t.bmp")));
        QCOMPARE(qEnvironmentVariable("HOME"), m_dossier->home());
        QVERIFY(QStandardPaths::isTestModeEnabled());
        DossierEcrans::reinitialiserEtatGlobal();
        // The first folder is dropped before the SansImages one is made, so the check of rsc below
        // can only see the second folder; cleanup then resets an already empty pointer.
        m_dossier.reset();
        DossierEcrans sansImages(DossierEcrans::SansImages);
        QVERIFY(!QFile::exists(QStringLiteral("rsc")));
    }

    // Each row gives the buttons shown and the result expected when no answer is queued: Ok alone
    // yields Ok, while Yes and No yield No, the result of Escape named by the row.
    void boiteParDefaut_data()
    {
        QTest::addColumn<int>("boutons");
        QTest::addColumn<int>("attendu");
        QTest::newRow("Ok seul") << int(QMessageBox::Ok) << int(QMessageBox::Ok);
        QTest::newRow("Oui/Non: Echap donne Non") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
    }

    void boiteParDefaut()
    {
        QFETCH(int, boutons);
        QFETCH(int, attendu);
        RepondeurModal repondeur;
        // Informative and detailed texts are set so that each field the responder records (class,
        // title, icon, text, informative text, details) can be checked against a known value.
        QMessageBox boite(QMessageBox::Warning, QStringLiteral("Titre é"), QStringLiteral("Texte"),
                          QMessageBox::StandardButtons(boutons));
        boite.setInformativeText(QStringLiteral("Info"));
        boite.setDetailedText(QStringLiteral("Détails"));
        QCOMPARE(boite.exec(), attendu);
        QCOMPARE(repondeur.boites().size(), 1);
        const RepondeurModal::Boite vue = repondeur.boites().first();
        QCOMPARE(vue.classe, QStringLiteral("QMessageBox"));
        QCOMPARE(vue.titre, QStringLiteral("Titre é"));
        QCOMPARE(vue.icone, QMessageBox::Warning);
        QCOMPARE(vue.texte, QStringLiteral("Texte"));
        QCOMPARE(vue.texteInformatif, QStringLiteral("Info"));
        QCOMPARE(vue.details, QStringLiteral("Détails"));
    }

    // The queued answer is matched by button text, and once the box has used it none is left.
    void appuyerParTexte()
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::Yes);
        QCOMPARE(repondeur.reponsesRestantes(), 0);
    }

    void saisirDansUnChampNomme()
    {
        RepondeurModal repondeur;
        // The answer is queued before the dialog exists; "Valider" still matches the button
        // labelled "&Valider", and the field is found by its object name.
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditNom"), QStringLiteral("Éloïse"), QStringLiteral("Valider"));
        DialogueSaisie dialogue;
        QCOMPARE(dialogue.exec(), int(QDialog::Accepted));
        // Since saisi changes only on textEdited, which setText does not emit, "Éloïse" here shows
        // the text was typed into the field.
        QCOMPARE(dialogue.saisi, QStringLiteral("Éloïse"));
        // The recorded class is QDialog, not DialogueSaisie, because DialogueSaisie has no
        // Q_OBJECT and so reports its base's meta-object; objet carries the name set in the
        // constructor.
        QCOMPARE(repondeur.boites().first().classe, QStringLiteral("QDialog"));
        QCOMPARE(repondeur.boites().first().objet, QStringLiteral("DialogueSaisieClass"));
    }

    void dialogueSaisieSansNom()
    {
        RepondeurModal repondeur;
        // An empty field name and an empty button both serve the unnamed field and the default
        // acceptance of QInputDialog; the recorded text is the dialog's label.
        repondeur.saisirEtAppuyer(QString(), QStringLiteral("123456"), QString());
        bool ok = false;
        const QString code = QInputDialog::getText(nullptr, QStringLiteral("Code"), QStringLiteral("Votre code :"),
                                                   QLineEdit::Normal, QString(), &ok);
        QVERIFY(ok);
        QCOMPARE(code, QStringLiteral("123456"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Votre code :"));
    }

    void dialogueFichier()
    {
        const QString chemin = m_dossier->fichier(QStringLiteral("lettre.pdf"));
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "%PDF-1.4");
        RepondeurModal repondeur;
        // Answers are used in the order queued: the first dialog gets the file path, the second an
        // empty answer, which yields an empty string.
        repondeur.repondreFichier(chemin);
        repondeur.repondreFichier(QString());
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Ouvrir"), m_dossier->chemin(),
                                              QStringLiteral("PDF (*.pdf)"), nullptr,
                                              QFileDialog::DontUseNativeDialog),
                 chemin);
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Ouvrir"), m_dossier->chemin(), QString(),
                                              nullptr, QFileDialog::DontUseNativeDialog),
                 QString());
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().first().classe, QStringLiteral("QFileDialog"));
    }

    // A box raised by the button that answers a dialog is answered too.
    void boiteImbriquee()
    {
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("pushButtonOk"));
        DialogueSaisie dialogue;
        auto* ok = dialogue.findChild<QPushButton*>(QStringLiteral("pushButtonOk"));
        // Cutting the link to accept means a click raises the error box instead of closing the
        // dialog, giving three boxes: the dialog, the error, then the dialog again.
        disconnect(ok, nullptr, &dialogue, nullptr);
        connect(ok, &QPushButton::clicked, &dialogue, [&dialogue] {
            QMessageBox::critical(&dialogue, QStringLiteral("Erreur"), QStringLiteral("Refusé"));
        });
        // The dialog stays open after its answer: it is answered again (Escape).
        QCOMPARE(dialogue.exec(), int(QDialog::Rejected));
        QCOMPARE(repondeur.boites().size(), 3);
        QCOMPARE(repondeur.boites().at(1).titre, QStringLiteral("Erreur"));
        QCOMPARE(repondeur.boites().at(2).objet, QStringLiteral("DialogueSaisieClass"));
    }

    void fenetreNonBloquante()
    {
        RepondeurModal repondeur;
        // open() returns at once, unlike exec(), so the test must wait for the responder to see
        // the box; WA_DeleteOnClose frees it once answered.
        auto* boite = new QMessageBox(QMessageBox::Information, QStringLiteral("Info"), QStringLiteral("Texte"));
        boite->setAttribute(Qt::WA_DeleteOnClose);
        boite->open();
        QVERIFY(repondeur.attendre(1));
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    void urls()
    {
        // While the recorder lives, each openUrl is recorded in call order and reported as a
        // success, both for a web address and for a local folder.
        EnregistreurUrl enregistreur;
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.exemple.fr/"))));
        QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile(m_dossier->chemin())));
        QCOMPARE(enregistreur.urls(),
                 (QList<QUrl>{QUrl(QStringLiteral("https://www.exemple.fr/")), QUrl::fromLocalFile(m_dossier->chemin())}));
    }

    void notificationsEtSorties()
    {
        {
            // Both recorders live only inside this block, so a later call in the test would reach
            // the real services again.
            EnregistreurNotifications bulles;
            EnregistreurSorties sorties;
            ServicesBureau::afficherBulle(nullptr, QStringLiteral("Quorvane"), QStringLiteral("3 courriers"), 5000);
            // With the exit recorder in place the code 0 is only recorded and the test carries on
            // to its checks.
            ServicesBureau::terminerProcessus(0);
            QCOMPARE(bulles.notifications().size(), 1);
            QCOMPARE(bulles.notifications().first().texte, QStringLiteral("3 courriers"));
            QCOMPARE(bulles.notifications().first().dureeMs, 5000);
            QCOMPARE(sorties.codes(), QList<int>{0});
        }
        // Without a recorder the process really ends: seen from a child process.
    }

    // The same test runs twice: the parent starts a child process on this test function, and the
    // child, having no exit recorder, really ends with code 7, which the parent then reads back.
    void sortieReelle()
    {
        if (ProcessusEnfant::estEnfant()) {
            ServicesBureau::terminerProcessus(7);
            return;
        }
        const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("sortieReelle"));
        QVERIFY(r.termine);
        QCOMPARE(r.code, 7);
    }
};

QTEST_MAIN(TestSupportEcrans)
#include "tst_SupportEcrans.moc"
