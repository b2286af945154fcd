// The record of the deposits when its database is damaged, removed,
// replaced or of a layout it does not know, on real files read back
// independently through the sqlite3 shell: the database set aside for the
// next generation without losing what two programs record meanwhile, what
// still reads kept, the letters made before in doubt and those made since
// free to go, whatever the clock says.
#include "ProcessusEnfant.h"
#include "RegistreDepotsTest.h"
#include "ShellSqlite.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

namespace
{
constexpr int LETTRES_PAR_ENFANT = 150;
} // namespace

class TestRegistreDepotsAvaries : public RegistreDepotsTest
{
    Q_OBJECT

private Q_SLOTS:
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
        const QStringList attendus{QStringLiteral("4"), QStringLiteral("3"),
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
};

QTEST_GUILESS_MAIN(TestRegistreDepotsAvaries)
#include "tst_RegistreDepotsAvaries.moc"
