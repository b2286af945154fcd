/*
 * Holds the header, the current row and the file name that every contact reader shares, and fits
 * each row to the header's width.
 */
#include "contacts/FichierContact.h"

FichierContact::FichierContact() = default;

FichierContact::~FichierContact() = default;

void FichierContact::ajusterLigne(QStringList& ligne) const
{
    // Example: with a 3-column header, a 5-field row keeps its first 3 fields, and a 1-field row
    // gains 2 null strings.
    const qsizetype largeur = m_entete.size();
    if (ligne.size() > largeur)
        ligne.erase(ligne.begin() + largeur, ligne.end());
    else
        while (ligne.size() < largeur)
            ligne.append(QString());
}

QString FichierContact::getNomFichier() const
{
    return m_nomFichier;
}

QStringList FichierContact::getEntete() const
{
    return m_entete;
}
