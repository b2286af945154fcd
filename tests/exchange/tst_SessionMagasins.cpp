// The session's local stores in a temporary data folder: preparations,
// contacts and the mass sending loaded, saved and set aside when damaged,
// and the shared preparations folder.
#include "tst_SessionMagasins.h"

#include "FichierLotTest.h"

using namespace ClesConfiguration;

namespace
{
// What ends a store of three letters: "IDENTITE", the count, 16 bytes each.
constexpr int TAILLE_IDENTITES_TROIS_LETTRES = 8 + 4 + 3 * 16;
} // namespace

void TestSessionMagasins::init()
{
    m_dossier = dossierMagasins();
    m_session = std::make_unique<Session>();
    connecter();
}

void TestSessionMagasins::cleanup()
{
    m_session.reset();
    m_dossier.reset();
}

void TestSessionMagasins::preparationsAllerRetour()
{
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    deconnecterReconnecter();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
}

void TestSessionMagasins::preparationsEnvoyeesNonGardees()
{
    Operation* envoyee = ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->sauvegarder();
    QVERIFY(QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
    envoyee->setEtat(-98);
    m_session->sauvegarder();
    QVERIFY(!QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")));
}

// A damaged store keeps what was read before the damage: those preparations
// stay readable and savable, and the file is set aside, not deleted (a
// mended fault: the store used to be deleted under the envelopes reading it).
void TestSessionMagasins::preparationsEndommagees()
{
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    ajouterPreparation(QStringLiteral("trois"), "lettre trois");
    m_session->sauvegarder();
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/preparations.dat");
    // Cut 20 bytes into its last envelope, before the letters' identities.
    QFile fichier(chemin);
    QVERIFY(fichier.open(QIODevice::ReadWrite));
    const QByteArray complet = fichier.readAll().chopped(TAILLE_IDENTITES_TROIS_LETTRES);
    QVERIFY(fichier.resize(complet.size() - 20));
    fichier.close();

    connecter();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    QVERIFY(!QFileInfo::exists(chemin));
    QFile cote(chemin + QStringLiteral(".endommage"));
    QVERIFY(cote.open(QIODevice::ReadOnly));
    QCOMPARE(cote.readAll(), complet.left(complet.size() - 20));
    cote.close();
    QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote.fileName()});

    deconnecterReconnecter();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
}

// A store this release cannot read (another version's, damaged) goes
// through a login and the save of the session's end byte for byte, set
// aside under a name that says so and listed once for the screens (a
// mended fault: the contacts store failed to load, and the save at the
// end wrote the empty list over it).
void TestSessionMagasins::magasinIllisibleMisDeCote_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QByteArray>("octets");
    QTest::newRow("contacts d'une version plus recente")
        << QStringLiteral("contacts.dat") << magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 300);
    QByteArray endommage = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 3);
    endommage.truncate(60);
    endommage += QByteArray::fromHex("7fffffff") + QByteArray(16, '\xee');
    QTest::newRow("contacts endommages") << QStringLiteral("contacts.dat") << endommage;
    QTest::newRow("envoi multi-destinataires illisible") << QStringLiteral("batch.dat")
                                                           << QByteArray::fromHex("00000003ffffff9f7fffffff");
}

void TestSessionMagasins::magasinIllisibleMisDeCote()
{
    QFETCH(QString, nom);
    QFETCH(QByteArray, octets);
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString dossier = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    const QString chemin = dossier + QLatin1Char('/') + nom;
    m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);
    QCOMPARE(lireFichier(chemin), octets);

    int code = codeDe([this] { connecter(); });
    if (nom == QStringLiteral("batch.dat")) {
        QCOMPARE(code, 0);
        Batch batch(m_session.get());
        code = codeDe([&batch] { batch.charger(); });
        QVERIFY(code != 0);
        // A new mass sending saves itself in the same place.
        auto* destinataires = new QList<Destinataire*>{new Destinataire};
        destinataires->first()->setNom(QStringLiteral("Nouveau"));
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                   QDateTime(), 10);
    } else {
        // No migration program here: the load's own 306 comes back.
        QCOMPARE(code, 306);
    }
    m_session->sauvegarder();
    m_session.reset();

    const QString cote = chemin + QStringLiteral(".endommage");
    QCOMPARE(lireFichier(cote), octets);
    m_session = std::make_unique<Session>();
    connecter();
    QCOMPARE(lireFichier(cote), octets);
}

// A large book is listed in one insertion: a view or a search proxy over
// the book took each contact alone, 11 s for 100,000 at a second login.
void TestSessionMagasins::contactsListesEnUneInsertion()
{
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/contacts.dat");
    m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                             magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 1000));
    QSignalSpy insertions(m_session->getContacts(), &QAbstractItemModel::rowsInserted);
    QCOMPARE(codeDe([this] { connecter(); }), 0);
    QCOMPARE(m_session->getContacts()->rowCount(), 1000);
    QCOMPARE(insertions.count(), 1);
    QCOMPARE(insertions.first().at(1).toInt(), 0);
    QCOMPARE(insertions.first().at(2).toInt(), 999);
}

// The list the screens show names each store set aside once.
void TestSessionMagasins::magasinIllisibleSignaleUneFois()
{
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/contacts.dat");
    m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                             magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 2));
    QCOMPARE(codeDe([this] { connecter(); }), 306);
    QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{chemin + QStringLiteral(".endommage")});
    QCOMPARE(m_dossier->lireTraces().count("fichier illisible mis de cote"), 1);
}

// A store that can be neither read nor set aside stays where it is, and
// the session keeps off it on every route: a move of the save folder is
// refused (it would copy the store and delete the original, leaving the
// copy to the next save). The login stopped there, so no other store was
// read: a stop then (the session's end, as a system stop ends it) leaves
// every store byte for byte (a mended fault: the save of the session's
// end saw no preparation and deleted "preparations.dat"). Once the user
// has taken it away, the next login saves again.
void TestSessionMagasins::magasinIllisibleInamovible()
{
    // Every store in its folder, as an earlier session left them.
    const QString partage = m_dossier->fichier(QStringLiteral("partage"));
    m_session->setEmplacementPartage(partage);
    ajouterPreparation(QStringLiteral("partagee"), "lettre partagee");
    m_session->synchroniserPreparationsPartagees();
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    QVERIFY(!ecrireReception(m_session->getRepertoireReleve(), 1001, Etat::RELEVEE).isEmpty());
    {
        Batch batch(m_session.get());
        auto* destinataires = new QList<Destinataire*>{new Destinataire};
        destinataires->first()->setNom(QStringLiteral("Lot"));
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                   QDateTime(), 10);
    }
    m_session->sauvegarder();
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString dossier = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
    const QString chemin = dossier + QStringLiteral("/contacts.dat");
    const QByteArray octets = magasinContacts(QStringLiteral("VERSION_9.1.0.0"), 2);
    m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);
    m_dossier->ecrireFichier(QStringLiteral("dessous.dat"), octets);
    FichierInamovible inamovible(m_dossier->fichier(QStringLiteral("dessous.dat")), chemin);
    if (!inamovible.estMonte())
        QSKIP("monter un fichier sur un autre demande les droits de root");
    const QMap<QString, QByteArray> avant = magasins({dossier, partage});
    for (const QString& nom : {QStringLiteral("/contacts.dat"), QStringLiteral("/preparations.dat"),
                               QStringLiteral("/batch.dat"), QStringLiteral("/releve/80.2.1001.qvdoc")})
        QVERIFY2(avant.contains(dossier + nom), qPrintable(nom));
    QCOMPARE(QDir(partage + QStringLiteral("/preparations")).entryList(QDir::Files).size(), 1);

    QCOMPARE(codeDe([this] { connecter(); }), 306);
    QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
    QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
    const QString nouveau = m_dossier->fichier(QStringLiteral("ailleurs"));
    const QString ancien = sauvegarde();
    QCOMPARE(codeDe([&] { m_session->deplacerSauvegarde(nouveau, {}); }), 302);
    QCOMPARE(sauvegarde(), ancien);
    QVERIFY(!QFileInfo::exists(nouveau + QStringLiteral("/contacts.dat")));
    QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 0);
    m_session.reset();
    QCOMPARE(magasins({dossier, partage}), avant);

    // The user takes the store away; the next login has nothing to read
    // and its contacts are saved again.
    inamovible.liberer();
    QVERIFY(QFile::remove(chemin));
    m_session = std::make_unique<Session>();
    QCOMPARE(codeDe([this] { connecter(); }), 0);
    Destinataire* contact = new Destinataire;
    contact->setNom(QStringLiteral("Nouveau"));
    m_session->getContacts()->ajouterContact(contact);
    m_session->sauvegarder();
    QVERIFY(QFileInfo::exists(chemin));
}

// A damaged preparations store that cannot be set aside keeps its
// protection although its loader handles the damage itself: the login
// goes on with the preparations read before the damage, names the file
// once as left in place, and nothing writes over it (a mended fault: the
// load cleared the store's mark, the login said nothing, and the save
// tried to write over it).
void TestSessionMagasins::preparationsEndommageesInamovibles()
{
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    ajouterPreparation(QStringLiteral("trois"), "lettre trois");
    m_session->sauvegarder();
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QStringLiteral("/preparations.dat");
    const QByteArray coupe = lireFichier(chemin).chopped(TAILLE_IDENTITES_TROIS_LETTRES + 20);
    m_dossier->ecrireFichier(QStringLiteral("dessous.dat"), coupe);
    FichierInamovible inamovible(m_dossier->fichier(QStringLiteral("dessous.dat")), chemin);
    if (!inamovible.estMonte())
        QSKIP("monter un fichier sur un autre demande les droits de root");

    QCOMPARE(codeDe([this] { connecter(); }), 0);
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{"lettre un", "lettre deux"}));
    QCOMPARE(m_session->getFichiersNonMisDeCote(), QStringList{chemin});
    QVERIFY(m_session->getFichiersMisDeCote().isEmpty());
    ajouterPreparation(QStringLiteral("quatre"), "lettre quatre");
    QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 0);
    QCOMPARE(codeDe([this] { m_session->deplacerSauvegarde(m_dossier->fichier(QStringLiteral("ailleurs")), {}); }),
             302);
    m_session.reset();
    QCOMPARE(lireFichier(chemin), coupe);
    QCOMPARE(m_dossier->lireTraces().count("fichier illisible impossible a mettre de cote"), 1);
}

// A store cut exactly between two records reads without a stream error
// but holds fewer records than its count: it is damaged, set aside byte
// for byte and named once, like any other (a mended fault: it was taken
// as whole, and the end of the session wrote the records read over it).
// Deliberate: the design loads the records present without error.
void TestSessionMagasins::magasinCoupeEntreDeuxEnregistrements_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<int>("code");
    QTest::newRow("contacts") << QStringLiteral("contacts.dat") << 306;
    QTest::newRow("preparations") << QStringLiteral("preparations.dat") << 0;
    QTest::newRow("envoi multi-destinataires") << QStringLiteral("batch.dat") << 0;
}

void TestSessionMagasins::magasinCoupeEntreDeuxEnregistrements()
{
    QFETCH(QString, nom);
    QFETCH(int, code);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    auto* destinataires = new QList<Destinataire*>{new Destinataire, new Destinataire};
    destinataires->at(0)->setNom(QStringLiteral("Premier"));
    destinataires->at(1)->setNom(QStringLiteral("Second"));
    QByteArray second;
    {
        QDataStream flux(&second, QIODevice::WriteOnly);
        FluxQuorvane::fixerVersion(flux);
        flux << *destinataires->at(1);
    }
    {
        Batch batch(m_session.get());
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(QStringLiteral("lot.pdf"), "lot"), {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                   QDateTime(), 10);
    }
    m_session->sauvegarder();
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QLatin1Char('/') + nom;
    QByteArray octets;
    if (nom == QStringLiteral("batch.dat")) {
        // The first of its two recipients ("IDENTITE" and the sending's 16
        // bytes end the file).
        octets = lireFichier(chemin);
        QVERIFY(octets.chopped(FichierLotTest::TAILLE_IDENTITE).endsWith(second));
        octets.chop(FichierLotTest::TAILLE_IDENTITE + second.size());
    } else if (nom == QStringLiteral("contacts.dat")) {
        // The first 150 of the 300 records its header counts.
        octets = magasinContacts(QStringLiteral("VERSION_2.4.5.36"), 150);
        octets.replace(36, 4, QByteArray::fromHex("0000012c"));
    } else {
        // Two whole records, four counted.
        octets = lireFichier(chemin);
        QCOMPARE(octets.left(4), QByteArray::fromHex("00000002"));
        octets.replace(0, 4, QByteArray::fromHex("00000004"));
    }
    m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin), octets);

    QCOMPARE(codeDe([this] { connecter(); }), code);
    if (nom == QStringLiteral("batch.dat")) {
        Batch batch(m_session.get());
        QVERIFY(codeDe([&batch] { batch.charger(); }) != 0);
    }
    const QString cote = chemin + QStringLiteral(".endommage");
    QCOMPARE(m_session->getFichiersMisDeCote(), QStringList{cote});
    QCOMPARE(m_dossier->lireTraces().count("fichier illisible mis de cote"), 1);
    m_session->sauvegarder();
    m_session.reset();
    QCOMPARE(lireFichier(cote), octets);
}

// A new mass sending replaces the saved one only once this session has
// read it whole: a saved one that reads is replaced, one that does not
// is set aside byte for byte first (a mended fault: a saved mass sending
// never read was written over, whatever it held).
void TestSessionMagasins::nouvelEnvoiMasseLitLAncien_data()
{
    QTest::addColumn<bool>("lisible");
    QTest::newRow("ancien lisible") << true;
    QTest::newRow("ancien illisible") << false;
}

void TestSessionMagasins::nouvelEnvoiMasseLitLAncien()
{
    QFETCH(bool, lisible);
    const auto nouveau = [this](const QString& nom) {
        Batch batch(m_session.get());
        auto* destinataires = new QList<Destinataire*>{new Destinataire};
        destinataires->first()->setNom(nom);
        batch.init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires,
                   ecrireLettre(nom + QStringLiteral(".pdf"), nom.toUtf8()), {}, MetaDonnees(), 0,
                   InfosCourrierHybride(), 2, QDateTime(), 10);
    };
    const QString chemin = sauvegarde() + QStringLiteral("/batch.dat");
    if (lisible)
        nouveau(QStringLiteral("Ancien"));
    else
        m_dossier->ecrireFichier(QDir(m_dossier->chemin()).relativeFilePath(chemin),
                                 QByteArray::fromHex("00000003ffffff9f7fffffff"));
    const QByteArray ancien = lireFichier(chemin);
    m_session->reinitialiser();
    connecter();

    QCOMPARE(codeDe([&] { nouveau(QStringLiteral("Nouveau")); }), 0);
    const QString cote = chemin + QStringLiteral(".endommage");
    QCOMPARE(QFileInfo::exists(cote), !lisible);
    if (!lisible)
        QCOMPARE(lireFichier(cote), ancien);
    Batch relu(m_session.get());
    relu.charger();
    QCOMPARE(relu.getNombreDestinataires(), 1);
    QVERIFY(lireFichier(chemin) != ancien);
}

// A FIFO in a store's place (nobody writing to it) fails the load at once
// instead of holding it for ever; the store that must be whole is set
// aside (a mended fault: the load's open() never returned).
void TestSessionMagasins::magasinFifo_data()
{
    QTest::addColumn<QString>("nom");
    QTest::addColumn<int>("code");
    QTest::newRow("contacts") << QStringLiteral("contacts.dat") << 306;
    QTest::newRow("preparations") << QStringLiteral("preparations.dat") << 305;
    QTest::newRow("envoi multi-destinataires") << QStringLiteral("batch.dat") << 301;
}

void TestSessionMagasins::magasinFifo()
{
    QFETCH(QString, nom);
    QFETCH(int, code);
    m_session->reinitialiser();
    ConfigurationQuorvane::setAbonne(LOGIN);
    const QString chemin = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE) + QLatin1Char('/') + nom;
    QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
    int lu = 0;
    bool debloquee = false;
    {
        FifoSurveillee fifo(chemin, 3000);
        QVERIFY(fifo.estCreee());
        lu = codeDe([this] { connecter(); });
        if (nom == QStringLiteral("batch.dat")) {
            Batch batch(m_session.get());
            lu = codeDe([&batch] { batch.charger(); });
        }
        debloquee = fifo.aDuDebloquer();
    }
    QVERIFY(!debloquee);
    QCOMPARE(lu, code);
    QVERIFY(QFileInfo(chemin + QStringLiteral(".endommage")).exists());
}

// Envelopes read from the store keep their contents through any number of
// saves that rewrite it (a mended fault: stale offsets after a rewrite).
void TestSessionMagasins::sauvegardesSuccessives()
{
    ajouterPreparation(QStringLiteral("un"), QByteArray(5000, 'a'));
    ajouterPreparation(QStringLiteral("deux"), QByteArray(3000, 'b'));
    ajouterPreparation(QStringLiteral("trois"), QByteArray(4000, 'c'));
    deconnecterReconnecter();
    m_session->supprimerPreparation(m_session->getPreparations()->getOperation(0));
    m_session->sauvegarder();
    m_session->sauvegarder();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{QByteArray(3000, 'b'), QByteArray(4000, 'c')}));
    deconnecterReconnecter();
    QCOMPARE(contenusPreparations(), (QList<QByteArray>{QByteArray(3000, 'b'), QByteArray(4000, 'c')}));
}

// A save that fails half-way leaves the previous store as it was (a mended
// fault: the old store used to be deleted before the new one existed). A
// letter that cannot be read any more (its file gone before it was ever
// saved) is left out and named (302), the store holding the others; a write
// that fails (a full disk) is 309.
void TestSessionMagasins::sauvegardeEchoueeGardeLAncien_data()
{
    QTest::addColumn<bool>("disquePlein");
    QTest::addColumn<int>("code");
    QTest::newRow("lettre disparue") << false << 302;
    QTest::newRow("disque plein") << true << 309;
}

void TestSessionMagasins::sauvegardeEchoueeGardeLAncien()
{
    QFETCH(bool, disquePlein);
    QFETCH(int, code);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->sauvegarder();
    const QString chemin = sauvegarde() + QStringLiteral("/preparations.dat");
    QFile avant(chemin);
    QVERIFY(avant.open(QIODevice::ReadOnly));
    const QByteArray octets = avant.readAll();
    avant.close();

    ajouterPreparation(QStringLiteral("deux"), "lettre deux");
    int lu = 0;
    if (disquePlein) {
        const LimiteTailleFichiers limite(rlim_t(octets.size() / 2));
        QVERIFY(limite.estActive());
        lu = codeDe([this] { m_session->sauvegarder(); });
    } else {
        QVERIFY(QFile::remove(m_dossier->fichier(QStringLiteral("lettres/deux.pdf"))));
        lu = codeDe([this] { m_session->sauvegarder(); });
    }
    QCOMPARE(lu, code);
    QFile apres(chemin);
    QVERIFY(apres.open(QIODevice::ReadOnly));
    QCOMPARE(apres.readAll(), octets);
}

// Writing "contacts.dat" fails half-way (the disk is full): the previous
// store stays as it was, and the save reports 310. Mended fault: a failure
// of the last buffered write (a small store) went unseen and the short
// file replaced the store.
void TestSessionMagasins::contactsEchecAMiCheminGardeLAncien_data()
{
    QTest::addColumn<int>("nombre");
    QTest::newRow("echec a la fermeture") << 5;
    QTest::newRow("echec en cours d'ecriture") << 100;
}

void TestSessionMagasins::contactsEchecAMiCheminGardeLAncien()
{
    QFETCH(int, nombre);
    const auto ajouterContacts = [this](int debut, int nombre) {
        for (int i = debut; i < debut + nombre; ++i) {
            auto* contact = new Destinataire;
            contact->setNom(QStringLiteral("Contact %1").arg(i));
            contact->setCommune(QStringLiteral("Commune %1").arg(i));
            m_session->getContacts()->ajouterContact(contact);
        }
    };
    ajouterContacts(0, nombre);
    m_session->sauvegarder();
    const QString chemin = sauvegarde() + QStringLiteral("/contacts.dat");
    QFile avant(chemin);
    QVERIFY(avant.open(QIODevice::ReadOnly));
    const QByteArray octets = avant.readAll();
    avant.close();

    ajouterContacts(nombre, nombre);
    int code = 0;
    {
        const LimiteTailleFichiers disquePlein(rlim_t(octets.size() / 2));
        QVERIFY(disquePlein.estActive());
        code = codeDe([this] { m_session->sauvegarder(); });
    }
    QCOMPARE(code, 310);
    QFile apres(chemin);
    QVERIFY(apres.open(QIODevice::ReadOnly));
    QCOMPARE(apres.readAll(), octets);
    QCOMPARE(QDir(sauvegarde()).entryList({QStringLiteral("contacts.dat*")}, QDir::Files),
             QStringList{QStringLiteral("contacts.dat")});
}

// The login looks for them on its worker where it has one, in one listing
// for both stores, also when neither store is there.
void TestSessionMagasins::sauvegardesInterrompuesSupprimees_data()
{
    QTest::addColumn<bool>("magasins");
    QTest::addColumn<bool>("surUnFil");
    QTest::newRow("magasins, lus sur place") << true << false;
    QTest::newRow("magasins, lus sur un fil") << true << true;
    QTest::newRow("sans magasin, sur place") << false << false;
    QTest::newRow("sans magasin, sur un fil") << false << true;
}

// Mended fault: the copies that a save written aside leaves when the
// program is killed before its rename ("contacts.dat." and six letters
// or digits, complete copies) stayed for ever. The next load removes
// those of the stores it reads, once a few minutes old (a recent one may
// be another program's save under way); nothing else is touched.
void TestSessionMagasins::sauvegardesInterrompuesSupprimees()
{
    QFETCH(bool, magasins);
    QFETCH(bool, surUnFil);
    if (magasins) {
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Contact"));
        m_session->getContacts()->ajouterContact(contact);
        ajouterPreparation(QStringLiteral("un"), "lettre un");
    }
    m_session->sauvegarder();
    QCOMPARE(QFileInfo::exists(sauvegarde() + QStringLiteral("/preparations.dat")), magasins);
    const QString releve = m_session->getRepertoireReleve();
    QVERIFY(!ecrireReception(releve, 1001, Etat::RELEVEE).isEmpty());

    const auto copie = [](const QString& chemin, const QDateTime& modifie) {
        QFile fichier(chemin);
        return fichier.open(QIODevice::WriteOnly) && fichier.write("copie") == 5 && fichier.flush()
               && fichier.setFileTime(modifie, QFileDevice::FileModificationTime);
    };
    const QDateTime ancienne = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QStringList abandonnees{sauvegarde() + QStringLiteral("/contacts.dat.Ab12Cd"),
                                  sauvegarde() + QStringLiteral("/preparations.dat.xYz9Q0"),
                                  releve + QStringLiteral("/80.2.1001.qvdoc.QwErTy")};
    const QStringList gardees{sauvegarde() + QStringLiteral("/contacts.dat.bak"),
                              sauvegarde() + QStringLiteral("/contacts.dat.Ab12Cd7"),
                              sauvegarde() + QStringLiteral("/notes.txt.Ab12Cd"),
                              releve + QStringLiteral("/80.2.1001.qvdoc.endommage")};
    for (const QString& chemin : abandonnees + gardees)
        QVERIFY(copie(chemin, ancienne));
    const QString enCours = sauvegarde() + QStringLiteral("/preparations.dat.AbCdEf");
    QVERIFY(copie(enCours, QDateTime::currentDateTimeUtc()));

    m_session->sauvegarder();
    m_session->reinitialiser();
    connecter(surUnFil ? Session::ExecutantLecture(&lireSurUnFil) : Session::ExecutantLecture());
    for (const QString& chemin : abandonnees)
        QVERIFY2(!QFileInfo::exists(chemin), qPrintable(chemin));
    for (const QString& chemin : gardees + QStringList{enCours})
        QVERIFY2(QFileInfo::exists(chemin), qPrintable(chemin));
    QCOMPARE(m_session->getContacts()->rowCount(), magasins ? 1 : 0);
    QCOMPARE(contenusPreparations(), magasins ? QList<QByteArray>{"lettre un"} : QList<QByteArray>{});
    QCOMPARE(m_session->getReceptions()->rowCount(), 1);
}

void TestSessionMagasins::chargementSansAvisParLettre_data()
{
    QTest::addColumn<bool>("preparations");
    QTest::newRow("preparations") << true;
    QTest::newRow("lettres recues") << false;
}

// Mended fault: each letter a load listed made the other list tell its
// views that every row had changed, once or twice per letter (its
// operation, made on the interface thread, told both lists as it was made
// and given its state): ten thousand letters, ten thousand walks of the
// other list's views. The operations are made on the load's worker; they
// live on the lists' thread, which frees them.
void TestSessionMagasins::chargementSansAvisParLettre()
{
    QFETCH(bool, preparations);
    constexpr int NOMBRE = 30;
    const QString releve = m_session->getRepertoireReleve();
    ModelListeOperation* chargee = preparations ? m_session->getPreparations() : m_session->getReceptions();
    ModelListeOperation* autre = preparations ? m_session->getReceptions() : m_session->getPreparations();
    if (preparations) {
        // The store written, its rows taken out of the list (not deleted:
        // the user's deletion is one no load undoes): the load lists them
        // again.
        for (int i = 0; i < NOMBRE; ++i)
            ajouterPreparation(QStringLiteral("lettre%1").arg(i), "lettre " + QByteArray::number(i));
        m_session->sauvegarder();
        chargee->vider();
        QVERIFY(!ecrireReception(releve, 1001, Etat::RELEVEE).isEmpty());
        QVERIFY(!ecrireReception(releve, 1002, Etat::RELEVEE).isEmpty());
        m_session->chargerReceptions();
    } else {
        ajouterPreparation(QStringLiteral("un"), "lettre un");
        ajouterPreparation(QStringLiteral("deux"), "lettre deux");
        for (int i = 0; i < NOMBRE; ++i)
            QVERIFY(!ecrireReception(releve, 2000 + i, Etat::RELEVEE).isEmpty());
    }
    QCoreApplication::processEvents();
    QCOMPARE(chargee->rowCount(), 0);
    QCOMPARE(autre->rowCount(), 2);

    QSignalSpy avis(autre, &QAbstractItemModel::dataChanged);
    if (preparations)
        m_session->chargerPreparations(&lireSurUnFil);
    else
        m_session->chargerReceptions(&lireSurUnFil);
    QCoreApplication::processEvents();
    QCOMPARE(chargee->rowCount(), NOMBRE);
    QCOMPARE(avis.count(), 0);
    for (Operation* operation : chargee->getOperations())
        QCOMPARE(operation->thread(), QThread::currentThread());
    if (preparations)
        QCOMPARE(contenuCourrier(chargee->getOperation(NOMBRE - 1)), QByteArray("lettre 29"));
}

void TestSessionMagasins::synchronisationPartagee()
{
    const QString partage = m_dossier->fichier(QStringLiteral("partage"));
    m_session->setEmplacementPartage(partage);
    m_session->getProfil()->setIdAbonne(4711);
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    ajouterPreparation(QStringLiteral("deux"), "lettre deux");

    m_session->synchroniserPreparationsPartagees();
    const QDir dossier(partage + QStringLiteral("/preparations"));
    QCOMPARE(dossier.entryList(QDir::Files).size(), 2);
    QCOMPARE(m_session->getPreparations()->rowCount(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY(m_session->getPreparations()->getOperation(i)->estPartagee());
    QCOMPARE(m_session->getProfil()->getIdAbonne(), -1);
    QCOMPARE(contenusPreparations().size(), 2);

    // One sent, another taken away by another user: both drop out.
    Operation* envoyee = m_session->getPreparations()->getOperation(0);
    const QString fichierEnvoye = envoyee->getEnveloppe()->getDocument()->getCourrier()->getChemin();
    envoyee->setEtat(-98);
    const QString fichierRetire = m_session->getPreparations()->getOperation(1)->getEnveloppe()->getDocument()
                                      ->getCourrier()->getChemin();
    QVERIFY(QFile::remove(fichierRetire));
    m_session->synchroniserPreparationsPartagees();
    QVERIFY(!QFileInfo::exists(fichierEnvoye));
    QCOMPARE(m_session->getPreparations()->rowCount(), 0);
    QCOMPARE(dossier.entryList(QDir::Files).size(), 0);
}

void TestSessionMagasins::supprimerPreparationPartagee()
{
    m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->synchroniserPreparationsPartagees();
    Operation* partagee = m_session->getPreparations()->getOperation(0);
    const QString fichier = partagee->getEnveloppe()->getDocument()->getCourrier()->getChemin();
    QVERIFY(QFileInfo::exists(fichier));
    m_session->supprimerPreparation(partagee);
    QVERIFY(!QFileInfo::exists(fichier));
    QCOMPARE(m_session->getPreparations()->rowCount(), 0);
}

// Mended fault: a shared preparation changed in place ("Modifier" over it,
// Zomek's re-association) got a new recipient and identity in this
// session's memory only: nothing wrote it into its shared file, and the
// next synchronisation put the earlier one back, or another program sent
// it under the earlier identity while this one sent the change. Deliberate:
// a shared preparation is looked at, never changed (5014, its words), and
// stays what its file holds.
void TestSessionMagasins::modifierPreparationPartagee_data()
{
    QTest::addColumn<bool>("remplacer");
    QTest::newRow("modifier en place") << false;
    QTest::newRow("remplacer par Modifier") << true;
}

void TestSessionMagasins::modifierPreparationPartagee()
{
    QFETCH(bool, remplacer);
    m_session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
    ajouterPreparation(QStringLiteral("un"), "lettre un");
    m_session->synchroniserPreparationsPartagees();
    Operation* partagee = m_session->getPreparations()->getOperation(0);
    QVERIFY(partagee->estPartagee());
    const IdentiteLettre identite = partagee->getEnveloppe()->getIdentite();
    Destinataire autre;
    autre.setNom(QStringLiteral("autre"));
    const std::unique_ptr<ExceptionsQuorvane> refus = capturerException([&] {
        if (remplacer)
            m_session->remplacerPreparation(partagee, 10, 1, autre, ecrireLettre("autre.pdf", "lettre autre"), {},
                                            MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        else
            m_session->modifierPreparation(partagee,
                                           [&](Enveloppe& lettre) { lettre.getDestinataireOriginal()->copier(autre); });
    });
    QVERIFY(refus);
    QCOMPARE(refus->getCode(), 5014);
    QVERIFY2(refus->getMessageTexte().contains(QStringLiteral("Une préparation partagée peut être consultée, pas modifiée")),
             qPrintable(refus->getMessageTexte()));
    QCOMPARE(m_session->getPreparations()->rowCount(), 1);
    QCOMPARE(m_session->getPreparations()->getOperation(0), partagee);
    QCOMPARE(partagee->getEnveloppe()->getIdentite(), identite);
    QCOMPARE(partagee->getEnveloppe()->getDestinataireOriginal()->getNom(), QStringLiteral("un"));
}

QTEST_GUILESS_MAIN(TestSessionMagasins)
