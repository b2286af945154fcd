#include "contacts/FichierContactCSV.h"

#include "contacts/DecodeurTexte.h"
#include "outils/OutilsFichier.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The first place from `i` in c[0..n) holding `a`, `b` or `d`; n when none.
// Eight characters at a time where the processor allows: every character of
// the file goes through here.
qsizetype chercher(const char16_t* c, qsizetype i, qsizetype n, char16_t a, char16_t b, char16_t d)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(short(a));
    const __m128i vb = _mm_set1_epi16(short(b));
    const __m128i vd = _mm_set1_epi16(short(d));
    for (; i + 8 <= n; i += 8) {
        const __m128i bloc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i egaux =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(bloc, va), _mm_cmpeq_epi16(bloc, vb)), _mm_cmpeq_epi16(bloc, vd));
        const int masque = _mm_movemask_epi8(egaux);
        if (masque != 0)
            return i + __builtin_ctz(unsigned(masque)) / 2;
    }
#endif
    while (i < n && c[i] != a && c[i] != b && c[i] != d)
        ++i;
    return i;
}
} // namespace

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
    m_erreurEcriture.clear();
    const QFileInfo cible(m_nomFichier);
    // A saved file would be renamed over a device or a pipe, replacing it.
    if (!(mode & QIODevice::ReadOnly) && !(cible.exists() && !cible.isFile()))
        m_fichier = new QSaveFile(m_nomFichier);
    else
        m_fichier = new QFile(m_nomFichier);
    if (!m_fichier->open(mode))
        return false;
    if (mode & QIODevice::ReadOnly) {
        QFileDevice* fichier = m_fichier;
        m_decodeur = new DecodeurTexte([fichier](char* tampon, qsizetype taille) { return fichier->read(tampon, taille); },
                                       [fichier] { return fichier->seek(0); }, fichier->size());
        m_decodeur->commencer();
        m_texte = new QString();
        m_position = 0;
    } else {
        m_flux = new QTextStream(m_fichier);
        m_flux->setEncoding(QStringConverter::Utf8);
        m_flux->setGenerateByteOrderMark(false);
    }
    return true;
}

bool FichierContactCSV::fermer()
{
    if (m_flux) {
        m_flux->flush();
        verifierEcriture();
    }
    delete m_flux;
    m_flux = nullptr;
    delete m_texte;
    m_texte = nullptr;
    delete m_decodeur;
    m_decodeur = nullptr;
    m_position = 0;
    auto* sauvegarde = qobject_cast<QSaveFile*>(m_fichier);
    if (sauvegarde && sauvegarde->isOpen()) {
        if (!m_erreurEcriture.isEmpty())
            sauvegarde->cancelWriting();
        else if (const ValidationSauvegarde validation = validerSauvegarde(*sauvegarde); !validation.durable())
            m_erreurEcriture = validation.ecrite()
                                   ? QStringLiteral("écrit, sans confirmation du disque : ") + validation.raison
                                   : validation.raison;
    } else if (m_fichier && m_fichier->isOpen()) {
        const bool ecriture = m_fichier->openMode() & QIODevice::WriteOnly;
        if (!m_fichier->flush() && ecriture && m_erreurEcriture.isEmpty())
            m_erreurEcriture = m_fichier->errorString();
        m_fichier->close();
    }
    // A save file not committed is removed here.
    delete m_fichier;
    m_fichier = nullptr;
    return m_erreurEcriture.isEmpty();
}

void FichierContactCSV::verifierEcriture()
{
    if (!m_erreurEcriture.isEmpty() || !m_flux)
        return;
    if (m_flux->status() == QTextStream::Ok && m_fichier->error() == QFileDevice::NoError)
        return;
    m_erreurEcriture = m_fichier->errorString();
    // The reason can be missing (a short write): the failure still counts.
    if (m_erreurEcriture.isEmpty())
        m_erreurEcriture = QStringLiteral("écriture incomplète");
}

QString FichierContactCSV::decoderTexte(const QByteArray& octets)
{
    return DecodeurTexte::toutDecoder(octets);
}

// Drops the text already read from the window and decodes the next block.
bool FichierContactCSV::remplir()
{
    if (!m_decodeur)
        return false;
    // The rest moves to the front of the same room: the window keeps its
    // memory from one block to the next.
    if (m_position > 0) {
        const qsizetype reste = m_texte->size() - m_position;
        char16_t* debut = reinterpret_cast<char16_t*>(m_texte->data());
        std::memmove(debut, debut + m_position, size_t(reste) * sizeof(char16_t));
        m_texte->truncate(reste);
        m_position = 0;
    }
    return m_decodeur->decoderSuite(*m_texte);
}

bool FichierContactCSV::estTermine()
{
    if (!m_texte)
        return true;
    while (m_position >= m_texte->size())
        if (!remplir())
            return true;
    return false;
}

QStringList FichierContactCSV::lireEntete()
{
    m_entete.clear();
    if (!m_decodeur)
        return m_entete;
    m_decodeur->rembobiner();
    m_texte->clear();
    m_position = 0;
    if (estTermine())
        return m_entete;
    lireEnregistrement(m_entete);
    return m_entete;
}

QStringList FichierContactCSV::lireLigne()
{
    // Read into the current row itself: once the caller has let the previous
    // row go, its fields' memory serves again.
    lireEnregistrement(m_ligneCourante);
    ajusterLigne(m_ligneCourante);
    return m_ligneCourante;
}

// The record is cut straight from the decoded window, the separators, quotes
// and line feeds found in one pass: a line is "the characters up to LF", less
// a CR just before the LF; a line break inside quotes becomes one LF.
void FichierContactCSV::lireEnregistrement(QStringList& enregistrement)
{
    qsizetype nombre = 0;
    QString* champ = nullptr;
    qsizetype longueur = 0; // characters of this record written into *champ
    // Moves to the next field. A field that nothing else holds keeps its
    // memory from the previous row and is overwritten in place.
    const auto suivant = [&]() {
        if (nombre == enregistrement.size())
            enregistrement.emplace_back();
        champ = enregistrement.data() + nombre++;
        longueur = 0;
    };
    const auto ajouter = [&](const char16_t* debut, qsizetype n) {
        if (n == 0)
            return;
        // A field as long as the same column's in the previous row (a
        // phone number, a postal code) is only overwritten.
        if (champ->size() != longueur + n)
            champ->resize(longueur + n);
        std::memcpy(static_cast<void*>(champ->data() + longueur), debut, size_t(n) * sizeof(char16_t));
        longueur += n;
    };
    // An empty field comes back null, as a field never written.
    const auto terminer = [&]() {
        if (longueur == 0)
            *champ = QString();
    };
    suivant();
    if (!m_texte) {
        terminer();
        enregistrement.resize(1);
        return;
    }
    bool entreGuillemets = false;
    const char16_t separateur = m_separateur.unicode();
    const char16_t guillemet = m_guillemet.unicode();
    const char16_t lf = u'\n';
    const char16_t cr = u'\r';
    for (;;) {
        // The window moves when it is filled again: read from it afresh.
        const char16_t* c = reinterpret_cast<const char16_t*>(m_texte->constData());
        const qsizetype n = m_texte->size();
        const qsizetype i = m_position;
        const qsizetype j = entreGuillemets ? chercher(c, i, n, guillemet, lf, lf) : chercher(c, i, n, separateur, guillemet, lf);
        if (j == n) {
            // No delimiter left in the window: the rest is the field's, but a
            // CR at its very end waits for the next character (CR LF).
            const qsizetype fin = n > i && c[n - 1] == cr ? n - 1 : n;
            ajouter(c + i, fin - i);
            m_position = fin;
            if (remplir())
                continue;
            // The end of the text: a CR left is an ordinary character.
            ajouter(reinterpret_cast<const char16_t*>(m_texte->constData()) + m_position, m_texte->size() - m_position);
            m_position = m_texte->size();
            break;
        }
        const char16_t delimiteur = c[j];
        if (delimiteur == lf) {
            ajouter(c + i, (j > i && c[j - 1] == cr ? j - 1 : j) - i);
            m_position = j + 1;
            // Out of quotes the line ends the record; in quotes the field goes
            // on with a LF when the text does.
            if (!entreGuillemets || estTermine())
                break;
            ajouter(&lf, 1);
            continue;
        }
        ajouter(c + i, j - i);
        if (!entreGuillemets) {
            if (delimiteur == separateur) {
                terminer();
                suivant();
            } else {
                entreGuillemets = true;
            }
            m_position = j + 1;
            continue;
        }
        // A quote in quotes: doubled, it stands for itself; else it closes.
        // What follows it may lie in the next block.
        if (j + 1 == n) {
            m_position = j;
            bool suite = true;
            while (suite && m_texte->size() <= m_position + 1)
                suite = remplir();
            if (suite)
                continue; // the quote is read again, with what follows it
            // The quote ends the text: it closes.
            entreGuillemets = false;
            m_position = m_texte->size();
            continue;
        }
        if (c[j + 1] == guillemet) {
            ajouter(&guillemet, 1);
            m_position = j + 2;
        } else {
            entreGuillemets = false;
            m_position = j + 1;
        }
    }
    terminer();
    if (enregistrement.size() > nombre)
        enregistrement.resize(nombre);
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
    verifierEcriture();
}
