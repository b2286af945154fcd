/*
 * Turns an option mask into a readable listing: each labelled bit gives a line "LABEL : 1" or
 * "LABEL : 0", in the order of three fixed tables, and the text ends with an empty line.
 */
#include "model/OptionsEnveloppe.h"

namespace {

// Returns "1" when any bit of `bit` is set in `options`; every table entry holds a single bit, so
// this is a plain test. Example: options 0x14 with bit 0x10 gives "1", and with bit 0x8 gives "0".
QString chiffre(int options, int bit)
{
    return (options & bit) ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString OptionsEnveloppe::optionsToString(int options)
{
    struct Ligne {
        const char* libelle;
        int bit;
    };
    // The tables alone decide which bits are listed and in which order; a bit missing from them
    // gets no line.
    static const Ligne lignesCourtes[] = {
        {"DEPASSEMENT", DEPASSEMENT},
        {"ACCEPTE_RECOMMANDE", ACCEPTE_RECOMMANDE},
        {"PAPIER_AUTORISE", PAPIER_AUTORISE},
        {"PAPIER_SI_NON_RELEVE", PAPIER_SI_NON_RELEVE},
        {"PAPIER_FORCE", PAPIER_FORCE},
        {"PAPIER_INHIBE", PAPIER_INHIBE},
        {"PAPIER_SI_SANS_NOTIF", PAPIER_SI_SANS_NOTIF},
    };
    // These seven lines carry a blank before the line feed.
    static const Ligne lignesFournisseurs[] = {
        {"PAPIER_FORCE_DOUBLE_FENETRE", PAPIER_FORCE_DOUBLE_FENETRE},
        {"PAPIER_ADRESSE_EXPEDITEUR", PAPIER_ADRESSE_EXPEDITEUR},
        {"PAPIER_PND", PAPIER_PND},
        {"PAPIER_FOURNISSEUR_ESKER", PAPIER_FOURNISSEUR_ESKER},
        {"PAPIER_FOURNISSEUR_SUPPORT_QUORVANE", PAPIER_FOURNISSEUR_SUPPORT_QUORVANE},
        {"PAPIER_FOURNISSEUR_ZEDA", PAPIER_FOURNISSEUR_ZEDA},
        {"MOTEUR_INTERDIT", MOTEUR_INTERDIT},
    };
    static const Ligne lignesComptes[] = {
        {"LETTRE_T", LETTRE_T},
        {"IDENTIFICATION_SUBSTANTIELLE", IDENTIFICATION_SUBSTANTIELLE},
        {"IDENTIFICATION_FORTE", IDENTIFICATION_FORTE},
        {"FORCER_QUALIFIEE", FORCER_QUALIFIEE},
    };

    QString texte;
    for (const Ligne& ligne : lignesCourtes)
        texte += QLatin1String(ligne.libelle) + QStringLiteral(" : ") + chiffre(options, ligne.bit)
                 + QStringLiteral("\n");
    for (const Ligne& ligne : lignesFournisseurs)
        texte += QLatin1String(ligne.libelle) + QStringLiteral(" : ") + chiffre(options, ligne.bit)
                 + QStringLiteral(" \n");
    for (const Ligne& ligne : lignesComptes)
        texte += QLatin1String(ligne.libelle) + QStringLiteral(" : ") + chiffre(options, ligne.bit)
                 + QStringLiteral("\n");
    // Comes after 7 + 7 + 4 = 18 lines; options 0 gives 18 lines ending in "0", then this empty
    // line.
    texte += QStringLiteral("\n");
    return texte;
}
