#pragma once

#include "BureauPosteTest.h"
#include "RoleOperateur.h"

class Destinataire;
class Profil;

#include <QList>
#include <QPair>

#include <memory>

class BureauPosteTest;

// Deposit role: takes letters in and gives them a number.
//   105 (envelope, login, password, and the token for levels 30, 35 and 40)
//       -> 203 with the number the post office gave the letter;
//   115 (prepaid return: envelope, number of the prepaid letter answered,
//       validation code) -> 203 with the number of the return letter.
// A connection may carry any number of deposits in a row. Refusals are 204
// whose payload is the code: 405 for a wrong login or password, 410 for a
// token the authentication role did not hand out, 10202 for a prepaid return
// that answers no letter of the post office or carries no validation code.
//
// The letter a recipient later picks up is the deposited one with its number,
// the operator's deposit proof (type 1: a time-stamp token of the sandbox's
// own authority over the proof of origin's stream form and the number, made
// when the letter is numbered) and the states it went through at the
// operator: 70 (waiting), then 80
// (picked up) or, for a registered letter with acknowledgement, 60 (to sign)
// and 80 once signed. A sender's copy of an acknowledged or refused letter is
// the same letter under its own number and nature, with the letter's number
// as parent and the acknowledgement's proof added.
class RoleDepot : public RoleOperateur
{
public:
    static constexpr qint32 CS_ENVELOPPE = 105;
    static constexpr qint32 CS_ENVELOPPE_T_RETOUR = 115;
    static constexpr qint32 SC_ENVELOPPE_OK = 203;
    static constexpr qint32 SC_ENVELOPPE_ERREUR = 204;

    explicit RoleDepot(std::shared_ptr<BureauPosteTest> bureau);

    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

    // The letter as a pickup receives it: `enveloppe` (stream form) as the
    // hand-out describes it.
    // The version of a user's letter, as the operator counts its deposits:
    // a SHA-256 of the letter's document bytes and of its recipient as the
    // user wrote it (title, names, address, e-mail), each field with its
    // length. A correction of either is another version; two deposits of one
    // version give one digest, whatever else their envelopes carry.
    static QByteArray versionLettre(const QByteArray& courrier, const Destinataire& destinataire);
    static QByteArray distribuer(const QByteArray& enveloppe, const BureauPosteTest::Remise& remise);
    // A letter dropped straight into the post office (no client needed): its
    // first file is the letter, the others its attachments; for the
    // recipient's box, or guests only when the recipient has no e-mail.
    static qint64 deposerDirectement(BureauPosteTest& bureau, Profil& expediteur, const QString& compteExpediteur,
                                     int niveau, const Destinataire& destinataire,
                                     const QList<QPair<QString, QByteArray>>& fichiers);

private:
    std::shared_ptr<BureauPosteTest> m_bureau;
};
