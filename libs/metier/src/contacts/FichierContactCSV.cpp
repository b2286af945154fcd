#include "contacts/FichierContactCSV.h"

#include "contacts/CodageWindows1252.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextStream>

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
        m_texte = new QString(decoderTexte(m_fichier->readAll()));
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
    for (const Marque& marque : marques) {
        if (octets.startsWith(QByteArrayView(marque.octets, marque.taille))) {
            QStringDecoder decodeur(marque.codage, QStringDecoder::Flag::Stateless);
            return decodeur.decode(QByteArrayView(octets).sliced(marque.taille));
        }
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString texte = utf8.decode(octets);
    if (!utf8.hasError())
        return texte;
    return CodageWindows1252::decoder(octets);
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
    QString champ;
    bool entreGuillemets = false;
    const char16_t separateur = m_separateur.unicode();
    const char16_t guillemet = m_guillemet.unicode();
    for (;;) {
        if (estTermine()) {
            enregistrement.append(champ);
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
                champ.append(ligne.sliced(i, j - i));
                if (j == n)
                    break;
                if (ligne.at(j).unicode() == separateur) {
                    enregistrement.append(champ);
                    champ.clear();
                } else {
                    entreGuillemets = true;
                }
                i = j + 1;
            }
        }
        if (!entreGuillemets) {
            enregistrement.append(champ);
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
