#pragma once

#include "contacts/FichierContact.h"

#include <QIODevice>

#include <functional>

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
    // `lire` gives the next bytes (0 at the end), `rembobiner` goes back to
    // the first byte; the announced size only sizes the text at first.
    static QString decoder(qint64 tailleAnnoncee, const std::function<qint64(char*, qsizetype)>& lire,
                           const std::function<bool()>& rembobiner);
    QStringList lireEnregistrement();
    void ecrireEnregistrement(const QStringList& champs);
    QStringView lireLigneTexte();

    QChar m_separateur;
    QChar m_guillemet;
    QFile* m_fichier = nullptr;
    QTextStream* m_flux = nullptr;     // writing only
    QString* m_texte = nullptr;        // reading only: the whole decoded file
    qsizetype m_position = 0;          // reading position in m_texte
};
