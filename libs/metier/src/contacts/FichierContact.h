#pragma once

#include <QString>
#include <QStringList>

// A table of text cells read row by row: the first row names the columns, every
// further row is one contact. The contact import works against this class and
// picks the concrete reader by the file's suffix.
class FichierContact
{
public:
    FichierContact();
    virtual ~FichierContact();

    FichierContact(const FichierContact&) = delete;
    FichierContact& operator=(const FichierContact&) = delete;

    virtual bool ouvrir() = 0;
    virtual bool estTermine() = 0;
    virtual QStringList lireEntete() = 0;
    virtual QStringList lireLigne() = 0;

    // Pads with empty strings or cuts from the end so that the row is exactly as
    // wide as the header.
    void ajusterLigne(QStringList& ligne) const;

    QString getNomFichier() const;
    QStringList getEntete() const;

protected:
    QStringList m_entete;
    QStringList m_ligneCourante;
    QString m_nomFichier;
};
