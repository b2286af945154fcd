// The rows in doubt and why, route by route, with the record of the
// deposits against the sandbox operator on loopback (RegistreRoutes): what
// each says after the session's save and the next login, and what a session
// shows at once when the record goes or is replaced under it. Programs
// killed are this test program run again as a child.
#include "RegistreRoutes.h"

#include <QScopeGuard>
#include <QTest>

class TestRegistreRoutesMotifs : public RegistreRoutes
{
    Q_OBJECT

private Q_SLOTS:
    // Mended fault: a save wrote every row of unknown outcome as a sending
    // cut before its reply, and the next login said so of each ("l'envoi a
    // été interrompu ..."), whatever the row had said of why. Each route ends
    // on a login that shows its rows in doubt, each saying why; the
    // session's save and the next login show the same rows with the same
    // words, and "Signer et envoyer" with nothing selected deposits nothing
    // more.
    void motifsApresRechargement_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<Depots>("depotsFinaux");

        QTest::newRow("registre endommage")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   t.abandonner();
                   t.endommagerRegistre();
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + ENDOMMAGE});
               })
            << Depots();

        QTest::newRow("registre supprime, les parametres disant qu'il a ete cree")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   supprimerRegistre();
                   t.connecter();
                   t.memesMotsApresRechargement(
                       {QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE});
               })
            << Depots{{QStringLiteral("L1"), 1}};

        for (const bool remplace : {false, true}) {
            QTest::newRow(remplace ? "registre remplace pendant l'envoi d'un autre programme"
                                   : "registre supprime pendant l'envoi d'un autre programme")
                << Route([remplace](RegistreRoutes& t) {
                       t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                       t.abandonner();
                       t.couperRegistrePendantEnvoi(remplace);
                       t.connecter();
                       t.memesMotsApresRechargement(
                           {QStringLiteral("L1=envoyee"), QStringLiteral("L2=inconnue:") + ENDOMMAGE});
                   })
                << Depots{{QStringLiteral("L1"), 1}};
        }

        QTest::newRow("etat inconnu du registre")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   envoyer(*t.m_session);
                   t.abandonner();
                   QCOMPARE(shellSqlite(t.registre(), QStringLiteral("UPDATE depots SET etat = 7; SELECT changes();")),
                            QStringList{QStringLiteral("1")});
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + ETAT_INCONNU});
               })
            << Depots{{QStringLiteral("L1"), 1}};

        // Another program's sending of L1, killed after its frame left: the
        // record holds L1 possibly deposited when this one sends it.
        QTest::newRow("remise d'un autre programme au registre")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   const IdentiteLettre identite = t.m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
                   RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
                   envoyer(*t.m_session);
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + REGISTRE});
               })
            << Depots();

        // Another program records L1 while this one asks where to send it,
        // after its look-up.
        QTest::newRow("un autre programme l'envoie au meme moment")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1")});
                   const IdentiteLettre identite = t.m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
                   // The first asks where the login goes.
                   t.m_serveur->programmerReponse(109, ReponseProgrammee::retardee(0));
                   t.m_serveur->programmerReponse(109, ReponseProgrammee::retenue([identite]() {
                       RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
                   }));
                   envoyer(*t.m_session);
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + AUTRE_PROGRAMME});
               })
            << Depots();

        // Read before the damage of the store that held them: their marks
        // may have gone with it.
        QTest::newRow("magasin endommage")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   t.abandonner();
                   const QByteArray magasin = F::lire(t.fichierPreparations());
                   // L2's record cut short, and what follows it gone.
                   QVERIFY(F::ecrire(t.fichierPreparations(), magasin.chopped(8 + 4 + 2 * 16 + 10)));
                   t.connecter();
                   t.memesMotsApresRechargement({QStringLiteral("L1=inconnue:") + MAGASIN});
               })
            << Depots();

        // Shown so while the record cannot be read, never written: read-only
        // at both logins, the second says the same.
        QTest::newRow("registre illisible")
            << Route([](RegistreRoutes& t) {
                   t.composer({QStringLiteral("L1"), QStringLiteral("L2")});
                   envoyer(*t.m_session, {0});
                   t.abandonner();
                   const std::unique_ptr<DossierLectureSeule> lectureSeule = t.dossierRegistreEnLectureSeule();
                   if (!lectureSeule)
                       return;
                   t.connecter();
                   t.memesMotsApresRechargement(
                       {QStringLiteral("L1=inconnue:") + ILLISIBLE, QStringLiteral("L2=inconnue:") + ILLISIBLE});
               })
            << Depots{{QStringLiteral("L1"), 1}};
    }

    void motifsApresRechargement()
    {
        if (!parcourir())
            return;
        QFETCH(Depots, depotsFinaux);
        if (!m_session)
            connecter();
        QCOMPARE(depots(), depotsFinaux);
        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
    }

    // Mended fault: the rows that a "Registre des dépôts" box had just put in
    // doubt still read "to send" until the next login. The record, known to
    // this session since its login, is removed (with its log and shared
    // memory) or replaced by an older copy while the session runs; the
    // sending of the first letter finds it and is refused, and the notice
    // says that the letters made before are held as possibly deposited:
    // every row says so at once, each a change the list tells its views of.
    void avisDuRegistrePendantLaSession_data()
    {
        QTest::addColumn<bool>("remplace");
        QTest::newRow("registre supprime pendant la session") << false;
        QTest::newRow("registre remplace par une copie plus ancienne pendant la session") << true;
    }

    void avisDuRegistrePendantLaSession()
    {
        QFETCH(bool, remplace);
        composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
        abandonner();
        const QString copie = nomDeCopie();
        copierRegistre(copie);
        if (QTest::currentTestFailed())
            return;
        connecter();
        QCOMPARE(lignes(*m_session), (QStringList{QStringLiteral("L1=a envoyer"), QStringLiteral("L2=a envoyer"),
                                                  QStringLiteral("L3=a envoyer")}));

        couperRegistre(remplace ? copie : QString());
        if (QTest::currentTestFailed())
            return;
        // What a view of the list reads each time the list tells it of a change.
        QStringList vu;
        const QMetaObject::Connection vue = connect(m_session->getPreparations(), &QAbstractItemModel::dataChanged,
                                                    this, [&vu, this]() { vu = lignes(*m_session); });
        const auto deconnecter = qScopeGuard([&vue]() { disconnect(vue); });
        envoyer(*m_session, {0});
        // What the screens show at the sending's end.
        const QStringList avis = m_session->prendreAvisRegistre();
        QCOMPARE(avis.size(), 1);
        QVERIFY2(avis.first().contains(remplace ? QStringLiteral("a été remplacé") : QStringLiteral("a été supprimé"))
                     && avis.first().contains(QStringLiteral("sont tenus pour peut-être déjà déposés")),
                 qPrintable(avis.first()));
        const QStringList enDoute{QStringLiteral("L1=inconnue:") + ENDOMMAGE, QStringLiteral("L2=inconnue:") + ENDOMMAGE,
                                  QStringLiteral("L3=inconnue:") + ENDOMMAGE};
        QTRY_COMPARE_WITH_TIMEOUT(vu, enDoute, 60000);
        QCOMPARE(depots(), Depots());
    }
};

QTEST_GUILESS_MAIN(TestRegistreRoutesMotifs)
#include "tst_RegistreRoutesMotifs.moc"
