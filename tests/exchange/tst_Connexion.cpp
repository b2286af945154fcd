// The framed TLS connection against the test operator on loopback: frames on
// the wire, refusals on reception, certificate and host checks, time-outs and
// the disconnect exchange.

#include "tst_Connexion.h"

#include "outils/CurlFactory.h"


void TstConnexion::initTestCase()
{
    QString erreur;
    QVERIFY2(m_tls.preparer(&erreur), qPrintable(erreur));
}

void TstConnexion::cleanupTestCase()
{
    m_tls.liberer();
}

void TstConnexion::init()
{
    fixerTimeout(QStringLiteral("30"));
    m_serveur = m_tls.demarrerServeur(EnvironnementTls::CertificatServeur::Valide);
    QVERIFY(m_serveur);
}

void TstConnexion::cleanup()
{
    m_serveur.reset();
}

std::unique_ptr<ConnexionClient> TstConnexion::demander(int type, QBuffer* charge)
{
    Echange requete(type, charge);
    auto connexion = std::make_unique<ConnexionClient>();
    connexion->connecter(m_serveur->adresse(), true);
    connexion->envoyer(&requete);
    return connexion;
}

void TstConnexion::fixerTimeout(const QString& valeur)
{
    if (valeur.isNull())
        ConfigurationQuorvane::deleteParametre(ClesConfiguration::RESEAU_TIMEOUT, CONFIGURATION_SYSTEME);
    else
        ConfigurationQuorvane::setParametre(ClesConfiguration::RESEAU_TIMEOUT, valeur, CONFIGURATION_SYSTEME);
}

void TstConnexion::trameSansCharge()
{
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    Echange deconnexion(CS_DECONNECTER, nullptr);
    connexion.envoyer(&deconnexion);
    QVERIFY(m_serveur->attendreJournal(1, 10000));

    const TrameJournalisee trame = m_serveur->journal().constFirst();
    QCOMPARE(trame.octetsBruts.toHex(' '), QByteArray("6e 00 00 00 ff ff ff ff"));
    // One channel write per header word.
    QCOMPARE(trame.enregistrements, (QList<int>{4, 4}));
    QCOMPARE(connexion.getProgression(), -1.0);
}

void TstConnexion::trameAvecCharge()
{
    QByteArray contenu(2500, '\0');
    for (int i = 0; i < contenu.size(); ++i)
        contenu[i] = char(i % 251);
    ConnexionClient connexion;
    CompteurListener listener(&connexion);
    connexion.ajouterListener(&listener);
    connexion.connecter(m_serveur->adresse(), true);
    Echange echange(CS_ENVELOPPE, ChargeTest::octets(contenu));
    connexion.envoyer(&echange);
    QVERIFY(m_serveur->attendreJournal(1, 10000));

    const TrameJournalisee trame = m_serveur->journal().constFirst();
    QCOMPARE(trame.octetsBruts.left(8).toHex(' '), QByteArray("69 00 00 00 c4 09 00 00"));
    QCOMPARE(trame.octetsBruts.mid(8, 64), QCryptographicHash::hash(contenu, QCryptographicHash::Sha512));
    QCOMPARE(trame.octetsBruts.mid(72), contenu);
    QVERIFY(trame.hashValide);
    QCOMPARE(trame.enregistrements, (QList<int>{4, 4, 64, 1024, 1024, 452}));
    QCOMPARE(listener.progressions, (QList<double>{40.96, 81.92, 100.0}));
    QCOMPARE(connexion.getProgression(), 100.0);
    QVERIFY(!echange.getDonnees()->isOpen());
}

// No sender of the system sends a present but empty payload: the one block
// of zero bytes is reported as a failed write.
void TstConnexion::chargeVideRefusee()
{
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    Echange vide(CS_ENVELOPPE, ChargeTest::octets(QByteArray()));
    const Erreur erreur = capturer([&] { connexion.envoyer(&vide); });
    QCOMPARE(erreur.classe, QStringLiteral("OpenSSL"));
    QCOMPARE(erreur.code, 402);
    QCOMPARE(erreur.parametres.value(0),
             QStringLiteral("Connexion::envoyer - La taille (4 bytes) lue associee a la taille des donnees  est "
                            "differente de la taille ecrite dans le buffer"));
    // Deliberate: 0 rather than the NaN of 0/0.
    QCOMPARE(connexion.getProgression(), 0.0);
}

void TstConnexion::receptionSansCharge()
{
    m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::envoyer(TrameOperateur(SC_OCCUPE)));
    ConnexionClient connexion;
    CompteurListener listener(&connexion);
    connexion.ajouterListener(&listener);
    connexion.connecter(m_serveur->adresse(), true);
    Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
    connexion.envoyer(&requete);
    std::unique_ptr<Echange> reponse(connexion.recevoir());

    QCOMPARE(reponse->getType(), 207);
    QVERIFY(reponse->getDonnees() == nullptr);
    // The request's one block, then once before reading, with the request's
    // counters still in place; nothing after a frame without payload.
    QCOMPARE(listener.progressions, (QList<double>{100.0, 100.0}));
    QCOMPARE(connexion.getProgression(), -1.0);
}

void TstConnexion::receptionAvecCharge()
{
    const QByteArray contenu(2500, '\x33');
    m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE, contenu)));
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    Echange requete(CS_RELEVE, nullptr);
    connexion.envoyer(&requete);
    CompteurListener listener(&connexion);
    connexion.ajouterListener(&listener);
    std::unique_ptr<Echange> reponse(connexion.recevoir());

    QCOMPARE(reponse->getType(), 200);
    QCOMPARE(reponse->getDonnees()->data(), contenu);
    QCOMPARE(reponse->getHashCode()->toHex(), TrameOperateur::hacher(contenu).toHex());
    QCOMPARE(listener.progressions, (QList<double>{-1.0, 40.96, 81.92, 100.0, 100.0}));
}

void TstConnexion::receptionRefusee_data()
{
    QTest::addColumn<PanneOperateur>("panne");
    QTest::addColumn<QString>("message");

    QTest::newRow("type 999 refuse avant la taille")
        << PanneOperateur::TypeInconnu << QStringLiteral("Connexion::recevoir - REJET type inconnu=999");
    QTest::newRow("taille -2 refusee avant le hash")
        << PanneOperateur::TailleInvalide << QStringLiteral("Connexion::recevoir - REJET tailleTotale invalide=-2");
    QTest::newRow("taille 0: lecture de 0 octet en echec")
        << PanneOperateur::TailleZero << QStringLiteral("Connexion::recevoir - Lecture de donnees en echec");
    QTest::newRow("coupure dans la charge")
        << PanneOperateur::CoupureDansCharge << QStringLiteral("Connexion::recevoir - Lecture de donnees en echec");
    QTest::newRow("fermeture sans reponse")
        << PanneOperateur::Fermeture
        << QStringLiteral("Connexion::recevoir - La taille retournee de la lecture du type (4 bytes) est differente "
                          "de la taille lue par le service SSL_read");
}

// Each fault then leaves the server silent: a client that read one field too
// many would wait for its 30 s time-out instead of failing at once.
void TstConnexion::receptionRefusee()
{
    QFETCH(PanneOperateur, panne);
    QFETCH(QString, message);
    m_serveur->programmerReponse(
        CS_IP_SERVEUR,
        ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR, QByteArray(3000, 'a')), panne));
    const auto connexion = demander(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));

    QElapsedTimer chrono;
    chrono.start();
    const Erreur erreur = capturer([&] { delete connexion->recevoir(); });
    QVERIFY(chrono.elapsed() < 10000);
    QCOMPARE(erreur.classe, QStringLiteral("OpenSSL"));
    QCOMPARE(erreur.code, 402);
    QCOMPARE(erreur.parametres.value(0), message);
    QVERIFY(!qIsNaN(connexion->getProgression()));
}

void TstConnexion::hashRecuFaux()
{
    const QByteArray contenu("contenu altere en route");
    m_serveur->programmerReponse(
        CS_RELEVE,
        ReponseProgrammee::envoyer(TrameOperateur(SC_ENVELOPPE, contenu), PanneOperateur::HashFaux));
    const auto connexion = demander(CS_RELEVE, nullptr);
    const Erreur erreur = capturer([&] { delete connexion->recevoir(); });

    QByteArray recu = TrameOperateur::hacher(contenu);
    recu[0] = char(recu.at(0) ^ 0x01);
    QCOMPARE(erreur.classe, QStringLiteral("Quorvane"));
    QCOMPARE(erreur.code, 402);
    QCOMPARE(erreur.parametres,
             (QStringList{QStringLiteral("Connexion::recevoir - comparerHashCodes retourne FAUX"),
                          QStringLiteral("HasCode recu=") + QString::fromLatin1(recu.toHex())
                              + QStringLiteral(" HasCode calcule=")
                              + QString::fromLatin1(TrameOperateur::hacher(contenu).toHex())}));
    QCOMPARE(connexion->getProgression(), 0.0);
}

void TstConnexion::delaiDepasse()
{
    fixerTimeout(QStringLiteral("1"));
    m_serveur->programmerReponse(CS_IP_SERVEUR,
                                 ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR), PanneOperateur::Silence));
    const auto connexion = demander(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));

    QElapsedTimer chrono;
    chrono.start();
    const Erreur erreur = capturer([&] { delete connexion->recevoir(); });
    const qint64 duree = chrono.elapsed();
    QCOMPARE(erreur.code, 402);
    QCOMPARE(erreur.parametres.value(0),
             QStringLiteral("Connexion::recevoir - La taille retournee de la lecture du type (4 bytes) est "
                            "differente de la taille lue par le service SSL_read"));
    QVERIFY2(duree >= 900 && duree < 5000, qPrintable(QString::number(duree)));
}

void TstConnexion::portFerme()
{
    const QString adresse = QStringLiteral("127.0.0.1:%1").arg(ServeurOperateurTest::portFerme());
    ConnexionClient connexion;
    const Erreur erreur = capturer([&] { connexion.connecter(adresse, true); });
    QCOMPARE(erreur.classe, QStringLiteral("OpenSSL"));
    QCOMPARE(erreur.code, -97);
    QCOMPARE(erreur.parametres.mid(0, 3),
             (QStringList{QStringLiteral("Connexion_base::connecter"), QStringLiteral("BIO_do_connect != 1"), adresse}));
    QVERIFY(!connexion.estConnecte());
    // The failure released the connection mutex.
    auto autreFil = std::async(std::launch::async, [] {
        QRecursiveMutex& mutex = Connexion_base::getMutexConnexion();
        const bool pris = mutex.tryLock();
        if (pris)
            mutex.unlock();
        return pris;
    });
    QVERIFY(autreFil.get());
}

// Deliberate: the connect is bounded by "Reseau/Timeout" instead of the
// kernel's SYN retries (over two minutes).
void TstConnexion::connexionSansReponse()
{
    fixerTimeout(QStringLiteral("1"));
    ServeurSature sature;
    QVERIFY(sature.estPret());
    ConnexionClient connexion;
    QElapsedTimer chrono;
    chrono.start();
    const Erreur erreur = capturer([&] { connexion.connecter(sature.adresse(), true); });
    const qint64 duree = chrono.elapsed();
    QCOMPARE(erreur.code, -97);
    QCOMPARE(erreur.parametres.mid(0, 3), (QStringList{QStringLiteral("Connexion_base::connecter"),
                                                       QStringLiteral("BIO_do_connect != 1"), sature.adresse()}));
    QVERIFY2(duree >= 900 && duree < 60000, qPrintable(QString::number(duree)));
    QVERIFY(!connexion.estConnecte());
}

// Deliberate: the whole handshake shares that bound, so a peer trickling
// bytes cannot hold the opening (and the connection mutex) for long.
void TstConnexion::poigneeDeMainsGoutteAGoutte()
{
    fixerTimeout(QStringLiteral("2"));
    ServeurGoutteAGoutte goutte;
    QVERIFY(goutte.estPret());
    ConnexionClient connexion;
    QElapsedTimer chrono;
    chrono.start();
    const Erreur erreur = capturer([&] { connexion.connecter(goutte.adresse(), true); });
    const qint64 duree = chrono.elapsed();
    QCOMPARE(erreur.code, -95);
    QCOMPARE(erreur.parametres.mid(0, 2),
             (QStringList{QStringLiteral("Connexion_base::connecter"), QStringLiteral("SSL_connect != 1")}));
    QVERIFY2(duree >= 1900, qPrintable(QString::number(duree)));
    // The client gave up while the peer was still trickling.
    QTRY_VERIFY(goutte.clientParti());
    QVERIFY(!connexion.estConnecte());
}

// The channel reports the chain's verification result (-96, 20: issuer
// unknown) and frees itself; the framed connection turns it into 801.
void TstConnexion::certificatNonReconnu()
{
    auto serveur = m_tls.demarrerServeur(EnvironnementTls::CertificatServeur::AutoriteInconnue);
    QVERIFY(serveur);
    const QStringList attendus{QStringLiteral("Connexion_base::connecter"),
                               QStringLiteral("SSL_get_verify_result != X509_V_OK"), QStringLiteral("20")};

    Connexion_base canal;
    const Erreur brute = capturer([&] { canal.connecter(serveur->adresse(), true); });
    QCOMPARE(brute.classe, QStringLiteral("Secure"));
    QCOMPARE(brute.code, -96);
    QCOMPARE(brute.parametres, attendus);
    QVERIFY(!canal.estConnecte());
    QCOMPARE(capturer([&] { canal.envoyerDonnees("x", 1); }).code, -98);

    ConnexionClient connexion;
    const Erreur convertie = capturer([&] { connexion.connecter(serveur->adresse(), true); });
    QCOMPARE(convertie.classe, QStringLiteral("OpenSSL"));
    QCOMPARE(convertie.code, 801);
    QCOMPARE(convertie.parametres.mid(0, 3), attendus);
    QVERIFY(!connexion.estConnecte());
    QVERIFY(serveur->journal().isEmpty());
}

void TstConnexion::certificatAutreHote_data()
{
    QTest::addColumn<QString>("hote");
    QTest::addColumn<QString>("verification");
    QTest::newRow("adresse IP") << QStringLiteral("127.0.0.1") << QStringLiteral("64");  // IP address mismatch
    QTest::newRow("nom d'hote") << QStringLiteral("localhost") << QStringLiteral("62");  // host name mismatch
}

// Deliberate: the server's certificate must name the host dialled; a valid
// chain for another host is refused like an unverified one.
void TstConnexion::certificatAutreHote()
{
    QFETCH(QString, hote);
    QFETCH(QString, verification);
    auto serveur = m_tls.demarrerServeur(EnvironnementTls::CertificatServeur::AutreHote);
    QVERIFY(serveur);
    ConnexionClient connexion;
    const QString adresse = hote + QLatin1Char(':') + QString::number(serveur->port());
    const Erreur erreur = capturer([&] { connexion.connecter(adresse, true); });
    QCOMPARE(erreur.code, 801);
    QCOMPARE(erreur.parametres.value(1), QStringLiteral("SSL_get_verify_result != X509_V_OK"));
    QCOMPARE(erreur.parametres.value(2), verification);
    QVERIFY(serveur->journal().isEmpty());
}

void TstConnexion::nomDuServeur_data()
{
    QTest::addColumn<QString>("hote");
    QTest::addColumn<QString>("sni");
    QTest::newRow("nom d'hote: SNI envoye") << QStringLiteral("localhost") << QStringLiteral("localhost");
    QTest::newRow("adresse IP: pas de SNI") << QStringLiteral("127.0.0.1") << QString();
}

void TstConnexion::nomDuServeur()
{
    QFETCH(QString, hote);
    QFETCH(QString, sni);
    ConnexionClient connexion;
    connexion.connecter(hote + QLatin1Char(':') + QString::number(m_serveur->port()), true);
    QVERIFY(connexion.estConnecte());
    connexion.deconnecter();
    QVERIFY(m_serveur->attendreJournal(1, 10000));
    QCOMPARE(m_serveur->journal().constFirst().nomServeur, sni);
}

void TstConnexion::deconnecterEnvoie110()
{
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    QVERIFY(connexion.estConnecte());
    connexion.deconnecter();
    QVERIFY(!connexion.estConnecte());
    QVERIFY(m_serveur->attendreJournal(1, 10000));
    QCOMPARE(m_serveur->typesRecus(), QList<qint32>{110});
    QTRY_COMPARE(m_serveur->connexionsTerminees(), 1);
}

void TstConnexion::canalFerme_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("parametres");
    const QStringList envoi{QStringLiteral("Connexion_base::envoyerDonnees"), QStringLiteral("canal a NULL")};
    const QStringList reception{QStringLiteral("Connexion_base::recevoirDonnees"), QStringLiteral("canal a NULL")};
    QTest::newRow("envoyerDonnees") << QStringLiteral("envoyerDonnees") << envoi;
    QTest::newRow("recevoirDonnees") << QStringLiteral("recevoirDonnees") << reception;
    QTest::newRow("envoyer") << QStringLiteral("envoyer") << envoi;
    QTest::newRow("recevoir") << QStringLiteral("recevoir") << reception;
    QTest::newRow("deconnecter une seconde fois") << QStringLiteral("deconnecter") << envoi;
}

void TstConnexion::canalFerme()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, parametres);
    ConnexionClient connexion;
    connexion.connecter(m_serveur->adresse(), true);
    connexion.deconnecter();

    char tampon[4] = {};
    const Erreur erreur = capturer([&] {
        if (operation == QLatin1String("envoyerDonnees")) {
            connexion.envoyerDonnees(tampon, 4);
        } else if (operation == QLatin1String("recevoirDonnees")) {
            connexion.recevoirDonnees(tampon, 4);
        } else if (operation == QLatin1String("envoyer")) {
            Echange echange(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
            connexion.envoyer(&echange);
        } else if (operation == QLatin1String("recevoir")) {
            delete connexion.recevoir();
        } else {
            connexion.deconnecter();
        }
    });
    QCOMPARE(erreur.classe, QStringLiteral("Quorvane"));
    QCOMPARE(erreur.code, -98);
    QCOMPARE(erreur.parametres, parametres);
}

void TstConnexion::journalDansLOrdre()
{
    {
        ConnexionClient connexion;
        connexion.connecter(m_serveur->adresse(), true);
        Echange discovery(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
        connexion.envoyer(&discovery);
        std::unique_ptr<Echange> reponse(connexion.recevoir());
        QCOMPARE(reponse->getType(), 205);
        QCOMPARE(ChargeTest::lireChaine(reponse.get()), m_serveur->adresse());
        Echange depot(CS_ENVELOPPE, ChargeTest::octets(QByteArray(10, 'e')));
        connexion.envoyer(&depot);
        connexion.deconnecter();
    }
    // Each connection has its server thread: the second one's frames come
    // after the first's only once those are in.
    QVERIFY(m_serveur->attendreJournal(3, 10000));
    {
        ConnexionClient connexion;
        connexion.connecter(m_serveur->adresse(), true);
        connexion.deconnecter();
    }
    QVERIFY(m_serveur->attendreJournal(4, 10000));
    const QList<TrameJournalisee> journal = m_serveur->journal();
    QStringList vu;
    for (const TrameJournalisee& trame : journal)
        vu << QStringLiteral("%1:%2:%3:%4:%5")
                  .arg(trame.rang)
                  .arg(trame.connexion)
                  .arg(trame.nomType)
                  .arg(trame.taille)
                  .arg(trame.champs.join(QLatin1Char('|')));
    QCOMPARE(vu, (QStringList{QStringLiteral("1:1:CS_IP_SERVEUR:58:Serveurs_Depots/Adresse_IP/"),
                              QStringLiteral("2:1:CS_ENVELOPPE:10:"), QStringLiteral("3:1:CS_DECONNECTER:-1:"),
                              QStringLiteral("4:2:CS_DECONNECTER:-1:")}));
}

void TstConnexion::mutexPendantOuverture()
{
    QRecursiveMutex& mutex = Connexion_base::getMutexConnexion();
    mutex.lock();
    auto ouverture = std::async(std::launch::async, [this] {
        ConnexionClient connexion;
        connexion.connecter(m_serveur->adresse(), true);
        const bool ok = connexion.estConnecte();
        connexion.deconnecter();
        return ok;
    });
    // While another thread holds the mutex no channel opens, not even the TCP part.
    const bool attendu = ouverture.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
    const int accepteesPendant = m_serveur->connexionsAcceptees();
    mutex.unlock();
    QVERIFY(attendu);
    QCOMPARE(accepteesPendant, 0);
    QVERIFY(ouverture.get());
}

void TstConnexion::timeoutLu_data()
{
    QTest::addColumn<QString>("valeur");
    QTest::addColumn<int>("timeout");
    QTest::newRow("absent") << QString() << 60;
    QTest::newRow("vide") << QStringLiteral("") << 60;
    QTest::newRow("texte") << QStringLiteral("abc") << 60;
    QTest::newRow("negatif") << QStringLiteral("-5") << 60;
    QTest::newRow("15") << QStringLiteral("15") << 15;
    QTest::newRow("0") << QStringLiteral("0") << 0;
}

void TstConnexion::timeoutLu()
{
    QFETCH(QString, valeur);
    QFETCH(int, timeout);
    fixerTimeout(valeur);
    QCOMPARE(ConnexionSondee().timeout(), timeout);
}

void TstConnexion::timeoutSurLaSocket()
{
    int paire[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
    ConnexionSondee connexion;
    connexion.setTimeout(60);
    connexion.setSocketTimeout(paire[0]);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval delai{};
        socklen_t longueur = sizeof delai;
        QCOMPARE(getsockopt(paire[0], SOL_SOCKET, option, &delai, &longueur), 0);
        QCOMPARE(qint64(delai.tv_sec) * 1000 + delai.tv_usec / 1000, qint64(60000));
    }
    ::close(paire[0]);
    ::close(paire[1]);
}

void TstConnexion::pasDeSigpipe_data()
{
    QTest::addColumn<int>("taille");
    // Larger than the send buffer: blocks reach the socket as they are written.
    QTest::newRow("grandes trames") << 256 * 1024;
    // Gathered whole: only the end of the frame writes to the socket.
    QTest::newRow("petites trames") << 100;
}

// Deliberate: writing to a server that has gone must fail, never kill the
// process (run in a child whose SIGPIPE keeps its default action). Written
// on the channel itself: a message (envoyer) first looks whether the server
// has gone and takes a new channel, so only a server that goes while the
// bytes leave meets this write.
void TstConnexion::pasDeSigpipe()
{
    QFETCH(int, taille);
    if (ProcessusEnfant::estEnfant()) {
        std::signal(SIGPIPE, SIG_DFL);
        m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::fermer());
        ConnexionClient connexion;
        connexion.connecter(m_serveur->adresse(), true);
        Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
        connexion.envoyer(&requete);
        QTRY_COMPARE(m_serveur->connexionsTerminees(), 1);
        const QByteArray gros(taille, 'g');
        bool refuse = false;
        for (int i = 0; i < 50 && !refuse; ++i)
            refuse = connexion.envoyerDonnees(gros.constData(), taille) != taille || !connexion.viderEmission();
        QVERIFY(refuse);
        return;
    }
    const ResultatEnfant resultat =
        ProcessusEnfant::lancer(QStringLiteral("pasDeSigpipe:") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(resultat.statut == QProcess::NormalExit, resultat.erreurs.constData());
    QCOMPARE(resultat.code, 0);
}

// Mended fault: the progress counters were plain ints written by the
// transfer's thread and read by the interface thread; they are atomic, and a
// pair read while a new exchange starts never shows more than 100 %.
void TstConnexion::compteursDeProgression()
{
    QVERIFY(ConnexionSondee::compteursAtomiques);
    ConnexionSondee connexion;
    connexion.setTailles(10, 5000);
    QCOMPARE(connexion.getProgression(), 100.0);
    connexion.setTailles(2048, 1024);
    QCOMPARE(connexion.getProgression(), 50.0);
}

// Deliberate: a stop from another thread ends at once what the channel waits
// for (the operator's reply, a handshake the peer drags out), however long
// the time-out; an opening under a token already interrupted fails without
// dialling.
void TstConnexion::interruption_data()
{
    QTest::addColumn<QString>("attente");
    QTest::addColumn<bool>("processus");
    QTest::addColumn<int>("code");
    QTest::newRow("reponse") << QStringLiteral("reponse") << false << 402;
    QTest::newRow("poignee de mains") << QStringLiteral("poignee") << false << -95;
    QTest::newRow("avant l'ouverture") << QStringLiteral("avant") << false << -97;
    // The program's stop reaches a channel whatever thread it runs on, one
    // with no token of its own included (a front-end exchange made on the
    // interface thread waited for the read time-out).
    QTest::newRow("reponse, arret du programme") << QStringLiteral("reponse") << true << 402;
    QTest::newRow("poignee de mains, arret du programme") << QStringLiteral("poignee") << true << -95;
    QTest::newRow("avant l'ouverture, arret du programme") << QStringLiteral("avant") << true << -97;
}

void TstConnexion::interruption()
{
    QFETCH(QString, attente);
    QFETCH(bool, processus);
    QFETCH(int, code);
    fixerTimeout(QStringLiteral("3600"));
    const auto interruption = processus ? std::shared_ptr<Interruption>() : std::make_shared<Interruption>();
    const auto interrompre = [&] {
        if (processus)
            Interruption::arreterProcessus();
        else
            interruption->interrompre();
    };
    const auto reprendre = qScopeGuard([] { Interruption::processus().reinitialiser(); });
    // Only when it is the peer: it waits for a client before it ends.
    std::unique_ptr<ServeurGoutteAGoutte> goutte;
    if (attente == QLatin1String("poignee")) {
        goutte = std::make_unique<ServeurGoutteAGoutte>();
        QVERIFY(goutte->estPret());
    }
    const QString adresse = goutte ? goutte->adresse() : m_serveur->adresse();
    if (attente == QLatin1String("reponse"))
        m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::rien());
    if (attente == QLatin1String("avant"))
        interrompre();

    auto appel = std::async(std::launch::async, [interruption, adresse] {
        const Interruption::Portee portee(interruption);
        return capturer([&] {
            ConnexionClient connexion;
            connexion.connecter(adresse, true);
            Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
            connexion.envoyer(&requete);
            delete connexion.recevoir();
        });
    });
    if (attente == QLatin1String("reponse"))
        QVERIFY(m_serveur->attendreJournal(1, 10000));
    else if (attente == QLatin1String("poignee"))
        QVERIFY(QTest::qWaitFor([&goutte] { return goutte->bonjourRecu(); }, 10000));
    interrompre();
    // The program's stop reaches the HTTP transfers too, a token of a thread does not.
    QCOMPARE(CurlFactory::toutArrete(), processus);
    // Well below the time-out and the trickle's 30 s: a stop that does not
    // reach the channel fails here, and the peer is then made to end the call.
    const bool finie = appel.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finie) {
        if (goutte)
            goutte->couper();
        else
            m_serveur->arreter();
    }
    QVERIFY(finie);
    const Erreur erreur = appel.get();
    QVERIFY(erreur.levee);
    QCOMPARE(erreur.code, code);
    if (attente == QLatin1String("avant")) {
        QCOMPARE(erreur.parametres.value(1), QStringLiteral("connexion interrompue"));
        QCOMPARE(m_serveur->connexionsAcceptees(), 0);
    }
    // Once reset, the token lets a channel open and talk again.
    if (interruption)
        interruption->reinitialiser();
    Interruption::processus().reinitialiser();
    QVERIFY(!CurlFactory::toutArrete());
    m_serveur->programmerReponse(CS_IP_SERVEUR, ReponseProgrammee::envoyer(TrameOperateur(SC_IP_SERVEUR)));
    const Erreur ensuite = std::async(std::launch::async, [this, interruption] {
                               const Interruption::Portee portee(interruption);
                               return capturer([&] {
                                   ConnexionClient connexion;
                                   connexion.connecter(m_serveur->adresse(), true);
                                   Echange requete(CS_IP_SERVEUR, ChargeTest::chaine(CLE_DEPOTS));
                                   connexion.envoyer(&requete);
                                   delete connexion.recevoir();
                                   connexion.deconnecter();
                               });
                           }).get();
    QVERIFY2(!ensuite.levee, qPrintable(ensuite.parametres.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TstConnexion)
