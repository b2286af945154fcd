// The record of the deposits, on real files, read back independently through
// the sqlite3 shell: one transaction per record, the check-and-record of a
// letter about to leave as one step against another program, a database
// found damaged set aside for a new one without losing what two programs
// record meanwhile, a lock held by another program past the wait, the
// earlier release's journal taken over, and records removed by age only.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"
#include "ShellSqlite.h"

#include "exchange/Interruption.h"
#include "exchange/JournalDepots.h"
#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>
#include <memory>

#include <sqlite3.h>

namespace
{
QString hex(const IdentiteLettre& identite)
{
    return QString::fromLatin1(identite.octets().toHex().toUpper());
}

// A letter made at `instantMs`, as IdentiteLettre::nouvelle() makes one then.
IdentiteLettre faiteA(qint64 instantMs, int n)
{
    QByteArray octets = QByteArray::number(n).rightJustified(16, '0');
    for (int i = 0; i < 6; ++i)
        octets[i] = char(quint64(instantMs) >> (8 * (5 - i)));
    octets[6] = char((octets[6] & 0x0F) | 0x70);
    octets[8] = char((octets[8] & 0x3F) | 0x80);
    return IdentiteLettre::depuisOctets(octets);
}

constexpr int LETTRES_PAR_ENFANT = 150;
} // namespace

class TestRegistreDepots : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString dossierRegistre() const { return m_dossier->fichier(QStringLiteral("registre")); }
    QString base() const { return dossierRegistre() + QLatin1Char('/') + RegistreDepots::NOM; }

private Q_SLOTS:
    void init()
    {
        if (!ProcessusEnfant::estEnfant())
            m_dossier = std::make_unique<DossierDonneesTest>();
    }
    void cleanup() { m_dossier.reset(); }

    // A record, as the shell reads it, and as another program's object
    // reads it.
    void noterEtRelire()
    {
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        const IdentiteLettre autre = IdentiteLettre::nouvelle();
        {
            RegistreDepots registre(dossierRegistre());
            QCOMPARE(registre.etatDe(lettre).etat, RegistreDepots::AUCUN);
            registre.noter(lettre, RegistreDepots::REMIS);
            registre.noter(lettre, RegistreDepots::DEPOSE, 77);
            registre.noter(autre, RegistreDepots::NON_DEPOSE);
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT hex(identite), etat, numero FROM depots ORDER BY etat")),
                 (QStringList{hex(lettre) + QStringLiteral("|2|77"), hex(autre) + QStringLiteral("|3|0")}));
        RegistreDepots relu(dossierRegistre());
        QCOMPARE(relu.etatDe(lettre).etat, RegistreDepots::DEPOSE);
        QCOMPARE(relu.etatDe(lettre).numero, qint64(77));
        QCOMPARE(relu.etatDe(autre).etat, RegistreDepots::NON_DEPOSE);
        // The database is in write-ahead mode: readers never wait for a
        // program that writes.
        QCOMPARE(shellSqlite(base(), QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
    }

    // A letter about to leave: recorded only when the record lets it go.
    void remise_data()
    {
        QTest::addColumn<int>("avant");
        QTest::addColumn<bool>("confirme");
        QTest::addColumn<bool>("notee");
        QTest::addColumn<int>("apres");
        QTest::newRow("inconnue") << int(RegistreDepots::AUCUN) << false << true << int(RegistreDepots::REMIS);
        QTest::newRow("non deposee") << int(RegistreDepots::NON_DEPOSE) << false << true << int(RegistreDepots::REMIS);
        QTest::newRow("peut-etre deposee") << int(RegistreDepots::REMIS) << false << false << int(RegistreDepots::REMIS);
        QTest::newRow("peut-etre deposee, confirmee")
            << int(RegistreDepots::REMIS) << true << true << int(RegistreDepots::REMIS);
        QTest::newRow("deposee") << int(RegistreDepots::DEPOSE) << false << false << int(RegistreDepots::DEPOSE);
        QTest::newRow("deposee, confirmee") << int(RegistreDepots::DEPOSE) << true << false << int(RegistreDepots::DEPOSE);
    }

    void remise()
    {
        QFETCH(int, avant);
        QFETCH(bool, confirme);
        QFETCH(bool, notee);
        QFETCH(int, apres);
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        RegistreDepots registre(dossierRegistre());
        if (avant != RegistreDepots::AUCUN)
            registre.noter(lettre, RegistreDepots::Etat(avant), avant == RegistreDepots::DEPOSE ? 5 : 0);
        RegistreDepots::Constat trouve;
        QCOMPARE(registre.noterRemise(lettre, confirme, trouve), notee);
        QCOMPARE(int(trouve.etat), avant);
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT etat FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 QStringList{QString::number(apres)});
    }

    // Whatever the damage, the database is set aside (left as it is, the
    // next generation made beside it, named to the user once), what still
    // reads is kept, and a letter made before the damage was found that
    // the new one knows nothing of may be one of the lost records.
    void baseEndommagee_data()
    {
        QTest::addColumn<QString>("avarie");
        QTest::addColumn<bool>("lisible");
        QTest::newRow("pas une base") << QStringLiteral("entete") << false;
        QTest::newRow("videe") << QStringLiteral("videe") << false;
        QTest::newRow("coupee") << QStringLiteral("coupee") << false;
        QTest::newRow("page illisible") << QStringLiteral("page") << true;
    }

    void baseEndommagee()
    {
        QFETCH(QString, avarie);
        QFETCH(bool, lisible);
        const qint64 avant = QDateTime::currentMSecsSinceEpoch() - 60000;
        QList<IdentiteLettre> anciennes;
        {
            RegistreDepots registre(dossierRegistre());
            for (int i = 0; i < 2000; ++i) {
                anciennes << faiteA(avant, i);
                registre.noter(anciennes.last(), RegistreDepots::DEPOSE, 1000 + i);
            }
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0),
                 QStringLiteral("0|0|0"));
        QFile fichier(base());
        QVERIFY(fichier.open(QIODevice::ReadWrite));
        if (avarie == QStringLiteral("entete")) {
            fichier.write(QByteArray(100, 'x'));
        } else if (avarie == QStringLiteral("videe")) {
            QVERIFY(fichier.resize(0));
        } else if (avarie == QStringLiteral("coupee")) {
            QVERIFY(fichier.resize(fichier.size() / 2));
        } else {
            const QStringList feuilles = shellSqlite(base(), QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'depots' "
                                                                       "AND pagetype = 'leaf' ORDER BY pageno"));
            QVERIFY(feuilles.size() > 4);
            const qint64 page = feuilles.at(feuilles.size() / 2).toLongLong();
            QVERIFY(fichier.seek((page - 1) * 4096));
            fichier.write(QByteArray(4096, char(0xFF)));
        }
        fichier.close();
        const QByteArray endommagee = [this] {
            QFile f(base());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        RegistreDepots registre(dossierRegistre());
        // A letter made after the damage was found is known for what it is.
        const QList<RegistreDepots::Constat> constats = registre.etatsDe(anciennes);
        const IdentiteLettre nouvelle = IdentiteLettre::nouvelle();
        QCOMPARE(registre.etatDe(nouvelle).etat, RegistreDepots::AUCUN);
        registre.noter(nouvelle, RegistreDepots::DEPOSE, 9);
        QCOMPARE(registre.cheminCourant(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
        QCOMPARE(registre.prendreGenerationsEcartees(), QStringList{base()});
        QCOMPARE(registre.prendreGenerationsEcartees(), QStringList());
        QFile laissee(base());
        QVERIFY(laissee.open(QIODevice::ReadOnly));
        QCOMPARE(laissee.readAll(), endommagee);

        int deposees = 0;
        int incertaines = 0;
        for (qsizetype i = 0; i < constats.size(); ++i) {
            const RegistreDepots::Constat& constat = constats.at(i);
            if (constat.etat == RegistreDepots::DEPOSE && constat.numero == 1000 + i)
                ++deposees;
            else if (constat.etat == RegistreDepots::REMIS && constat.parAvarie)
                ++incertaines;
        }
        QCOMPARE(deposees + incertaines, int(anciennes.size()));
        if (lisible)
            QVERIFY2(deposees > 1000, qPrintable(QString::number(deposees)));
        else
            QCOMPARE(deposees, 0);
        QCOMPARE(shellSqlite(dossierRegistre() + QStringLiteral("/depots-2.sqlite"),
                        QStringLiteral("SELECT etat, numero FROM depots WHERE identite = x'%1'").arg(hex(nouvelle))),
                 QStringList{QStringLiteral("2|9")});
    }

    // Two programs record at once while one of them finds the database
    // damaged (a page of old records that does not read): every record
    // either made reaches the database in use at the end.
    void deuxProgrammesEtUneBaseEndommagee()
    {
        if (ProcessusEnfant::estEnfant()) {
            const QString dossier = qEnvironmentVariable("QV_REGISTRE");
            const bool lecteur = qEnvironmentVariableIntValue("QV_LECTEUR") == 1;
            RegistreDepots registre(dossier);
            QList<IdentiteLettre> anciennes;
            for (const QByteArray& ligne : qgetenv("QV_ANCIENNES").split(','))
                anciennes << IdentiteLettre::depuisOctets(QByteArray::fromHex(ligne));
            for (int i = 0; i < LETTRES_PAR_ENFANT; ++i) {
                const IdentiteLettre lettre = IdentiteLettre::nouvelle();
                if (lecteur && i % 10 == 0)
                    registre.etatsDe(anciennes);
                registre.noter(lettre, RegistreDepots::REMIS);
                registre.noter(lettre, RegistreDepots::DEPOSE, 1000 + i);
                std::printf("NOTEE %s %d\n", lettre.octets().toHex().constData(), 1000 + i);
                std::fflush(stdout);
            }
            std::printf("FIN\n");
            std::fflush(stdout);
            return;
        }
        const qint64 avant = QDateTime::currentMSecsSinceEpoch() - 60000;
        QList<QByteArray> anciennes;
        {
            RegistreDepots registre(dossierRegistre());
            for (int i = 0; i < 2000; ++i) {
                const IdentiteLettre lettre = faiteA(avant, i);
                registre.noter(lettre, RegistreDepots::DEPOSE, 1);
                if (i % 7 == 0)
                    anciennes << lettre.octets().toHex();
            }
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0),
                 QStringLiteral("0|0|0"));
        const QStringList feuilles = shellSqlite(base(), QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'depots' "
                                                                   "AND pagetype = 'leaf' ORDER BY pageno"));
        QVERIFY(feuilles.size() > 4);
        {
            QFile fichier(base());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            QVERIFY(fichier.seek((feuilles.at(1).toLongLong() - 1) * 4096));
            fichier.write(QByteArray(4096, char(0xFF)));
        }

        QList<std::shared_ptr<QProcess>> enfants;
        for (int lecteur = 0; lecteur < 2; ++lecteur) {
            auto enfant = std::make_shared<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUORVANE_ENFANT"), QStringLiteral("1"));
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            env.insert(QStringLiteral("QV_REGISTRE"), dossierRegistre());
            env.insert(QStringLiteral("QV_LECTEUR"), QString::number(lecteur));
            env.insert(QStringLiteral("QV_ANCIENNES"), QString::fromLatin1(anciennes.join(',')));
            enfant->setProcessEnvironment(env);
            enfants << enfant;
        }
        for (const auto& enfant : enfants)
            enfant->start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("deuxProgrammesEtUneBaseEndommagee"), QStringLiteral("-nocrashhandler")});
        QMap<QString, QString> notees;
        for (const auto& enfant : enfants) {
            QVERIFY(enfant->waitForFinished(240000));
            QCOMPARE(enfant->exitCode(), 0);
            const QByteArray sortie = enfant->readAllStandardOutput();
            QVERIFY2(sortie.contains("FIN\n"), enfant->readAllStandardError().constData());
            for (const QByteArray& ligne : sortie.split('\n'))
                if (ligne.startsWith("NOTEE "))
                    notees.insert(QString::fromLatin1(ligne.split(' ').at(1).toUpper()),
                                  QString::fromLatin1(ligne.split(' ').at(2)));
        }
        QCOMPARE(notees.size(), 2 * LETTRES_PAR_ENFANT);

        // The damaged one was set aside once, and the one in use holds them all.
        const QString enUsage = RegistreDepots(dossierRegistre()).cheminCourant();
        QCOMPARE(enUsage, dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
        QMap<QString, QString> trouvees;
        for (const QString& ligne : shellSqlite(enUsage, QStringLiteral("SELECT hex(identite), numero FROM depots "
                                                                    "WHERE etat = 2 AND numero >= 1000"))) {
            const QStringList champs = ligne.split(QLatin1Char('|'));
            trouvees.insert(champs.at(0), champs.at(1));
        }
        QCOMPARE(trouvees, notees);
    }

    // Another program holds the database past the wait (or a stop is asked
    // meanwhile): the record is not made, and the caller is told.
    void verrouTenu_data()
    {
        QTest::addColumn<bool>("arret");
        QTest::newRow("attente bornee") << false;
        QTest::newRow("arret demande") << true;
    }

    void verrouTenu()
    {
        QFETCH(bool, arret);
        RegistreDepots registre(dossierRegistre());
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        registre.noter(IdentiteLettre::nouvelle(), RegistreDepots::DEPOSE, 1);
        sqlite3* autre = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(base()).constData(), &autre), SQLITE_OK);
        const auto fermer = qScopeGuard([autre] { sqlite3_close(autre); });
        QCOMPARE(sqlite3_exec(autre, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto jeton = std::make_shared<Interruption>();
        const Interruption::Portee portee(jeton);
        if (arret)
            jeton->interrompre();
        QCOMPARE(codeDe([&] { registre.noter(lettre, RegistreDepots::REMIS); }), int(CodeErreur::FICHIER_ECRIRE));
        sqlite3_exec(autre, "ROLLBACK", nullptr, nullptr, nullptr);
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT count(*) FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 QStringList{QStringLiteral("0")});
    }

    // The journal an earlier release kept in the save folder is taken over
    // once: its letters are found by their content, a damaged one makes the
    // letters made before count as possibly deposited.
    void repriseDuJournal_data()
    {
        QTest::addColumn<bool>("endommage");
        QTest::newRow("sain") << false;
        QTest::newRow("endommage") << true;
    }

    void repriseDuJournal()
    {
        QFETCH(bool, endommage);
        JournalDepots::Cle deposee;
        deposee.prefixe = 11;
        deposee.empreinte = QByteArray(32, 'd');
        JournalDepots::Cle remise;
        remise.prefixe = 12;
        remise.empreinte = QByteArray(32, 'r');
        JournalDepots::Cle retiree;
        retiree.prefixe = 13;
        retiree.empreinte = QByteArray(32, 't');
        QByteArray octets = JournalDepots::enregistrement(deposee, JournalDepots::REMIS)
                            + JournalDepots::enregistrement(deposee, JournalDepots::DEPOSE, 42)
                            + JournalDepots::enregistrement(remise, JournalDepots::REMIS)
                            + JournalDepots::enregistrement(retiree, JournalDepots::DEPOSE, 7)
                            + JournalDepots::enregistrement(retiree, JournalDepots::RETIRE);
        if (endommage)
            octets += QByteArray(30, 'x');
        m_dossier->ecrireFichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM, octets);
        const QString journal = m_dossier->fichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM);

        RegistreDepots registre(dossierRegistre());
        QVERIFY(registre.reprendreJournal(journal));
        QVERIFY(!QFileInfo::exists(journal));
        QVERIFY(QFileInfo::exists(journal + QStringLiteral(".repris")));
        QVERIFY(!registre.reprendreJournal(journal));

        // Letters of that release's stores: identities derived, found by
        // their content; the whole key is asked only where a record has
        // their pre-key.
        const qint64 faite = QDateTime::currentMSecsSinceEpoch() - 60000;
        int clesCalculees = 0;
        const auto constat = [&](const JournalDepots::Cle& cle, const QByteArray& matiere) {
            RegistreDepots::CleAncienne ancienne;
            ancienne.prefixe = cle.prefixe;
            ancienne.empreinte = [&clesCalculees, cle] {
                ++clesCalculees;
                return cle.empreinte;
            };
            return registre.etatDe(IdentiteLettre::derivee(matiere, faite), ancienne);
        };
        QCOMPARE(constat(deposee, "a").etat, RegistreDepots::DEPOSE);
        QCOMPARE(constat(deposee, "a").numero, qint64(42));
        QCOMPARE(constat(remise, "b").etat, RegistreDepots::REMIS);
        JournalDepots::Cle inconnue;
        inconnue.prefixe = 99;
        inconnue.empreinte = QByteArray(32, 'i');
        clesCalculees = 0;
        const RegistreDepots::Constat sansRecord = constat(inconnue, "c");
        QCOMPARE(clesCalculees, 0);
        QCOMPARE(constat(retiree, "d").etat, endommage ? RegistreDepots::REMIS : RegistreDepots::AUCUN);
        QCOMPARE(sansRecord.etat, endommage ? RegistreDepots::REMIS : RegistreDepots::AUCUN);
        QCOMPARE(sansRecord.parAvarie, endommage);
        // Found once by its content, the letter is recorded by its identity.
        QCOMPARE(shellSqlite(registre.cheminCourant(),
                        QStringLiteral("SELECT etat, numero FROM depots WHERE identite = x'%1'")
                            .arg(hex(IdentiteLettre::derivee("a", faite)))),
                 QStringList{QStringLiteral("2|42")});
    }

    // Records are kept a year after their last change, and removed by age
    // only.
    void retraitParAge()
    {
        const IdentiteLettre recente = IdentiteLettre::nouvelle();
        const IdentiteLettre ancienne = IdentiteLettre::nouvelle();
        {
            RegistreDepots registre(dossierRegistre());
            registre.noter(recente, RegistreDepots::DEPOSE, 1);
            registre.noter(ancienne, RegistreDepots::DEPOSE, 2);
        }
        const qint64 maintenant = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(shellSqlite(base(), QStringLiteral("UPDATE depots SET date = %1 WHERE identite = x'%2'; SELECT changes();")
                                         .arg(maintenant - RegistreDepots::CONSERVATION_MS - 60000)
                                         .arg(hex(ancienne))),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(shellSqlite(base(), QStringLiteral("UPDATE depots SET date = %1 WHERE identite = x'%2'; SELECT changes();")
                                         .arg(maintenant - RegistreDepots::CONSERVATION_MS + 3600000)
                                         .arg(hex(recente))),
                 QStringList{QStringLiteral("1")});
        RegistreDepots registre(dossierRegistre());
        registre.noter(IdentiteLettre::nouvelle(), RegistreDepots::REMIS);
        QCOMPARE(registre.etatDe(ancienne).etat, RegistreDepots::AUCUN);
        QCOMPARE(registre.etatDe(recente).etat, RegistreDepots::DEPOSE);
    }
};

QTEST_GUILESS_MAIN(TestRegistreDepots)
#include "tst_RegistreDepots.moc"
