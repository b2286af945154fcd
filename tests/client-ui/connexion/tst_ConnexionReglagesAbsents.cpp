// The login dialog when the settings folder is not there: a first login on
// this computer is told, naming the folder it makes, before the main window
// (and any pickup) shows; a settings folder beneath a mount point the
// system's mount table names, with nothing mounted on it (a program started
// while the settings' disk is missing), refuses the login in the words of a
// disk gone, and nothing is written beneath the mount point.
// Mended faults: such a login was a silent first use, and a pickup then
// wrote the letters, a settings file and a record beneath the mount point,
// hidden once the disk was back.
#include "CleUsbExt4.h"
#include "SupportEcrans.h"

#include "DialogLogin.h"
#include "Images.h"
#include "Trel.h"

#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/DossierEtabli.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <memory>

namespace
{
const QString REFUS_SUITE = QStringLiteral(". Connectez-vous de nouveau une fois son disque rebranché.");

// What lies in `dossier`, hidden entries included, with sizes: the same
// before and after means nothing was written there.
QStringList inventaire(const QString& dossier)
{
    QStringList entrees;
    QDirIterator parcours(dossier, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    while (parcours.hasNext()) {
        const QFileInfo entree(parcours.next());
        entrees << entree.filePath() + QLatin1Char(' ') + QString::number(entree.size());
    }
    entrees.sort();
    return entrees;
}
} // namespace

class TestConnexionReglagesAbsents : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QString m_reglages;
    int m_comptes = 0;

    Session* session() const { return Trel::getSession(); }
    DialogLogin* login() const { return Trel::instance()->getDialogLogin(); }

    // The test's own mount table, in fstab's form, naming `points`.
    void declarerMontages(const QStringList& points)
    {
        QString table = QStringLiteral("# table du test\n");
        for (const QString& point : points)
            table += QStringLiteral("UUID=0f0e0d0c-0b0a-0908-0706-050403020100 %1 ext4 noauto,nofail 0 2\n").arg(point);
        m_dossier->ecrireFichier(QStringLiteral("fstab-du-test"), table.toUtf8());
        const QString chemin = m_dossier->fichier(QStringLiteral("fstab-du-test"));
        qputenv("QUORVANE_TABLE_MONTAGES", QFile::encodeName(chemin));
    }

    // The login dialog filled and its "OK" pressed, as the user does; each
    // box answered records whether the main window showed before it.
    void saisirConnexion(const QString& compte)
    {
        DialogLogin* dialogue = login();
        dialogue->remplir();
        dialogue->show();
        QVERIFY(RepondeurModal::saisirDans(dialogue, QStringLiteral("lineEditCompte"), compte));
        QVERIFY(RepondeurModal::saisirDans(dialogue, QStringLiteral("lineEditPassword"), QStringLiteral("secret")));
        dialogue->getUi().pushButtonOk->click();
    }

    static QList<RepondeurModal::Boite> messages(const RepondeurModal& repondeur)
    {
        QList<RepondeurModal::Boite> boites;
        for (const RepondeurModal::Boite& boite : repondeur.boites())
            if (boite.classe == QLatin1String("QMessageBox"))
                boites << boite;
        return boites;
    }

    static QString decrire(const QList<RepondeurModal::Boite>& boites)
    {
        QStringList lignes;
        for (const RepondeurModal::Boite& boite : boites)
            lignes << boite.titre + QStringLiteral(" : ") + boite.texte;
        return lignes.join(QLatin1Char('\n'));
    }

    void deconnecter()
    {
        Trel::instance()->hide();
        login()->hide();
        session()->reinitialiser();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        // A front-end address: a login reads the list, nothing here connects to it.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"),
                                 "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        m_reglages = QDir::cleanPath(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR));
        chargerImages();
        QVERIFY(Trel::instance());
    }

    void cleanup()
    {
        qunsetenv("QUORVANE_TABLE_MONTAGES");
        deconnecter();
    }

    void cleanupTestCase()
    {
        deconnecter();
        m_dossier.reset();
    }

    // A first login on this computer names the folder it makes, once, in a
    // box shown before the main window; a login of the same account later,
    // or of one whose folder is there, tells nothing.
    void premiereConnexion()
    {
        const QString compte = QStringLiteral("premiere-%1@exemple.fr").arg(++m_comptes);
        const QString reglages = QDir::cleanPath(ConfigurationQuorvane::getCheminAbonne(compte));
        QVERIFY(!QFileInfo::exists(reglages));
        bool fenetreAvant = true;
        {
            RepondeurModal repondeur;
            repondeur.setAuPassage([&fenetreAvant](const RepondeurModal::Boite& boite) {
                if (boite.titre == QStringLiteral("Première connexion"))
                    fenetreAvant = Trel::instance()->isVisible();
            });
            saisirConnexion(compte);
            QTRY_VERIFY(Trel::instance()->isVisible());
            const QList<RepondeurModal::Boite> boites = messages(repondeur);
            QCOMPARE(boites.size(), 1);
            QCOMPARE(boites.first().titre, QStringLiteral("Première connexion"));
            QVERIFY(boites.first().icone == QMessageBox::Information);
            QCOMPARE(boites.first().texte,
                     QStringLiteral("Première connexion sur ce poste : vos préférences et vos courriers seront "
                                    "enregistrés dans le dossier %1.")
                         .arg(QDir::toNativeSeparators(reglages)));
        }
        QVERIFY(!fenetreAvant);
        QVERIFY(QFileInfo(reglages).isDir());
        QCOMPARE(session()->getEmplacementSauvegarde(), reglages);
        deconnecter();

        RepondeurModal repondeur;
        saisirConnexion(compte);
        QTRY_VERIFY(Trel::instance()->isVisible());
        QVERIFY2(messages(repondeur).isEmpty(), qPrintable(decrire(messages(repondeur))));
    }

    // The words when the save folder is not the settings folder (a choice
    // kept elsewhere): both folders named.
    void textePremiereConnexion()
    {
        QCOMPARE(DialogLogin::textePremiereConnexion(QStringLiteral("/a/reglages"), QStringLiteral("/b/courriers/")),
                 QStringLiteral("Première connexion sur ce poste : vos préférences seront enregistrées dans le "
                                "dossier /a/reglages, vos courriers dans le dossier /b/courriers."));
        QCOMPARE(DialogLogin::textePremiereConnexion(QStringLiteral("/a/reglages"), QStringLiteral("/a/reglages")),
                 QStringLiteral("Première connexion sur ce poste : vos préférences et vos courriers seront "
                                "enregistrés dans le dossier /a/reglages."));
    }

    // The user's settings folder beneath a mount point the test's table
    // names, with nothing mounted on it: an account seen before (its folder
    // there beneath, as an earlier run left it) and one never seen are
    // refused alike, in the words of a disk gone, the dialog left up, and
    // nothing made or written beneath the mount point. Without the table's
    // word, the same login goes through.
    void sousUnPointDeMontageNonMonte_data()
    {
        QTest::addColumn<bool>("compteConnu");
        QTest::newRow("compte jamais vu") << false;
        QTest::newRow("compte deja vu sous le point de montage") << true;
    }
    void sousUnPointDeMontageNonMonte()
    {
        QFETCH(bool, compteConnu);
        const QString compte = QStringLiteral("monte-%1@exemple.fr").arg(++m_comptes);
        if (compteConnu) {
            RepondeurModal repondeur;
            saisirConnexion(compte);
            QTRY_VERIFY(Trel::instance()->isVisible());
            deconnecter();
        }
        // A program started now: it never saw the settings folder.
        ConfigurationQuorvane::liberer();
        declarerMontages({m_reglages});
        const QStringList dessous = inventaire(m_reglages);
        {
            RepondeurModal repondeur;
            saisirConnexion(compte);
            QList<RepondeurModal::Boite> boites;
            QTRY_VERIFY(!(boites = messages(repondeur)).isEmpty());
            QCOMPARE(boites.size(), 1);
            QCOMPARE(boites.first().titre, QStringLiteral("Connexion impossible"));
            QVERIFY2(boites.first().texte.contains(DossierEtabli::texteInaccessible(m_reglages) + REFUS_SUITE),
                     qPrintable(boites.first().texte));
        }
        QVERIFY(!Trel::instance()->isVisible());
        QVERIFY(login()->isVisible());
        QCOMPARE(session()->getEmplacementSauvegarde(), QString());
        QCOMPARE(inventaire(m_reglages), dessous);
        QCOMPARE(QFileInfo::exists(ConfigurationQuorvane::getCheminAbonne(compte)), compteConnu);

        qunsetenv("QUORVANE_TABLE_MONTAGES");
        ConfigurationQuorvane::liberer();
        RepondeurModal repondeur;
        saisirConnexion(compte);
        QTRY_VERIFY(Trel::instance()->isVisible());
    }

    // The same on a real disk (an ext4 image on a loop device) holding the
    // settings folder and named by the table: plugged in, the login goes
    // through; a program started while it is pulled out is refused, writes
    // nothing beneath the mount point; plugged in again, the login goes
    // through on the disk's own settings.
    void disqueReelDebranche()
    {
        const QString compte = QStringLiteral("cle-%1@exemple.fr").arg(++m_comptes);
        CleUsbExt4 cle(m_reglages);
        if (!cle.estMonte())
            QSKIP(qPrintable(cle.raison()));
        declarerMontages({m_reglages});
        ConfigurationQuorvane::liberer();
        {
            RepondeurModal repondeur;
            saisirConnexion(compte);
            QTRY_VERIFY(Trel::instance()->isVisible());
            QCOMPARE(messages(repondeur).size(), 1);
            QCOMPARE(messages(repondeur).first().titre, QStringLiteral("Première connexion"));
        }
        const QString surLaCle = QDir::cleanPath(ConfigurationQuorvane::getCheminAbonne(compte));
        QVERIFY(QFileInfo(surLaCle).isDir());
        deconnecter();

        QVERIFY2(cle.debrancher(), qPrintable(cle.raison()));
        ConfigurationQuorvane::liberer();
        const QStringList dessous = inventaire(m_reglages);
        {
            RepondeurModal repondeur;
            saisirConnexion(compte);
            QList<RepondeurModal::Boite> boites;
            QTRY_VERIFY(!(boites = messages(repondeur)).isEmpty());
            QCOMPARE(boites.size(), 1);
            QCOMPARE(boites.first().titre, QStringLiteral("Connexion impossible"));
            QVERIFY2(boites.first().texte.contains(DossierEtabli::texteInaccessible(m_reglages) + REFUS_SUITE),
                     qPrintable(boites.first().texte));
        }
        QVERIFY(!Trel::instance()->isVisible());
        QCOMPARE(inventaire(m_reglages), dessous);

        QVERIFY2(cle.rebrancher(false), qPrintable(cle.raison()));
        ConfigurationQuorvane::liberer();
        RepondeurModal repondeur;
        saisirConnexion(compte);
        QTRY_VERIFY(Trel::instance()->isVisible());
        QVERIFY2(messages(repondeur).isEmpty(), qPrintable(decrire(messages(repondeur))));
        deconnecter();
    }
};

QTEST_MAIN(TestConnexionReglagesAbsents)
#include "tst_ConnexionReglagesAbsents.moc"
