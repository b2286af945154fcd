#pragma once

#include "DossierDonneesTest.h"

#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"

#include <QFileInfo>

// Prepared letters for the tests of the lists and transfers.
namespace PreparationTest
{
// A recipient by name; `complet` adds every field a registered letter needs.
inline Destinataire destinataire(const QString& nom, bool complet = true)
{
    Destinataire d;
    d.setNom(nom);
    d.setPrenom(QStringLiteral("Jean"));
    if (complet) {
        d.setAdresseL1(QStringLiteral("1 rue de la Paix"));
        d.setCp(QStringLiteral("69001"));
        d.setCommune(QStringLiteral("Lyon"));
        d.setPays(QStringLiteral("France"));
        d.setEmail(QStringLiteral("jean@exemple.fr"));
        d.setTelPrincipal(QStringLiteral("0102030405"));
    }
    return d;
}

// Madame Éloïse Martin, a private person with every field the compose
// wizard's recipient page fills in.
inline Destinataire eloise()
{
    Destinataire d;
    d.setType(Profil::PARTICULIER);
    d.setCivilite(Profil::MADAME);
    d.setPrenom(QStringLiteral("Éloïse"));
    d.setNom(QStringLiteral("Martin"));
    d.setAdresseL1(QStringLiteral("3 rue des Lilas"));
    d.setCp(QStringLiteral("75011"));
    d.setCommune(QStringLiteral("Paris"));
    d.setEmail(QStringLiteral("destinataire@exemple.fr"));
    d.setTelPrincipal(QStringLiteral("0123456789"));
    return d;
}

// A prepared letter (one state, 10 A_ENVOYER) whose content is `contenu`,
// written under the data folder; titled "Titre " + the recipient's name. The
// caller owns it; the sender stays the caller's.
inline Enveloppe* enveloppe(const DossierDonneesTest& dossier, Profil* expediteur, int niveau, int nature,
                            const Destinataire& pour, const QByteArray& contenu = "lettre", int niveauRetour = 10)
{
    const QString nom = QStringLiteral("lettres/%1-%2.pdf").arg(pour.getNom()).arg(qHash(contenu));
    dossier.ecrireFichier(nom, contenu);
    MetaDonnees meta;
    meta.setTitre(QStringLiteral("Titre ") + pour.getNom());
    return new Enveloppe(niveau, nature, expediteur, pour, dossier.fichier(nom), QStringList(), meta, 0,
                         InfosCourrierHybride(), 2, QDateTime(), niveauRetour);
}
} // namespace PreparationTest
