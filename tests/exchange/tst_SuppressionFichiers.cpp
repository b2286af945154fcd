/*
 * Exercises SuppressionFichiers, a pass that deletes files queued under one folder, each with or
 * without an EmpreinteMagasin taken from the file beforehand. Each test writes files into a fresh
 * folder with ecrire, queues them with ajouter, runs executer and compares the returned Bilan
 * (supprimes, restants, interrompue) with what is left on disk. Stops come from an Interruption
 * installed by an Interruption::Portee around the pass. An interrupted pass leaves one journal
 * file in the folder, which enAttente reads and reprendre finishes, skipping files changed since
 * their fingerprint. journaux lists those journal files so each test can check for none or one.
 */
#include "DossierDonneesTest.h"
#include "JournalAutrePeripherique.h"

#include "exchange/EmpreinteMagasin.h"
#include "exchange/Interruption.h"
#include "exchange/SuppressionFichiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTest>

#include <memory>

class tst_SuppressionFichiers : public QObject
{
    Q_OBJECT

private:
    // Recreated in init and released in cleanup, so each test function and each data row starts
    // from its own folder.
    std::unique_ptr<DossierDonneesTest> m_dossier;
    // Absolute path of the folder under test; every test file and any journal are created directly
    // inside it.
    QString m_releve;

    // Returns the full path, or an empty string when opening fails or fewer bytes than the content
    // are written; executer checks for that empty result.
    QString ecrire(const QString& nom, const QByteArray& contenu = "lettre")
    {
        const QString chemin = m_releve + QLatin1Char('/') + nom;
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly) || fichier.write(contenu) != contenu.size())
            return QString();
        return chemin;
    }
    // Another program writes that name again: a new file renamed over it.
    void remplacer(const QString& chemin)
    {
        // The new content is longer than ecrire's default, and a failed open or commit fails the
        // test at once.
        QSaveFile fichier(chemin);
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write("lettre d'un autre programme");
        QVERIFY(fichier.commit());
    }
    QStringList journaux() const
    {
        QStringList noms;
        // Hidden is included so a journal is still listed if its name starts with a dot; only
        // names SuppressionFichiers recognises as journals are kept.
        for (const QString& nom : QDir(m_releve).entryList(QDir::Files | QDir::Hidden))
            if (SuppressionFichiers::estNomJournal(nom))
                noms << nom;
        return noms;
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_releve = m_dossier->fichier(QStringLiteral("releve"));
        // mkpath also creates missing parents and succeeds if the folder already exists.
        QVERIFY(QDir().mkpath(m_releve));
    }
    void cleanup() { m_dossier.reset(); }

    // What is at the path once the pass ran, and whether the pass counted it removed.
    void executer_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<bool>("resteAttendu");
        // resteAttendu is true only where the path must survive: a fingerprinted file changed
        // after relever, by rename or by append, and a directory queued without fingerprint. An
        // unchanged file, a file without fingerprint and an already absent one all end up gone.
        QTest::newRow("lu, inchange") << "lu" << false;
        QTest::newRow("lu, remplace depuis par un autre programme") << "remplace" << true;
        QTest::newRow("lu, ecrit en place depuis") << "ecrit" << true;
        QTest::newRow("sans empreinte") << "sans" << false;
        QTest::newRow("deja absent") << "absent" << false;
        QTest::newRow("un dossier sans empreinte") << "dossier" << true;
    }
    void executer()
    {
        QFETCH(QString, cas);
        QFETCH(bool, resteAttendu);
        // A plain file queued without fingerprint in every row shows that one kept path does not
        // stop the others from being removed.
        const QString autre = ecrire(QStringLiteral("1.1.1.autre"));
        QString chemin = ecrire(QStringLiteral("1.1.2.lettre"));
        QVERIFY(!chemin.isEmpty());
        // Fingerprint taken right after writing, before any row alters the file.
        const EmpreinteMagasin lue = EmpreinteMagasin::relever(chemin);
        SuppressionFichiers suppression(m_releve);
        suppression.ajouter(autre);
        if (cas == QStringLiteral("sans")) {
            suppression.ajouter(chemin);
        } else if (cas == QStringLiteral("dossier")) {
            QVERIFY(QFile::remove(chemin));
            QVERIFY(QDir().mkdir(chemin));
            suppression.ajouter(chemin);
        } else {
            // Queued by its name relative to the folder, yet restants is still expected to hold
            // the full path.
            suppression.ajouter(QStringLiteral("1.1.2.lettre"), lue);
        }
        if (cas == QStringLiteral("remplace"))
            remplacer(chemin);
        if (cas == QStringLiteral("ecrit")) {
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::Append));
            fichier.write("+");
        }
        if (cas == QStringLiteral("absent"))
            QVERIFY(QFile::remove(chemin));

        // No stop is in place, so the pass must finish; the final journaux check shows it leaves
        // no journal whatever the row.
        const SuppressionFichiers::Bilan bilan = suppression.executer();

        QCOMPARE(QFileInfo(chemin).exists(), resteAttendu);
        QCOMPARE(bilan.restants, resteAttendu ? QStringList{chemin} : QStringList{});
        QCOMPARE(bilan.supprimes.contains(autre), true);
        QCOMPARE(QFileInfo::exists(autre), false);
        QCOMPARE(bilan.interrompue, false);
        QCOMPARE(journaux(), QStringList{});
    }

    // A stop within the pass: the rest stays named for the next start, which
    // removes it, but for what another program wrote again meanwhile.
    void arretPuisReprise()
    {
        // Enough files for a stop asked at 64 to fall well inside the pass, leaving both supprimes
        // and restants non-empty.
        constexpr int NOMBRE = 300;
        QStringList chemins;
        SuppressionFichiers suppression(m_releve);
        for (int i = 0; i < NOMBRE; ++i) {
            chemins << ecrire(QStringLiteral("1.1.%1.lettre").arg(i));
            suppression.ajouter(chemins.last(), EmpreinteMagasin::relever(chemins.last()));
        }
        const QString garde = ecrire(QStringLiteral("hors-passe"));
        auto arret = std::make_shared<Interruption>();
        SuppressionFichiers::Bilan bilan;
        {
            const Interruption::Portee portee(arret);
            // The stop is asked once 64 are done but only takes effect at a later check, hence the
            // bounds below rather than exactly 64.
            bilan = suppression.executer([&](int faits, int) {
                if (faits >= 64)
                    arret->interrompre();
            });
        }
        QCOMPARE(bilan.interrompue, true);
        // The sum shows no queued path is lost or counted twice.
        QCOMPARE(bilan.supprimes.size() + bilan.restants.size(), NOMBRE);
        QVERIFY(bilan.supprimes.size() >= 64 && bilan.supprimes.size() < NOMBRE);
        QCOMPARE(journaux().size(), 1);
        for (const QString& chemin : std::as_const(bilan.restants))
            QVERIFY(QFileInfo::exists(chemin));

        // The first remaining file is rewritten before resumption; enAttente must already leave it
        // out, since it no longer matches its fingerprint.
        const QString rendu = bilan.restants.first();
        remplacer(rendu);
        QSet<QString> attendus(bilan.restants.cbegin(), bilan.restants.cend());
        attendus.remove(rendu);
        QCOMPARE(SuppressionFichiers::enAttente(m_releve), attendus);

        const SuppressionFichiers::Bilan reprise = SuppressionFichiers::reprendre(m_releve);
        QCOMPARE(reprise.interrompue, false);
        QStringList restent = QDir(m_releve).entryList(QDir::Files | QDir::Hidden);
        // Only the rewritten file and hors-passe, which was never queued, remain; the journal
        // itself is gone too.
        QCOMPARE(restent, (QStringList{QFileInfo(rendu).fileName(), QFileInfo(garde).fileName()}));
        QCOMPARE(SuppressionFichiers::enAttente(m_releve), QSet<QString>{});
    }

    // The journal names its files relative to its folder: a moved folder
    // takes its unfinished pass along.
    void repriseApresDeplacement()
    {
        SuppressionFichiers suppression(m_releve);
        for (const QString& nom : {QStringLiteral("1.1.1.lettre"), QStringLiteral("1.1.2.lettre")}) {
            const QString chemin = ecrire(nom);
            suppression.ajouter(chemin, EmpreinteMagasin::relever(chemin));
        }
        auto arret = std::make_shared<Interruption>();
        // Stopped before the pass begins, so neither file is removed and both stay named in the
        // journal.
        arret->interrompre();
        {
            const Interruption::Portee portee(arret);
            QCOMPARE(suppression.executer().interrompue, true);
        }
        const QString deplace = m_dossier->fichier(QStringLiteral("ailleurs"));
        // Renaming the folder changes every absolute path; enAttente and reprendre must rebuild
        // them from the new folder.
        QVERIFY(QDir().rename(m_releve, deplace));
        const QSet<QString> attendus{deplace + QStringLiteral("/1.1.1.lettre"), deplace + QStringLiteral("/1.1.2.lettre")};
        QCOMPARE(SuppressionFichiers::enAttente(deplace), attendus);
        const QStringList supprimes = SuppressionFichiers::reprendre(deplace).supprimes;
        QCOMPARE(QSet<QString>(supprimes.cbegin(), supprimes.cend()), attendus);
        // The journal is removed along with both files.
        QCOMPARE(QDir(deplace).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // The disk came back under another device number (plugged elsewhere,
    // devices numbered otherwise at the next boot) between a stopped pass
    // and its resumption, simulated by the journal's recorded device numbers
    // changed (changerPeripheriqueDesJournaux). The pass still knows its files, and
    // still leaves alone one written again since. (A mended fault: the
    // journal was dropped, and the next login listed every deleted letter
    // again.)
    void repriseSousUnAutrePeripherique_data()
    {
        QTest::addColumn<bool>("remplace");
        QTest::newRow("fichiers inchanges") << false;
        QTest::newRow("un fichier ecrit depuis par un autre programme") << true;
    }
    void repriseSousUnAutrePeripherique()
    {
        QFETCH(bool, remplace);
        QStringList chemins;
        SuppressionFichiers suppression(m_releve);
        for (int i = 0; i < 3; ++i) {
            chemins << ecrire(QStringLiteral("1.1.%1.lettre").arg(i));
            suppression.ajouter(chemins.last(), EmpreinteMagasin::relever(chemins.last()));
        }
        auto arret = std::make_shared<Interruption>();
        arret->interrompre();
        {
            const Interruption::Portee portee(arret);
            QCOMPARE(suppression.executer().interrompue, true);
        }
        QCOMPARE(journaux().size(), 1);
        // The helper is expected to return 3, as many as files were queued.
        QCOMPARE(changerPeripheriqueDesJournaux(m_releve), 3);
        // With remplace, the first file must be left out of enAttente, kept out of supprimes and
        // still present on disk.
        if (remplace)
            remplacer(chemins.first());

        QSet<QString> attendus(chemins.cbegin(), chemins.cend());
        if (remplace)
            attendus.remove(chemins.first());
        QCOMPARE(SuppressionFichiers::enAttente(m_releve), attendus);
        const SuppressionFichiers::Bilan reprise = SuppressionFichiers::reprendre(m_releve);
        QCOMPARE(QSet<QString>(reprise.supprimes.cbegin(), reprise.supprimes.cend()), attendus);
        QCOMPARE(QDir(m_releve).entryList(QDir::Files | QDir::Hidden),
                 remplace ? QStringList{QFileInfo(chemins.first()).fileName()} : QStringList());
    }

    // One file is one unlink: a stop asked before it does not keep it.
    void unSeulFichierSansJournal()
    {
        const QString chemin = ecrire(QStringLiteral("1.1.1.lettre"));
        SuppressionFichiers suppression(m_releve);
        suppression.ajouter(chemin, EmpreinteMagasin::relever(chemin));
        auto arret = std::make_shared<Interruption>();
        // The stop is asked before executer runs, yet the single file is still removed and no
        // journal is left, as the empty listing shows.
        arret->interrompre();
        // The scope lasts to the end of the function, covering the executer call.
        const Interruption::Portee portee(arret);
        QCOMPARE(suppression.executer().supprimes, QStringList{chemin});
        QCOMPARE(QDir(m_releve).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
};

// Runs each private slot as a test under a QCoreApplication, calling init before and cleanup after
// each; the moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_SuppressionFichiers)
#include "tst_SuppressionFichiers.moc"
