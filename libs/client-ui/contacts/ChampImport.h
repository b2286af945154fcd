#pragma once

// The contact fields to which a column of a contact file can be linked; the
// values index the import dialog's column links.
enum class ChampImport : int {
    Categorie = 0,
    Civilite = 1,
    Prenom = 2,
    Nom = 3,
    Entreprise = 4,
    Fonction = 5,
    ComplementNom = 6,
    AdresseL1 = 7,
    AdresseL2 = 8,
    ComplementAdresse = 9,
    Commune = 10,
    CodePostal = 11,
    TelPrincipal = 12,
    TelSecondaire = 13,
    Fax = 14,
    Email = 15,
};

inline constexpr int NB_CHAMPS_IMPORT = 16;
