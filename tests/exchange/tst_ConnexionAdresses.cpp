// The framed connection dialling a name's several addresses: each attempt
// cut by a stop, silent addresses passed over within the one time-out; a slow
// name lookup bounded by the same time-out and cut by a stop.
#include "tst_Connexion.h"

// Mended fault: only the first address's socket was enrolled for a stop. A
// connect gone on to the name's next address could not be cut, and the closed
// socket's number stayed enrolled, so that a stop shut down whichever socket
// took that number.
void TstConnexion::interruptionAdresseSuivante()
{
    fixerTimeout(QStringLiteral("3600"));
    // Closed while the first address is tried: the next address's socket then
    // gets another number than the first one's, as when another thread opens
    // a socket meanwhile.
    const int libre = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(libre >= 0);
    auto sature = std::make_unique<ServeurSature>();
    ServeurGoutteAGoutte goutte;
    QVERIFY(sature->estPret() && goutte.estPret());
    const QList<quint16> ports{sature->port(), goutte.port()};
    const QSet<int> avant = socketsOuverts();
    const auto interruption = std::make_shared<Interruption>();
    auto appel = connecterSousInterruption(ports, interruption);
    // The first address's connect waits on the full queue.
    QVERIFY(QTest::qWaitFor([&avant] { return !(socketsOuverts() - avant).isEmpty(); }, 10000));
    // The next address is dialled too before long: the first socket has the
    // lower number, `libre` still being open.
    const QSet<int> nouvelles = socketsOuverts() - avant;
    const int premiere = *std::min_element(nouvelles.cbegin(), nouvelles.cend());
    ::close(libre);
    // Its next try is refused: the connect goes on to the trickling peer.
    sature.reset();
    QVERIFY(QTest::qWaitFor([&goutte] { return goutte.bonjourRecu(); }, 20000));
    // Unrelated sockets, until one of them takes the first socket's number.
    QList<int> autres;
    int autre = -1;
    for (int i = 0; i < 32 && autre < 0; ++i) {
        int paire[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, paire) != 0)
            break;
        autres << paire[0] << paire[1];
        if (paire[0] == premiere || paire[1] == premiere)
            autre = paire[0];
    }

    interruption->interrompre();
    const bool finie = appel.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finie)
        goutte.couper();
    const Erreur erreur = appel.get();
    const bool autreIntact = autre >= 0 && ::send(autre, "x", 1, MSG_NOSIGNAL) == 1;
    for (int descripteur : std::as_const(autres))
        ::close(descripteur);
    QVERIFY(autre >= 0);
    QVERIFY(finie);
    QCOMPARE(erreur.code, -95);
    QVERIFY(autreIntact);
}

// A name whose first addresses never answer a connect (no SYN-ACK, as behind
// a broken IPv6 route; here listeners whose queue is full): the next address
// is dialled after a short wait, the silent attempts left open meanwhile, so
// the operator is reached well within the time-out; when every address keeps
// silent the whole opening still ends at the one deadline. (Mended: the
// first address used up the whole time-out, the operator saw no connection.)
void TstConnexion::adressesMuettes_data()
{
    QTest::addColumn<int>("muettes");
    QTest::addColumn<bool>("operateur");
    QTest::newRow("une muette puis l'operateur") << 1 << true;
    QTest::newRow("trois muettes puis l'operateur") << 3 << true;
    QTest::newRow("l'operateur d'abord") << 0 << true;
    QTest::newRow("toutes muettes") << 3 << false;
}

void TstConnexion::adressesMuettes()
{
    QFETCH(int, muettes);
    QFETCH(bool, operateur);
    const int delaiSecondes = operateur ? 10 : 2;
    fixerTimeout(QString::number(delaiSecondes));
    std::vector<std::unique_ptr<ServeurSature>> saturees;
    QList<quint16> ports;
    for (int i = 0; i < muettes; ++i) {
        saturees.push_back(std::make_unique<ServeurSature>());
        QVERIFY(saturees.back()->estPret());
        ports << saturees.back()->port();
    }
    if (operateur)
        ports << m_serveur->port();
    // Dialled last when the operator comes first: it must never be reached.
    ServeurSature derniere;
    QVERIFY(derniere.estPret());
    ports << derniere.port();
    const QSet<int> avant = socketsOuverts();

    ConnexionPlusieursAdresses connexion(ports);
    QElapsedTimer chrono;
    chrono.start();
    const Erreur erreur = capturer([&] { connexion.connecter(m_serveur->adresse(), true); });
    const qint64 duree = chrono.elapsed();
    if (operateur) {
        QVERIFY2(!erreur.levee, qPrintable(erreur.parametres.join(QLatin1Char(' '))));
        QVERIFY(connexion.estConnecte());
        QCOMPARE(m_serveur->connexionsAcceptees(), 1);
        // A quarter of a second for each silent address, and the handshake,
        // with what a machine at load 30 may add: well within the 10 s
        // time-out that the first address alone used up before.
        QVERIFY2(duree < 6000, qPrintable(QString::number(duree)));
        // The silent attempts are closed: the channel's two ends alone are
        // new (the operator serves in this process).
        QCOMPARE((socketsOuverts() - avant).size(), 2);
        connexion.deconnecter();
    } else {
        QCOMPARE(erreur.code, -97);
        QCOMPARE(erreur.parametres.value(1), QStringLiteral("BIO_do_connect != 1"));
        QCOMPARE(m_serveur->connexionsAcceptees(), 0);
        // One deadline for the whole opening, not one for each address (four
        // of them: 8 s), with what a machine at load 30 may add.
        QVERIFY2(duree >= delaiSecondes * 1000 - 100 && duree < delaiSecondes * 1000 + 4000,
                 qPrintable(QString::number(duree)));
        QCOMPARE(socketsOuverts() - avant, QSet<int>());
    }
}

// A stop while several silent addresses are being dialled at once cuts every
// attempt: the opening ends at once, and none of its sockets stays open or
// enrolled.
void TstConnexion::interruptionAdressesMuettes()
{
    fixerTimeout(QStringLiteral("3600"));
    std::vector<std::unique_ptr<ServeurSature>> saturees;
    QList<quint16> ports;
    for (int i = 0; i < 3; ++i) {
        saturees.push_back(std::make_unique<ServeurSature>());
        QVERIFY(saturees.back()->estPret());
        ports << saturees.back()->port();
    }
    const QSet<int> avant = socketsOuverts();
    const auto interruption = std::make_shared<Interruption>();
    auto appel = connecterSousInterruption(ports, interruption);
    const bool plusieurs = QTest::qWaitFor([&avant] { return (socketsOuverts() - avant).size() >= 2; }, 10000);
    interruption->interrompre();
    const bool finie = appel.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Without an answer from any address the call would last the hour: the
    // listeners' end refuses the attempts left.
    if (!finie)
        saturees.clear();
    const Erreur erreur = appel.get();
    QVERIFY(plusieurs);
    QVERIFY(finie);
    QCOMPARE(erreur.code, -97);
    QCOMPARE(erreur.parametres.value(1), QStringLiteral("connexion interrompue"));
    QCOMPARE(socketsOuverts() - avant, QSet<int>());
}

// A name service that does not answer: the opening ends at the time-out, or
// within a second of a stop of its thread or of the program, the lookup left
// behind. (Mended: the lookup was waited for whole, whatever the time-out or
// a stop; a 5 s lookup ended a 3 s time-out at 5.1 s.)
void TstConnexion::resolutionLente_data()
{
    QTest::addColumn<QString>("fin");
    QTest::newRow("delai depasse") << QStringLiteral("delai");
    QTest::newRow("arret du fil") << QStringLiteral("fil");
    QTest::newRow("arret du programme") << QStringLiteral("programme");
}

void TstConnexion::resolutionLente()
{
    QFETCH(QString, fin);
    const bool delai = fin == QLatin1String("delai");
    const int delaiSecondes = delai ? 2 : 3600;
    fixerTimeout(QString::number(delaiSecondes));
    const auto resolution = std::make_shared<ResolutionLente>();
    // The lookup left behind ends with the test.
    const auto liberer = qScopeGuard([resolution] {
        resolution->ouvrir();
        Interruption::processus().reinitialiser();
    });
    const auto interruption = std::make_shared<Interruption>();
    QElapsedTimer chrono;
    chrono.start();
    auto appel = std::async(std::launch::async, [this, interruption, resolution] {
        const Interruption::Portee portee(interruption);
        return capturer([&] {
            ConnexionResolutionLente connexion(resolution, m_serveur->port());
            connexion.connecter(QStringLiteral("lent.quorvane.test:443"), true);
        });
    });
    QVERIFY(QTest::qWaitFor([&resolution] { return resolution->commencee(); }, 10000));
    QElapsedTimer depuisArret;
    if (!delai) {
        depuisArret.start();
        if (fin == QLatin1String("fil"))
            interruption->interrompre();
        else
            Interruption::arreterProcessus();
    }
    const bool finie = appel.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!finie)
        resolution->ouvrir();
    const Erreur erreur = appel.get();
    const qint64 duree = chrono.elapsed();
    QVERIFY(finie);
    QCOMPARE(erreur.code, -97);
    QCOMPARE(m_serveur->connexionsAcceptees(), 0);
    if (delai) {
        QCOMPARE(erreur.parametres.value(1), QStringLiteral("BIO_do_connect != 1"));
        // The time-out, with what a machine at load 30 may add; far below the
        // minute the lookup takes.
        QVERIFY2(duree >= delaiSecondes * 1000 - 100 && duree < delaiSecondes * 1000 + 5000,
                 qPrintable(QString::number(duree)));
    } else {
        QCOMPARE(erreur.parametres.value(1), QStringLiteral("connexion interrompue"));
        // Within a second, measured from the stop, with what a machine at
        // load 30 may add.
        QVERIFY2(depuisArret.elapsed() < 5000, qPrintable(QString::number(depuisArret.elapsed())));
    }
}
