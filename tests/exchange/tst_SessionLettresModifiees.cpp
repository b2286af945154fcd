// Two programs of the same user on one save folder, against the sandbox
// operator on loopback (real TLS, real frames): what one program sent, and
// what the user changed meanwhile in the other, as the other lists it, saves
// it and reads it back. The other program is a second session of this
// process, with the same record of the deposits (the one of the user's
// settings folder).
#include "BureauPosteTest.h"
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "ProcessusEnfant.h"
#include "RetenueDepot.h"
#include "SauvegardePartagee.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace LettresSession;

namespace
{
int framesDeType(const QList<TrameJournalisee>& journal, qint32 type)
{
    return int(std::count_if(journal.cbegin(), journal.cend(), [type](const TrameJournalisee& t) { return t.type == type; }));
}

// The words a row is shown with: its error's last.
QString avis(Session& session, int ligne)
{
    const Operation* operation = session.getPreparations()->getOperation(ligne);
    const ExceptionsQuorvane* erreur = operation ? operation->getErreur() : nullptr;
    return erreur && !erreur->getParametres()->isEmpty() ? erreur->getParametres()->last() : QString();
}

QStringList prenoms(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << session.getPreparations()->getOperation(i)->getEnveloppe()->getDestinataireEnrichi()->getPrenom();
    return liste;
}

// Told of the version the user changed: the version before went (or may
// have gone) from another program, this one did not.
const QString VERSION_ANTERIEURE = QStringLiteral("une version antérieure de cette lettre a");
const QString PAR_UN_AUTRE = QStringLiteral("par un autre programme");
const QString NON_ENVOYEE = QStringLiteral("la version modifiée affichée ici n'a pas été envoyée");

// The list's change after a save or a change: a look-up of the record (its
// lock waited for 5 s at most) on a worker, then a queued call. No network.
constexpr int ATTENTE_LISTE_MS = 30000;
} // namespace

class TestSessionLettresModifiees : public QObject, public SauvegardePartagee
{
    Q_OBJECT

public:
    int depots() const { return framesDeType(m_serveur->journal(), 105); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerOperateur();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QStringLiteral("2"),
                                            CONFIGURATION_SYSTEME);
    }

    void cleanupTestCase() { m_dossier.reset(); }

    void init() { QVERIFY(ouvrirSauvegardeNeuve()); }

    void cleanup() { fermerSauvegarde(); }

    // Mended fault: a letter kept its identity through a change. Another
    // program (A) sends the three letters this one (B) lists; in B the user
    // changes the second one's recipient in place (the compose wizard's
    // "Terminer" on a letter read from the store) or its document
    // ("Modifier"), after A's sending or while the operator holds A's reply
    // to it. B's save left the changed letter out as deposited (the next
    // start listed nothing of it), or B listed it sent with the number the
    // operator gave A's version. Now the changed letter is another letter:
    // listed in doubt with words saying that its version before went from
    // another program (with its number when B knew it) and that this one was
    // not sent, through the saves and a reload; "Signer et envoyer" sends
    // nothing more, and the letter goes once the user confirms it.
    void lettreModifiee_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<bool>("pendant");
        QTest::newRow("destinataire, apres l'envoi de l'autre") << false << false;
        QTest::newRow("document, apres l'envoi de l'autre") << true << false;
        QTest::newRow("destinataire, pendant l'envoi de l'autre") << false << true;
        QTest::newRow("document, pendant l'envoi de l'autre") << true << true;
    }

    void lettreModifiee()
    {
        QFETCH(bool, document);
        QFETCH(bool, pendant);
        const QString nomModifiee = QStringLiteral("modifiee-%1.pdf").arg(m_numero);
        m_dossier->ecrireFichier(nomModifiee, QByteArray("%PDF-1.4 la lettre corrigee"));
        const QString modifiee = m_dossier->fichier(nomModifiee);
        for (int i = 0; i < 3; ++i)
            lettre(*m_session, i);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        QCOMPARE(autre->getPreparations()->rowCount(), 3);

        // A sends; while the change is made, its second letter is either
        // deposited (and A has quit: its store went with its letters) or
        // handed to the operator, whose reply is held.
        RetenueDepot retenue;
        if (pendant) {
            m_serveur->programmerReponse(105, ReponseProgrammee::retardee(0));
            m_serveur->programmerReponse(105, retenue.reponse());
            lancerEnvoi(*autre);
            QTRY_COMPARE_WITH_TIMEOUT(depots(), 2, ProcessusEnfant::DELAI_MS);
        } else {
            envoyer(*autre);
            QCOMPARE(depots(), 3);
        }
        qint64 numeroAutre = 0;
        const auto finirAutre = [&]() {
            retenue.liberer();
            QVERIFY(autre->wait(ProcessusEnfant::DELAI_MS));
            autre->setSelection(nullptr);
            QCOMPARE(etats(*autre), (QList<int>{-98, -98, -98}));
            numeroAutre = numeros(*autre).at(1);
            autre->sauvegarder();
            autre.reset();
        };
        if (!pendant)
            finirAutre();

        // B changes its second letter.
        Operation* ligne = m_session->getPreparations()->getOperation(1);
        if (document) {
            m_session->remplacerPreparation(ligne, Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire(), modifiee, {},
                                            MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(),
                                            Enveloppe::SIMPLE);
        } else {
            const Destinataire corrige = destinataire(QStringLiteral("Hortense"));
            m_session->modifierPreparation(ligne, [&corrige](Enveloppe& enveloppe) {
                enveloppe.getDestinataireEnrichi()->copier(corrige);
                enveloppe.getDestinataireOriginal()->copier(corrige);
            });
        }
        const auto change = [document](Session& session, int rang) {
            return document ? noms(session).value(rang) : prenoms(session).value(rang);
        };
        const QString attendu = document ? QFileInfo(modifiee).fileName() : QStringLiteral("Hortense");
        QCOMPARE(change(*m_session, 1), attendu);
        QVERIFY(m_session->attendreConstats(QDeadlineTimer(ProcessusEnfant::DELAI_MS)));
        QTRY_COMPARE_WITH_TIMEOUT(incertaines(*m_session), (QList<bool>{false, true, false}), ATTENTE_LISTE_MS);
        QVERIFY2(avis(*m_session, 1).contains(VERSION_ANTERIEURE) && avis(*m_session, 1).contains(PAR_UN_AUTRE)
                     && avis(*m_session, 1).contains(NON_ENVOYEE),
                 qPrintable(avis(*m_session, 1)));
        // Saved behind the action, as the wizard's "Terminer" asks.
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        if (pendant)
            finirAutre();
        QCOMPARE(depots(), 3);

        // A's letters left B's store with A's, once A deposited them; the
        // changed one stays, with the number of the version before when B
        // learnt it before A's reply.
        if (!pendant) {
            QTRY_COMPARE_WITH_TIMEOUT(m_session->getPreparations()->rowCount(), 1, ATTENTE_LISTE_MS);
            QVERIFY2(avis(*m_session, 0).contains(QStringLiteral("(n° %1)").arg(numeroAutre)),
                     qPrintable(avis(*m_session, 0)));
        } else {
            QVERIFY2(avis(*m_session, 1).contains(QStringLiteral("peut-être")), qPrintable(avis(*m_session, 1)));
        }
        const int rang = pendant ? 1 : 0;
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());

        // The next start: the changed letter, with its change, in doubt and
        // saying why; A's letters, which this store kept, sent with A's
        // numbers.
        m_session.reset();
        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(etats(*m_session), pendant ? (QList<int>{-98, -99, -98}) : (QList<int>{-99}));
        QCOMPARE(incertaines(*m_session), pendant ? (QList<bool>{false, true, false}) : (QList<bool>{true}));
        QCOMPARE(change(*m_session, rang), attendu);
        QVERIFY2(avis(*m_session, rang).contains(VERSION_ANTERIEURE) && avis(*m_session, rang).contains(NON_ENVOYEE),
                 qPrintable(avis(*m_session, rang)));
        QVERIFY(numeros(*m_session).at(rang) != numeroAutre);

        // "Signer et envoyer" with nothing selected sends nothing more.
        envoyer(*m_session);
        QCOMPARE(depots(), 3);
        QCOMPARE(incertaines(*m_session).at(rang), true);

        // Chosen again, the user told: sent once, with a number of its own.
        m_session->getPreparations()->getOperation(rang)->confirmerRenvoi(true);
        envoyer(*m_session, {rang});
        QCOMPARE(depots(), 4);
        QCOMPARE(etats(*m_session).at(rang), -98);
        const qint64 numero = numeros(*m_session).at(rang);
        QVERIFY(numero != 0);
        QVERIFY(numero != numeroAutre);
        const std::optional<BureauPosteTest::Lettre> deposee = m_bac.bureau->lettre(numero);
        QVERIFY(deposee);
        if (!document)
            QCOMPARE(deposee->prenomDestinataire, QStringLiteral("Hortense"));
        envoyer(*m_session);
        QCOMPARE(depots(), 4);
    }

    // Mended fault: the letters another program deposited were left out of
    // this program's save, but stayed listed "to send"; the next save wrote
    // them back. A (another session) sends B's three letters and saves its
    // store; B's save behind its next action leaves them out, and they leave
    // B's list; B's next saves, and its quit, write none back.
    void deposeesAilleursQuittentLaListe()
    {
        for (int i = 0; i < 3; ++i)
            lettre(*m_session, i);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        envoyer(*autre);
        QCOMPARE(depots(), 3);
        autre->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(autre->attendreEnregistrements());

        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        QTRY_COMPARE_WITH_TIMEOUT(m_session->getPreparations()->rowCount(), 0, ATTENTE_LISTE_MS);
        m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        QVERIFY(m_session->attendreEnregistrements());
        QCOMPARE(m_session->getPreparations()->rowCount(), 0);

        // A quits, its letters sent: its store goes. B quits after it.
        autre->sauvegarder();
        autre.reset();
        m_session->sauvegarder();
        m_session.reset();
        m_session = ouvrirSession(m_sauvegarde);
        QCOMPARE(etats(*m_session), QList<int>{});
        envoyer(*m_session);
        QCOMPARE(depots(), 3);
    }

    // Mended fault: a letter the record holds handed to the operator by
    // another program's sending (its reply not read yet) read "l'envoi a été
    // interrompu avant la réponse de l'opérateur" after a load, though no
    // sending of this program was cut. It says what the record holds, and
    // keeps saying it through a save and a reload.
    void remiseParUnAutreRelue()
    {
        lettre(*m_session, 0);
        m_session->sauverPreparations();
        std::unique_ptr<Session> autre = ouvrirSession(m_sauvegarde);
        RetenueDepot retenue;
        m_serveur->programmerReponse(105, retenue.reponse());
        lancerEnvoi(*autre);
        const auto finirAutre = qScopeGuard([&]() {
            retenue.liberer();
            autre->wait(ProcessusEnfant::DELAI_MS);
        });
        QTRY_COMPARE_WITH_TIMEOUT(depots(), 1, ProcessusEnfant::DELAI_MS);

        for (int fois = 0; fois < 2; ++fois) {
            m_session.reset();
            m_session = ouvrirSession(m_sauvegarde);
            QCOMPARE(incertaines(*m_session), QList<bool>{true});
            const QString texte = avis(*m_session, 0);
            QVERIFY2(!texte.contains(QStringLiteral("interrompu")), qPrintable(texte));
            QVERIFY2(texte.contains(QStringLiteral("le registre des dépôts indique que cette lettre a peut-être déjà "
                                                   "été déposée")),
                     qPrintable(texte));
            m_session->enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
            QVERIFY(m_session->attendreEnregistrements());
        }
        envoyer(*m_session);
        QCOMPARE(depots(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionLettresModifiees)
#include "tst_SessionLettresModifiees.moc"
