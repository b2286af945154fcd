// A session's stores and received letters read past the files a process
// holds open (another session of the process holds three hundred received
// letters), while another program, a process of its own, saves them; and a
// store saved while one of its letters cannot be read.
#include "CaptureException.h"
#include "DossierMagasinsTest.h"
#include "LectureMagasinsTest.h"
#include "ProcessusEnfant.h"
#include "SauvegardeMemeSeconde.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FichierTenu.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace ClesConfiguration;

namespace
{
const QString LOGIN = QStringLiteral("tenus@exemple.fr");
// The other session of the process, and its received letters.
const QString PREMIER = QStringLiteral("premier@exemple.fr");
constexpr int RECUES_DU_PREMIER = 300;
// The variable "CIBLE" the child reads: the file its saves replace.
const char* const CIBLE = "QUORVANE_TEST_CIBLE";

// The session's letters, and the other program's: of one length, so that
// its saves keep the files' lengths.
const QByteArray DE_LA_SESSION = " de la session";
const QByteArray D_UN_AUTRE = " d'un autre pr";

QByteArray lettre(int n)
{
    return QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n) + DE_LA_SESSION + ' '
           + QByteArray(300, char('A' + n));
}

QByteArray lettreDeLAutre(int n)
{
    return lettre(n).replace(DE_LA_SESSION, D_UN_AUTRE);
}

QString dossierSauvegarde(const QString& login)
{
    ConfigurationQuorvane::setAbonne(login);
    return ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
}

// Received letters as a pickup leaves them, numbered from `premier`, each
// holding its `contenus` letter.
bool ecrireReceptions(const QString& releve, const QList<QByteArray>& contenus, qint64 premier)
{
    if (!QDir().mkpath(releve))
        return false;
    Profil expediteur;
    for (qsizetype i = 0; i < contenus.size(); ++i) {
        const Fichier courrier(QStringLiteral("recu-%1.pdf").arg(i), contenus.at(i));
        Enveloppe enveloppe(10, 1, &expediteur, Destinataire(), courrier, {}, MetaDonnees(), 0,
                            InfosCourrierHybride(), 2, QDateTime(), -1);
        enveloppe.setNumero(premier + i);
        enveloppe.ajouterEtat(Etat::RELEVEE, true);
        QFile fichier(releve + QLatin1Char('/') + enveloppe.getNomFichier());
        if (!fichier.open(QIODevice::WriteOnly))
            return false;
        QDataStream flux(&fichier);
        flux << enveloppe;
        if (flux.status() != QDataStream::Ok)
            return false;
    }
    return true;
}

// What a screen shows of a letter; "illisible" when it cannot be read.
QByteArray contenu(const Operation* operation)
{
    try {
        return operation->getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    } catch (ExceptionsQuorvane* e) {
        delete e;
        return "illisible";
    }
}

QList<QByteArray> contenus(const ModelListeOperation* liste)
{
    QList<QByteArray> lettres;
    for (int i = 0; i < liste->rowCount(); ++i)
        lettres << contenu(liste->getOperation(i));
    return lettres;
}

// The letters of `operations`, whatever their order.
QList<QByteArray> contenusTries(const QList<const Operation*>& operations)
{
    QList<QByteArray> lettres;
    for (const Operation* operation : operations)
        lettres << contenu(operation);
    std::sort(lettres.begin(), lettres.end());
    return lettres;
}

QList<const Operation*> lignes(const ModelListeOperation* liste)
{
    QList<const Operation*> operations;
    for (int i = 0; i < liste->rowCount(); ++i)
        operations << liste->getOperation(i);
    return operations;
}

// The descriptors this process holds open.
qsizetype descripteursOuverts()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
        .size();
}
} // namespace

class TestSessionMagasinsTenus : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    static void preparer(Session& session, int n)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(n), lettre(n));
        session.ajouterPreparationDocument(10, 1, destinataire, courrier, {}, MetaDonnees(), 0,
                                           InfosCourrierHybride(), 2, QDateTime(), -1);
    }

private Q_SLOTS:
    void init() { m_dossier = dossierMagasins(); }

    void cleanup() { m_dossier.reset(); }

    // Mended fault: past the 256 files a process held, a store loaded after
    // them (or a received letter) was read again by its name, checked by
    // device, node, size and modification time. Another program that saved
    // it twice within a second, at the same length, got the same node back
    // (ext4 hands a freed node to the next file), and the session read that
    // program's letters as its own; or, where the node differed, could not
    // read its letters at all, nor save its store. A store (the preparations,
    // a shared preparation) is held whatever the number of files; a received
    // letter, read again by name, only as the very bytes read.
    void autreProgrammeSauveDansLaMemeSeconde_data()
    {
        QTest::addColumn<QString>("cible");
        QTest::newRow("preparations.dat") << QStringLiteral("preparations");
        QTest::newRow("preparation partagee") << QStringLiteral("partagee");
        QTest::newRow("lettre recue") << QStringLiteral("recue");
    }
    void autreProgrammeSauveDansLaMemeSeconde()
    {
        QFETCH(QString, cible);
        if (ProcessusEnfant::estEnfant()) {
            // The other program: two saves of the file within the second.
            const QString chemin = qEnvironmentVariable(CIBLE);
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::ReadOnly));
            QByteArray octets = fichier.readAll();
            fichier.close();
            QVERIFY(octets.contains(DE_LA_SESSION));
            octets.replace(DE_LA_SESSION, D_UN_AUTRE);
            QString erreur;
            const bool memeNoeud = SauvegardeMemeSeconde::sauver(chemin, octets, &erreur);
            QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
            std::printf("%s\n", memeNoeud ? "noeud repris" : "autre noeud");
            return;
        }
        const QList<QByteArray> lues{lettre(0), lettre(1), lettre(2)};
        const QString sauvegarde = dossierSauvegarde(LOGIN);
        const QString partage = m_dossier->fichier(QStringLiteral("partage"));
        {
            // As an earlier session left them.
            auto avant = sessionAbonnee(LOGIN);
            if (cible == QLatin1String("preparations")) {
                for (int n = 0; n < 3; ++n)
                    preparer(*avant, n);
            } else if (cible == QLatin1String("partagee")) {
                avant->setEmplacementPartage(partage);
                preparer(*avant, 0);
                avant->synchroniserPreparationsPartagees();
            }
            avant->sauvegarder();
        }
        if (cible == QLatin1String("recue"))
            QVERIFY(ecrireReceptions(sauvegarde + QStringLiteral("/releve"), lues, 1));
        QList<QByteArray> autres;
        for (int n = 0; n < RECUES_DU_PREMIER; ++n)
            autres << QByteArray("autre lettre ") + QByteArray::number(n);
        QVERIFY(ecrireReceptions(dossierSauvegarde(PREMIER) + QStringLiteral("/releve"), autres, 1000));

        auto premier = sessionAbonnee(PREMIER);
        QCOMPARE(premier->getReceptions()->rowCount(), RECUES_DU_PREMIER);
        auto session = sessionAbonnee(LOGIN);
        QString fichier;
        QList<QByteArray> avant;
        if (cible == QLatin1String("preparations")) {
            fichier = sauvegarde + QStringLiteral("/preparations.dat");
            avant = lues;
        } else if (cible == QLatin1String("partagee")) {
            session->setEmplacementPartage(partage);
            session->synchroniserPreparationsPartagees();
            const QStringList partagees = QDir(session->getRepertoirePartage()).entryList(QDir::Files);
            QCOMPARE(partagees.size(), 1);
            fichier = session->getRepertoirePartage() + QLatin1Char('/') + partagees.first();
            avant = {lues.first()};
        } else {
            fichier = sauvegarde + QStringLiteral("/releve/")
                      + session->getReceptions()->getOperation(0)->getEnveloppe()->getNomFichier();
            avant = lues;
        }
        ModelListeOperation* liste =
            cible == QLatin1String("recue") ? session->getReceptions() : session->getPreparations();
        if (cible == QLatin1String("recue")) {
            // The first letter is not read before the other program's saves:
            // it is read again by name after them.
            QCOMPARE(contenu(liste->getOperation(1)), lues.at(1));
        } else {
            QCOMPARE(contenus(liste), avant);
        }

        qputenv(CIBLE, QFile::encodeName(fichier));
        const ResultatEnfant autre = ProcessusEnfant::lancer(QStringLiteral("autreProgrammeSauveDansLaMemeSeconde:")
                                                              + QString::fromUtf8(QTest::currentDataTag()));
        qunsetenv(CIBLE);
        QVERIFY2(autre.termine && autre.code == 0, autre.sortie.constData());
        qInfo("%s", autre.sortie.contains("noeud repris") ? "noeud repris" : "autre noeud");

        if (cible == QLatin1String("recue")) {
            // The file holds other bytes: that letter cannot be read any
            // more (it never gives the other's); the others still can.
            QCOMPARE(contenus(liste), (QList<QByteArray>{"illisible", lues.at(1), lues.at(2)}));
            return;
        }
        QCOMPARE(contenus(liste), avant);
        if (cible == QLatin1String("preparations")) {
            // The other program's store is merged with the session's: its
            // letters as it wrote them, and the session's new one; nothing
            // beside it. (It replaced the letters' bytes under their
            // identities: the session's copies, as it read them, are not
            // written back.)
            preparer(*session, 3);
            QCOMPARE(erreurDe([&] { session->sauvegarder(); }).first, 0);
            QCOMPARE(lettresPreparations(fichier), (QList<QByteArray>{lettreDeLAutre(0), lettreDeLAutre(1),
                                                                    lettreDeLAutre(2), lettre(3)}));
            QVERIFY(!QFileInfo::exists(fichier + QStringLiteral(".version-gardee")));
        }
    }

    // Mended fault: each synchronisation of the shared folder read its files
    // again and kept the rows it replaced (a screen may still hold one), each
    // with its file held open for the session's life: the process gained as
    // many descriptors as the folder held files at every synchronisation
    // (Zomek's come after every text), up to its limit of open files. The
    // rows listed hold their files; the rows replaced let theirs go past the
    // files a process holds, and still read their letters by name.
    void synchronisationsNAccumulentPasLesDescripteurs()
    {
        if (!QFileInfo(QStringLiteral("/proc/self/fd")).isDir())
            QSKIP("no /proc/self/fd to count the descriptors");
        constexpr int PARTAGEES = 50;
        constexpr int SYNCHRONISATIONS = 20;
        auto session = sessionAbonnee(LOGIN);
        session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
        QList<QByteArray> lettres;
        for (int n = 0; n < PARTAGEES; ++n) {
            preparer(*session, n);
            lettres << lettre(n);
        }
        std::sort(lettres.begin(), lettres.end());
        session->synchroniserPreparationsPartagees();
        ModelListeOperation* liste = session->getPreparations();
        QCOMPARE(liste->rowCount(), PARTAGEES);
        QCOMPARE(QDir(session->getRepertoirePartage()).entryList(QDir::Files).size(), PARTAGEES);

        // Whatever the number of synchronisations: the files held past which
        // replaced rows let theirs go, and the rows listed and read again
        // (those read twice are freed a moment later).
        const qsizetype avant = descripteursOuverts();
        const qsizetype limite = avant + FichierTenu::MAXIMUM_TENUS + 2 * PARTAGEES + 16;
        QList<const Operation*> remplacees;
        for (int synchronisation = 1; synchronisation <= SYNCHRONISATIONS; ++synchronisation) {
            if (synchronisation == SYNCHRONISATIONS)
                remplacees = lignes(liste);
            session->synchroniserPreparationsPartagees();
            QCOMPARE(liste->rowCount(), PARTAGEES);
            QTRY_VERIFY2(descripteursOuverts() <= limite,
                         qPrintable(QStringLiteral("%1 descripteurs ouverts apres %2 synchronisations, %3 avant")
                                        .arg(descripteursOuverts())
                                        .arg(synchronisation)
                                        .arg(avant)));
        }
        qInfo("%lld descripteurs ouverts avant, %lld apres %d synchronisations", qlonglong(avant),
              qlonglong(descripteursOuverts()), SYNCHRONISATIONS);
        // The letters listed, and those of the rows last replaced (kept
        // alive by the session), read as they were written.
        QCOMPARE(contenusTries(lignes(liste)), lettres);
        QCOMPARE(remplacees.size(), PARTAGEES);
        for (const Operation* operation : std::as_const(remplacees))
            QVERIFY(!lignes(liste).contains(operation));
        QCOMPARE(contenusTries(remplacees), lettres);
        QCOMPARE(QDir(session->getRepertoirePartage()).entryList(QDir::Files).size(), PARTAGEES);
    }

    // Mended fault: a letter that could not be read failed the whole save
    // ("Impossible d'écrire dans le fichier : lettre.pdf", naming the letter
    // as a file written): the session's other letters were not saved. Now
    // the store takes the others, the error names the letter and the store,
    // and the store as the session knew it, which holds the letter when it
    // was read or saved there, is set aside (once), not written over.
    void lettreIllisibleALaSauvegarde_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::newRow("fichier de l'utilisateur disparu") << QStringLiteral("disparu");
        QTest::newRow("magasin coupe en place par un autre programme") << QStringLiteral("coupe");
    }
    void lettreIllisibleALaSauvegarde()
    {
        QFETCH(QString, cas);
        const QString magasin = dossierSauvegarde(LOGIN) + QStringLiteral("/preparations.dat");
        {
            auto avant = sessionAbonnee(LOGIN);
            preparer(*avant, 0);
            preparer(*avant, 1);
            avant->sauvegarder();
        }
        auto session = sessionAbonnee(LOGIN);
        QCOMPARE(contenus(session->getPreparations()), (QList<QByteArray>{lettre(0), lettre(1)}));
        QString illisible;
        QList<QByteArray> enregistrees;
        QString gardees;
        QList<QByteArray> lettresGardees;
        if (cas == QLatin1String("disparu")) {
            // A letter made from the user's file, saved once; the user then
            // takes the file away.
            m_dossier->ecrireFichier(QStringLiteral("lettres/lettre-2.pdf"), lettre(2));
            Destinataire destinataire;
            destinataire.setNom(QStringLiteral("Durand"));
            session->ajouterPreparationFichiers(10, 1, destinataire,
                                               m_dossier->fichier(QStringLiteral("lettres/lettre-2.pdf")), {},
                                               MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
            QCOMPARE(erreurDe([&] { session->sauvegarder(); }).first, 0);
            QVERIFY(QFile::remove(m_dossier->fichier(QStringLiteral("lettres/lettre-2.pdf"))));
            illisible = QStringLiteral("lettre-2.pdf");
            enregistrees = {lettre(0), lettre(1), lettre(3)};
            // The store as saved, the letter in it, kept aside.
            gardees = magasin + QStringLiteral(".endommage");
            lettresGardees = {lettre(0), lettre(1), lettre(2)};
        } else {
            // Another program cuts the store in place, through the second
            // letter's contents: the store is that program's from then on.
            QFile enPlace(magasin);
            QVERIFY(enPlace.open(QIODevice::ReadWrite));
            const qsizetype debut = enPlace.readAll().indexOf(lettre(1));
            QVERIFY(debut > 0);
            QVERIFY(enPlace.resize(debut + 100));
            enPlace.close();
            illisible = QStringLiteral("lettre-1.pdf");
            gardees = magasin + QStringLiteral(".version-gardee");
            lettresGardees = {lettre(0), lettre(3)};
        }
        QFile lu(magasin);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        const QByteArray avantSauvegarde = lu.readAll();
        lu.close();
        preparer(*session, 3);

        for (int sauvegarde = 0; sauvegarde < 2; ++sauvegarde) {
            const auto [code, texte] = erreurDe([&] { session->sauvegarder(); });
            QCOMPARE(code, int(CodeErreur::FICHIER_LIRE));
            QVERIFY2(texte.contains(illisible), qPrintable(texte));
            QVERIFY2(texte.contains(QDir::toNativeSeparators(magasin)), qPrintable(texte));
            QVERIFY2(texte.contains(QDir::toNativeSeparators(gardees)), qPrintable(texte));
            if (cas == QLatin1String("disparu")) {
                QCOMPARE(lettresPreparations(magasin), enregistrees);
            } else {
                QVERIFY(lu.open(QIODevice::ReadOnly));
                QCOMPARE(lu.readAll(), avantSauvegarde);
                lu.close();
            }
            QCOMPARE(lettresPreparations(gardees), lettresGardees);
            // Once: the second save finds the store it wrote without the letter.
            QCOMPARE(QDir(QFileInfo(magasin).absolutePath())
                         .entryList({QStringLiteral("preparations.dat*")}, QDir::Files)
                         .size(),
                     2);
        }
        // The session still lists it, and the others.
        QCOMPARE(session->getPreparations()->rowCount(), cas == QLatin1String("disparu") ? 4 : 3);
    }

    // The same letter on its way to the shared folder: named with that
    // folder (it was named as a file that could not be opened, alone), and
    // the session's preparations stay its own.
    void lettreIllisibleAuPartage()
    {
        auto session = sessionAbonnee(LOGIN);
        session->setEmplacementPartage(m_dossier->fichier(QStringLiteral("partage")));
        m_dossier->ecrireFichier(QStringLiteral("lettres/lettre-5.pdf"), lettre(5));
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Durand"));
        session->ajouterPreparationFichiers(10, 1, destinataire,
                                           m_dossier->fichier(QStringLiteral("lettres/lettre-5.pdf")), {},
                                           MetaDonnees(), 0, InfosCourrierHybride(), 2, QDateTime(), -1);
        QVERIFY(QFile::remove(m_dossier->fichier(QStringLiteral("lettres/lettre-5.pdf"))));
        const auto [code, texte] = erreurDe([&] { session->synchroniserPreparationsPartagees(); });
        QCOMPARE(code, int(CodeErreur::FICHIER_LIRE));
        QVERIFY2(texte.contains(QStringLiteral("lettre-5.pdf")), qPrintable(texte));
        QVERIFY2(texte.contains(QDir::toNativeSeparators(session->getRepertoirePartage())), qPrintable(texte));
        QCOMPARE(session->getPreparations()->rowCount(), 1);
        QVERIFY(!session->getPreparations()->getOperation(0)->estPartagee());
        QCOMPARE(QDir(session->getRepertoirePartage()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSessionMagasinsTenus)
#include "tst_SessionMagasinsTenus.moc"
