#pragma once

#include "contacts/FichierContact.h"

#include <QIODevice>


class DecodeurTexte;
class QFileDevice;
class QTextStream;

// Delimited text contact file (";" by default, fields quoted with '"'). Reads
// contact lists and writes the address-book export.
class FichierContactCSV : public FichierContact
{
public:
    FichierContactCSV(const QString& chemin, const QString& separateur);
    ~FichierContactCSV() override;

    bool ouvrir() override;
    // Writing goes to a file of its own that takes the target's place only
    // when closed with every write done: a failed write leaves no partial
    // file, and an earlier file of that name as it was. A target that exists
    // and is no regular file (a device, a pipe) is written in place.
    bool ouvrirEnEcriture();
    bool ouvrirFichier(QIODevice::OpenMode mode);
    // False when a write failed since the file was opened for writing; the
    // system's reason is then getErreurEcriture().
    bool fermer();
    QString getErreurEcriture() const { return m_erreurEcriture; }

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
    void verifierEcriture();

    QChar m_separateur;
    QChar m_guillemet;
    QFileDevice* m_fichier = nullptr;
    QTextStream* m_flux = nullptr;     // writing only
    QString m_erreurEcriture;          // writing only: the first failure
    // Reading only: the decoded text from the current line on, a block at a
    // time, so that a large file is never held whole (twice as large) in
    // memory; the encoding is still chosen over the whole file.
    QString* m_texte = nullptr;
    qsizetype m_position = 0;          // reading position in m_texte
    DecodeurTexte* m_decodeur = nullptr;
};
