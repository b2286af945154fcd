// The rows in doubt and why, route by route, with the record of the
// deposits against the sandbox operator on loopback (RegistreRoutes): what
// each says after the session's save and the next login, and what a session
// shows at once when the record goes or is replaced under it. Programs
// killed are this test program run again as a child.
#include "RegistreRoutes.h"

#include <QDataStream>
#include <QScopeGuard>
#include <QSet>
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

        // Mended fault: a store whose end was refused after a damage of the
        // record told every letter, the one composed since included, as the
        // record's damage ("le registre des dépôts a été endommagé ..."): the
        // identities went with the store's end, and what the record cannot
        // say of the ones their bytes give is the store's damage.
        const QList<QPair<const char*, std::function<QByteArray(const QByteArray&)>>> fins{
            {"octets en trop", [](const QByteArray& m) { return m + QByteArray("\x00\x01junk", 6); }},
            {"fin coupee", [](const QByteArray& m) { return m.chopped(3); }},
            {"deux sections des motifs", [](const QByteArray& m) {
                 return m + QByteArray::fromHex("504f555251554f49" "00000001" "00000000" "00000003");
             }}};
        for (const auto& fin : fins) {
            const auto endommager = fin.second;
            QTest::newRow(qPrintable(QStringLiteral("magasin endommage apres une avarie du registre, ")
                                     + QLatin1String(fin.first)))
                << Route([endommager](RegistreRoutes& t) {
                       t.composer({QStringLiteral("L1")});
                       t.abandonner();
                       t.endommagerRegistre();
                       t.connecter();
                       QCOMPARE(lignes(*t.m_session), QStringList{QStringLiteral("L1=inconnue:") + ENDOMMAGE});
                       // Composed after the damage.
                       t.composer({QStringLiteral("L2")});
                       t.abandonner();
                       QVERIFY(F::ecrire(t.fichierPreparations(), endommager(F::lire(t.fichierPreparations()))));
                       t.connecter();
                       t.memesMotsApresRechargement(
                           {QStringLiteral("L1=inconnue:") + MAGASIN, QStringLiteral("L2=inconnue:") + MAGASIN});
                   })
                << Depots();
        }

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

    // Mended fault: a shared preparation refused by the record's word
    // ("Signer et envoyer" pressed before the login's look-up of the record
    // was applied to its row) was marked in doubt in its file without why,
    // and read again as a sending cut before its reply ("l'envoi a été
    // interrompu ..."), for a letter no program handed to the operator. The
    // record damaged since the letter was made, or holding it possibly
    // deposited by another program: the same words after a reload.
    void motifPartageApresRechargement_data()
    {
        QTest::addColumn<bool>("avarie");
        QTest::newRow("registre endommage") << true;
        QTest::newRow("remise d'un autre programme au registre") << false;
    }

    void motifPartageApresRechargement()
    {
        QFETCH(bool, avarie);
        const QString partage = m_dossier->fichier(QStringLiteral("partage-%1").arg(m_numero));
        composer({QStringLiteral("L1")});
        m_session->setEmplacementPartage(partage);
        m_session->sauverPreparationsPartagees();
        const IdentiteLettre identite = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
        abandonner();
        if (avarie)
            endommagerRegistre();
        else
            RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
        // The shared folder's letter alone (the preparations store keeps its
        // own copy of it, listed once a synchronisation ran).
        const auto lirePartage = [this, &partage]() {
            connecter();
            m_session->getPreparations()->vider();
            m_session->setEmplacementPartage(partage);
            m_session->chargerPreparationsPartagees();
        };
        lirePartage();
        QCOMPARE(lignes(*m_session), QStringList{QStringLiteral("L1=a envoyer")});
        // The record's look-up of the row, queued to this thread, comes after.
        envoyer(*m_session);
        const QStringList attendues{QStringLiteral("L1=inconnue:") + (avarie ? ENDOMMAGE : REGISTRE)};
        QCOMPARE(lignes(*m_session), attendues);
        const QStringList mots = motsDesIncertaines(*m_session);
        abandonner();
        lirePartage();
        QCOMPARE(lignes(*m_session), attendues);
        QCOMPARE(motsDesIncertaines(*m_session), mots);
        QCOMPARE(depots(), Depots());
    }

    // Mended fault: a store whose identities repeat one (damaged, or edited
    // by hand) was read as it was: "Signer et envoyer" deposited the first
    // letter and showed the second sent with the first's number, never
    // deposited. Three letters, L2 given L1's identity: each gets one of its
    // own; while the record holds the one they shared deposited or possibly
    // deposited, both are in doubt (which went is unknown), so after the
    // session's save and the next login too; none is shown sent without its
    // own deposit at the operator.
    void identiteRepetee_data()
    {
        QTest::addColumn<int>("avant");
        // The store's numbers kept for both rows, as a sending of today's
        // code would have left it.
        QTest::addColumn<bool>("numerosGardes");
        QTest::addColumn<QStringList>("lues");
        QTest::addColumn<Depots>("depotsFinaux");
        const QStringList enDoute{QStringLiteral("L1=inconnue:") + IDENTITE_PARTAGEE,
                                  QStringLiteral("L2=inconnue:") + IDENTITE_PARTAGEE, QStringLiteral("L3=a envoyer")};
        QTest::newRow("jamais deposee")
            << int(RegistreDepots::AUCUN) << false
            << QStringList{QStringLiteral("L1=a envoyer"), QStringLiteral("L2=a envoyer"), QStringLiteral("L3=a envoyer")}
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L2"), 1}, {QStringLiteral("L3"), 1}};
        QTest::newRow("deposee") << int(RegistreDepots::DEPOSE) << false << enDoute
                                 << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L3"), 1}};
        QTest::newRow("deposee, numero garde pour les deux")
            << int(RegistreDepots::DEPOSE) << true << enDoute
            << Depots{{QStringLiteral("L1"), 1}, {QStringLiteral("L3"), 1}};
        QTest::newRow("peut-etre deposee") << int(RegistreDepots::REMIS) << false << enDoute
                                           << Depots{{QStringLiteral("L3"), 1}};
    }

    void identiteRepetee()
    {
        QFETCH(int, avant);
        QFETCH(bool, numerosGardes);
        QFETCH(QStringList, lues);
        QFETCH(Depots, depotsFinaux);
        composer({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
        QByteArray magasin = F::lire(fichierPreparations());
        // Its identities are its last section: "IDENTITE", the count, 16
        // bytes a letter. L2 is given L1's.
        const qsizetype identites = magasin.size() - 3 * 16;
        QCOMPARE(magasin.mid(identites - 12, 12), QByteArray::fromHex("4944454e54495445" "00000003"));
        magasin.replace(identites + 16, 16, magasin.mid(identites, 16));
        if (avant == RegistreDepots::DEPOSE) {
            envoyer(*m_session, {0});
            QCOMPARE(depots(), (Depots{{QStringLiteral("L1"), 1}}));
        } else if (avant == RegistreDepots::REMIS) {
            const IdentiteLettre identite = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
            RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
        }
        if (numerosGardes) {
            QDataStream flux(&magasin, QIODevice::Append);
            const qint64 numero = m_bac.bureau->lettres().first().numero;
            flux.writeRawData("DEPOSEES", 8);
            flux << qint32(2) << qint32(0) << numero << qint32(1) << numero;
        }
        abandonner();
        QVERIFY(F::ecrire(fichierPreparations(), magasin));
        connecter();
        QCOMPARE(lignes(*m_session), lues);
        m_session->sauverPreparations();
        abandonner();
        connecter();
        QCOMPARE(lignes(*m_session), lues);
        QSet<QByteArray> propres;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            propres << m_session->getPreparations()->getOperation(i)->getEnveloppe()->getIdentite().octets();

        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
        // Each row shown sent holds the number the operator gave its own letter.
        QMap<qint64, QString> deposees;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            deposees.insert(lettre.numero, lettre.prenomDestinataire);
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i) {
            const Operation* operation = m_session->getPreparations()->getOperation(i);
            if (operation->getProgression() == Operation::REUSSI)
                QCOMPARE(deposees.value(operation->getEnveloppe()->getNumero()), nomDeLaLigne(operation));
        }
        // Each with an identity of its own from the load on.
        QCOMPARE(propres.size(), 3);
    }

    // The same in the shared preparations folder: a shared preparation's
    // file copied byte for byte beside it (a backup put back, a
    // synchronisation tool's conflict copy) is that letter again, as an
    // earlier release's copied file always was: one row, its identity kept,
    // deposited once, in doubt while the record holds it possibly deposited.
    // (Mended fault: each copy was given an identity of its own, and both
    // were deposited.)
    void identiteRepeteePartagee_data()
    {
        QTest::addColumn<bool>("remise");
        QTest::addColumn<QStringList>("lues");
        QTest::addColumn<Depots>("depotsFinaux");
        QTest::newRow("jamais deposee") << false << QStringList{QStringLiteral("L1=a envoyer")}
                                        << Depots{{QStringLiteral("L1"), 1}};
        QTest::newRow("peut-etre deposee") << true << QStringList{QStringLiteral("L1=inconnue:") + REGISTRE} << Depots();
    }

    void identiteRepeteePartagee()
    {
        QFETCH(bool, remise);
        QFETCH(QStringList, lues);
        QFETCH(Depots, depotsFinaux);
        const QString partage = m_dossier->fichier(QStringLiteral("partage-%1").arg(m_numero));
        composer({QStringLiteral("L1")});
        m_session->setEmplacementPartage(partage);
        m_session->sauverPreparationsPartagees();
        const IdentiteLettre identite = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite();
        abandonner();
        const QFileInfoList fichiers = QDir(partage + QStringLiteral("/preparations")).entryInfoList(QDir::Files);
        QCOMPARE(fichiers.size(), 1);
        QVERIFY(QFile::copy(fichiers.first().absoluteFilePath(), fichiers.first().absolutePath()
                                                                     + QStringLiteral("/preparation.copie1")));
        if (remise)
            RegistreDepots(dossierRegistre()).noter(identite, RegistreDepots::REMIS);
        const auto lirePartage = [this, &partage]() {
            connecter();
            m_session->getPreparations()->vider();
            m_session->setEmplacementPartage(partage);
            m_session->chargerPreparationsPartagees();
        };
        lirePartage();
        // The record's look-up, applied from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(lignes(*m_session), lues, 30000);
        QSet<QByteArray> propres;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            propres << m_session->getPreparations()->getOperation(i)->getEnveloppe()->getIdentite().octets();
        // Read again, the same.
        abandonner();
        lirePartage();
        QTRY_COMPARE_WITH_TIMEOUT(lignes(*m_session), lues, 30000);
        QSet<QByteArray> relues;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            relues << m_session->getPreparations()->getOperation(i)->getEnveloppe()->getIdentite().octets();
        QCOMPARE(relues, propres);

        envoyer(*m_session);
        QCOMPARE(depots(), depotsFinaux);
        // Each row shown sent holds a number the operator gave, none twice.
        QSet<qint64> donnes;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            donnes << lettre.numero;
        QSet<qint64> montres;
        int envoyees = 0;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i) {
            const Operation* operation = m_session->getPreparations()->getOperation(i);
            if (operation->getProgression() != Operation::REUSSI)
                continue;
            ++envoyees;
            QVERIFY(donnes.contains(operation->getEnveloppe()->getNumero()));
            montres << operation->getEnveloppe()->getNumero();
        }
        QCOMPARE(montres.size(), envoyees);
        QCOMPARE(propres, QSet<QByteArray>{identite.octets()});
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
