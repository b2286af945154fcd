// The record of the deposits, on real files, read back independently through
// the sqlite3 shell: one transaction per record, the check-and-record of a
// letter about to leave as one step against another program, a lock held by
// another program past the wait, the earlier release's journal taken over;
// and what it takes on trust: nothing removed or decided by the clock, a
// file made read-only under it, states it does not know, the format before.
// Its damages and generations are tested in tst_RegistreDepotsAvaries.
#include "CaptureException.h"
#include "FichierImmuable.h"
#include "RegistreDepotsTest.h"
#include "ShellSqlite.h"

#include "exchange/Interruption.h"
#include "exchange/JournalDepots.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include <sqlite3.h>

// Notes of a received letter, in order: its acknowledgement and its fate.
using NotesRecues = QList<QPair<int, int>>;

class TestRegistreDepots : public RegistreDepotsTest
{
    Q_OBJECT

private Q_SLOTS:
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

    // A letter the user changed after another program may have read its
    // version before (another letter, with an identity of its own): it
    // leaves, unless confirmed, only when no version before may be with the
    // operator; the caller is told which one stood in its way. Nothing is
    // recorded of a letter held back. (Mended fault: the changed letter kept
    // the identity of its version before, and was taken for it.)
    void remiseApresModification_data()
    {
        QTest::addColumn<int>("anterieure");
        QTest::addColumn<bool>("confirme");
        QTest::addColumn<bool>("notee");
        QTest::newRow("version anterieure inconnue") << int(RegistreDepots::AUCUN) << false << true;
        QTest::newRow("version anterieure non deposee") << int(RegistreDepots::NON_DEPOSE) << false << true;
        QTest::newRow("version anterieure peut-etre deposee") << int(RegistreDepots::REMIS) << false << false;
        QTest::newRow("version anterieure deposee") << int(RegistreDepots::DEPOSE) << false << false;
        QTest::newRow("version anterieure deposee, confirmee") << int(RegistreDepots::DEPOSE) << true << true;
    }

    void remiseApresModification()
    {
        QFETCH(int, anterieure);
        QFETCH(bool, confirme);
        QFETCH(bool, notee);
        const IdentiteLettre premiere = IdentiteLettre::nouvelle();
        const IdentiteLettre avant = IdentiteLettre::nouvelle();
        const IdentiteLettre lettre = IdentiteLettre::nouvelle();
        RegistreDepots registre(dossierRegistre());
        registre.noter(premiere, RegistreDepots::NON_DEPOSE);
        if (anterieure != RegistreDepots::AUCUN)
            registre.noter(avant, RegistreDepots::Etat(anterieure), anterieure == RegistreDepots::DEPOSE ? 5 : 0);
        RegistreDepots::Constat trouve;
        RegistreDepots::Constat version;
        QCOMPARE(registre.noterRemise(lettre, confirme, trouve, {premiere, avant}, &version), notee);
        QCOMPARE(int(trouve.etat), int(RegistreDepots::AUCUN));
        QCOMPARE(int(version.etat), notee ? int(RegistreDepots::AUCUN) : anterieure);
        QCOMPARE(version.numero, qint64(!notee && anterieure == RegistreDepots::DEPOSE ? 5 : 0));
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT etat FROM depots WHERE identite = x'%1'").arg(hex(lettre))),
                 notee ? QStringList{QString::number(RegistreDepots::REMIS)} : QStringList());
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
                 (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("0")}));
    }

    // A record of format 2 (before the user's acts on a letter were kept) is
    // brought to this one in place, once: its records kept, no damage, the
    // tables of what the user replaced and of the received letters added.
    void formatDeux()
    {
        QVERIFY(QDir().mkpath(dossierRegistre()));
        const IdentiteLettre deposee = IdentiteLettre::nouvelle(1);
        QCOMPARE(shellSqlite(base(), QStringLiteral(
                                         "PRAGMA journal_mode=WAL;"
                                         "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                         "CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero "
                                         "INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat "
                                         "INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE INDEX anciens_prefixe ON anciens(prefixe);"
                                         "CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL "
                                         "DEFAULT 0, sessions INTEGER NOT NULL DEFAULT 0);"
                                         "INSERT INTO meta VALUES('format', 2);"
                                         "INSERT INTO depots VALUES(x'%1', 2, 42, 1);")
                                         .arg(hex(deposee))),
                 QStringList{QStringLiteral("wal")});
        {
            RegistreDepots registre(dossierRegistre());
            QCOMPARE(int(registre.etatDe(deposee).etat), int(RegistreDepots::DEPOSE));
            QCOMPARE(registre.etatDe(deposee).numero, qint64(42));
            QCOMPARE(registre.cheminCourant(), base());
            QVERIFY(registre.prendreAvaries().isEmpty());
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT valeur FROM meta WHERE cle = 'format';"
                                                    "SELECT count(*) FROM avaries;"
                                                    "SELECT count(*) FROM versions;"
                                                    "SELECT count(*) FROM recues;"
                                                    "SELECT group_concat(name || ':' || pk, ' ') "
                                                    "FROM pragma_table_info('recues')")),
                 (QStringList{QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("numero:1 operateur:2 compte:3 empreinte:4 accuse:0 sort:0 instant:0")}));
    }

    // A record of format 3 (a received letter's fate kept by its number
    // alone) is brought to this one in place, once: each fate carried as it
    // stands, one it does not understand too, as the fate of an unknown
    // letter under that number, which no letter is taken for (its operator,
    // account and digest empty); the other tables as they were.
    void formatTroisRecues()
    {
        QVERIFY(QDir().mkpath(dossierRegistre()));
        const IdentiteLettre deposee = IdentiteLettre::nouvelle(1);
        QCOMPARE(shellSqlite(base(), QStringLiteral(
                                         "PRAGMA journal_mode=WAL;"
                                         "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                         "CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero "
                                         "INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat "
                                         "INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE INDEX anciens_prefixe ON anciens(prefixe);"
                                         "CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL "
                                         "DEFAULT 0, sessions INTEGER NOT NULL DEFAULT 0);"
                                         "CREATE TABLE versions(ancienne BLOB PRIMARY KEY, nouvelle BLOB NOT NULL, "
                                         "instant INTEGER NOT NULL);"
                                         "CREATE INDEX versions_nouvelle ON versions(nouvelle);"
                                         "CREATE TABLE recues(numero INTEGER PRIMARY KEY, accuse INTEGER NOT NULL, "
                                         "sort INTEGER NOT NULL, instant INTEGER NOT NULL);"
                                         "INSERT INTO meta VALUES('format', 3);"
                                         "INSERT INTO depots VALUES(x'%1', 2, 42, 1);"
                                         "INSERT INTO recues VALUES(1001, 2, 2, 5);"
                                         "INSERT INTO recues VALUES(1002, 1, 'plus tard', 6);")
                                         .arg(hex(deposee))),
                 QStringList{QStringLiteral("wal")});
        {
            RegistreDepots registre(dossierRegistre());
            QCOMPARE(int(registre.etatDe(deposee).etat), int(RegistreDepots::DEPOSE));
            const QHash<qint64, QList<RegistreDepots::Recue>> recues = registre.recuesDe({1001, 1002});
            QCOMPARE(recues.value(1001).size(), 1);
            QCOMPARE(recues.value(1002).size(), 1);
            const RegistreDepots::Recue supprimee = recues.value(1001).first();
            QVERIFY(supprimee.estPartie());
            QCOMPARE(int(recues.value(1002).first().sort), int(RegistreDepots::RECUE_NON_COMPRISE));
            // Never the fate of a letter handed out under that number now.
            const RegistreDepots::LettreRecue lettre{QStringLiteral("127.0.0.1:47500"), QStringLiteral("destinataire"),
                                                     1001, QByteArray(32, 'e')};
            QVERIFY(!supprimee.lettre.estMeme(lettre));
            QVERIFY(!supprimee.lettre.memeNumero(lettre));
            QVERIFY(!supprimee.lettre.estMeme(supprimee.lettre));
            QVERIFY(registre.prendreAvaries().isEmpty());
            QCOMPARE(registre.cheminCourant(), base());
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT valeur FROM meta WHERE cle = 'format';"
                                                    "SELECT numero, quote(operateur), quote(compte), hex(empreinte), "
                                                    "accuse, quote(sort), instant FROM recues ORDER BY numero;"
                                                    "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'recues%';"
                                                    "SELECT count(*) FROM avaries")),
                 (QStringList{QStringLiteral("4"), QStringLiteral("1001|''|''||2|2|5"),
                              QStringLiteral("1002|''|''||1|'plus tard'|6"), QStringLiteral("1"),
                              QStringLiteral("0")}));
    }

    // A record of format 3 (before a correction's note could wait for a
    // store) is brought to format 4 in place, once: every correction it
    // noted stands, its other records kept, no damage.
    void formatTroisVersions()
    {
        QVERIFY(QDir().mkpath(dossierRegistre()));
        const IdentiteLettre deposee = IdentiteLettre::nouvelle(1);
        const IdentiteLettre avant = IdentiteLettre::nouvelle(1);
        const IdentiteLettre apres = IdentiteLettre::nouvelle(1);
        QCOMPARE(shellSqlite(base(), QStringLiteral(
                                         "PRAGMA journal_mode=WAL;"
                                         "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                         "CREATE TABLE depots(identite BLOB PRIMARY KEY, etat INTEGER NOT NULL, numero "
                                         "INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, etat "
                                         "INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                         "CREATE INDEX anciens_prefixe ON anciens(prefixe);"
                                         "CREATE TABLE avaries(instant INTEGER NOT NULL, generation INTEGER NOT NULL "
                                         "DEFAULT 0, sessions INTEGER NOT NULL DEFAULT 0);"
                                         "CREATE TABLE versions(ancienne BLOB PRIMARY KEY, nouvelle BLOB NOT NULL, "
                                         "instant INTEGER NOT NULL);"
                                         "CREATE INDEX versions_nouvelle ON versions(nouvelle);"
                                         "CREATE TABLE recues(numero INTEGER PRIMARY KEY, accuse INTEGER NOT NULL, sort "
                                         "INTEGER NOT NULL, instant INTEGER NOT NULL);"
                                         "INSERT INTO meta VALUES('format', 3);"
                                         "INSERT INTO depots VALUES(x'%1', 2, 42, 1);"
                                         "INSERT INTO depots VALUES(x'%2', 5, 0, 1);"
                                         "INSERT INTO versions VALUES(x'%2', x'%3', 1);")
                                         .arg(hex(deposee), hex(avant), hex(apres))),
                 QStringList{QStringLiteral("wal")});
        {
            RegistreDepots registre(dossierRegistre());
            QCOMPARE(registre.etatDe(deposee).numero, qint64(42));
            const RegistreDepots::Constat remplacee = registre.etatDe(avant);
            QCOMPARE(int(remplacee.etat), int(RegistreDepots::REMPLACEE));
            QVERIFY(!remplacee.remplacementProvisoire);
            QCOMPARE(registre.etatDe(apres).anterieures, QList<IdentiteLettre>{avant});
            QCOMPARE(registre.cheminCourant(), base());
            QVERIFY(registre.prendreAvaries().isEmpty());
        }
        QCOMPARE(shellSqlite(base(), QStringLiteral("SELECT valeur FROM meta WHERE cle = 'format';"
                                                    "SELECT count(*) FROM avaries;"
                                                    "SELECT statut FROM versions;"
                                                    "SELECT name FROM pragma_table_info('versions') ORDER BY cid")),
                 (QStringList{QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("ancienne"),
                              QStringLiteral("nouvelle"), QStringLiteral("instant"), QStringLiteral("statut")}));
    }

    // What the user did to a letter to send, as every program's gate and
    // load reads it back from another object on the record (another
    // program): a deletion, a later version (one, a chain, two made apart),
    // after or before the operator may have got the letter; and what a
    // sending's outcome may not undo.
    void actesUtilisateur_data()
    {
        QTest::addColumn<QString>("actes");
        QTest::addColumn<QString>("attendu");
        // Letters a, b, c, d. Acts: "S a" deleted; "V a b" a changed into b;
        // "P a b" the same, provisional; "C b" a store holds b; "A a b" the
        // provisional correction given up; "G b" b through the gate,
        // unconfirmed; "R a", "D a", "N a": noted REMIS, DEPOSE (n° 7),
        // NON_DEPOSE.
        // Expected, per letter: state, r (replaced after it may have left),
        // s (deleted after it may have left), x (corrected apart), p
        // (replaced provisionally), v (the later version of a provisional
        // correction), a (a correction of it given up), its versions before,
        // then what the gate says unconfirmed / confirmed (+ passes, -
        // refused).
        QTest::newRow("supprimee") << "S a" << "a:4 [] -- | b:0 [] ++";
        QTest::newRow("supprimee apres depot, son numero garde") << "D a;S a" << "a:2 [] -- | b:0 [] ++";
        // The deletion came after the correction, from a list that still
        // showed a: the two acts disagree, and b is held for that too.
        QTest::newRow("supprimee peut-etre deposee, le doute garde pour sa version suivante")
            << "R a;V a b;S a" << "a:1rs [] -- | b:0x [a] -+";
        QTest::newRow("supprimee, un echec ne la rend pas") << "S a;N a;R a" << "a:4 [] -- | b:0 [] ++";
        QTest::newRow("remplacee") << "V a b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("remplacee apres un echec") << "N a;V a b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("remplacee peut-etre deposee") << "R a;V a b" << "a:1r [] -- | b:0 [a] -+";
        QTest::newRow("remplacee deposee") << "D a;V a b" << "a:2r [] -- | b:0 [a] -+";
        QTest::newRow("chaine de versions") << "V a b;V b c" << "a:5 [] -- | b:5 [a] -- | c:0 [b,a] ++";
        QTest::newRow("la meme version notee deux fois") << "V a b;V a b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("corrigee apart par deux programmes")
            << "V a b;V a c" << "a:5 [] -- | b:0x [a] -+ | c:0x [a] -+ | d:0 [] ++";
        QTest::newRow("version plus recente d'une remplacee") << "V a b;V b c;V a d"
                                                              << "c:0x [b,a] -+ | d:0x [a] -+";
        // A correction noted before a store holds its later version
        // (provisional, p on the earlier version, v on the later one): the
        // earlier version refused as replaced, the later one goes. It stands
        // once a store holds the later version, once that version may have
        // left, or once it is deleted; given up (a on the earlier version),
        // the earlier version is the letter to send again, and the later one
        // leaving makes the correction stand after all.
        QTest::newRow("remplacee provisoirement") << "P a b" << "a:5p [] -- | b:0v [a] ++";
        QTest::newRow("provisoire, la suivante tenue par un magasin") << "P a b;C b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("provisoire, puis notee tout court") << "P a b;V a b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("provisoire abandonnee") << "P a b;A a b" << "a:0a [] ++ | b:0 [] ++";
        QTest::newRow("provisoire, la suivante remise") << "P a b;G b" << "a:5 [] -- | b:1 [a] -+";
        QTest::newRow("provisoire, la suivante supprimee") << "P a b;S b" << "a:5 [] -- | b:4 [a] --";
        QTest::newRow("abandonnee, puis la suivante remise") << "P a b;A a b;G b" << "a:5 [] -- | b:1 [a] -+";
        QTest::newRow("abandonnee, puis l'anterieure remise") << "P a b;A a b;G a" << "a:1a [] -+ | b:0 [] -+";
        QTest::newRow("abandonnee, puis la suivante tenue par un magasin")
            << "P a b;A a b;C b" << "a:5 [] -- | b:0 [a] ++";
        QTest::newRow("abandonnee, la correction refaite")
            << "P a b;A a b;P a c" << "a:5p [] -- | b:0 [] ++ | c:0v [a] ++";
        QTest::newRow("chaine provisoire tenue par sa derniere version")
            << "P a b;P b c;C c" << "a:5 [] -- | b:5 [a] -- | c:0 [b,a] ++";
        QTest::newRow("provisoire, une autre version tenue apart")
            << "P a b;V a c" << "a:5 [] -- | b:0xv [a] -+ | c:0x [a] -+";
        QTest::newRow("abandon sans effet sur une correction tenue") << "P a b;C b;A a b" << "a:5 [] -- | b:0 [a] ++";
    }

    void actesUtilisateur()
    {
        QFETCH(QString, actes);
        QFETCH(QString, attendu);
        QHash<QString, IdentiteLettre> lettres;
        for (const char* nom : {"a", "b", "c", "d"})
            lettres.insert(QString::fromLatin1(nom), IdentiteLettre::nouvelle());
        const auto nomDe = [&lettres](const IdentiteLettre& identite) { return lettres.key(identite, QStringLiteral("?")); };
        {
            RegistreDepots registre(dossierRegistre());
            for (const QString& acte : actes.split(QLatin1Char(';'))) {
                const QStringList mots = acte.split(QLatin1Char(' '));
                const IdentiteLettre& lettre = lettres.value(mots.at(1));
                if (mots.at(0) == QStringLiteral("S"))
                    registre.noterSuppressions({lettre});
                else if (mots.at(0) == QStringLiteral("V"))
                    registre.noterVersion(lettre, lettres.value(mots.at(2)));
                else if (mots.at(0) == QStringLiteral("P"))
                    registre.noterVersionsProvisoires({{lettre, lettres.value(mots.at(2))}});
                else if (mots.at(0) == QStringLiteral("C"))
                    registre.confirmerVersions({lettre});
                else if (mots.at(0) == QStringLiteral("A"))
                    registre.resoudreVersions({}, {{lettre, lettres.value(mots.at(2))}});
                else if (RegistreDepots::Constat avant; mots.at(0) == QStringLiteral("G"))
                    registre.noterRemise(lettre, false, avant);
                else if (mots.at(0) == QStringLiteral("R"))
                    registre.noter(lettre, RegistreDepots::REMIS);
                else if (mots.at(0) == QStringLiteral("D"))
                    registre.noter(lettre, RegistreDepots::DEPOSE, 7);
                else
                    registre.noter(lettre, RegistreDepots::NON_DEPOSE);
            }
        }
        RegistreDepots autre(dossierRegistre());
        QStringList obtenu;
        for (const QString& attendue : attendu.split(QStringLiteral(" | "))) {
            const QString nom = attendue.section(QLatin1Char(':'), 0, 0);
            const IdentiteLettre& lettre = lettres.value(nom);
            const RegistreDepots::Constat constat = autre.etatDe(lettre);
            QStringList anterieures;
            for (const IdentiteLettre& version : constat.anterieures)
                anterieures << nomDe(version);
            // Asked of a copy of the record, so that a pass does not change
            // what the next question reads.
            const auto passe = [&](bool confirme) {
                const QString copie = m_dossier->fichier(QStringLiteral("copie-%1").arg(confirme));
                QDir(copie).removeRecursively();
                QDir().mkpath(copie);
                shellSqlite(base(), QStringLiteral(".backup '%1/%2'").arg(copie, RegistreDepots::NOM));
                RegistreDepots registreCopie(copie);
                RegistreDepots::Constat avant;
                const bool notee = registreCopie.noterRemise(lettre, confirme, avant);
                registreCopie.fermer();
                return notee ? QLatin1Char('+') : QLatin1Char('-');
            };
            QString marques;
            marques += constat.remplacee ? QStringLiteral("r") : QString();
            marques += constat.supprimee ? QStringLiteral("s") : QString();
            marques += constat.corrigeeAilleurs ? QStringLiteral("x") : QString();
            marques += constat.remplacementProvisoire ? QStringLiteral("p") : QString();
            marques += constat.versionProvisoire ? QStringLiteral("v") : QString();
            marques += constat.correctionAbandonnee ? QStringLiteral("a") : QString();
            obtenu << QStringLiteral("%1:%2%3 [%4] %5%6")
                          .arg(nom)
                          .arg(int(constat.etat))
                          .arg(marques)
                          .arg(anterieures.join(QLatin1Char(',')))
                          .arg(passe(false))
                          .arg(passe(true));
        }
        QCOMPARE(obtenu.join(QStringLiteral(" | ")), attendu);
    }

    // A received letter's fate: an acknowledgement never goes back, a
    // letter the user deleted or extracted stays so whatever a later pickup
    // notes; another letter under the same number (another digest, another
    // account) has a fate of its own.
    void recuesNotees_data()
    {
        QTest::addColumn<NotesRecues>("notes"); // accuse, sort
        QTest::addColumn<QString>("attendu");              // accuse|sort, as sqlite3 reads the table
        QTest::addColumn<bool>("partie");
        using Notes = NotesRecues;
        QTest::newRow("relevee puis accusee") << Notes{{0, 1}, {1, 0}} << QStringLiteral("1|1") << false;
        QTest::newRow("accusee puis confirmee") << Notes{{0, 1}, {1, 0}, {2, 0}} << QStringLiteral("2|1") << false;
        QTest::newRow("confirmee ne recule pas") << Notes{{2, 1}, {1, 0}, {0, 1}} << QStringLiteral("2|1") << false;
        QTest::newRow("supprimee puis relevee de nouveau")
            << Notes{{1, 1}, {0, 2}, {0, 1}, {1, 0}} << QStringLiteral("1|2") << true;
        QTest::newRow("extraite puis supprimee") << Notes{{0, 1}, {0, 3}, {0, 2}} << QStringLiteral("0|3") << true;
    }
    void recuesNotees()
    {
        QFETCH(NotesRecues, notes);
        QFETCH(QString, attendu);
        QFETCH(bool, partie);
        QVERIFY(QDir(dossierRegistre()).removeRecursively());
        RegistreDepots registre(dossierRegistre());
        const RegistreDepots::LettreRecue lettre{QStringLiteral("h:1 h:2"), QStringLiteral("destinataire"),
                                                 1234567890123, QByteArray(32, 'a')};
        RegistreDepots::LettreRecue autreLettre = lettre;
        autreLettre.empreinte = QByteArray(32, 'b');
        RegistreDepots::LettreRecue autreCompte = lettre;
        autreCompte.compte = QStringLiteral("abonne");
        const RegistreDepots::LettreRecue autreNumero{lettre.operateur, lettre.compte, 5, lettre.empreinte};
        registre.noterRecues({autreLettre, autreCompte}, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_RELEVEE,
                             false);
        for (const auto& [accuse, sort] : std::as_const(notes))
            registre.noterRecues({lettre, autreNumero}, RegistreDepots::AccuseRecue(accuse),
                                 RegistreDepots::SortRecue(sort), sort >= 2);
        QCOMPARE(shellSqlite(registre.cheminCourant(),
                             QStringLiteral("SELECT accuse || '|' || sort FROM recues WHERE numero = 1234567890123 "
                                            "AND compte = 'destinataire' AND empreinte = x'%1';"
                                            "SELECT accuse || '|' || sort FROM recues WHERE numero = 1234567890123 "
                                            "AND compte = 'destinataire' AND empreinte = x'%2';"
                                            "SELECT count(*) FROM recues")
                                 .arg(QString::fromLatin1(lettre.empreinte.toHex()),
                                      QString::fromLatin1(autreLettre.empreinte.toHex()))),
                 (QStringList{attendu, QStringLiteral("0|1"), QStringLiteral("4")}));
        const QHash<qint64, QList<RegistreDepots::Recue>> recues = registre.recuesDe({1234567890123, 6});
        QCOMPARE(recues.size(), 1);
        QCOMPARE(recues.value(1234567890123).size(), 3);
        QStringList lues;
        for (const RegistreDepots::Recue& recue : recues.value(1234567890123))
            lues << QStringLiteral("%1 %2 %3 %4")
                        .arg(recue.lettre.operateur, recue.lettre.compte, QString::fromLatin1(recue.lettre.empreinte.left(1)))
                        .arg(recue.estPartie());
        lues.sort();
        QCOMPARE(lues, (QStringList{QStringLiteral("h:1 h:2 abonne a 0"),
                                    QStringLiteral("h:1 h:2 destinataire a %1").arg(partie),
                                    QStringLiteral("h:1 h:2 destinataire b 0")}));
    }

    // Values a later release or another writer left in a received letter's
    // fate: read as not understood, never as deleted (a mended fault: a
    // letter already picked up left the list and its file was removed, one
    // still waiting was acknowledged unseen). Noted again by a pickup, the
    // value stays for the release that wrote it; the user's deletion takes
    // its place. An acknowledgement not understood reads as not confirmed.
    void recuesInconnues_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::newRow("nombre au-dela des sorts connus") << QStringLiteral("7");
        QTest::newRow("nombre negatif") << QStringLiteral("-1");
        QTest::newRow("texte") << QStringLiteral("'archivee'");
        QTest::newRow("reel") << QStringLiteral("2.5");
        QTest::newRow("octets") << QStringLiteral("x'02'");
    }
    void recuesInconnues()
    {
        QFETCH(QString, valeur);
        QVERIFY(QDir(dossierRegistre()).removeRecursively());
        RegistreDepots registre(dossierRegistre());
        const RegistreDepots::LettreRecue lettre{QStringLiteral("h:1"), QStringLiteral("d"), 8, QByteArray(32, 'a')};
        registre.noterRecues({lettre}, RegistreDepots::ACCUSE_CONFIRME, RegistreDepots::RECUE_RELEVEE, true);
        QCOMPARE(shellSqlite(registre.cheminCourant(),
                             QStringLiteral("UPDATE recues SET accuse = 7, sort = %1 WHERE numero = 8; SELECT changes()")
                                 .arg(valeur)),
                 QStringList{QStringLiteral("1")});
        const auto lire = [&]() { return registre.recuesDe({8}).value(8).value(0); };
        const QStringList tel = shellSqlite(registre.cheminCourant(),
                                            QStringLiteral("SELECT quote(sort) FROM recues WHERE numero = 8"));
        QCOMPARE(int(lire().accuse), int(RegistreDepots::ACCUSE_AUCUN));
        QCOMPARE(int(lire().sort), int(RegistreDepots::RECUE_NON_COMPRISE));
        QVERIFY(!lire().estPartie());
        registre.noterRecues({lettre}, RegistreDepots::ACCUSE_ENVOYE, RegistreDepots::RECUE_RELEVEE, false);
        QCOMPARE(shellSqlite(registre.cheminCourant(), QStringLiteral("SELECT quote(sort) FROM recues WHERE numero = 8")),
                 tel);
        QCOMPARE(int(lire().sort), int(RegistreDepots::RECUE_NON_COMPRISE));
        registre.noterRecues({lettre}, RegistreDepots::ACCUSE_AUCUN, RegistreDepots::RECUE_SUPPRIMEE, true);
        QVERIFY(lire().estPartie());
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

        // A letter of a store that gave `nouvelle` to others as well: its own,
        // the same for every reader of that store, made when the shared one
        // was (its generation; 0, before every damage, for one that had none).
        const IdentiteLettre disjointe = IdentiteLettre::disjointe(nouvelle, QByteArray("\0\0\0\1", 4));
        QCOMPARE(IdentiteLettre::disjointe(nouvelle, QByteArray("\0\0\0\1", 4)), disjointe);
        QVERIFY(disjointe != nouvelle);
        QVERIFY(IdentiteLettre::disjointe(nouvelle, QByteArray("\0\0\0\2", 4)) != disjointe);
        QCOMPARE(int(disjointe.nature()), int(IdentiteLettre::Nature::Nouvelle));
        QCOMPARE(disjointe.generation(), quint32(0x01020304));
        QVERIFY(!disjointe.estChercheeParSonContenu());
        QCOMPARE(IdentiteLettre::disjointe(anterieure, QByteArray("\0\0\0\1", 4)).generation(), quint32(0));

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
