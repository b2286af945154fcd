// Trel moving its save folder through its preferences, as a program: the real
// binary in a child process, driven by the child pilot, while another program
// open on the same folder saves there.
#include "ExecutionTrel.h"
#include "LettresRecues.h"
#include "MagasinContactsTest.h"
#include "ProcessusEnfant.h"
#include "ProgrammesBacASable.h"
#include "SupportEcrans.h"

#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

class TestProgrammeTrelDeplacement : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QTemporaryDir m_programmes;
    std::unique_ptr<Operateur> m_operateur;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(TREL).isExecutable());
        QVERIFY(QFileInfo::exists(PILOTE));
        m_dossier = std::make_unique<DossierEcrans>();
        // The letters are written here under the names the sandbox's program reads.
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        ConfigurationQuorvane::setParametre(ClesConfiguration::EXTENSIONS_ENVELOPPE, QStringLiteral(".qvdoc"),
                                            CONFIGURATION_SYSTEME);
        m_operateur = std::make_unique<Operateur>(SCRIPTS, CONSTRUCTION);
        QByteArray sortie;
        QVERIFY2(m_operateur->demarrer(&sortie), sortie.constData());
    }

    void cleanupTestCase()
    {
        if (m_operateur)
            QVERIFY(m_operateur->arreter());
    }

    // Trel moves its save folder, ten thousand received letters in it,
    // through the preferences; another program open on the folder saves its
    // contacts there once Trel has copied them (written aside and renamed
    // over, as every program saves a store). Nothing of it is lost: it goes
    // to the new folder beside Trel's, which stays as it was, the old folder
    // is left empty, and the next start names both files (a mended fault:
    // the move removed the other program's file by name once it was done).
    void autreProgrammeSauvePendantLeDeplacement()
    {
        const QString programme = m_programmes.filePath(QStringLiteral("deplacement"));
        QCOMPARE(preparerProgramme(SCRIPTS, CONSTRUCTION, programme, m_operateur->port(), QStringLiteral("Trel")),
                 programme);
        const QString compte = programme + QStringLiteral("/utilisateur/Quorvane/") + ABONNE;
        const QString nouveau = programme + QStringLiteral("/ailleurs");
        // The file dialog takes only a folder that is there.
        QVERIFY(QDir().mkpath(nouveau));
        // The book in Trel's own release's form: its quit has nothing to save.
        const QByteArray siens = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Martin")});
        const QByteArray autres = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), {QStringLiteral("Autre")});
        ecrire(compte + QStringLiteral("/contacts.dat"), siens);
        const QString pdf = programme + QStringLiteral("/recu.pdf");
        ecrire(pdf, "%PDF-1.4 lettre recue");
        constexpr int LETTRES = 10000;
        QCOMPARE(LettresRecues::ecrire(compte + QStringLiteral("/releve"), pdf, LETTRES), LETTRES);

        const QString titre = QStringLiteral("Quorvane Trel! - Code utilisateur : ") + ABONNE;
        const QString boite = QStringLiteral("Données locales gardées en deux versions");
        {
            QTemporaryDir travail;
            QString journal;
            QProcess trel;
            demarrerTrel(trel, travail, &journal, programme,
                         connexion(ABONNE)
                             + QStringList{action(QStringLiteral("TrelClass"), QStringLiteral("raccourci"),
                                                  {QStringLiteral("Ctrl+P")}),
                                           action(QStringLiteral("dialogPreferencesClass"), QStringLiteral("appuyer"),
                                                  {QStringLiteral("pushButtonParcourir"),
                                                   QStringLiteral("widgetEmplacementSauvegarde")}),
                                           action(QStringLiteral("QFileDialog"), QStringLiteral("saisir"),
                                                  {QStringLiteral("fileNameEdit"), nouveau}),
                                           action(QStringLiteral("QFileDialog"), QStringLiteral("accepter")),
                                           action(QStringLiteral("dialogPreferencesClass"), QStringLiteral("appuyer"),
                                                  {QStringLiteral("OK")})},
                         {}, QProcessEnvironment());
            // The stores are copied first, then the letters, which take a
            // while: the other program saves in between.
            QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(nouveau + QStringLiteral("/contacts.dat")); },
                                     300000),
                     lire(journal).constData());
            const QString contacts = compte + QStringLiteral("/contacts.dat");
            ecrire(contacts + QStringLiteral(".autre"), autres);
            QCOMPARE(::rename(QFile::encodeName(contacts + QStringLiteral(".autre")).constData(),
                              QFile::encodeName(contacts).constData()),
                     0);
            // The move ends with the old pickup folder's removal.
            QVERIFY2(QTest::qWaitFor([&] { return !QFileInfo::exists(compte + QStringLiteral("/releve")); }, 300000),
                     lire(journal).constData());
            QVERIFY(ProcessusEnfant::signaler(trel, SIGTERM));
            const Execution execution = terminerTrel(trel, travail, journal, 60000);
            QVERIFY2(execution.termine, execution.sortie.constData());
            QCOMPARE(execution.code, 0);
            QVERIFY(execution.aFenetre(QStringLiteral("QFileDialog"), QStringLiteral("Sélection du répertoire")));
        }
        QCOMPARE(lire(nouveau + QStringLiteral("/contacts.dat")), siens);
        QCOMPARE(lire(nouveau + QStringLiteral("/contacts.dat.version-gardee")), autres);
        QCOMPARE(LettresRecues::compter(nouveau + QStringLiteral("/releve")), LETTRES);
        QCOMPARE(QDir(compte).entryList({QStringLiteral("*.dat*")}, QDir::Files), QStringList());

        // The next start reads the new folder and names both files.
        QTemporaryDir travail;
        QString journal;
        QProcess trel;
        demarrerTrel(trel, travail, &journal, programme,
                     connexion(ABONNE) + QStringList{action(boite, QStringLiteral("appuyer"), {QStringLiteral("OK")})},
                     {}, QProcessEnvironment());
        QVERIFY2(QTest::qWaitFor([&] { return QString::fromUtf8(lire(journal)).contains(titre); }, 300000),
                 lire(journal).constData());
        trel.terminate();
        const Execution execution = terminerTrel(trel, travail, journal, 60000);
        QVERIFY2(execution.termine, execution.sortie.constData());
        QVERIFY2(execution.fenetre(boite).texte.contains(nouveau + QStringLiteral("/contacts.dat.version-gardee")),
                 lire(journal).constData());
    }
};

QTEST_MAIN(TestProgrammeTrelDeplacement)
#include "tst_ProgrammeTrelDeplacement.moc"
