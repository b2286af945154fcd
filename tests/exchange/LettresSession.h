#pragma once

// The letters of the sending tests' sessions: composed as the compose
// wizard's "Terminer" makes them, to one recipient, listed row by row, and
// sent as "Signer et envoyer" sends them. Each helper is the one the record's,
// the saves' and the durability tests share, so a letter of one test is the
// same bytes in another, and in every process that makes it.
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

namespace LettresSession
{
// The signing method of a sending that signs nothing.
constexpr int SANS_SIGNATURE = -1;

// Madame Éloïse Martin, Paris 11e; the operator tells a test's letters apart
// by the first name where a test needs it.
inline Destinataire destinataire(const QString& prenom = QStringLiteral("Éloïse"),
                                 const QString& courriel = QStringLiteral("destinataire@exemple.fr"))
{
    Destinataire d;
    d.setCivilite(2);
    d.setNom(QStringLiteral("Martin"));
    d.setPrenom(prenom);
    d.setCp(QStringLiteral("75011"));
    d.setCommune(QStringLiteral("Paris"));
    d.setAdresseL1(QStringLiteral("1 rue de la Paix"));
    d.setEmail(courriel);
    return d;
}

// A letter composed now, its file held in memory.
inline Operation* composer(Session& session, const Fichier& courrier, const Destinataire& pour,
                           int niveau = Enveloppe::SIMPLE, int nature = Enveloppe::LETTRE,
                           const QDateTime& limite = QDateTime())
{
    return session.ajouterPreparationDocument(niveau, nature, pour, courrier, {}, MetaDonnees(), 0,
                                              InfosCourrierHybride(), -1, limite, Enveloppe::SIMPLE);
}

// Letter n of a test, "lettre-n.pdf": the same bytes in every process that
// makes it. A prepaid return letter gets a time limit of a fixed date, never
// one the wall clock gives.
inline Operation* lettre(Session& session, int n, int niveau = Enveloppe::SIMPLE, int nature = Enveloppe::LETTRE)
{
    const Fichier courrier(QStringLiteral("lettre-%1.pdf").arg(n), QByteArray("%PDF-1.4 lettre ") + QByteArray::number(n));
    QDateTime limite;
    if (nature == Enveloppe::LETTRE_T_RETOUR)
        limite = QDateTime(QDate(2030, 1, 1), QTime(12, 0));
    return composer(session, courrier, destinataire(), niveau, nature, limite);
}

// Row by row: each letter's progress, number, doubt, and file name.
inline QList<int> etats(Session& session)
{
    QList<int> liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << int(session.getPreparations()->getOperation(i)->getProgression());
    return liste;
}

inline QList<qint64> numeros(Session& session)
{
    QList<qint64> liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << session.getPreparations()->getOperation(i)->getEnveloppe()->getNumero();
    return liste;
}

inline QList<bool> incertaines(Session& session)
{
    QList<bool> liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << session.getPreparations()->getOperation(i)->estIssueInconnue();
    return liste;
}

inline QStringList noms(Session& session)
{
    QStringList liste;
    for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
        liste << session.getPreparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->getNom();
    return liste;
}

// "Signer et envoyer" with the rows given selected (none: nothing selected,
// as the button asks for it), unsigned; the run goes on on its thread.
inline void lancerEnvoi(Session& session, const QList<int>& lignes = {})
{
    session.setSelection(lignes.isEmpty() ? nullptr : new QList<int>(lignes));
    session.setMethodeSignature(SANS_SIGNATURE);
    session.lancerSignatureEtEnvoi(QString(), nullptr);
}

// The same, waited for; the selection is let go after it, so that the next
// sending selects nothing unless told.
inline void envoyer(Session& session, const QList<int>& lignes = {})
{
    lancerEnvoi(session, lignes);
    QVERIFY(session.wait(60000));
    session.setSelection(nullptr);
}
} // namespace LettresSession
