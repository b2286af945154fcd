#pragma once

#include <QString>

// Bounds in days of the delay after which a letter not picked up is printed
// and posted (bit PAPIER_SI_NON_RELEVE).
inline constexpr int DELAI_PAPIER_MIN = 2;
inline constexpr int DELAI_PAPIER_MAX = 15;

// The one option bit set shared by envelopes, profiles and the account's
// rights. Stateless: the envelope exposes these tests as its own statics.
class OptionsEnveloppe
{
public:
    enum Bit : int {
        DEPASSEMENT = 0x1,
        ACCEPTE_RECOMMANDE = 0x2,
        PAPIER_AUTORISE = 0x4,
        PAPIER_SI_NON_RELEVE = 0x8,
        PAPIER_FORCE = 0x10,
        PAPIER_INHIBE = 0x20,
        PAPIER_SI_SANS_NOTIF = 0x40,
        PAPIER_FORCE_DOUBLE_FENETRE = 0x80,
        PAPIER_ADRESSE_EXPEDITEUR = 0x100,
        PAPIER_PND = 0x200,
        PAPIER_FOURNISSEUR_ESKER = 0x400,
        PAPIER_FOURNISSEUR_SUPPORT_QUORVANE = 0x800,
        MOTEUR_INTERDIT = 0x1000,
        PAPIER_FOURNISSEUR_ZEDA = 0x4000,
        FORCER_QUALIFIEE = 0x8000,
        LETTRE_T = 0x10000,
        IDENTIFICATION_SUBSTANTIELLE = 0x20000,
        IDENTIFICATION_FORTE = 0x40000,
        INSCRIPTION_AUTORISEE = 0x80000
    };

    static bool isDepassement(int options) { return options & DEPASSEMENT; }
    static bool isAccepteRecommande(int options) { return options & ACCEPTE_RECOMMANDE; }
    static bool isPapierSiNonReleve(int options) { return options & PAPIER_SI_NON_RELEVE; }
    static bool isPapierForce(int options) { return options & PAPIER_FORCE; }
    static bool isPapierInhibe(int options) { return options & PAPIER_INHIBE; }
    static bool isForcerQualifiee(int options) { return options & FORCER_QUALIFIEE; }
    static bool isLettreT(int options) { return options & LETTRE_T; }
    static bool isIdentificationForte(int options) { return options & IDENTIFICATION_FORTE; }
    static bool isInscriptionAutorisee(int options) { return options & INSCRIPTION_AUTORISEE; }

    // One line per labelled bit, then an empty line. 0x2000 and 0x80000 have
    // no line; the order of the last lines is not the order of the bits.
    static QString optionsToString(int options);
};
