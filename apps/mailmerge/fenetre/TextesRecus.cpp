#include "TextesRecus.h"

#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <cstdio>

namespace
{
// One text a line, percent-encoded: any text (a path with a line break
// included) is one line, and the file reads as it is in a text editor.
const QByteArray ENTETE = QByteArrayLiteral("# Zomek : textes reçus, traités à son prochain démarrage\n");
} // namespace

const QString TextesRecus::NOM = QStringLiteral("ZomekTextesRecus.txt");

TextesRecus::TextesRecus(const QString& dossier)
    : m_chemin(dossier.isEmpty() ? QString() : QDir(dossier).filePath(NOM))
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
    for (const QByteArray& ligne : lignes) {
        const QByteArray nette = ligne.trimmed();
        if (nette.isEmpty() || nette.startsWith('#'))
            continue;
        const QString texte = QString::fromUtf8(QByteArray::fromPercentEncoding(nette));
        m_textes.append({texte, true});
        Trace::tracer(QStringLiteral("TextesRecus - texte laissé en attente par l'arrêt précédent : ") + texte);
    }
}

bool TextesRecus::ajouter(const QString& texte)
{
    const QMutexLocker verrou(&m_verrou);
    m_textes.append({texte, false});
    QString raison;
    if (ecrire(&raison))
        return true;
    Trace::tracer(QStringLiteral("TextesRecus - texte reçu gardé en mémoire seulement : ") + texte
                  + QStringLiteral(" : ") + raison);
    return false;
}

std::optional<QString> TextesRecus::prendre()
{
    const QMutexLocker verrou(&m_verrou);
    if (m_textes.isEmpty())
        return std::nullopt;
    const Texte premier = m_textes.takeFirst();
    QString raison;
    // Its treatment begins: a kill from now on loses at most this action, as
    // any other under way. Left in the file, it would be treated again.
    if (premier.surLeDisque && !ecrire(&raison))
        Trace::tracer(QStringLiteral("TextesRecus - texte traité mais resté dans ") + m_chemin
                      + QStringLiteral(" (") + raison + QStringLiteral(") : ") + premier.texte);
    return premier.texte;
}

bool TextesRecus::estVide() const
{
    const QMutexLocker verrou(&m_verrou);
    return m_textes.isEmpty();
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
    if (m_chemin.isEmpty()) {
        *raison = QStringLiteral("aucun dossier de paramètres");
        return false;
    }
    if (m_illisible) {
        *raison = QStringLiteral("le fichier ") + m_chemin + QStringLiteral(" n'a pas pu être lu");
        return false;
    }
    if (m_textes.isEmpty())
        return supprimerDurablement(m_chemin, raison);
    QSaveFile fichier(m_chemin);
    if (!fichier.open(QIODevice::WriteOnly)) {
        *raison = fichier.errorString();
        return false;
    }
    QByteArray octets = ENTETE;
    for (const Texte& texte : std::as_const(m_textes))
        octets += texte.texte.toUtf8().toPercentEncoding() + '\n';
    fichier.write(octets);
    const ValidationSauvegarde validation = validerSauvegarde(fichier);
    // Renamed into place, its folder's sync refused: the file is there, but
    // a power cut may take its name; told, the text counted kept all the
    // same, as every store's writer takes it.
    if (!validation.ecrite()) {
        *raison = validation.raison;
        return false;
    }
    if (!validation.durable())
        Trace::tracer(QStringLiteral("TextesRecus - écrit, non confirmé par le disque : ") + validation.raison);
    for (Texte& texte : m_textes)
        texte.surLeDisque = true;
    return true;
}
