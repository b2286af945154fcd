// The record of the deposits, on real files, read back independently through
// the sqlite3 shell: one transaction per record, the check-and-record of a
// letter about to leave as one step against another program, a database
// found damaged set aside for a new one without losing what two programs
// record meanwhile, a lock held by another program past the wait, the
// earlier release's journal taken over; and what it takes on trust: nothing
// removed or decided by the clock, a file removed, replaced or made
// read-only under it, states and layouts it does not know.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FichierImmuable.h"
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

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace
{
QString hex(const IdentiteLettre& identite)
{
    return QString::fromLatin1(identite.octets().toHex().toUpper());
}

constexpr qint64 JOUR_MS = qint64(24) * 3600 * 1000;
constexpr qint64 AN_MS = 366 * JOUR_MS;

// A letter made at `instantMs` by the builds that stamped new letters with
// their time (UUID version 7).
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

// A record made in `dossier` by a program now gone (its connections closed):
// one letter not deposited.
void registreFait(const QString& dossier, const IdentiteLettre& lettre)
{
    RegistreDepots registre(dossier);
    registre.noter(lettre, RegistreDepots::NON_DEPOSE);
}

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}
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
        // A letter made after the damage was found (in the generation that
        // took its place) is known for what it is.
        const QList<RegistreDepots::Constat> constats = registre.etatsDe(anciennes);
        const IdentiteLettre nouvelle = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
        QCOMPARE(registre.etatDe(nouvelle).etat, RegistreDepots::AUCUN);
        registre.noter(nouvelle, RegistreDepots::DEPOSE, 9);
        QCOMPARE(registre.cheminCourant(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
        const QList<RegistreDepots::AvisAvarie> avaries = registre.prendreAvaries();
        QCOMPARE(avaries.size(), 1);
        QCOMPARE(avaries.first().nature, RegistreDepots::NatureAvarie::Endommagee);
        QCOMPARE(avaries.first().chemin, base());
        QVERIFY(registre.prendreAvaries().isEmpty());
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
        int clesCalculees = 0;
        const auto constat = [&](const JournalDepots::Cle& cle, const QByteArray& matiere) {
            RegistreDepots::CleAncienne ancienne;
            ancienne.prefixe = cle.prefixe;
            ancienne.empreinte = [&clesCalculees, cle] {
                ++clesCalculees;
                return cle.empreinte;
            };
            return registre.etatDe(IdentiteLettre::deVersionAnterieure(matiere), ancienne);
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
                            .arg(hex(IdentiteLettre::deVersionAnterieure("a")))),
                 QStringList{QStringLiteral("2|42")});
    }

    // Mended fault: records were removed a year after their last change by
    // the wall clock, at a process's first look-up: a first login with the
    // clock a year ahead forgot the letters its stores still listed, which
    // went again. They are kept for good, whatever the clock says, ahead or
    // back, over several processes' first look-ups.
    void conservationSansHorloge_data()
    {
        QTest::addColumn<qint64>("decalage");
        QTest::newRow("un an et un jour en avance") << AN_MS + JOUR_MS;
        QTest::newRow("dix ans en avance") << 10 * AN_MS;
        QTest::newRow("un an en arriere") << -AN_MS;
    }

    void conservationSansHorloge()
    {
        QFETCH(qint64, decalage);
        const auto remettre = qScopeGuard([] { RegistreDepots::decalerHorloge(0); });
        const IdentiteLettre deposee = IdentiteLettre::nouvelle(1);
        const IdentiteLettre remise = IdentiteLettre::nouvelle(1);
        JournalDepots::Cle cle;
        cle.prefixe = 21;
        cle.empreinte = QByteArray(32, 'a');
        m_dossier->ecrireFichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM,
                                 JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 77));
        {
            RegistreDepots registre(dossierRegistre());
            registre.noter(deposee, RegistreDepots::DEPOSE, 11);
            registre.noter(remise, RegistreDepots::REMIS);
            QVERIFY(registre.reprendreJournal(m_dossier->fichier(QStringLiteral("sauvegarde/") + JournalDepots::NOM)));
        }
        const auto verifier = [&] {
            RegistreDepots registre(dossierRegistre());
            RegistreDepots::CleAncienne ancienne;
            ancienne.prefixe = cle.prefixe;
            ancienne.empreinte = [&cle] { return cle.empreinte; };
            const QList<RegistreDepots::Constat> constats = registre.etatsDe(
                {deposee, remise, IdentiteLettre::deVersionAnterieure("ancienne")},
                [&ancienne](qsizetype i) { return i == 2 ? std::optional(ancienne) : std::nullopt; });
            QCOMPARE(constats.size(), 3);
            QCOMPARE(int(constats.at(0).etat), int(RegistreDepots::DEPOSE));
            QCOMPARE(constats.at(0).numero, qint64(11));
            QCOMPARE(int(constats.at(1).etat), int(RegistreDepots::REMIS));
            QCOMPARE(int(constats.at(2).etat), int(RegistreDepots::DEPOSE));
            QCOMPARE(constats.at(2).numero, qint64(77));
        };
        RegistreDepots::decalerHorloge(decalage);
        for (int session = 0; session < 3; ++session)
            verifier();
        RegistreDepots::decalerHorloge(0);
        verifier();
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT count(*) FROM depots WHERE identite IN (x'%1', x'%2');")
                                         .arg(hex(deposee), hex(remise))),
                 QStringList{QStringLiteral("2")});
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT count(*) FROM anciens")), QStringList{QStringLiteral("1")});
    }

    // Mended fault: a damage was dated by the clock and a letter compared
    // with it by the time it carried: a damage found with the clock ahead
    // held every letter made since (each refused, "Issue inconnue"), and a
    // letter made while the clock was ahead whose record a damage found after
    // the clock came back lost went again. A damage now starts a generation,
    // and a letter carries the generation it was made in: whatever the clock
    // said or says, a letter made before the damage and unknown to the new
    // generation may be at the operator, one made since may go.
    void avarieEtHorloge_data()
    {
        QTest::addColumn<qint64>("horlogeAvant");
        QTest::addColumn<qint64>("horlogeAvarie");
        QTest::newRow("avarie trouvee l'horloge dix ans en avance") << qint64(0) << 10 * AN_MS;
        QTest::newRow("lettre faite l'horloge dix ans en avance, avarie apres son retour") << 10 * AN_MS << qint64(0);
        QTest::newRow("avarie trouvee l'horloge un an en arriere") << qint64(0) << -AN_MS;
    }

    void avarieEtHorloge()
    {
        QFETCH(qint64, horlogeAvant);
        QFETCH(qint64, horlogeAvarie);
        const auto remettre = qScopeGuard([] { RegistreDepots::decalerHorloge(0); });
        RegistreDepots::decalerHorloge(horlogeAvant);
        IdentiteLettre deposeeAvant;
        IdentiteLettre remiseAvant;
        {
            RegistreDepots registre(dossierRegistre());
            deposeeAvant = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
            remiseAvant = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
            registre.noter(deposeeAvant, RegistreDepots::DEPOSE, 3);
            registre.noter(remiseAvant, RegistreDepots::REMIS);
        }
        // Not a database any more: every record is lost.
        {
            QFile fichier(base());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            fichier.write(QByteArray(100, 'x'));
        }
        for (const char* suffixe : {"-wal", "-shm"})
            QFile::remove(base() + QLatin1String(suffixe));
        RegistreDepots::decalerHorloge(horlogeAvarie);
        {
            RegistreDepots registre(dossierRegistre());
            const RegistreDepots::Constat constat = registre.etatDe(remiseAvant);
            QCOMPARE(int(constat.etat), int(RegistreDepots::REMIS));
            QVERIFY(constat.parAvarie);
        }
        RegistreDepots::decalerHorloge(0);
        RegistreDepots registre(dossierRegistre());
        const IdentiteLettre faiteApres = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
        RegistreDepots::Constat avant;
        QVERIFY(registre.noterRemise(faiteApres, false, avant));
        QCOMPARE(int(avant.etat), int(RegistreDepots::AUCUN));
        for (const IdentiteLettre& faiteAvant : {deposeeAvant, remiseAvant}) {
            QVERIFY(!registre.noterRemise(faiteAvant, false, avant));
            QCOMPARE(int(avant.etat), int(RegistreDepots::REMIS));
            QVERIFY(avant.parAvarie);
        }
    }

    // Mended fault: a state this release does not know (a later release's,
    // another writer's) read as "no record", and the letter went again. It
    // reads as "may be at the operator": not sent unless confirmed.
    void etatInconnu_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::newRow("7") << QStringLiteral("7");
        QTest::newRow("texte DEPOSE") << QStringLiteral("'DEPOSE'");
        QTest::newRow("0") << QStringLiteral("0");
        QTest::newRow("2.5") << QStringLiteral("2.5");
    }

    void etatInconnu()
    {
        QFETCH(QString, valeur);
        const IdentiteLettre lettre = IdentiteLettre::nouvelle(1);
        registreFait(dossierRegistre(), lettre);
        QCOMPARE(shellSqlite(base(), QStringLiteral("UPDATE depots SET etat = %1 WHERE identite = x'%2'; SELECT changes();")
                                         .arg(valeur, hex(lettre))),
                 QStringList{QStringLiteral("1")});
        RegistreDepots registre(dossierRegistre());
        const RegistreDepots::Constat constat = registre.etatDe(lettre);
        QCOMPARE(int(constat.etat), int(RegistreDepots::REMIS));
        QVERIFY(constat.etatInconnu);
        RegistreDepots::Constat avant;
        QVERIFY(!registre.noterRemise(lettre, false, avant));
        QVERIFY(avant.etatInconnu);
        QVERIFY(registre.noterRemise(lettre, true, avant));
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT etat FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 QStringList{QStringLiteral("1")});
    }

    // Mended fault: a database of this release's format number with another
    // layout of its tables failed every look-up and deposit (302) for good,
    // until the user removed it by hand. It is set aside as damaged, left as
    // it is, and the next generation takes its place: every letter it knew
    // nothing of may be at the operator, a letter made since goes.
    void dispositionInconnue_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("depots");
        QTest::newRow("format 1, colonnes renommees")
            << QStringLiteral("1")
            << QStringLiteral("CREATE TABLE depots(cle BLOB PRIMARY KEY, statut INTEGER NOT NULL, numero INTEGER NOT "
                              "NULL, date INTEGER NOT NULL) WITHOUT ROWID;");
        QTest::newRow("format 2, une colonne de plus")
            << QStringLiteral("2")
            << QStringLiteral("CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero INTEGER "
                              "NOT NULL, date INTEGER NOT NULL, source TEXT) WITHOUT ROWID;");
    }

    void dispositionInconnue()
    {
        QFETCH(QString, format);
        QFETCH(QString, depots);
        QVERIFY(QDir().mkpath(dossierRegistre()));
        const QString avaries = format == QStringLiteral("1")
                                    ? QStringLiteral("CREATE TABLE avaries(instant INTEGER NOT NULL);")
                                    : QStringLiteral("CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER "
                                                     "NOT NULL DEFAULT 0, sessions INTEGER NOT NULL DEFAULT 0);");
        QCOMPARE(shellSqlite(base(), QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE meta(cle TEXT PRIMARY KEY, "
                                                    "valeur TEXT NOT NULL); %1 CREATE TABLE anciens(cle BLOB PRIMARY "
                                                    "KEY, prefixe INTEGER NOT NULL, etat INTEGER NOT NULL, numero "
                                                    "INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID; %2 "
                                                    "INSERT INTO meta VALUES('format', '%3');")
                                         .arg(depots, avaries, format)),
                 QStringList{QStringLiteral("wal")});
        const QByteArray laissee = lire(base());
        const IdentiteLettre avant = IdentiteLettre::nouvelle(1);
        RegistreDepots registre(dossierRegistre());
        const RegistreDepots::Constat constat = registre.etatDe(avant);
        QCOMPARE(int(constat.etat), int(RegistreDepots::REMIS));
        QVERIFY(constat.parAvarie);
        QCOMPARE(registre.cheminCourant(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
        const QList<RegistreDepots::AvisAvarie> avaries2 = registre.prendreAvaries();
        QCOMPARE(avaries2.size(), 1);
        QCOMPARE(avaries2.first().nature, RegistreDepots::NatureAvarie::Endommagee);
        QCOMPARE(avaries2.first().chemin, base());
        QCOMPARE(lire(base()), laissee);
        const IdentiteLettre apres = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
        RegistreDepots::Constat trouve;
        QVERIFY(registre.noterRemise(apres, false, trouve));
        registre.noter(apres, RegistreDepots::DEPOSE, 8);
        QCOMPARE(shellSqlite(registre.cheminCourant(),
                             QStringLiteral("SELECT etat, numero FROM depots WHERE identite = x'%1'").arg(hex(apres))),
                 QStringList{QStringLiteral("2|8")});
    }

    // A record of the format before (its damages dated by the clock alone,
    // its records removed by age) is brought to this one in place, once: its
    // records kept, its damage one that every letter made so far precedes.
    void formatPrecedent()
    {
        QVERIFY(QDir().mkpath(dossierRegistre()));
        const IdentiteLettre deposee = faiteA(QDateTime::currentMSecsSinceEpoch() - JOUR_MS, 1);
        const IdentiteLettre inconnue = faiteA(QDateTime::currentMSecsSinceEpoch() - JOUR_MS, 2);
        QCOMPARE(shellSqlite(base(), QStringLiteral(
                                         "PRAGMA journal_mode=WAL;"
                                         "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                         "CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero "
                                         "INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE INDEX depots_date ON depots(date);"
                                         "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat "
                                         "INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE INDEX anciens_prefixe ON anciens(prefixe);"
                                         "CREATE INDEX anciens_date ON anciens(date);"
                                         "CREATE TABLE avaries(instant INTEGER NOT NULL);"
                                         "INSERT INTO meta VALUES('format', 1);"
                                         "INSERT INTO depots VALUES(x'%1', 2, 42, 1);"
                                         "INSERT INTO avaries VALUES(1);")
                                         .arg(hex(deposee))),
                 QStringList{QStringLiteral("wal")});
        RegistreDepots registre(dossierRegistre());
        QCOMPARE(int(registre.etatDe(deposee).etat), int(RegistreDepots::DEPOSE));
        QCOMPARE(registre.etatDe(deposee).numero, qint64(42));
        QVERIFY(registre.etatDe(inconnue).parAvarie);
        const IdentiteLettre nouvelle = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
        QCOMPARE(int(registre.etatDe(nouvelle).etat), int(RegistreDepots::AUCUN));
        QCOMPARE(registre.cheminCourant(), base());
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT valeur FROM meta WHERE cle = 'format';"
                                                    "SELECT generation FROM avaries;"
                                                    "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%_date'")),
                 (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}));
    }

    // Mended fault: a program committed into a record removed under it (the
    // database, its log and its shared memory removed by a cleaning tool or
    // a user tidying the folder), or replaced by another file, and the next
    // program knew nothing of what it recorded. The file a program holds is
    // checked against the one at its name before each operation and inside
    // each record of "may be at the operator": one gone or replaced is a
    // damage, what the program held goes to the next generation, a file put
    // in its place is left as it is, every letter the new one knows nothing
    // of may be at the operator, and the user is told once.
    void fichierDeplace_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<int>("nature");
        QTest::newRow("supprime avec son journal et sa memoire")
            << QStringLiteral("supprime") << int(RegistreDepots::NatureAvarie::Disparue);
        QTest::newRow("journal supprime seul") << QStringLiteral("journal") << int(RegistreDepots::NatureAvarie::Disparue);
        QTest::newRow("remplace par une copie plus ancienne")
            << QStringLiteral("remplace") << int(RegistreDepots::NatureAvarie::Remplacee);
    }

    void fichierDeplace()
    {
        QFETCH(QString, cas);
        QFETCH(int, nature);
        const IdentiteLettre deposee = IdentiteLettre::nouvelle(1);
        const IdentiteLettre nonDeposee = IdentiteLettre::nouvelle(1);
        const IdentiteLettre tardive = IdentiteLettre::nouvelle(1);
        const IdentiteLettre jamaisEnvoyee = IdentiteLettre::nouvelle(1);
        RegistreDepots registre(dossierRegistre());
        registre.noter(deposee, RegistreDepots::DEPOSE, 5);
        registre.noter(nonDeposee, RegistreDepots::NON_DEPOSE);
        const QString copie = m_dossier->fichier(QStringLiteral("copie.sqlite"));
        QCOMPARE(shellSqlite(base(), QStringLiteral("VACUUM INTO '%1'").arg(copie)), QStringList());
        // After the copy: the older copy knows nothing of it.
        registre.noter(tardive, RegistreDepots::DEPOSE, 6);
        if (cas == QStringLiteral("supprime")) {
            for (const char* suffixe : {"", "-wal", "-shm"})
                QVERIFY(QFile::remove(base() + QLatin1String(suffixe)));
        } else if (cas == QStringLiteral("journal")) {
            QVERIFY(QFile::remove(base() + QStringLiteral("-wal")));
        } else {
            QCOMPARE(::rename(QFile::encodeName(copie).constData(), QFile::encodeName(base()).constData()), 0);
        }
        const QByteArray aSaPlace = lire(base());
        RegistreDepots::Constat avant;
        QVERIFY(!registre.noterRemise(jamaisEnvoyee, false, avant));
        QVERIFY(avant.parAvarie);
        const QString nouvelle = dossierRegistre() + QStringLiteral("/depots-2.sqlite");
        QCOMPARE(registre.cheminCourant(), nouvelle);
        const QList<RegistreDepots::AvisAvarie> avaries = registre.prendreAvaries();
        QCOMPARE(avaries.size(), 1);
        QCOMPARE(int(avaries.first().nature), nature);
        QCOMPARE(avaries.first().chemin, base());
        QCOMPARE(lire(base()), aSaPlace);
        // What the program held, for every program: read by another one.
        RegistreDepots autre(dossierRegistre());
        QCOMPARE(autre.cheminCourant(), nouvelle);
        const QList<RegistreDepots::Constat> constats = autre.etatsDe({deposee, nonDeposee, tardive});
        QCOMPARE(int(constats.at(0).etat), int(RegistreDepots::DEPOSE));
        QCOMPARE(int(constats.at(1).etat), int(RegistreDepots::NON_DEPOSE));
        QCOMPARE(int(constats.at(2).etat), int(RegistreDepots::DEPOSE));
        QCOMPARE(constats.at(2).numero, qint64(6));
    }

    // A record the user's settings say was made, missing when a program
    // begins (removed while none ran), is a damage too; without the
    // settings' word, a first record.
    void registreManquant_data()
    {
        QTest::addColumn<bool>("temoin");
        QTest::newRow("les parametres disent qu'il a ete fait") << true;
        QTest::newRow("premier registre") << false;
    }

    void registreManquant()
    {
        QFETCH(bool, temoin);
        const IdentiteLettre avant = IdentiteLettre::nouvelle(1);
        registreFait(dossierRegistre(), IdentiteLettre::nouvelle(1));
        for (const char* suffixe : {"", "-wal", "-shm"})
            QFile::remove(base() + QLatin1String(suffixe));
        RegistreDepots registre(dossierRegistre());
        if (temoin)
            registre.exigerGeneration(1);
        const RegistreDepots::Constat constat = registre.etatDe(avant);
        QCOMPARE(int(constat.etat), int(temoin ? RegistreDepots::REMIS : RegistreDepots::AUCUN));
        QCOMPARE(constat.parAvarie, temoin);
        QCOMPARE(registre.cheminCourant(), temoin ? dossierRegistre() + QStringLiteral("/depots-2.sqlite") : base());
        const QList<RegistreDepots::AvisAvarie> avaries = registre.prendreAvaries();
        QCOMPARE(avaries.size(), temoin ? 1 : 0);
        if (temoin) {
            QCOMPARE(avaries.first().nature, RegistreDepots::NatureAvarie::Manquante);
            QCOMPARE(avaries.first().chemin, base());
        }
        const IdentiteLettre apres = IdentiteLettre::nouvelle(quint32(registre.generationEnVigueur()));
        QCOMPARE(int(registre.etatDe(apres).etat), int(RegistreDepots::AUCUN));
    }

    // Mended fault: a generation set aside that the user removed (here the
    // second) led a program that began then, without the settings' word
    // (the automation), back to the first, beside the third in use.
    void generationApresUneLacune()
    {
        const IdentiteLettre lettre = IdentiteLettre::nouvelle(1);
        registreFait(dossierRegistre(), IdentiteLettre::nouvelle(1));
        const QString troisieme = dossierRegistre() + QStringLiteral("/depots-3.sqlite");
        QCOMPARE(shellSqlite(base(), QStringLiteral("VACUUM INTO '%1'").arg(troisieme)), QStringList());
        QCOMPARE(shellSqlite(troisieme, QStringLiteral("PRAGMA journal_mode=WAL")), QStringList{QStringLiteral("wal")});
        {
            RegistreDepots enUsage(dossierRegistre());
            enUsage.exigerGeneration(3);
            enUsage.noter(lettre, RegistreDepots::DEPOSE, 9);
        }
        RegistreDepots registre(dossierRegistre());
        QCOMPARE(registre.cheminCourant(), troisieme);
        QCOMPARE(int(registre.etatDe(lettre).etat), int(RegistreDepots::DEPOSE));
    }

    // Mended fault: threads (the lists' save, the sending, another window)
    // that made the first record at the same instant each named their own
    // file, and the one that came second was copied over the record the
    // others already used: read meanwhile as a record without its tables,
    // it was set aside as damaged and every letter went in doubt.
    void premierRegistreConcurrent()
    {
        constexpr int FILS = 4;
        for (int tour = 0; tour < 100; ++tour) {
            const QString dossier = m_dossier->fichier(QStringLiteral("concurrent-%1").arg(tour));
            std::vector<std::unique_ptr<RegistreDepots>> registres;
            for (int i = 0; i < FILS; ++i)
                registres.push_back(std::make_unique<RegistreDepots>(dossier));
            QList<IdentiteLettre> lettres;
            for (int i = 0; i < FILS; ++i)
                lettres << IdentiteLettre::nouvelle(1);
            std::atomic<int> partis{0};
            QList<QString> erreurs(FILS);
            std::vector<std::thread> fils;
            for (int i = 0; i < FILS; ++i)
                fils.emplace_back([&, i] {
                    ++partis;
                    while (partis.load() < FILS) {
                    }
                    try {
                        registres[size_t(i)]->noter(lettres.at(i), RegistreDepots::NON_DEPOSE);
                    } catch (ExceptionsQuorvane* e) {
                        erreurs[i] = e->getMessageTexte();
                        delete e;
                    }
                });
            for (std::thread& f : fils)
                f.join();
            for (int i = 0; i < FILS; ++i) {
                QVERIFY2(erreurs.at(i).isEmpty(), qPrintable(erreurs.at(i)));
                QVERIFY(registres[size_t(i)]->prendreAvaries().isEmpty());
            }
            RegistreDepots relu(dossier);
            QCOMPARE(relu.cheminCourant(), dossier + QLatin1Char('/') + RegistreDepots::NOM);
            const QList<RegistreDepots::Constat> constats = relu.etatsDe(lettres);
            QCOMPARE(constats.size(), FILS);
            for (const RegistreDepots::Constat& constat : constats)
                QCOMPARE(int(constat.etat), int(RegistreDepots::NON_DEPOSE));
        }
    }

    // Mended fault: a connection SQLite opened read-only (an immutable file)
    // was kept, and every record was refused for the rest of the process,
    // once the file could be written again too. Refused while the file is
    // read-only, in words that name the record and its folder (not an
    // internal file said unreadable); recorded as soon as it is writable.
    void lectureSeule()
    {
        const IdentiteLettre lettre = IdentiteLettre::nouvelle(1);
        registreFait(dossierRegistre(), IdentiteLettre::nouvelle(1));
        FichierImmuable immuable(base());
        if (!immuable.estPose())
            QSKIP("rendre un fichier immuable demande les droits de root et un système de fichiers qui le permet");
        RegistreDepots registre(dossierRegistre());
        const QPair<int, QString> erreur = erreurDe([&] {
            registre.etatDe(lettre);
            registre.noter(lettre, RegistreDepots::REMIS);
        });
        QCOMPARE(erreur.first, int(CodeErreur::FICHIER_ECRIRE));
        QVERIFY2(erreur.second.contains(QStringLiteral("registre des dépôts"))
                     && erreur.second.contains(QDir::toNativeSeparators(dossierRegistre()))
                     && !erreur.second.contains(RegistreDepots::NOM),
                 qPrintable(erreur.second));
        immuable.rendreModifiable();
        QCOMPARE(codeDe([&] { registre.noter(lettre, RegistreDepots::REMIS); }), 0);
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT etat FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 QStringList{QStringLiteral("1")});
    }

    // Mended fault: after a damage, the automation's letter the new
    // generation knew nothing of read as "may be at the operator" until the
    // damage was a week old by the record's clock and twenty sessions had
    // begun since: every fresh input a caller gave was refused (5007), day
    // after day. Known by its input, it is the letter the caller gives now:
    // one the new generation knows nothing of goes at once, in the first
    // session after the damage; one it holds as possibly deposited (carried
    // over from what the program held, or recorded since the damage) does
    // not go unless confirmed. A letter made before the damage stays in
    // doubt, as before.
    void entreeApresAvarie_data()
    {
        QTest::addColumn<bool>("ecrasee");
        QTest::newRow("base ecrasee, rien de lisible") << true;
        QTest::newRow("base supprimee pendant son usage, reprise") << false;
    }

    void entreeApresAvarie()
    {
        QFETCH(bool, ecrasee);
        const IdentiteLettre faiteAvant = IdentiteLettre::nouvelle(1);
        const IdentiteLettre remiseAvant = IdentiteLettre::connueParSonEntree("remise avant l'avarie");
        auto tenant = std::make_unique<RegistreDepots>(dossierRegistre());
        tenant->noter(remiseAvant, RegistreDepots::REMIS);
        if (ecrasee) {
            tenant.reset();
            QFile fichier(base());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            fichier.write(QByteArray(100, 'x'));
        }
        for (const char* suffixe : {"-wal", "-shm"})
            QFile::remove(base() + QLatin1String(suffixe));
        if (!ecrasee)
            QVERIFY(QFile::remove(base()));
        // Found by the program that held the record, or by the next one.
        RegistreDepots registre(dossierRegistre());
        const RegistreDepots::Constat avantAvarie = (tenant ? *tenant : registre).etatDe(faiteAvant);
        QCOMPARE(int(avantAvarie.etat), int(RegistreDepots::REMIS));
        QVERIFY(avantAvarie.parAvarie);
        QCOMPARE(registre.cheminCourant(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));

        RegistreDepots::Constat avant;
        for (const char* nom : {"premiere", "deuxieme", "troisieme"}) {
            const IdentiteLettre entree = IdentiteLettre::connueParSonEntree(nom);
            QCOMPARE(int(registre.etatDe(entree).etat), int(RegistreDepots::AUCUN));
            QVERIFY2(registre.noterRemise(entree, false, avant), nom);
            QCOMPARE(int(avant.etat), int(RegistreDepots::AUCUN));
            QVERIFY(!avant.parAvarie);
            // Recorded since the damage: given again, not sent unless confirmed.
            QVERIFY2(!RegistreDepots(dossierRegistre()).noterRemise(entree, false, avant), nom);
            QCOMPARE(int(avant.etat), int(RegistreDepots::REMIS));
            QVERIFY(!avant.parAvarie);
        }
        // What the program held went to the new generation; of a file that
        // no longer reads, nothing did, and the same input is a new letter
        // (a limit the documentation states).
        const bool reprise = registre.noterRemise(remiseAvant, false, avant);
        QCOMPARE(reprise, ecrasee);
        QCOMPARE(int(avant.etat), int(ecrasee ? RegistreDepots::AUCUN : RegistreDepots::REMIS));
        QVERIFY(!avant.parAvarie);
    }

    // A record written by builds that held the automation's letters in
    // doubt after a damage carries what they counted that by (its damages'
    // count of sessions, the count in `meta`, a damage's date): read as a
    // record of this format, those fields neither read nor written, its
    // format and layout left as they are.
    void champsDuDouteApresAvarie()
    {
        const IdentiteLettre faiteAvant = IdentiteLettre::nouvelle(1);
        registreFait(dossierRegistre(), IdentiteLettre::nouvelle(1));
        {
            QFile fichier(base());
            QVERIFY(fichier.open(QIODevice::ReadWrite));
            fichier.write(QByteArray(100, 'x'));
        }
        for (const char* suffixe : {"-wal", "-shm"})
            QFile::remove(base() + QLatin1String(suffixe));
        QVERIFY(RegistreDepots(dossierRegistre()).etatDe(faiteAvant).parAvarie);
        const QString deuxieme = dossierRegistre() + QStringLiteral("/depots-2.sqlite");
        const QString champs = QStringLiteral("SELECT valeur FROM meta WHERE cle = 'format';"
                                              "SELECT valeur FROM meta WHERE cle = 'sessions';"
                                              "SELECT generation, sessions, instant FROM avaries;");
        const QString dispositions = QStringLiteral("SELECT name, sql FROM sqlite_schema ORDER BY name");
        const QStringList disposition = shellSqlite(deuxieme, dispositions);
        // As those builds left it: the damage two sessions before the
        // count's 3, dated ten years ahead.
        const qint64 instant = QDateTime::currentMSecsSinceEpoch() + 10 * AN_MS;
        QCOMPARE(shellSqlite(deuxieme, QStringLiteral("INSERT OR REPLACE INTO meta VALUES('sessions', 3);"
                                                      "UPDATE avaries SET sessions = 1, instant = %1;"
                                                      "SELECT changes();")
                                           .arg(instant)),
                 QStringList{QStringLiteral("1")});
        const QStringList attendus{QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("2|1|%1").arg(instant)};
        QCOMPARE(shellSqlite(deuxieme, champs), attendus);

        RegistreDepots registre(dossierRegistre());
        QCOMPARE(registre.cheminCourant(), deuxieme);
        const IdentiteLettre entree = IdentiteLettre::connueParSonEntree("entree");
        QCOMPARE(int(registre.etatDe(entree).etat), int(RegistreDepots::AUCUN));
        RegistreDepots::Constat avant;
        QVERIFY(registre.noterRemise(entree, false, avant));
        registre.noter(entree, RegistreDepots::DEPOSE, 12);
        const RegistreDepots::Constat constat = registre.etatDe(faiteAvant);
        QCOMPARE(int(constat.etat), int(RegistreDepots::REMIS));
        QVERIFY(constat.parAvarie);
        QCOMPARE(int(RegistreDepots(dossierRegistre()).etatDe(entree).etat), int(RegistreDepots::DEPOSE));
        QCOMPARE(shellSqlite(deuxieme, champs), attendus);
        QCOMPARE(shellSqlite(deuxieme, dispositions), disposition);
    }

    // What a letter's identity carries: a new letter its generation and
    // nothing of the clock; a derived one what it is derived from alone; the
    // kinds told apart, earlier builds' identities read for what they were.
    void identites()
    {
        const IdentiteLettre nouvelle = IdentiteLettre::nouvelle(0x01020304);
        const QByteArray octets = nouvelle.octets();
        QCOMPARE(octets.left(4).toHex(), QByteArray("01020304"));
        QCOMPARE(quint8(octets.at(6)) & 0xF0, 0x90);
        QCOMPARE(quint8(octets.at(8)) & 0xC0, 0x80);
        QCOMPARE(nouvelle.generation(), quint32(0x01020304));
        QCOMPARE(int(nouvelle.nature()), int(IdentiteLettre::Nature::Nouvelle));
        QVERIFY(!nouvelle.estChercheeParSonContenu());
        // The next one of this process: beside it in the record's index.
        const QByteArray suivante = IdentiteLettre::nouvelle(0x01020304).octets();
        QVERIFY(suivante != octets);
        QCOMPARE(suivante.mid(4, 9), octets.mid(4, 9));
        QCOMPARE(suivante.mid(13).toHex().toULongLong(nullptr, 16), octets.mid(13).toHex().toULongLong(nullptr, 16) + 1);

        const IdentiteLettre anterieure = IdentiteLettre::deVersionAnterieure("matiere");
        QCOMPARE(IdentiteLettre::deVersionAnterieure("matiere"), anterieure);
        QCOMPARE(int(anterieure.nature()), int(IdentiteLettre::Nature::VersionAnterieure));
        QVERIFY(anterieure.estChercheeParSonContenu());
        QCOMPARE(anterieure.generation(), quint32(0));

        const IdentiteLettre entree = IdentiteLettre::connueParSonEntree("matiere");
        QVERIFY(entree != anterieure);
        QCOMPARE(int(entree.nature()), int(IdentiteLettre::Nature::ParSonEntree));
        QVERIFY(entree.estChercheeParSonContenu());

        QCOMPARE(IdentiteLettre::deRang(nouvelle, 3), IdentiteLettre::deRang(nouvelle, 3));
        QVERIFY(IdentiteLettre::deRang(nouvelle, 3) != IdentiteLettre::deRang(nouvelle, 4));
        QCOMPARE(int(IdentiteLettre::deRang(nouvelle, 3).nature()), int(IdentiteLettre::Nature::LigneEnvoiMassif));
        QVERIFY(!IdentiteLettre::deRang(nouvelle, 3).estChercheeParSonContenu());
        QVERIFY(IdentiteLettre::deRang(anterieure, 3).estChercheeParSonContenu());

        // Earlier builds: a new letter with its time, an earlier release's
        // letter derived (version 8, bit 0x20 of byte 8), a row.
        const IdentiteLettre datee = faiteA(QDateTime::currentMSecsSinceEpoch(), 1);
        QCOMPARE(int(datee.nature()), int(IdentiteLettre::Nature::NouvelleDatee));
        QCOMPARE(datee.generation(), quint32(0));
        QByteArray derivee(16, '\x11');
        derivee[6] = char(0x81);
        derivee[8] = char(0xA1);
        QCOMPARE(int(IdentiteLettre::depuisOctets(derivee).nature()), int(IdentiteLettre::Nature::VersionAnterieure));
        derivee[8] = char(0x81);
        QCOMPARE(int(IdentiteLettre::depuisOctets(derivee).nature()), int(IdentiteLettre::Nature::LigneEnvoiMassif));
    }
};

QTEST_GUILESS_MAIN(TestRegistreDepots)
#include "tst_RegistreDepots.moc"
