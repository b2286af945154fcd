// What the user did to a letter to send (deleted it, corrected it) is its
// fate for every program, after any restart or remedy: against the sandbox
// operator on loopback (real TLS, real frames), two sessions of one user on
// one save folder, the operator counting each version it holds.
// Mended faults: a deletion was known to the program that made it, in its
// memory or its store; a store that came back (a removal the disk refused,
// then remedied; a quit while refused), or another program's list read
// before, sent the deleted letters. A corrected letter's versions before
// lived in its program's memory: another program still listing the version
// before sent it too, and a restart forgot them.
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "DossierLectureSeule.h"
#include "LettresSession.h"
#include "SauvegardePartagee.h"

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
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <functional>
#include <memory>

using namespace LettresSession;

namespace
{
// The rows a sending that selects nothing takes: not sent, not in doubt.
int aEnvoyer(Session& session)
{
    int nombre = 0;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Operation* operation = session.getPreparations()->getOperation(i);
        if (operation && operation->getProgression() < 0 && !operation->estIssueInconnue())
            ++nombre;
    }
    return nombre;
}

// Each row's progress and doubt, with its error's words when it has one.
QStringList etatsLus(Session& session)
{
    QStringList etats;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
        const Operation* operation = session.getPreparations()->getOperation(i);
        QString etat = QStringLiteral("%1 %2").arg(int(operation->getProgression())).arg(operation->estIssueInconnue());
        if (const ExceptionsQuorvane* erreur = operation->getErreur())
            etat += QLatin1Char(' ') + erreur->getParametres()->join(QLatin1Char('|'));
        etats << etat;
    }
    return etats;
}

QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// A copy of the bytes put back at the name: another file (node, times) with
// the same content, as a disk mounted again or a backup restored gives it.
bool remettreCopie(const QString& chemin, const QByteArray& octets)
{
    QFile::remove(chemin);
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly) && fichier.write(octets) == octets.size() && fichier.flush();
}
} // namespace

class TestSessionLettresEcartees : public QObject, public SauvegardePartagee
{
    Q_OBJECT

public:
    // The recipients' first names of the letters the operator holds, sorted.
    QStringList prenomsDeposes() const
    {
        QStringList prenoms;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            prenoms << lettre.prenomDestinataire;
        prenoms.sort();
        return prenoms;
    }

    QString preparations() const { return m_sauvegarde + QStringLiteral("/preparations.dat"); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init() { QVERIFY(ouvrirSauvegardeNeuve()); }

    void cleanup() { fermerSauvegarde(); }

    // Three letters saved, then deleted by the user ("Supprimer" of all of
    // them). The store keeps them: the disk refused the removal, then the
    // user's remedy brought the file back as another file (the save folder
    // writable again, its file a copy: another node, other times), or the
    // program quit while the disk still refused; or another program, open
    // on the same folder since before the deletion, still lists them. Then
    // saves, a restart, and "Signer et envoyer" with nothing selected: no
    // deleted letter is listed to send, none reaches the operator.
    void suppression_data()
    {
        QTest::addColumn<int>("cas");
        QTest::newRow("retrait refuse puis remede, enregistrements, redemarrage") << 0;
        QTest::newRow("quitte pendant le refus, redemarrage") << 1;
        QTest::newRow("autre programme, liste lue avant") << 2;
    }

    void suppression()
    {
        QFETCH(int, cas);
        for (int i = 0; i < 3; ++i)
            lettre(*m_session, i);
        m_session->sauverPreparations();
        const QByteArray avant = lireFichier(preparations());
        QVERIFY(!avant.isEmpty());
        std::unique_ptr<Session> autre;
        if (cas == 2) {
            autre = ouvrirSession(m_sauvegarde);
            QCOMPARE(etatsLus(*autre), QStringList(3, QStringLiteral("-100 0")));
        }

        auto lectureSeule = cas == 2 ? nullptr : std::make_unique<DossierLectureSeule>(m_sauvegarde);
        QList<Operation*> toutes;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            toutes << m_session->getPreparations()->getOperation(i);
        m_session->supprimerPreparations(toutes);
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        capturerException([&] { m_session->sauverPreparations(); });
        if (cas == 0) {
            lectureSeule.reset();
            QVERIFY(remettreCopie(preparations(), avant));
            capturerException([&] { m_session->sauverPreparations(); });
            capturerException([&] { m_session->sauvegarder(); });
        }
        if (cas != 2) {
            m_session.reset();
            lectureSeule.reset();
            m_session = ouvrirSession(m_sauvegarde);
            QCOMPARE(aEnvoyer(*m_session), 0);
        } else {
            // Its list, read before, still shows them: its gate refuses them.
            m_session.swap(autre);
        }
        envoyer(*m_session);
        QCOMPARE(prenomsDeposes(), QStringList());
        QCOMPARE(aEnvoyer(*m_session), 0);
    }

    // The same with shared preparations: deleted while their folder refuses
    // the removal, the folder remedied and their files back (copies), then
    // "Synchroniser les préparations" in the same session and "Signer et
    // envoyer" with nothing selected: none is listed to send, none
    // deposited.
    void suppressionPartagees()
    {
        const QString partage = m_dossier->fichier(QStringLiteral("partage-%1").arg(m_numero));
        m_session->setEmplacementPartage(partage);
        for (int i = 0; i < 3; ++i)
            lettre(*m_session, i);
        m_session->sauverPreparationsPartagees();
        m_session->getPreparations()->vider();
        m_session->chargerPreparationsPartagees();
        QVERIFY(m_session->attendreConstats());
        QCoreApplication::processEvents();
        QCOMPARE(aEnvoyer(*m_session), 3);
        const QString dossier = partage + QStringLiteral("/preparations");
        QHash<QString, QByteArray> copies;
        for (const QFileInfo& fichier : QDir(dossier).entryInfoList(QDir::Files))
            copies.insert(fichier.absoluteFilePath(), lireFichier(fichier.absoluteFilePath()));
        QCOMPARE(copies.size(), 3);

        auto lectureSeule = std::make_unique<DossierLectureSeule>(dossier);
        QList<Operation*> toutes;
        for (int i = 0; i < m_session->getPreparations()->rowCount(); ++i)
            toutes << m_session->getPreparations()->getOperation(i);
        m_session->supprimerPreparations(toutes);
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);
        lectureSeule.reset();
        for (auto it = copies.cbegin(); it != copies.cend(); ++it)
            QVERIFY(remettreCopie(it.key(), it.value()));
        capturerException([&] { m_session->synchroniserPreparationsPartagees(); });
        QVERIFY(m_session->attendreConstats());
        QCoreApplication::processEvents();
        QCOMPARE(aEnvoyer(*m_session), 0);
        envoyer(*m_session);
        QCOMPARE(prenomsDeposes(), QStringList());
    }

    // A letter to Éloïse, saved; another program opens the same save folder
    // and lists it. This one corrects it (the recipient in place, or
    // "Modifier" with another document) to Corentin, and saves; it may
    // quit and start again. One of the two sends all its letters first
    // ("Signer et envoyer" with nothing selected), then the other. The
    // operator holds one version: the latest.
    void correction_data()
    {
        QTest::addColumn<bool>("enPlace");
        QTest::addColumn<bool>("redemarrage");
        QTest::addColumn<bool>("autreDAbord");
        for (const bool enPlace : {true, false})
            for (const bool redemarrage : {false, true})
                for (const bool autreDAbord : {false, true})
                    QTest::addRow("%s, %s, %s", enPlace ? "en place" : "Modifier",
                                  redemarrage ? "redemarrage" : "sans redemarrage",
                                  autreDAbord ? "l'autre envoie d'abord" : "celui-ci envoie d'abord")
                        << enPlace << redemarrage << autreDAbord;
    }

    void correction()
    {
        QFETCH(bool, enPlace);
        QFETCH(bool, redemarrage);
        QFETCH(bool, autreDAbord);
        lettre(*m_session, 0);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(etatsLus(*autre), QStringList{QStringLiteral("-100 0")});

        Operation* operation = m_session->getPreparations()->getOperation(0);
        const Destinataire corrige = destinataire(QStringLiteral("Corentin"));
        if (enPlace) {
            m_session->modifierPreparation(operation, [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            });
        } else {
            m_dossier->ecrireFichier(QStringLiteral("autre-document.pdf"), QByteArray("%PDF-1.4 autre document"));
            m_session->remplacerPreparation(operation, Enveloppe::SIMPLE, Enveloppe::LETTRE, corrige,
                                            m_dossier->fichier(QStringLiteral("autre-document.pdf")), {},
                                            MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                            Enveloppe::SIMPLE);
        }
        QVERIFY(m_session->attendreConstats());
        QCoreApplication::processEvents();
        m_session->sauverPreparations();
        if (redemarrage) {
            m_session.reset();
            m_session = ouvrirSession(m_sauvegarde);
            QVERIFY(m_session->attendreConstats());
            QCoreApplication::processEvents();
        }
        QCOMPARE(m_session->getPreparations()->rowCount(), 1);

        if (autreDAbord) {
            envoyer(*autre);
            envoyer(*m_session);
        } else {
            envoyer(*m_session);
            envoyer(*autre);
        }
        QCOMPARE(prenomsDeposes(), QStringList{QStringLiteral("Corentin")});
        // The version before, still listed by the other program, says what it is.
        QCOMPARE(aEnvoyer(*autre), 0);
        const ExceptionsQuorvane* erreur = autre->getPreparations()->getOperation(0)->getErreur();
        QVERIFY(erreur);
        // DEPOT_LETTRE_ECARTEE: deleted or replaced by the user.
        QCOMPARE(erreur->getCode(), 5009);
    }

    // The same letter corrected apart in two programs, to Corentin here and
    // to Bérénice there: both corrections stay listed, and neither goes
    // with nothing selected; each goes when the user chooses it.
    void correctionsApart()
    {
        lettre(*m_session, 0);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        const auto corriger = [](Session& session, const QString& prenom) {
            const Destinataire corrige = destinataire(prenom);
            session.modifierPreparation(session.getPreparations()->getOperation(0), [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            });
            QVERIFY(session.attendreConstats());
        };
        corriger(*m_session, QStringLiteral("Corentin"));
        corriger(*autre, QStringLiteral("Bérénice"));
        QCoreApplication::processEvents();
        envoyer(*m_session);
        envoyer(*autre);
        QCOMPARE(prenomsDeposes(), QStringList());
        QCOMPARE(m_session->getPreparations()->rowCount(), 1);
        QCOMPARE(autre->getPreparations()->rowCount(), 1);
        QCOMPARE(incertaines(*m_session), QList<bool>{true});
        QCOMPARE(incertaines(*autre), QList<bool>{true});
        // The user's choice, confirmed.
        m_session->getPreparations()->getOperation(0)->confirmerRenvoi(true);
        envoyer(*m_session, {0});
        QCOMPARE(prenomsDeposes(), QStringList{QStringLiteral("Corentin")});
    }

    // Three letters saved; another program opens the same save folder and
    // lists them. This one deletes the second; the other, whose list still
    // shows it, corrects it to Corentin (in place, or "Modifier"), then
    // sends all its letters, at once or after a restart. The user's two
    // acts on one letter disagree: the correction is held as unknown
    // outcome with words saying the letter was deleted elsewhere, and goes
    // only when the user chooses it.
    void supprimeeAilleursPuisCorrigee_data()
    {
        QTest::addColumn<bool>("enPlace");
        QTest::addColumn<bool>("redemarrage");
        for (const bool enPlace : {true, false})
            for (const bool redemarrage : {false, true})
                QTest::addRow("%s, %s", enPlace ? "en place" : "Modifier",
                              redemarrage ? "redemarrage puis envoi" : "envoi")
                    << enPlace << redemarrage;
    }

    void supprimeeAilleursPuisCorrigee()
    {
        QFETCH(bool, enPlace);
        QFETCH(bool, redemarrage);
        for (int i = 0; i < 3; ++i)
            lettre(*m_session, i);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(etatsLus(*autre), QStringList(3, QStringLiteral("-100 0")));

        m_session->supprimerPreparation(m_session->getPreparations()->getOperation(1));
        m_session->sauverPreparations();

        Operation* perimee = autre->getPreparations()->getOperation(1);
        const Destinataire corrige = destinataire(QStringLiteral("Corentin"));
        if (enPlace) {
            autre->modifierPreparation(perimee, [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            });
        } else {
            m_dossier->ecrireFichier(QStringLiteral("autre-document.pdf"), QByteArray("%PDF-1.4 autre document"));
            autre->remplacerPreparation(perimee, Enveloppe::SIMPLE, Enveloppe::LETTRE, corrige,
                                        m_dossier->fichier(QStringLiteral("autre-document.pdf")), {}, MetaDonnees(),
                                        0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        }
        QVERIFY(autre->attendreConstats());
        QCoreApplication::processEvents();
        capturerException([&] { autre->sauverPreparations(); });
        if (redemarrage) {
            autre.reset();
            autre = ouvrirSession(m_sauvegarde);
            QVERIFY(autre->attendreConstats());
            QCoreApplication::processEvents();
        }
        envoyer(*autre);
        // The other two letters go; the correction does not.
        QCOMPARE(prenomsDeposes(), (QStringList{QStringLiteral("Éloïse"), QStringLiteral("Éloïse")}));
        int ligne = -1;
        for (int i = 0; i < autre->getPreparations()->rowCount(); ++i)
            if (autre->getPreparations()->getOperation(i)->getEnveloppe()->getDestinataireOriginal()->getPrenom()
                == QStringLiteral("Corentin"))
                ligne = i;
        QVERIFY(ligne >= 0);
        Operation* correction = autre->getPreparations()->getOperation(ligne);
        QVERIFY(correction->estIssueInconnue());
        const ExceptionsQuorvane* erreur = correction->getErreur();
        QVERIFY(erreur);
        // DEPOT_ISSUE_INCONNUE, told in the words of a letter deleted elsewhere.
        QCOMPARE(erreur->getCode(), 5007);
        QCOMPARE(erreur->getParametres()->value(1),
                 QStringLiteral("Issue inconnue : une version antérieure de cette lettre a été supprimée par un "
                                "autre programme. Elle n'est pas envoyée sans confirmation ; vérifiez s'il faut "
                                "l'envoyer."));
        // The user's choice, confirmed.
        correction->confirmerRenvoi(true);
        envoyer(*autre, {ligne});
        QCOMPARE(prenomsDeposes(),
                 (QStringList{QStringLiteral("Corentin"), QStringLiteral("Éloïse"), QStringLiteral("Éloïse")}));
    }
};

QTEST_GUILESS_MAIN(TestSessionLettresEcartees)
#include "tst_SessionLettresEcartees.moc"
