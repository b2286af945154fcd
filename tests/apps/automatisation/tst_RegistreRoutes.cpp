// What the record of the deposits took on trust, route by route, against the
// sandbox operator on loopback (real TLS, real frames): the wall clock, a
// store file's time, that the file it holds is still the one at its name,
// what it cannot read or does not understand. Each route ends as a user or a
// script does, with "Signer et envoyer" and nothing selected (the library's
// sending), or the automation's run; the letters the operator holds are
// counted there, each by its recipient, and no letter is deposited twice,
// none refused once the record can be written, and each row of unknown
// outcome says why. Programs killed are this test program run again as a
// child.
#include "FichierImmuable.h"
#include "RegistreRoutes.h"
#include "RetenueDepot.h"

#include "exchange/Batch.h"
#include "exchange/JournalDepots.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace
{
constexpr qint64 JOUR_MS = qint64(24) * 3600 * 1000;
constexpr qint64 AN_MS = 366 * JOUR_MS;
} // namespace

class TestRegistreRoutes : public RegistreRoutes
{
    Q_OBJECT

private Q_SLOTS:
    void routes_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QStringList>("lignesFinales");
        QTest::addColumn<Depots>("depotsFinaux");

        // Mended fault: the records were removed by the clock at a process's
        // first look-up. Five letters sent by a program killed before its
        // store's next save, the second's reply lost; the first login has
        // the record's clock a year and a day ahead, the next one the clock
        // put right. L2, unmarked in the store, reads what the record holds
        // (mended: "l'envoi a été interrompu", which a sending of another
        // program, still waiting for its reply, made false).
        QTest::newRow("tue apres l'envoi, horloge un an et un jour en avance puis remise")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4"),
                               QStringLiteral("L5")});
                   t.abandonner();
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   t.envoyerPuisTuer(QStringLiteral("envoyer"));
                   RegistreDepots::decalerHorloge(AN_MS + JOUR_MS);
                   t.connecter();
                   QCOMPARE(lignes(*t.m_session),
                            (QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + REGISTRE,
                                         QStringLiteral("L3=envoyee"), QStringLiteral("L4=envoyee"),
                                         QStringLiteral("L5=envoyee")}));
                   envoyer(*t.m_session);
                   t.abandonner();
                   RegistreDepots::decalerHorloge(0);
                   t.connecter();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + REGISTRE,
                           QStringLiteral("L3=envoyee"), QStringLiteral("L4=envoyee"), QStringLiteral("L5=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1},
                      {QStringLiteral("L4"), 1}, {QStringLiteral("L5"), 1}};

        // Mended fault: a damage found with the clock ten years ahead held
        // every letter made since. L1 sent (the save leaves it out), L2's
        // reply lost (marked in the store), L3 composed and never sent; the
        // record found damaged with the clock ahead; L4 composed then, sent
        // once the clock is put right. L3, which the new record knows
        // nothing of, may be at the operator for all it knows.
        QTest::newRow("avarie datee dans le futur, puis une nouvelle lettre")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   envoyer(*t.m_session, {0, 1});
                   t.m_session->sauverPreparations();
                   t.abandonner();
                   t.endommagerRegistre();
                   RegistreDepots::decalerHorloge(10 * AN_MS);
                   t.connecter();
                   lettre(*t.m_session, QStringLiteral("L4"));
                   t.m_session->sauverPreparations();
                   RegistreDepots::decalerHorloge(0);
               })
            << QStringList{QStringLiteral("L2=inconnue:") + INTERROMPU, QStringLiteral("L3=inconnue:") + ENDOMMAGE,
                           QStringLiteral("L4=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L4"), 1}};

        // Mended fault: a letter of the earlier release's store was known by
        // its content, its place and the store's modification time: the time
        // changed with the bytes unchanged (a copy, a restore, touch), before
        // this release saved the store once, made new letters of them. L0 was
        // deposited by that release (its journal says so), L1 is deposited
        // here, L2's reply is lost; the program ends before any save (L2
        // then reads what the record holds, as above).
        QTest::newRow("magasin de la version anterieure dont l'heure a change")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2")});
                   const JournalDepots::Cle cle =
                       JournalDepots::cle(*t.m_session->getPreparations()->getOperation(0)->getEnveloppe());
                   t.abandonner();
                   // As that release wrote it: the envelopes alone.
                   const QByteArray enveloppes = F::lire(t.fichierPreparations()).chopped(8 + 4 + 3 * 16);
                   F::ecrire(t.fichierPreparations(), enveloppes);
                   F::ecrire(t.m_sauvegarde + QLatin1Char('/') + JournalDepots::NOM,
                             JournalDepots::enregistrement(cle, JournalDepots::DEPOSE, 4242));
                   t.connecter();
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                   envoyer(*t.m_session);
                   t.abandonner();
                   QCOMPARE(F::lire(t.fichierPreparations()), enveloppes);
                   QFile magasin(t.fichierPreparations());
                   QVERIFY(magasin.open(QIODevice::ReadWrite));
                   QVERIFY(magasin.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                               QFileDevice::FileModificationTime));
                   magasin.close();
                   t.connecter();
               })
            << QStringList{QStringLiteral("L0=envoyee"), QStringLiteral("L1=envoyee"),
                           QStringLiteral("L2=inconnue:") + REGISTRE}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}};

        // Mended fault: after a damage, an input the record knew nothing of
        // got 5007 until the damage was a week old and twenty sessions old:
        // every fresh letter a script gave was refused, with words false for
        // it. E1's reply lost (5007), then the record damaged: one page that
        // no longer reads (what the others hold goes to the new generation)
        // or the whole file (nothing does). Three fresh inputs each go at
        // their first run; an input the new generation holds as possibly
        // deposited gets 5007 and deposits nothing: E5, whose reply is lost
        // after the damage, and E1 where its record still read. (E1 given
        // again after the whole file was lost goes again: a limit the
        // documentation states.)
        for (const bool pageSeule : {true, false}) {
            QTest::newRow(pageSeule ? "une page du registre illisible apres un 5007 de l'automatisation"
                                    : "registre ecrase apres un 5007 de l'automatisation")
                << Route([pageSeule](RegistreRoutes& t) {
                       t.abandonner();
                       const QStringList e1 = t.entree(QStringLiteral("E1"));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       QCOMPARE(t.lancerAutomatisation(e1), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       if (pageSeule)
                           t.endommagerPage(QStringLiteral("avaries"));
                       else
                           t.endommagerRegistre();
                       for (const QString& nom : {QStringLiteral("E2"), QStringLiteral("E3"), QStringLiteral("E4")}) {
                           QCOMPARE(t.lancerAutomatisation(t.entree(nom)), 0);
                           QCOMPARE(t.depots().value(nom), 1);
                       }
                       QCOMPARE(t.registre(), dossierRegistre() + QStringLiteral("/depots-2.sqlite"));
                       const QStringList e5 = t.entree(QStringLiteral("E5"));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       QCOMPARE(t.lancerAutomatisation(e5), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       QCOMPARE(t.lancerAutomatisation(e5), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       if (pageSeule)
                           QCOMPARE(t.lancerAutomatisation(e1), int(CodeErreur::DEPOT_ISSUE_INCONNUE));
                       t.connecter();
                   })
                << QStringList()
                << Depots{{QStringLiteral("E1"), 1}, {QStringLiteral("E2"), 1}, {QStringLiteral("E3"), 1},
                          {QStringLiteral("E4"), 1}, {QStringLiteral("E5"), 1}};
        }

        // A mass sending's second row in doubt (its reply lost), the record
        // then damaged: the sending taken up again sends the third row, never
        // the second; its own file says which row may have left.
        QTest::newRow("avarie apres une ligne d'envoi massif en doute")
            << Route([](RegistreRoutes& t) {
                   t.m_dossier->ecrireFichier(QStringLiteral("source/lettre.pdf"), "%PDF-1.4 envoi massif");
                   auto* recus = new QList<Destinataire*>;
                   for (int i = 1; i <= 3; ++i) {
                       auto* d = new Destinataire;
                       d->setNom(QStringLiteral("B%1").arg(i));
                       d->setAdresseL1(QStringLiteral("%1 rue du Port").arg(i));
                       d->setCp(QStringLiteral("44000"));
                       d->setCommune(QStringLiteral("Nantes"));
                       recus->append(d);
                   }
                   {
                       Batch batch(t.m_session.get());
                       batch.init(t.m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, recus,
                                  t.m_dossier->fichier(QStringLiteral("source/lettre.pdf")), {}, MetaDonnees(), 0,
                                  InfosCourrierHybride(), 2, QDateTime(), 10);
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                       t.m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
                       t.m_session->setMethodeSignature(SANS_SIGNATURE);
                       batch.lancer(QString(), nullptr);
                       QVERIFY(batch.wait(60000));
                       QCOMPARE(batch.getIssuesInconnues(), QList<int>{1});
                   }
                   t.abandonner();
                   t.endommagerRegistre();
                   t.connecter();
                   Batch repris(t.m_session.get());
                   repris.charger();
                   t.m_session->setMethodeSignature(SANS_SIGNATURE);
                   repris.reprendre();
                   QVERIFY(repris.wait(60000));
                   QCOMPARE(repris.getEtat(), int(Batch::REUSSI));
                   QCOMPARE(repris.getIssuesInconnues(), QList<int>{1});
               })
            << QStringList()
            << Depots{{QStringLiteral("B1"), 1}, {QStringLiteral("B2"), 1}, {QStringLiteral("B3"), 1}};

        // Mended fault: a program kept committing into a record removed, or
        // replaced by an older copy, under it. Its first letter deposited,
        // then the record removed (with its log and shared memory) or an
        // older copy put at its name; its other letters, which the record it
        // held cannot answer for any more, are kept in doubt and the user is
        // told; it is killed, and the next login knows what it held.
        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "registre remplace par une copie plus ancienne pendant l'envoi, puis kill"
                                   : "registre supprime pendant l'envoi, puis kill")
                << Route([remplace](RegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                       t.abandonner();
                       t.couperRegistrePendantEnvoi(remplace);
                       t.connecter();
                   })
                << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                               QStringLiteral("L3=inconnue:") + ENDOMMAGE}
                << Depots{{QStringLiteral("L1"), 1}};
        }

        // Mended fault: a connection SQLite opened read-only (an immutable
        // record) was kept, and the letter the user chose was refused for the
        // rest of the session once the record was writable again.
        QTest::newRow("registre en lecture seule rendu modifiable")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   FichierImmuable immuable(t.registre());
                   if (!immuable.estPose()) {
                       t.m_sansRacine = QStringLiteral("rendre un fichier immuable demande les droits de root et un "
                                                       "système de fichiers qui le permet");
                       return;
                   }
                   t.connecter();
                   envoyer(*t.m_session);
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=envoyee"),
                                                               QStringLiteral("L2=echec")}));
                   const ExceptionsQuorvane* erreur = t.m_session->getPreparations()->getOperation(1)->getErreur();
                   QVERIFY(erreur);
                   QCOMPARE(erreur->getCode(), int(CodeErreur::FICHIER_ECRIRE));
                   QVERIFY2(erreur->getMessageTexte().contains(QStringLiteral("registre des dépôts"))
                                && !erreur->getMessageTexte().contains(RegistreDepots::NOM),
                            qPrintable(erreur->getMessageTexte()));
                   immuable.rendreModifiable();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}};

        // Mended fault: a state this release does not know read as "no
        // record", and the letter went again.
        for (const QString& etat : {QStringLiteral("7"), QStringLiteral("'DEPOSE'")}) {
            QTest::addRow("etat inconnu %s", qPrintable(etat))
                << Route([etat](RegistreRoutes& t) {
                       t.composer({QStringLiteral("L1")});
                       envoyer(*t.m_session);
                       t.abandonner();
                       QCOMPARE(shellSqlite(t.registre(), QStringLiteral("UPDATE depots SET etat = %1; SELECT changes();")
                                                              .arg(etat)),
                                QStringList{QStringLiteral("1")});
                       t.connecter();
                   })
                << QStringList{QStringLiteral("L1=inconnue:") + ETAT_INCONNU} << Depots{{QStringLiteral("L1"), 1}};
        }

        // Mended fault: a database of this format number with another layout
        // of its table made every deposit fail with 302 for good. It is set
        // aside as damaged: L1, made before, may be at the operator for all
        // the new record knows; L2, composed since, goes.
        QTest::newRow("disposition inconnue")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   t.abandonner();
                   const QString base = t.registre();
                   RegistreDepots(dossierRegistre()).etatDe(IdentiteLettre::nouvelle());
                   for (const char* suffixe : {"", "-wal", "-shm"})
                       QFile::remove(base + QLatin1String(suffixe));
                   QCOMPARE(shellSqlite(base, QStringLiteral(
                                                  "PRAGMA journal_mode=WAL;"
                                                  "CREATE TABLE meta(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
                                                  "CREATE TABLE depots(cle BLOB PRIMARY KEY, statut INTEGER NOT NULL, "
                                                  "numero INTEGER NOT NULL, date INTEGER NOT NULL) WITHOUT ROWID;"
                                                  "CREATE TABLE anciens(cle BLOB PRIMARY KEY, prefixe INTEGER NOT NULL, "
                                                  "etat INTEGER NOT NULL, numero INTEGER NOT NULL, date INTEGER NOT "
                                                  "NULL) WITHOUT ROWID;"
                                                  "CREATE TABLE avaries(instant INTEGER NOT NULL);"
                                                  "INSERT INTO meta VALUES('format', '1');")),
                            QStringList{QStringLiteral("wal")});
                   t.connecter();
                   lettre(*t.m_session, QStringLiteral("L2"));
               })
            << QStringList{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L2"), 1}};

        // Mended fault: with the settings folder read-only (or full) at
        // login, the rows were listed as the store said, a letter deposited
        // before a kill shown to send, without a word. The login tells the
        // user and shows every letter in doubt; once the folder is writable,
        // a new letter goes, and the next login shows what the record knows.
        QTest::newRow("dossier des parametres en lecture seule a la connexion")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   const std::unique_ptr<DossierLectureSeule> lectureSeule = t.dossierRegistreEnLectureSeule();
                   if (!lectureSeule)
                       return;
                   t.connecter();
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L2=inconnue:") + ILLISIBLE}));
                   const QStringList avis = t.m_session->prendreAvisRegistre();
                   QCOMPARE(avis.size(), 1);
                   QVERIFY2(avis.first().contains(QStringLiteral("ne peut pas être lu"))
                                && avis.first().contains(QDir::toNativeSeparators(dossierRegistre()))
                                && avis.first().contains(QStringLiteral("accessible en écriture")),
                            qPrintable(avis.first()));
                   QVERIFY(t.m_session->prendreAvisRegistre().isEmpty());
                   envoyer(*t.m_session);
                   QCOMPARE(t.depots(), (Depots{{QStringLiteral("L1"), 1}}));
                   lectureSeule->rendreModifiable();
                   lettre(*t.m_session, QStringLiteral("L3"));
                   envoyer(*t.m_session);
                   QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L2=inconnue:") + ILLISIBLE,
                                                               QStringLiteral("L3=envoyee")}));
                   t.abandonner();
                   t.connecter();
               })
            << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};

        // Mended fault: what a login could not read of the record was written
        // into the store as a letter of unknown outcome, and the next login,
        // the record readable, held the letters never sent in doubt for good
        // ("l'envoi a été interrompu ..."), sent only after "Oui" to a
        // question that warns of a double deposit. L1 deposited before; the
        // settings folder read-only (or its disk full) at a login whose
        // session saves its store; then writable: the next login lists L1
        // sent and L2, L3 to send, and "Signer et envoyer" with nothing
        // selected deposits each once.
        for (const bool plein : {false, true}) {
            QTest::newRow(plein ? "disque des parametres plein a une connexion qui enregistre, puis libre"
                                : "dossier des parametres en lecture seule a une connexion qui enregistre, puis "
                                  "modifiable")
                << Route([plein](RegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
                       envoyer(*t.m_session, {0});
                       t.abandonner();
                       {
                           std::unique_ptr<SystemeFichiersPlein> disque;
                           std::unique_ptr<DossierLectureSeule> lectureSeule;
                           if (plein) {
                               disque = t.remplirDossierRegistre();
                               QVERIFY(disque);
                           } else {
                               lectureSeule = t.dossierRegistreEnLectureSeule();
                           }
                           if (!t.m_sansRacine.isEmpty())
                               return;
                           t.connecter();
                           QCOMPARE(lignes(*t.m_session), (QStringList{QStringLiteral("L1=inconnue:") + ILLISIBLE,
                                                                       QStringLiteral("L2=inconnue:") + ILLISIBLE,
                                                                       QStringLiteral("L3=inconnue:") + ILLISIBLE}));
                           // L3 chosen and confirmed: the record cannot
                           // take it either, and it stays as it was.
                           t.m_session->getPreparations()->getOperation(2)->confirmerRenvoi();
                           envoyer(*t.m_session, {2});
                           QCOMPARE(t.depots(), (Depots{{QStringLiteral("L1"), 1}}));
                           QCOMPARE(lignes(*t.m_session).last(), QStringLiteral("L3=inconnue:") + ILLISIBLE);
                           t.m_session->sauverPreparations();
                           t.abandonner();
                       }
                       // A new program: the settings read again as the disk
                       // holds them.
                       t.m_dossier->rechargerConfiguration();
                       t.connecter();
                       QCOMPARE(lignes(*t.m_session),
                                (QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=a envoyer"),
                                             QStringLiteral("L3=a envoyer")}));
                   })
                << QStringList{QStringLiteral("L1=envoyee"), QStringLiteral("L2=envoyee"), QStringLiteral("L3=envoyee")}
                << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
        }

        // The user's settings note the record when it is made, whatever makes
        // it. A first program, whose login listed nothing, sends three
        // letters and is killed before any save behind the sending; the
        // record is then deleted while no program runs: the next login (a
        // new program) knows it was made, and deposits none of the three
        // again. Mended fault, the second row: while the operator holds the
        // last reply, an older copy of the record (taken before the sending)
        // is put at its name; the commit of that reply finds it and makes the
        // next generation, which no look-up of that program sees before the
        // kill, and it was never noted. That generation deleted, the next
        // login went back to the copy, which knows nothing of the three, and
        // deposited each again.
        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "premiere session tuee, registre remplace pendant sa derniere reponse, "
                                     "la generation alors creee supprimee ensuite"
                                   : "premiere session tuee avant son enregistrement, registre supprime ensuite")
                << Route([remplace](RegistreRoutes& t) {
                       t.abandonner();
                       QVERIFY(!QFileInfo::exists(t.fichierPreparations()));
                       const QString copie = t.nomDeCopie();
                       RetenueDepot retenue;
                       if (remplace) {
                           t.copierRegistre(copie);
                           // In the record's own mode, as a copy of its file
                           // is.
                           QCOMPARE(shellSqlite(copie, QStringLiteral("PRAGMA journal_mode=WAL")),
                                    QStringList{QStringLiteral("wal")});
                           for (int i = 0; i < 2; ++i)
                               t.m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
                           // The third deposit recorded as the operator
                           // records it, its reply held.
                           t.m_serveur->programmerReponse(105,
                                                          ReponseProgrammee::retenue(retenue.reponse().avantEnvoi));
                       }
                       const Depots trois{
                           {QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
                       QStringList avis;
                       t.envoyerPuisTuer(
                           QStringLiteral("premiere-session"),
                           [&](QProcess&, QByteArray&) {
                               const auto liberer = qScopeGuard([&retenue]() { retenue.liberer(); });
                               if (remplace) {
                                   QTRY_COMPARE_WITH_TIMEOUT(t.depots(), trois, ProcessusEnfant::DELAI_MS);
                                   t.couperRegistre(copie);
                               }
                           },
                           &avis);
                       QCOMPARE(t.depots(), trois);
                       if (remplace) {
                           // The program said so; the generation it made then
                           // is the one deleted, the copy left at the first
                           // name.
                           QCOMPARE(avis.size(), 1);
                           QVERIFY2(avis.first().contains(QStringLiteral("a été remplacé")), qPrintable(avis.first()));
                           const QString faite = t.registre();
                           QVERIFY(QFileInfo(faite).fileName() != RegistreDepots::NOM);
                           for (const char* suffixe : {"-wal", "-shm"})
                               QFile::remove(faite + QLatin1String(suffixe));
                           QVERIFY(QFile::remove(faite));
                       } else {
                           supprimerRegistre();
                       }
                       t.m_dossier->rechargerConfiguration();
                       t.connecter();
                       // The login tells the user the record is missing.
                       const QStringList manquant = t.m_session->prendreAvisRegistre();
                       QCOMPARE(manquant.size(), 1);
                       QVERIFY2(manquant.first().contains(QStringLiteral(
                                    "est introuvable, alors que vos paramètres indiquent qu'il a été créé")),
                                qPrintable(manquant.first()));
                   })
                << QStringList{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                               QStringLiteral("L3=inconnue:") + ENDOMMAGE}
                << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
        }
    }

    void routes()
    {
        if (!parcourir())
            return;
        QFETCH(QStringList, lignesFinales);
        QFETCH(Depots, depotsFinaux);
        QVERIFY(m_session);
        envoyer(*m_session);
        QCOMPARE(lignes(*m_session), lignesFinales);
        QCOMPARE(depots(), depotsFinaux);
        // Once more: nothing more goes.
        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
    }
};

QTEST_GUILESS_MAIN(TestRegistreRoutes)
#include "tst_RegistreRoutes.moc"
