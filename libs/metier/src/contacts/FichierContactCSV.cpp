#include "contacts/FichierContactCSV.h"

#include "contacts/CodageWindows1252.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextStream>

#include <cstring>

FichierContactCSV::FichierContactCSV(const QString& chemin, const QString& separateur)
    : m_separateur(separateur.isEmpty() ? QChar(u';') : separateur.at(0))
    , m_guillemet(u'"')
{
    m_nomFichier = chemin;
}

FichierContactCSV::~FichierContactCSV()
{
    fermer();
}

bool FichierContactCSV::ouvrir()
{
    return ouvrirFichier(QIODevice::ReadOnly);
}

bool FichierContactCSV::ouvrirEnEcriture()
{
    return ouvrirFichier(QIODevice::WriteOnly | QIODevice::Text);
}

bool FichierContactCSV::ouvrirFichier(QIODevice::OpenMode mode)
{
    fermer();
    m_fichier = new QFile(m_nomFichier);
    if (!m_fichier->open(mode))
        return false;
    if (mode & QIODevice::ReadOnly) {
        // Records are cut from the decoded text in memory by position, one line
        // at a time, without a copy per line.
        QFile* fichier = m_fichier;
        m_texte = new QString(decoder(
            fichier->size(), [fichier](char* tampon, qsizetype taille) { return fichier->read(tampon, taille); },
            [fichier] { return fichier->seek(0); }));
        m_position = 0;
    } else {
        m_flux = new QTextStream(m_fichier);
        m_flux->setEncoding(QStringConverter::Utf8);
        m_flux->setGenerateByteOrderMark(false);
    }
    return true;
}

void FichierContactCSV::fermer()
{
    delete m_flux;
    m_flux = nullptr;
    delete m_texte;
    m_texte = nullptr;
    m_position = 0;
    if (m_fichier)
        m_fichier->close();
    delete m_fichier;
    m_fichier = nullptr;
}

QString FichierContactCSV::decoderTexte(const QByteArray& octets)
{
    qsizetype lus = 0;
    return decoder(
        octets.size(),
        [&octets, &lus](char* tampon, qsizetype taille) {
            const qsizetype n = qMin(taille, octets.size() - lus);
            std::memcpy(tampon, octets.constData() + lus, size_t(n));
            lus += n;
            return qint64(n);
        },
        [&lus] {
            lus = 0;
            return true;
        });
}

namespace
{
constexpr qsizetype kBloc = 1 << 20;

void elargir(const uchar* __restrict octets, qsizetype n, char16_t* __restrict sortie)
{
    for (qsizetype k = 0; k < n; ++k)
        sortie[k] = octets[k];
}

// Decodes UTF-8 as far as the bytes hold whole sequences and returns the bytes
// used; `ecrits` gains the UTF-16 units written. Strict: an overlong form, a
// surrogate, a code above U+10FFFF or a stray byte either stops the decoding
// (-1 returned) or, with `remplacer`, gives U+FFFD for its first byte. With
// `fin`, a sequence cut by the end of the bytes is invalid too.
qsizetype decoderUtf8(const uchar* s, qsizetype n, bool fin, bool remplacer, char16_t* sortie, qsizetype& ecrits)
{
    qsizetype i = 0;
    qsizetype o = ecrits;
    while (i < n) {
        // A run of ASCII, found eight bytes at a time, is widened in one loop.
        qsizetype ascii = i;
        while (ascii + 8 <= n) {
            quint64 mot;
            std::memcpy(&mot, s + ascii, 8);
            if (mot & 0x8080808080808080ULL)
                break;
            ascii += 8;
        }
        if (ascii > i) {
            elargir(s + i, ascii - i, sortie + o);
            o += ascii - i;
            i = ascii;
        }
        if (i >= n)
            break;
        const uchar c = s[i];
        if (c < 0x80) {
            sortie[o++] = c;
            ++i;
            continue;
        }
        const int longueur = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        bool valide = longueur > 0;
        if (valide && i + longueur > n) {
            if (!fin)
                break; // the rest comes with the next bytes
            valide = false;
        }
        char32_t code = 0;
        if (valide) {
            code = c & (0x7F >> longueur);
            for (int k = 1; k < longueur; ++k) {
                const uchar suite = s[i + k];
                if ((suite & 0xC0) != 0x80) {
                    valide = false;
                    break;
                }
                code = (code << 6) | (suite & 0x3F);
            }
        }
        if (valide)
            valide = !(longueur == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
                     && !(longueur == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valide) {
            if (!remplacer)
                return -1;
            sortie[o++] = 0xFFFD;
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            sortie[o++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
            sortie[o++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            sortie[o++] = char16_t(code);
        }
        i += longueur;
    }
    ecrits = o;
    return i;
}

// Reads until the buffer is full or the source ends.
qsizetype lireBloc(const std::function<qint64(char*, qsizetype)>& lire, char* tampon, qsizetype taille)
{
    qsizetype total = 0;
    while (total < taille) {
        const qint64 n = lire(tampon + total, taille - total);
        if (n <= 0)
            break;
        total += qsizetype(n);
    }
    return total;
}
} // namespace

// The bytes are read and decoded one block at a time into one text, so that
// the whole file is never held twice. Without a byte-order mark the text is
// first taken as UTF-8; at the first invalid sequence the source is read again
// from its start as Windows-1252.
QString FichierContactCSV::decoder(qint64 tailleAnnoncee, const std::function<qint64(char*, qsizetype)>& lire,
                                   const std::function<bool()>& rembobiner)
{
    QString texte;
    qsizetype ecrits = 0;
    const auto reserver = [&](qsizetype unites) {
        if (texte.size() - ecrits < unites)
            texte.resize(qMax(ecrits + unites, qMax<qsizetype>(2 * texte.size(), qsizetype(tailleAnnoncee) + 8)));
        return reinterpret_cast<char16_t*>(texte.data());
    };
    const auto terminer = [&] {
        texte.truncate(ecrits);
        return texte;
    };

    QByteArray bloc(kBloc + 8, Qt::Uninitialized);
    qsizetype disponibles = lireBloc(lire, bloc.data(), kBloc);

    struct Marque
    {
        const char* octets;
        qsizetype taille;
        QStringConverter::Encoding codage;
    };
    // UTF-32 LE must be tested before UTF-16 LE: its mark begins with the other's.
    static const Marque marques[] = {
        { "\xEF\xBB\xBF", 3, QStringConverter::Utf8 },
        { "\xFF\xFE\x00\x00", 4, QStringConverter::Utf32LE },
        { "\x00\x00\xFE\xFF", 4, QStringConverter::Utf32BE },
        { "\xFF\xFE", 2, QStringConverter::Utf16LE },
        { "\xFE\xFF", 2, QStringConverter::Utf16BE },
    };
    const Marque* marque = nullptr;
    for (const Marque& m : marques) {
        if (QByteArrayView(bloc.constData(), disponibles).startsWith(QByteArrayView(m.octets, m.taille))) {
            marque = &m;
            break;
        }
    }

    if (marque && marque->codage != QStringConverter::Utf8) {
        QStringDecoder decodeur(marque->codage);
        qsizetype debut = marque->taille;
        while (disponibles > 0) {
            const QString morceau = decodeur.decode(QByteArrayView(bloc.constData() + debut, disponibles - debut));
            char16_t* sortie = reserver(morceau.size());
            std::memcpy(sortie + ecrits, morceau.utf16(), size_t(morceau.size()) * sizeof(char16_t));
            ecrits += morceau.size();
            debut = 0;
            disponibles = lireBloc(lire, bloc.data(), kBloc);
        }
        const QString reste = decodeur.decode(QByteArrayView());
        char16_t* sortie = reserver(reste.size());
        std::memcpy(sortie + ecrits, reste.utf16(), size_t(reste.size()) * sizeof(char16_t));
        ecrits += reste.size();
        return terminer();
    }

    // UTF-8: after its mark, invalid bytes become replacement characters;
    // without a mark, they send the whole source to Windows-1252.
    const bool avecMarque = marque != nullptr;
    qsizetype debut = avecMarque ? marque->taille : 0;
    qsizetype fin = disponibles;
    for (;;) {
        const bool dernier = fin < kBloc;
        char16_t* sortie = reserver(fin - debut + 4);
        const qsizetype utilises = decoderUtf8(reinterpret_cast<const uchar*>(bloc.constData()) + debut, fin - debut,
                                               dernier, avecMarque, sortie, ecrits);
        if (utilises < 0)
            break;
        if (dernier)
            return terminer();
        // A sequence cut by the end of the block goes on in the next one.
        const qsizetype reste = fin - debut - utilises;
        std::memmove(bloc.data(), bloc.constData() + debut + utilises, size_t(reste));
        fin = reste + lireBloc(lire, bloc.data() + reste, kBloc - reste);
        debut = 0;
    }

    ecrits = 0;
    if (!rembobiner())
        return terminer();
    for (;;) {
        const qsizetype n = lireBloc(lire, bloc.data(), kBloc);
        if (n <= 0)
            break;
        CodageWindows1252::decoder(bloc.constData(), n, reserver(n) + ecrits);
        ecrits += n;
    }
    return terminer();
}

bool FichierContactCSV::estTermine()
{
    if (m_texte)
        return m_position >= m_texte->size();
    return true;
}

QStringList FichierContactCSV::lireEntete()
{
    m_entete.clear();
    m_position = 0;
    if (estTermine())
        return m_entete;
    m_entete = lireEnregistrement();
    return m_entete;
}

QStringList FichierContactCSV::lireLigne()
{
    m_ligneCourante.clear();
    QStringList ligne = lireEnregistrement();
    ajusterLigne(ligne);
    m_ligneCourante = ligne;
    return m_ligneCourante;
}

QStringView FichierContactCSV::lireLigneTexte()
{
    const QStringView texte(*m_texte);
    const qsizetype debut = m_position;
    qsizetype fin = texte.indexOf(u'\n', debut);
    if (fin < 0) {
        fin = texte.size();
        m_position = fin;
    } else {
        m_position = fin + 1;
    }
    if (fin > debut && texte.at(fin - 1) == u'\r' && fin < texte.size())
        --fin;
    return texte.sliced(debut, fin - debut);
}

QStringList FichierContactCSV::lireEnregistrement()
{
    QStringList enregistrement;
    enregistrement.reserve(qMax<qsizetype>(m_entete.size(), 8));
    QString champ;
    bool entreGuillemets = false;
    const char16_t separateur = m_separateur.unicode();
    const char16_t guillemet = m_guillemet.unicode();
    for (;;) {
        if (estTermine()) {
            enregistrement.append(std::move(champ));
            return enregistrement;
        }
        if (entreGuillemets)
            champ.append(u'\n');
        const QStringView ligne = lireLigneTexte();
        const qsizetype n = ligne.size();
        qsizetype i = 0;
        while (i < n) {
            if (entreGuillemets) {
                const qsizetype j = ligne.indexOf(QChar(guillemet), i);
                if (j < 0) {
                    champ.append(ligne.sliced(i));
                    break;
                }
                champ.append(ligne.sliced(i, j - i));
                if (j + 1 < n && ligne.at(j + 1).unicode() == guillemet) {
                    champ.append(QChar(guillemet));
                    i = j + 2;
                } else {
                    entreGuillemets = false;
                    i = j + 1;
                }
            } else {
                qsizetype j = i;
                while (j < n) {
                    const char16_t c = ligne.at(j).unicode();
                    if (c == separateur || c == guillemet)
                        break;
                    ++j;
                }
                // Most fields are one piece: allocated at their exact size.
                if (champ.isEmpty())
                    champ = ligne.sliced(i, j - i).toString();
                else
                    champ.append(ligne.sliced(i, j - i));
                if (j == n)
                    break;
                if (ligne.at(j).unicode() == separateur) {
                    enregistrement.append(std::move(champ));
                    champ = QString();
                } else {
                    entreGuillemets = true;
                }
                i = j + 1;
            }
        }
        if (!entreGuillemets) {
            enregistrement.append(std::move(champ));
            return enregistrement;
        }
    }
}

void FichierContactCSV::ecrireEntete(const QStringList& colonnes)
{
    m_entete.clear();
    if (m_flux)
        m_flux->seek(0);
    m_entete = colonnes;
    ecrireEnregistrement(m_entete);
}

void FichierContactCSV::ecrireLigne(const QStringList& ligne)
{
    m_ligneCourante.clear();
    QStringList copie = ligne;
    ajusterLigne(copie);
    ecrireEnregistrement(copie);
    m_ligneCourante = copie;
}

void FichierContactCSV::ecrireEnregistrement(const QStringList& champs)
{
    if (!m_flux)
        return;
    const QString guillemet(m_guillemet);
    const QString guillemetDouble = guillemet + guillemet;
    QStringList sortie;
    sortie.reserve(champs.size());
    for (const QString& champ : champs) {
        if (champ.contains(m_guillemet)) {
            QString echappe = champ;
            echappe.replace(guillemet, guillemetDouble);
            sortie.append(guillemet + echappe + guillemet);
        } else if (champ.contains(m_separateur) || champ.contains(u'\n') || champ.contains(u'\r')) {
            // A line break left bare would split the record into two rows when
            // the file is read back.
            sortie.append(guillemet + champ + guillemet);
        } else {
            sortie.append(champ);
        }
    }
    *m_flux << sortie.join(m_separateur) << '\n';
    m_flux->flush();
}
