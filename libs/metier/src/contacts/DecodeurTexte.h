#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <functional>
#include <memory>

// Decodes the bytes of a contact file block by block. The encoding is chosen
// once for the whole source, in this order: a byte-order mark (UTF-8, UTF-32
// LE, UTF-32 BE, UTF-16 LE, UTF-16 BE; the mark itself is never part of the
// text), else UTF-8 when the whole source is valid UTF-8, else Windows-1252.
// Undecodable bytes never fail: after a mark they become U+FFFD.
class DecodeurTexte
{
public:
    // `lire` gives the next bytes (0 at the end); `rembobiner` goes back to
    // the first byte of the source.
    using Lecture = std::function<qint64(char*, qsizetype)>;
    using Rembobinage = std::function<bool()>;

    // The size of the source, when known, only keeps the blocks of a small
    // source small.
    DecodeurTexte(Lecture lire, Rembobinage rembobiner, qint64 tailleConnue = -1);
    ~DecodeurTexte();

    DecodeurTexte(const DecodeurTexte&) = delete;
    DecodeurTexte& operator=(const DecodeurTexte&) = delete;

    // Chooses the encoding (reading the whole source once when it has no
    // mark) and goes back to the first character.
    void commencer();
    // Goes back to the first character.
    void rembobiner();
    // Appends the next characters (from about one block of bytes) to `texte`;
    // false when the source had nothing more.
    bool decoderSuite(QString& texte);
    bool estTermine() const { return m_termine; }

    static QString toutDecoder(const QByteArray& octets);

private:
    enum class Codage { Utf8, Windows1252, Autre };

    qsizetype lireBloc(char* tampon, qsizetype taille);

    Lecture m_lire;
    Rembobinage m_rembobiner;
    Codage m_codage = Codage::Utf8;
    QStringConverter::Encoding m_autre = QStringConverter::Utf8;
    qsizetype m_marque = 0;
    std::unique_ptr<QStringDecoder> m_decodeur;
    qsizetype m_taille;         // bytes read per block
    QByteArray m_bloc;
    qsizetype m_report = 0;     // bytes of a sequence cut by the previous block
    bool m_termine = false;
};
