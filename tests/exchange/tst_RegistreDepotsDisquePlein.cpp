// The record of the deposits at a program's end and on a full disk: closed
// when the process ends by exit() while something still holds it (a session
// never destroyed, as the programs' quit leaves it), its log and shared
// memory gone, its records kept; and never opened where SQLite would stop
// the process: a full ext4 of 1 KiB blocks, where the first connection
// makes the shared memory again through pages with no room behind them
// (SIGBUS). There the record is refused as a full disk, and read as it is
// once room is made. Each program runs as a child, so that a crash is seen.
#include "RegistreDepotsTest.h"
#include "ShellSqlite.h"
#include "SystemeFichiersPlein.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
const char* const NUMERO = "4242";

IdentiteLettre lettreDuTest()
{
    return IdentiteLettre::depuisOctets(QByteArray::fromHex(qgetenv("QV_LETTRE")));
}

// A session that sent: the letter possibly deposited, then deposited.
void envoyer(RegistreDepots& registre, const IdentiteLettre& lettre)
{
    registre.noter(lettre, RegistreDepots::REMIS);
    registre.noter(lettre, RegistreDepots::DEPOSE, QByteArray(NUMERO).toLongLong());
}

bool journalPresent(const QString& base)
{
    return QFileInfo::exists(base + QStringLiteral("-wal")) || QFileInfo::exists(base + QStringLiteral("-shm"));
}
} // namespace

class TestRegistreDepotsDisquePlein : public RegistreDepotsTest
{
    Q_OBJECT

    void preparerEnfant(const QString& dossier, const IdentiteLettre& lettre, const QString& role)
    {
        qputenv("QV_REGISTRE", QFile::encodeName(dossier));
        qputenv("QV_LETTRE", lettre.octets().toHex());
        qputenv("QV_ROLE", role.toUtf8());
    }

private Q_SLOTS:
    // A program that sent ends by exit(), its record still held (Trel's
    // quit, a stop relayed to it, the login's "Quitter", the end of main):
    // no log or shared memory is left beside the record, which holds the
    // letter deposited. (Both were left: the connections were never closed.)
    void finParExit_data()
    {
        QTest::addColumn<QString>("fin");
        QTest::newRow("exit") << "exit";
        QTest::newRow("retour de main") << "main";
    }

    void finParExit()
    {
        QFETCH(QString, fin);
        if (ProcessusEnfant::estEnfant()) {
            const QString base = qEnvironmentVariable("QV_REGISTRE") + QLatin1Char('/') + RegistreDepots::NOM;
            // Held to the end, as by a session never destroyed.
            auto* tenu = new std::shared_ptr<RegistreDepots>(RegistreDepots::pour(qEnvironmentVariable("QV_REGISTRE")));
            envoyer(**tenu, lettreDuTest());
            std::printf("%s\n", journalPresent(base) ? "NOTEE" : "NOTEE SANS JOURNAL");
            std::fflush(stdout);
            if (fin == QLatin1String("exit"))
                std::exit(0);
            return;
        }
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        preparerEnfant(dossierRegistre(), lettre, fin);
        const ResultatEnfant enfant = ProcessusEnfant::lancer(QStringLiteral("finParExit:")
                                                               + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(enfant.termine, enfant.erreurs.constData());
        QCOMPARE(enfant.statut, QProcess::NormalExit);
        QCOMPARE(enfant.code, 0);
        QVERIFY2(enfant.sortie.contains("NOTEE\n"), enfant.sortie.constData());
        QVERIFY(!QFileInfo::exists(base() + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(base() + QStringLiteral("-shm")));
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT etat, numero FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 QStringList{QStringLiteral("2|") + QLatin1String(NUMERO)});
    }

    // The record's folder on a full ext4 of 1 KiB blocks (or one with less
    // room than the shared memory takes), after a program that sent ended:
    // killed, leaving the log and the shared memory, or closed. The next
    // program does not crash: the record is refused as on a full disk ("le
    // disque est plein"), and once room is made it reads the letter
    // deposited. (Killed then full, the reader ended by SIGBUS inside
    // SQLite; with a few blocks left it worked in a mapping that the next
    // write to the disk could leave without room.)
    void ouvertureSurDisquePlein_data()
    {
        QTest::addColumn<bool>("tue");
        QTest::addColumn<int>("resteKo");
        QTest::newRow("tue, disque plein") << true << 0;
        QTest::newRow("tue, 12 Ko libres") << true << 12;
        QTest::newRow("ferme, 12 Ko libres") << false << 12;
        QTest::newRow("ferme, disque plein") << false << 0;
    }

    void ouvertureSurDisquePlein()
    {
        QFETCH(bool, tue);
        QFETCH(int, resteKo);
        if (ProcessusEnfant::estEnfant()) {
            RegistreDepots registre(qEnvironmentVariable("QV_REGISTRE"));
            if (qEnvironmentVariable("QV_ROLE") == QLatin1String("envoyer")) {
                envoyer(registre, lettreDuTest());
                std::printf("NOTEE\n");
                std::fflush(stdout);
                // As a kill: nothing closed.
                std::_Exit(0);
            }
            try {
                const RegistreDepots::Constat constat = registre.etatDe(lettreDuTest());
                std::printf("LUE %d\n", int(constat.etat));
            } catch (ExceptionsQuorvane* e) {
                std::printf("REFUS %d %s\n", e->getCode(), e->getMessageTexte().toUtf8().constData());
                delete e;
            }
            std::fflush(stdout);
            return;
        }
        const QString disque = m_dossier->fichier(QStringLiteral("disque"));
        SystemeFichiersPlein plein(disque, 4 * 1024 * 1024, SystemeFichiersPlein::Ext4PetitsBlocs);
        if (!plein.estMonte())
            QSKIP(qPrintable(plein.raison()));
        const QString dossier = disque + QStringLiteral("/registre");
        const QString base = dossier + QLatin1Char('/') + RegistreDepots::NOM;
        QVERIFY(QDir().mkpath(dossier));
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        if (tue) {
            preparerEnfant(dossier, lettre, QStringLiteral("envoyer"));
            const ResultatEnfant envoi = ProcessusEnfant::lancer(QStringLiteral("ouvertureSurDisquePlein:")
                                                                 + QString::fromLatin1(QTest::currentDataTag()));
            QVERIFY2(envoi.sortie.contains("NOTEE\n"), envoi.sortie.constData());
            QVERIFY(QFileInfo::exists(base + QStringLiteral("-wal")));
            QVERIFY(QFileInfo::exists(base + QStringLiteral("-shm")));
        } else {
            RegistreDepots registre(dossier);
            envoyer(registre, lettre);
        }
        QVERIFY(QFileInfo::exists(base));
        QVERIFY(plein.remplir());
        if (resteKo > 0) {
            QFile remplissage(disque + QStringLiteral("/remplissage"));
            QVERIFY(remplissage.resize(remplissage.size() - resteKo * 1024));
        }

        preparerEnfant(dossier, lettre, QStringLiteral("lire"));
        const ResultatEnfant lecture = ProcessusEnfant::lancer(QStringLiteral("ouvertureSurDisquePlein:")
                                                               + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(lecture.termine, lecture.erreurs.constData());
        QVERIFY2(lecture.statut == QProcess::NormalExit,
                 qPrintable(QStringLiteral("fin par le signal %1").arg(lecture.code)));
        QCOMPARE(lecture.code, 0);
        QVERIFY2(lecture.sortie.contains("\nREFUS " + QByteArray::number(CodeErreur::FICHIER_ECRIRE) + ' '),
                 lecture.sortie.constData());
        QVERIFY2(lecture.sortie.contains("le disque est plein"), lecture.sortie.constData());

        // Room made: the record as it is.
        QVERIFY(QFile::remove(disque + QStringLiteral("/remplissage")));
        {
            RegistreDepots registre(dossier);
            const RegistreDepots::Constat constat = registre.etatDe(lettre);
            QCOMPARE(constat.etat, RegistreDepots::DEPOSE);
            QCOMPARE(constat.numero, QByteArray(NUMERO).toLongLong());
        }
        QVERIFY(!journalPresent(base));
    }
};

QTEST_GUILESS_MAIN(TestRegistreDepotsDisquePlein)
#include "tst_RegistreDepotsDisquePlein.moc"
