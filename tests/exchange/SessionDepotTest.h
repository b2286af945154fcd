#pragma once

// The deposit tests' case: the sandbox operator on loopback with a sender's
// and a recipient's accounts, the sender's session, its letters and their
// sending, and the recipient's session once they are deposited.
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "OperateurConnecte.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"

#include <QDate>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <memory>

namespace
{
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");

// The frames of the connections that carried a deposit, connection by connection.
inline QList<QList<qint32>> connexionsDeDepot(const QList<TrameJournalisee>& journal, qint32 type = 105)
{
    return JournalOperateur::connexionsAvec(journal, type);
}
} // namespace

// The test programs derive from it: its slots start and end their cases and
// each test.
class SessionDepotTest : public QObject, public OperateurConnecte
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString erreur = preparerCas();
        QVERIFY2(erreur.isEmpty(), qPrintable(erreur));
    }

    void cleanupTestCase() { m_dossier.reset(); }
    void init() { QVERIFY(commencerTest()); }
    void cleanup() { finirTest(); }

protected:
    std::unique_ptr<Session> m_session;
    int m_sessions = 0;

    // The test case's start: empty when the operator's set-up went through.
    QString preparerCas()
    {
        const QString erreur = preparerOperateur();
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        return erreur;
    }

    // Each test's start and end: the operator running, two tries per
    // deposit, the sender logged in.
    bool commencerTest()
    {
        if (!demarrerOperateur(expediteurEtDestinataire(100)))
            return false;
        setEssais(QStringLiteral("2"));
        m_session = ouvrirSession(EXPEDITEUR);
        return true;
    }

    void finirTest()
    {
        m_session.reset();
        arreterOperateur();
    }

    void setEssais(const QString& valeur)
    {
        if (valeur.isNull())
            ConfigurationQuorvane::deleteParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, CONFIGURATION_SYSTEME);
        else
            ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, valeur,
                                                CONFIGURATION_SYSTEME);
    }

    std::unique_ptr<Session> ouvrirSession(const QString& login)
    {
        auto session = sessionAbonne(login);
        // A save folder of its own: nothing carried over from another test.
        session->setEmplacementSauvegarde(
            m_dossier->fichier(QStringLiteral("sauvegarde-%1-%2").arg(login).arg(++m_sessions)));
        session->getPreparations()->vider();
        session->getReceptions()->vider();
        return session;
    }

    Operation* preparer(Session& session, int niveau = Enveloppe::SIMPLE, int nature = Enveloppe::LETTRE,
                        const QString& courriel = DESTINATAIRE)
    {
        const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(session.getPreparations()->rowCount()),
                               QByteArray("%PDF-1.4 lettre ") + QByteArray::number(session.getPreparations()->rowCount()));
        QDateTime limite;
        if (nature == Enveloppe::LETTRE_T_ALLER || nature == Enveloppe::LETTRE_T_RETOUR)
            limite = QDateTime(QDate::currentDate().addDays(30), QTime(12, 0));
        return LettresSession::composer(session, courrier,
                                        LettresSession::destinataire(QStringLiteral("Éloïse"), courriel), niveau,
                                        nature, limite);
    }

    void envoyer(Session& session, int methode)
    {
        session.setMethodeSignature(methode);
        const QString chemin = methode == SIGNATURE_CERTIFICAT_LOGICIEL ? PkiTest::chemin(CERTIFICAT) : QString();
        session.lancerSignatureEtEnvoi(chemin, "");
        QVERIFY(session.wait(60000));
    }

    // Deposits `niveaux` from the sender to the recipient's account, then
    // opens the recipient's session.
    std::unique_ptr<Session> deposerPourDestinataire(const QList<int>& niveaux)
    {
        for (int niveau : niveaux)
            preparer(*m_session, niveau);
        if (std::any_of(niveaux.begin(), niveaux.end(), [](int n) { return n >= Enveloppe::RECOMMANDE; })) {
            m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        }
        envoyer(*m_session, SIGNATURE_CERTIFICAT_LOGICIEL);
        return ouvrirSession(DESTINATAIRE);
    }

    static bool termine(Session& session)
    {
        for (int i = 0; i < session.getReceptions()->rowCount(); ++i)
            if (session.getReceptions()->getOperation(i)->isRunning())
                return false;
        return true;
    }
};
