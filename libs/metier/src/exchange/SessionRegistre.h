#pragma once

#include "exchange/CorrectionsProvisoires.h"
#include "exchange/ActesSurLettres.h"
#include "exchange/RegistreDepots.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Connexion;
class Echange;
class Enveloppe;

// The record of the deposits (see RegistreDepots) as a session uses it: the
// one gate every deposit passes through (deposer), what the record says of
// letters, and what the user did to them, noted there before it counts
// (actes, see ActesSurLettres: noted, or refused and told). The
// record is the user's: in the user's settings folder, shared by the
// programs, the same whatever the save folder. An isolated session (the
// automation's) leaves the user's settings as they were.
//
// Any thread; the record is kept for its connections under one lock.
class SessionRegistre
{
public:
    explicit SessionRegistre(bool isolee)
        : m_isolee(isolee), m_actes([this]() { return getRegistreDepots(); })
    {
    }

    // The record of the deposits of this user, opened at its first use.
    std::shared_ptr<RegistreDepots> getRegistreDepots() const;
    // The record in use, if any, and it given up (the user leaves): for
    // closing it (see RegistreDepots::fermer).
    std::shared_ptr<RegistreDepots> enUsage() const;
    std::shared_ptr<RegistreDepots> abandonner();

    // What the gate did with a letter: the operator's reply, which is the
    // caller's; or none, when the record says the letter is deposited already
    // (by this program or another), with the number it knows.
    struct Depot
    {
        std::unique_ptr<Echange> reponse;
        std::optional<qint64> dejaDeposee;
    };
    // The one way a letter's deposit frame (`demande`, for `lettre`, known by
    // `identite`) goes to the operator, for every route. When the record says
    // the letter is deposited, nothing is sent (dejaDeposee). When it says the
    // operator may hold it and the user did not confirm its resending, nothing
    // is sent and 5007 is thrown with `peutEtreDeposee` set. Otherwise the
    // frame goes on the connection `connexion` gives; the record says the
    // letter may be deposited, on the disk, before the frame's last byte
    // leaves (`peutEtreDeposee` is set from then on), and that check and
    // record are one step against another program's; the reply's outcome is
    // recorded as soon as it is read, and "not deposited" as soon as the last
    // bytes could not be written (what the letter was before this attempt,
    // when it was of unknown outcome). Only the deposit's own answers settle
    // it (203 taken, 204 refused): any other reply leaves the letter possibly
    // deposited and throws 5007 with `peutEtreDeposee` set. `pendantAttente` runs between the frame
    // and the reply; `remise` right after the record, before the last byte
    // (what it throws keeps that byte back).
    Depot deposer(const std::function<Connexion&()>& connexion, Echange& demande, const Enveloppe& lettre,
                  const IdentiteLettre& identite, bool renvoiConfirme, bool& peutEtreDeposee,
                  const std::function<void()>& pendantAttente, const std::function<void()>& remise);

    // What the record says of letters (a letter of a store of an earlier
    // release is looked up by its content as well), in one read. Never on
    // the interface thread: it may wait for another program. Throws like
    // RegistreDepots::etatsDe.
    QList<RegistreDepots::Constat> constaterDepots(const QList<const Enveloppe*>& lettres);
    // The same of letter i under `identites`.at(i), not the one it carries.
    QList<RegistreDepots::Constat> constaterIdentites(const QList<const Enveloppe*>& lettres,
                                                      const QList<IdentiteLettre>& identites);
    RegistreDepots::Constat constaterDepot(const Enveloppe& lettre, const IdentiteLettre& identite);
    // What a load takes of `nombre` letters when the record could not be
    // read: each may be at the operator, and the user is told once
    // (prendreAvis).
    QList<RegistreDepots::Constat> constatsIllisibles(qsizetype nombre);
    // After an operation of the record, a login's user settings note its
    // newest generation (not the automation's: it leaves them as they were).
    void temoignerRegistre(RegistreDepots& registre) const;

    // The automation's letter, once its caller has the answer: the record no
    // longer stands in the way of the same input given again.
    void retirerDuRegistre(const Enveloppe& lettre);
    // Corrections of letters to send (earlier identity, later identity), see
    // CorrectionsProvisoires: noted before any letter changes, or refused
    // with CORRECTION_REFUSEE; given up when not made after all; confirmed
    // once a save wrote the store holding their later versions; weighed at
    // a login's load.
    void noterCorrections(const QList<CorrectionsProvisoires::Correction>& corrections);
    void abandonnerCorrections(const QList<CorrectionsProvisoires::Correction>& corrections);
    void confirmerCorrections(const QList<IdentiteLettre>& tenues);
    void resoudreCorrectionsAuProchainChargement(bool resoudre);
    void resoudreCorrections(const QList<IdentiteLettre>& lues, QList<RegistreDepots::Constat>& constats);
    // What the user does to letters, in the record before it counts, or
    // refused and told (ACTE_REFUSE): nothing of it waits in memory.
    const ActesSurLettres& actes() const { return m_actes; }

    // The record's damages found since, by whichever route of this process
    // read or wrote it: the damaged databases set aside are added to
    // `ecartees`, the others kept as notices. Whether there were any.
    bool recueillirAvaries(QStringList& ecartees);
    // What the user is told of the record since the last call, in their
    // words, each once (see Session::prendreAvisRegistre).
    QStringList prendreAvis();

private:
    const bool m_isolee;
    // The record of the deposits in use, kept for its connections.
    mutable QMutex m_verrouRegistre;
    mutable std::shared_ptr<RegistreDepots> m_registre;
    // Under m_verrouRegistre: the record could not be read at a load since
    // the user was last told, and the notices not yet taken.
    bool m_registreIllisible = false;
    QStringList m_avisRegistre;
    CorrectionsProvisoires m_corrections;
    const ActesSurLettres m_actes;
};
