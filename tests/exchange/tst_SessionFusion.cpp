// Two programs of one user on one save folder, the other still open after
// its save: a save that finds the store written by the other since it read
// it merges the two (letters by identity, contacts against the bytes it
// read), whatever order the programs then quit in; nothing is set aside
// beside the store, and the next start lists the user's latest letters and
// contacts. On the sandbox operator (real TLS on loopback) for the sending.
#include "CaptureException.h"
#include "LettresSession.h"
#include "MagasinContactsTest.h"
#include "SauvegardePartagee.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace LettresSession;

namespace
{
constexpr int ATTENTE_LISTE_MS = 30000;

// The save an action asks for when it ends, waited for; the code of what it
// told (0: nothing).
int enregistrer(Session& session, int magasins)
{
    session.enregistrerApresAction(magasins);
    return codeDe([&session] { session.attendreEnregistrements(); });
}

// Row by row: each letter's file and recipient's first name, sorted.
QStringList lettres(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Enveloppe* enveloppe = session.getPreparations()->getOperation(i)->getEnveloppe();
        liste << noms(session).at(i) + QLatin1Char(' ') + enveloppe->getDestinataireOriginal()->getPrenom();
    }
    liste.sort();
    return liste;
}

Destinataire* contact(const QString& nom, const QString& adresse)
{
    auto* d = new Destinataire;
    d->setNom(nom);
    d->setPrenom(QStringLiteral("Jeanne"));
    d->setAdresseL1(adresse);
    d->setCp(QStringLiteral("69001"));
    d->setCommune(QStringLiteral("Lyon"));
    return d;
}

int ligneDe(Session& session, const QString& nom)
{
    for (int i = 0; i < session.getContacts()->rowCount(); ++i)
        if (session.getContacts()->getContact(i)->getNom() == nom)
            return i;
    return -1;
}

QStringList carnet(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getContacts()->rowCount(); ++i) {
        const Destinataire* d = session.getContacts()->getContact(i);
        liste << d->getNom() + QStringLiteral(" : ") + d->getAdresseL1();
    }
    liste.sort();
    return liste;
}

QStringList gardeesACote(const QString& sauvegarde)
{
    return QDir(sauvegarde).entryList({QStringLiteral("*.version-gardee*")}, QDir::Files);
}
} // namespace

class TestSessionFusion : public QObject, public SauvegardePartagee
{
    Q_OBJECT

    // Each program quits as its window's close saves, in the row's order.
    static void quitter(std::unique_ptr<Session>& premier, std::unique_ptr<Session>& second)
    {
        for (std::unique_ptr<Session>* session : {&premier, &second}) {
            QCOMPARE(codeDe([session] { (*session)->sauvegarder(); }), 0);
            session->reset();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init() { QVERIFY(ouvrirSauvegardeNeuve()); }

    void cleanup() { fermerSauvegarde(); }

    // The other program (Zomek, or a second Trel) sends L1-L3 and saves
    // behind its sending, and stays open; this one, which still lists them,
    // corrects L2 (its recipient in place, or its document by "Modifier") and
    // composes L4, saved behind each action. Both quit, in either order. The
    // next start lists L2 corrected and L4, once each; nothing lies beside
    // the store and no box names one. (A mended fault: this program's saves
    // went beside the store as preparations.dat.version-gardee, the other's
    // quit removed the store, and the next start listed nothing: the
    // correction and the new letter were never sent.)
    void lettresDesDeuxProgrammes_data()
    {
        QTest::addColumn<bool>("ceProgrammeQuitteDAbord");
        QTest::addColumn<bool>("parModifier");
        QTest::newRow("destinataire corrige, ce programme quitte d'abord") << true << false;
        QTest::newRow("destinataire corrige, l'autre quitte d'abord") << false << false;
        QTest::newRow("Modifier, ce programme quitte d'abord") << true << true;
        QTest::newRow("Modifier, l'autre quitte d'abord") << false << true;
    }
    void lettresDesDeuxProgrammes()
    {
        QFETCH(bool, ceProgrammeQuitteDAbord);
        QFETCH(bool, parModifier);
        for (int n = 1; n <= 3; ++n)
            lettre(*m_session, n);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(etats(*autre).size(), 3);

        envoyer(*autre);
        QCOMPARE(etats(*autre), (QList<int>{-98, -98, -98}));
        QCOMPARE(enregistrer(*autre, Session::MAGASIN_PREPARATIONS), 0);

        // This program still lists them, to send.
        QCOMPARE(etats(*m_session).size(), 3);
        Operation* deuxieme = m_session->getPreparations()->getOperation(1);
        QCOMPARE(noms(*m_session).at(1), QStringLiteral("lettre-2.pdf"));
        QString attendueDeuxieme;
        if (parModifier) {
            m_dossier->ecrireFichier(QStringLiteral("lettres/lettre-2-corrigee.pdf"),
                                     QByteArray("%PDF-1.4 lettre 2 corrigee"));
            m_session->remplacerPreparation(deuxieme, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(),
                                            m_dossier->fichier(QStringLiteral("lettres/lettre-2-corrigee.pdf")), {},
                                            MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                            Enveloppe::SIMPLE);
            attendueDeuxieme = QStringLiteral("lettre-2-corrigee.pdf Éloïse");
        } else {
            const Destinataire corrige = destinataire(QStringLiteral("Hortense"));
            m_session->modifierPreparation(deuxieme, [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            });
            attendueDeuxieme = QStringLiteral("lettre-2.pdf Hortense");
        }
        QCOMPARE(enregistrer(*m_session, Session::MAGASIN_PREPARATIONS), 0);
        lettre(*m_session, 4);
        QCOMPARE(enregistrer(*m_session, Session::MAGASIN_PREPARATIONS), 0);
        QCOMPARE(gardeesACote(m_sauvegarde), QStringList());

        if (ceProgrammeQuitteDAbord)
            quitter(m_session, autre);
        else
            quitter(autre, m_session);

        m_session = ouvrirSession(m_sauvegarde);
        m_session->lireVersionsGardeesNotees();
        QCOMPARE(m_session->getVersionsGardees().size(), 0);
        QCOMPARE(gardeesACote(m_sauvegarde), QStringList());
        QCOMPARE(lettres(*m_session), (QStringList{attendueDeuxieme, QStringLiteral("lettre-4.pdf Éloïse")}));
    }

    // The same for the address book: the other program adds a contact,
    // corrects one's address and deletes another, saves, and stays open;
    // this one adds, corrects and deletes others, and corrects the same
    // contact as the other did, apart. Its save keeps both books' changes,
    // that contact in both versions, and tells it (CONTACTS_EN_DOUBLE). Both
    // quit, in either order: the next start lists every change of both.
    // (A mended fault: this program's book went beside the store as
    // contacts.dat.version-gardee, unsaid; the next start listed the other
    // program's book alone, the corrected address back to the old one.)
    void contactsDesDeuxProgrammes_data()
    {
        QTest::addColumn<bool>("ceProgrammeQuitteDAbord");
        QTest::newRow("ce programme quitte d'abord") << true;
        QTest::newRow("l'autre quitte d'abord") << false;
    }
    void contactsDesDeuxProgrammes()
    {
        QFETCH(bool, ceProgrammeQuitteDAbord);
        m_session->setSauverContacts(true);
        for (const QString& nom : {QStringLiteral("Arnaud"), QStringLiteral("Bernard"), QStringLiteral("Colin"),
                                   QStringLiteral("Dubois")})
            m_session->getContacts()->ajouterContact(contact(nom, QStringLiteral("1 rue Neuve")));
        m_session->sauverContacts();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        autre->setSauverContacts(true);
        QCOMPARE(carnet(*autre), carnet(*m_session));

        // The other program.
        autre->getContacts()->ajouterContact(contact(QStringLiteral("Etienne"), QStringLiteral("5 rue Neuve")));
        autre->getContacts()->getContact(ligneDe(*autre, QStringLiteral("Bernard")))
            ->setAdresseL1(QStringLiteral("2 place Bellecour"));
        autre->getContacts()->detruireContact(ligneDe(*autre, QStringLiteral("Colin")));
        QCOMPARE(enregistrer(*autre, Session::MAGASIN_CONTACTS), 0);

        // This one.
        m_session->getContacts()->ajouterContact(contact(QStringLiteral("Fabre"), QStringLiteral("6 rue Neuve")));
        m_session->getContacts()->getContact(ligneDe(*m_session, QStringLiteral("Arnaud")))
            ->setAdresseL1(QStringLiteral("7 quai Rambaud"));
        m_session->getContacts()->getContact(ligneDe(*m_session, QStringLiteral("Bernard")))
            ->setAdresseL1(QStringLiteral("3 cours Lafayette"));
        m_session->getContacts()->detruireContact(ligneDe(*m_session, QStringLiteral("Dubois")));
        m_session->enregistrerApresAction(Session::MAGASIN_CONTACTS);
        const std::unique_ptr<ExceptionsQuorvane> avis =
            capturerException([this] { m_session->attendreEnregistrements(); });
        QVERIFY(avis);
        QCOMPARE(avis->getCode(), int(CodeErreur::CONTACTS_EN_DOUBLE));
        QVERIFY2(avis->getMessageTexte().contains(QStringLiteral("Jeanne Bernard")), qPrintable(avis->getMessageTexte()));
        QCOMPARE(gardeesACote(m_sauvegarde), QStringList());

        const QStringList attendu{QStringLiteral("Arnaud : 7 quai Rambaud"), QStringLiteral("Bernard : 2 place Bellecour"),
                                  QStringLiteral("Bernard : 3 cours Lafayette"), QStringLiteral("Etienne : 5 rue Neuve"),
                                  QStringLiteral("Fabre : 6 rue Neuve")};
        // This program lists the other's changes once its save has merged.
        QTRY_COMPARE_WITH_TIMEOUT(carnet(*m_session), attendu, ATTENTE_LISTE_MS);

        if (ceProgrammeQuitteDAbord)
            quitter(m_session, autre);
        else
            quitter(autre, m_session);

        m_session = ouvrirSession(m_sauvegarde);
        m_session->lireVersionsGardeesNotees();
        QCOMPARE(m_session->getVersionsGardees().size(), 0);
        QCOMPARE(gardeesACote(m_sauvegarde), QStringList());
        QCOMPARE(carnet(*m_session), attendu);
    }

    // The book read again before it is used (Session::relireContacts): the
    // other program's saved change shows in this session's book at once,
    // as its next save would merge it, the rows it corrected rewritten in
    // place; a contact corrected apart in both kept twice and told; a store
    // that cannot be read, or gone, leaves the book as it is (the first told
    // once). This session's next save and the next start keep each change
    // once.
    void relireContacts_data()
    {
        QTest::addColumn<QString>("changement");
        QTest::addColumn<QStringList>("attendu");
        QTest::addColumn<int>("code");
        const QString arnaud = QStringLiteral("Arnaud : 1 rue Neuve");
        const QString bernard = QStringLiteral("Bernard : 1 rue Neuve");
        const QString colin = QStringLiteral("Colin : 1 rue Neuve");
        const QString bellecour = QStringLiteral("Bernard : 2 place Bellecour");
        QTest::newRow("rien") << QStringLiteral("rien") << QStringList{arnaud, bernard, colin} << 0;
        QTest::newRow("correction") << QStringLiteral("correction") << QStringList{arnaud, bellecour, colin} << 0;
        QTest::newRow("suppression") << QStringLiteral("suppression") << QStringList{arnaud, bernard} << 0;
        QTest::newRow("ajout") << QStringLiteral("ajout")
                               << QStringList{arnaud, bernard, colin, QStringLiteral("Etienne : 5 rue Neuve")} << 0;
        QTest::newRow("corrige des deux cotes")
            << QStringLiteral("deux") << QStringList{arnaud, bellecour, QStringLiteral("Bernard : 3 cours Lafayette"), colin}
            << int(CodeErreur::CONTACTS_EN_DOUBLE);
        QTest::newRow("magasin illisible") << QStringLiteral("illisible") << QStringList{arnaud, bernard, colin}
                                           << int(CodeErreur::FICHIER_LIRE);
        QTest::newRow("magasin retire") << QStringLiteral("retire") << QStringList{arnaud, bernard, colin} << 0;
    }
    void relireContacts()
    {
        QFETCH(QString, changement);
        QFETCH(QStringList, attendu);
        QFETCH(int, code);
        m_session->setSauverContacts(true);
        for (const QString& nom : {QStringLiteral("Arnaud"), QStringLiteral("Bernard"), QStringLiteral("Colin")})
            m_session->getContacts()->ajouterContact(contact(nom, QStringLiteral("1 rue Neuve")));
        m_session->sauverContacts();
        const QString magasin = m_sauvegarde + QStringLiteral("/contacts.dat");
        Destinataire* bernardIci = m_session->getContacts()->getContact(ligneDe(*m_session, QStringLiteral("Bernard")));
        {
            std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
            autre->setSauverContacts(true);
            if (changement == QStringLiteral("correction") || changement == QStringLiteral("deux"))
                autre->getContacts()->getContact(ligneDe(*autre, QStringLiteral("Bernard")))
                    ->setAdresseL1(QStringLiteral("2 place Bellecour"));
            else if (changement == QStringLiteral("suppression"))
                autre->getContacts()->detruireContact(ligneDe(*autre, QStringLiteral("Colin")));
            else if (changement == QStringLiteral("ajout"))
                autre->getContacts()->ajouterContact(contact(QStringLiteral("Etienne"), QStringLiteral("5 rue Neuve")));
            if (changement != QStringLiteral("rien") && changement != QStringLiteral("illisible")
                && changement != QStringLiteral("retire"))
                QCOMPARE(enregistrer(*autre, Session::MAGASIN_CONTACTS), 0);
        }
        if (changement == QStringLiteral("deux"))
            bernardIci->setAdresseL1(QStringLiteral("3 cours Lafayette"));
        if (changement == QStringLiteral("illisible")) {
            // Another release's store, written aside and renamed as a save does.
            QFile::remove(magasin);
            QFile fichier(magasin);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.write(magasinContacts(QStringLiteral("VERSION_9.9.0.1"), {QStringLiteral("Zoe")}));
        }
        if (changement == QStringLiteral("retire"))
            QVERIFY(QFile::remove(magasin));

        const std::unique_ptr<ExceptionsQuorvane> avis = m_session->relireContacts();
        QCOMPARE(avis ? avis->getCode() : 0, code);
        if (code == int(CodeErreur::CONTACTS_EN_DOUBLE))
            QVERIFY2(avis->getMessageTexte().contains(QStringLiteral("Jeanne Bernard")), qPrintable(avis->getMessageTexte()));
        if (code == int(CodeErreur::FICHIER_LIRE))
            QVERIFY2(avis->getMessageTexte().contains(QDir::toNativeSeparators(magasin)), qPrintable(avis->getMessageTexte()));
        QCOMPARE(carnet(*m_session), attendu);
        // Read and told once: asked again, nothing more.
        const std::unique_ptr<ExceptionsQuorvane> ensuite = m_session->relireContacts();
        QCOMPARE(ensuite ? ensuite->getCode() : 0, 0);
        QCOMPARE(carnet(*m_session), attendu);
        if (changement == QStringLiteral("correction")) {
            // In place: the row the user knows, its contact the same object.
            QCOMPARE(m_session->getContacts()->getContact(ligneDe(*m_session, QStringLiteral("Bernard"))), bernardIci);
        }
        if (changement == QStringLiteral("illisible") || changement == QStringLiteral("retire")) {
            // The next test's login reads the folder the settings name: this one.
            QFile::remove(magasin);
            return;
        }

        // This session's save, then the next start: each change once.
        QCOMPARE(codeDe([this] { m_session->sauvegarder(); }), 0);
        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(carnet(*m_session), attendu);
        QCOMPARE(gardeesACote(m_sauvegarde), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSessionFusion)
#include "tst_SessionFusion.moc"
