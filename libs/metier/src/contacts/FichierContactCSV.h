#pragma once

#include "contacts/FichierContact.h"

#include <QIODevice>


class DecodeurTexte;
class QFile;
class QTextStream;

// Delimited text contact file (";" by default, fields quoted with '"'). Reads
// contact lists and writes the address-book export.
class FichierContactCSV : public FichierContact
{
public:
    FichierContactCSV(const QString& chemin, const QString& separateur);
    ~FichierContactCSV() override;

    bool ouvrir() override;
    bool ouvrirEnEcriture();
    bool ouvrirFichier(QIODevice::OpenMode mode);
    void fermer();

    bool estTermine() override;
    QStringList lireEntete() override;
    QStringList lireLigne() override;

    void ecrireEntete(const QStringList& colonnes);
    void ecrireLigne(const QStringList& ligne);

    // Byte-order mark first, then UTF-8 when the bytes are valid UTF-8, else
    // Windows-1252. The returned text never holds the byte-order mark.
    static QString decoderTexte(const QByteArray& octets);

private:
    bool remplir();
    // Reads one record into `enregistrement`, whose fields are reused.
    void lireEnregistrement(QStringList& enregistrement);
    void ecrireEnregistrement(const QStringList& champs);

    QChar m_separateur;
    QChar m_guillemet;
    QFile* m_fichier = nullptr;
    QTextStream* m_flux = nullptr;     // writing only
    // Reading only: the decoded text from the current line on, a block at a
    // time, so that a large file is never held whole (twice as large) in
    // memory; the encoding is still chosen over the whole file.
    QString* m_texte = nullptr;
    qsizetype m_position = 0;          // reading position in m_texte
    DecodeurTexte* m_decodeur = nullptr;
};
