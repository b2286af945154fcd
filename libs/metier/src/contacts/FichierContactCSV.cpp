#include "contacts/FichierContactCSV.h"

#include "contacts/DecodeurTexte.h"
#include "outils/OutilsFichier.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
        else if (!validerSauvegarde(*sauvegarde))
            m_erreurEcriture = sauvegarde->errorString();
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

// The next line without its LF or CR LF; valid until the next call.
QStringView FichierContactCSV::lireLigneTexte()
{
    qsizetype vus = 0; // characters after the position already searched
    qsizetype fin = -1;
    for (;;) {
        fin = QStringView(*m_texte).indexOf(u'\n', m_position + vus);
        if (fin >= 0)
            break;
        vus = m_texte->size() - m_position;
        if (!remplir())
            break;
    }
    const QStringView texte(*m_texte);
    const qsizetype debut = m_position;
    if (fin < 0) {
        fin = texte.size();
        m_position = fin;
    } else {
        m_position = fin + 1;
        if (fin > debut && texte.at(fin - 1) == u'\r')
            --fin;
    }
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
    verifierEcriture();
}
