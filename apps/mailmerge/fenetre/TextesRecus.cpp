#include "TextesRecus.h"

#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace
{
// One text a line: its mark (32 hexadecimal digits), a space, the text
// percent-encoded, so that any text (a path with a line break included) is
// one line, and the file reads as it is in a text editor. A line without a
// mark (an earlier build's) is given one as it is read, derived from its
// text, so that a file that cannot be rewritten gives it the same at every
// start.
const QByteArray ENTETE = QByteArrayLiteral("# Zomek : textes reçus, traités à son prochain démarrage\n");

IdentiteLettre nouvelleMarque()
{
    // No generation: the mark is never a letter's, only what its letters'
    // identities are derived from.
    return IdentiteLettre::nouvelle(0);
}
} // namespace

const QString TextesRecus::NOM = QStringLiteral("ZomekTextesRecus.txt");

TextesRecus::TextesRecus(const QString& dossier)
    : TextesRecus(dossier.isEmpty() ? DossierEtabli() : DossierEtabli::relever(dossier))
{
}

TextesRecus::TextesRecus(const DossierEtabli& dossier)
    : m_dossier(dossier),
      m_chemin(dossier.chemin().isEmpty() ? QString() : QDir(dossier.chemin()).filePath(NOM))
{
    lire();
}

void TextesRecus::lire()
{
    if (m_chemin.isEmpty() || !QFileInfo::exists(m_chemin))
        return;
    QFile fichier;
    QString erreur;
    if (!ouvrirFichierOrdinaire(fichier, m_chemin, &erreur)) {
        m_illisible = true;
        Trace::tracer(QStringLiteral("TextesRecus - fichier illisible, laissé tel quel, textes reçus gardés en "
                                     "mémoire seulement : ")
                      + m_chemin + QStringLiteral(" : ") + erreur);
        return;
    }
    const QList<QByteArray> lignes = fichier.readAll().split('\n');
    bool sansMarque = false;
    bool repetee = false;
    QSet<IdentiteLettre> prises;
    for (const QByteArray& ligne : lignes) {
        const QByteArray nette = ligne.trimmed();
        if (nette.isEmpty() || nette.startsWith('#'))
            continue;
        const qsizetype espace = nette.indexOf(' ');
        IdentiteLettre marque =
            espace == 32 ? IdentiteLettre::depuisOctets(QByteArray::fromHex(nette.left(espace))) : IdentiteLettre();
        if (marque.estNulle())
            sansMarque = true;
        const QByteArray encode = marque.estNulle() ? nette : nette.mid(espace + 1);
        // The same text twice takes the next rank below, as a repeated mark.
        if (marque.estNulle())
            marque = IdentiteLettre::disjointe(IdentiteLettre(), QByteArrayLiteral("texte sans marque ") + encode);
        const QString texte = QString::fromUtf8(QByteArray::fromPercentEncoding(encode));
        // A mark an earlier line carries already (a damaged file): this text
        // is a text of its own, never taken for that one, whose letters carry
        // the mark. Its own is derived from the mark and the first rank no
        // earlier line took, so that a file that cannot be rewritten gives
        // it the same at every start, and a cut treatment makes nothing twice.
        if (prises.contains(marque)) {
            repetee = true;
            const IdentiteLettre repetition = marque;
            for (quint32 rang = 1; prises.contains(marque); ++rang) {
                QByteArray place = QByteArrayLiteral("texte repete");
                for (int i = 3; i >= 0; --i)
                    place.append(char(rang >> (8 * i)));
                marque = IdentiteLettre::disjointe(repetition, place);
            }
            Trace::tracer(QStringLiteral("TextesRecus - marque déjà portée par un autre texte de la file, une marque "
                                         "propre est donnée au texte : ")
                          + texte);
        }
        prises.insert(marque);
        m_textes.append({texte, marque, true, true, Etat::Attente});
        Trace::tracer(QStringLiteral("TextesRecus - texte laissé en attente par l'arrêt précédent : ") + texte);
    }
    // The marks given now are on the disk before any letter is made from
    // them; refused, each start gives the same again.
    QString raison;
    if ((sansMarque || repetee) && !ecrire(&raison))
        Trace::tracer(QStringLiteral("TextesRecus - marques des textes en attente non écrites : ") + raison);
}

bool TextesRecus::ajouter(const QString& texte)
{
    const QMutexLocker verrou(&m_verrou);
    m_textes.append({texte, nouvelleMarque(), false, false, Etat::Attente});
    QString raison;
    if (ecrire(&raison))
        return true;
    Trace::tracer(QStringLiteral("TextesRecus - texte reçu gardé en mémoire seulement : ") + texte
                  + QStringLiteral(" : ") + raison);
    return false;
}

bool TextesRecus::estGarde(const QString& texte) const
{
    const QMutexLocker verrou(&m_verrou);
    for (qsizetype i = m_textes.size() - 1; i >= 0; --i)
        if (m_textes.at(i).texte == texte)
            return m_textes.at(i).surLeDisque;
    return false;
}

std::optional<TextesRecus::Pris> TextesRecus::prendre()
{
    const QMutexLocker verrou(&m_verrou);
    for (Texte& texte : m_textes) {
        if (texte.etat != Etat::Attente)
            continue;
        texte.etat = Etat::EnCours;
        return Pris{texte.texte, texte.marque, texte.repris};
    }
    return std::nullopt;
}

void TextesRecus::terminer(const IdentiteLettre& marque, bool faitSurLeDisque)
{
    const QMutexLocker verrou(&m_verrou);
    for (Texte& texte : m_textes)
        if (texte.marque == marque && texte.etat == Etat::EnCours)
            texte.etat = Etat::Traite;
    if (faitSurLeDisque)
        retirer(marque);
}

void TextesRecus::rendre(const IdentiteLettre& marque)
{
    const QMutexLocker verrou(&m_verrou);
    for (Texte& texte : m_textes)
        if (texte.marque == marque && texte.etat == Etat::EnCours)
            texte.etat = Etat::Attente;
}

void TextesRecus::differer(const IdentiteLettre& marque)
{
    const QMutexLocker verrou(&m_verrou);
    for (Texte& texte : m_textes)
        if (texte.marque == marque && texte.etat == Etat::EnCours) {
            texte.etat = Etat::Differe;
            texte.repris = true;
        }
}

void TextesRecus::reprendreDifferes()
{
    const QMutexLocker verrou(&m_verrou);
    for (Texte& texte : m_textes)
        if (texte.etat == Etat::Differe)
            texte.etat = Etat::Attente;
}

QString TextesRecus::raison() const
{
    const QMutexLocker verrou(&m_verrou);
    return m_raison;
}

bool TextesRecus::retirerTraites()
{
    const QMutexLocker verrou(&m_verrou);
    return retirer(std::nullopt);
}

bool TextesRecus::retirer(const std::optional<IdentiteLettre>& seule)
{
    QStringList retires;
    bool surLeDisque = false;
    for (qsizetype i = m_textes.size() - 1; i >= 0; --i) {
        if (m_textes.at(i).etat != Etat::Traite || (seule && m_textes.at(i).marque != *seule))
            continue;
        retires.prepend(m_textes.at(i).texte);
        surLeDisque = surLeDisque || m_textes.at(i).surLeDisque;
        m_textes.removeAt(i);
    }
    if (!surLeDisque)
        return true;
    QString raison;
    if (ecrire(&raison))
        return true;
    // Its letters are saved, under identities the next start finds: treated
    // again then, it makes none of them twice.
    for (const QString& texte : std::as_const(retires))
        Trace::tracer(QStringLiteral("TextesRecus - texte traité mais resté dans ") + m_chemin
                      + QStringLiteral(" (") + raison + QStringLiteral(") ; ses courriers ne seront pas refaits : ")
                      + texte);
    return false;
}

bool TextesRecus::estVide() const
{
    const QMutexLocker verrou(&m_verrou);
    return std::none_of(m_textes.cbegin(), m_textes.cend(),
                        [](const Texte& t) { return t.etat == Etat::Attente || t.etat == Etat::Differe; });
}

QStringList TextesRecus::textes() const
{
    const QMutexLocker verrou(&m_verrou);
    QStringList liste;
    for (const Texte& texte : m_textes)
        liste << texte.texte;
    return liste;
}

void TextesRecus::nommerALArret() const
{
    const QMutexLocker verrou(&m_verrou);
    for (const Texte& texte : m_textes) {
        // Treated, its letters go with the quit's save.
        if (texte.etat == Etat::Traite && !texte.surLeDisque)
            continue;
        if (texte.surLeDisque) {
            Trace::tracer(QStringLiteral("TextesRecus - arrêt : texte reçu non traité, gardé pour le prochain "
                                         "démarrage : ")
                          + texte.texte);
            continue;
        }
        const QString ligne = QStringLiteral("Zomek, arrêt : le texte reçu « %1 » n'a pas été traité et n'a pas pu "
                                             "être gardé sur le disque (%2) ; donnez-le de nouveau à Zomek.")
                                  .arg(texte.texte, QDir::toNativeSeparators(m_chemin));
        Trace::tracer(ligne);
        const QByteArray octets = ligne.toUtf8() + '\n';
        std::fwrite(octets.constData(), 1, std::size_t(octets.size()), stderr);
        std::fflush(stderr);
    }
}

bool TextesRecus::ecrire(QString* raison)
{
    m_raison.clear();
    const auto refuser = [this, raison](const QString& motif) {
        *raison = motif;
        m_raison = motif;
        return false;
    };
    if (m_chemin.isEmpty())
        return refuser(QStringLiteral("aucun dossier de paramètres"));
    // Not there when taken: its first use, taken at the first look that
    // finds it. Seen, and its disk gone since: nothing beneath its mount
    // point, where the queue would hide once the disk is back.
    if (!m_dossier.regarder())
        return refuser(DossierEtabli::texteInaccessible(m_dossier.chemin()));
    if (m_illisible)
        return refuser(QStringLiteral("le fichier ") + m_chemin + QStringLiteral(" n'a pas pu être lu"));
    if (m_textes.isEmpty()) {
        if (supprimerDurablement(m_chemin, raison))
            return true;
        return refuser(*raison);
    }
    QSaveFile fichier(m_chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        return refuser(fichier.errorString());
    QByteArray octets = ENTETE;
    for (const Texte& texte : std::as_const(m_textes))
        octets += texte.marque.octets().toHex() + ' ' + texte.texte.toUtf8().toPercentEncoding() + '\n';
    fichier.write(octets);
    const ValidationSauvegarde validation = validerSauvegarde(fichier);
    // Renamed into place, its folder's sync refused: the file is there, but
    // a power cut may take its name; told, the text counted kept all the
    // same, as every store's writer takes it.
    if (!validation.ecrite())
        return refuser(validation.raison);
    if (!validation.durable())
        Trace::tracer(QStringLiteral("TextesRecus - écrit, non confirmé par le disque : ") + validation.raison);
    for (Texte& texte : m_textes)
        texte.surLeDisque = true;
    return true;
}
