/*
 * Answers GET requests with a folder's files and applies a fault chosen per path. The faults and
 * the stall delay are shared under a mutex, because tests change them while the server answers.
 * The percent-decoded path is the key for the fault lookup. Error, 500 and redirection faults
 * answer before any file is looked up. The other faults alter the file's answer afterwards.
 */
#include "RouteDossierWeb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

RouteDossierWeb::RouteDossierWeb(const QString& prefixe, const QString& dossier)
    : m_prefixe(prefixe)
    , m_dossier(QDir(dossier).absolutePath())
{
}

void RouteDossierWeb::definirPanne(const QString& chemin, Panne panne, const QString& cible)
{
    QMutexLocker verrou(&m_verrou);
    // Keyed by the decoded path, for example "/contacts/contacts.csv"; a second fault on the same
    // path replaces the first.
    m_pannes.insert(chemin, {panne, cible});
}

void RouteDossierWeb::retirerPannes()
{
    QMutexLocker verrou(&m_verrou);
    m_pannes.clear();
}

void RouteDossierWeb::setDelaiBlocageMs(int delai)
{
    QMutexLocker verrou(&m_verrou);
    m_delaiBlocageMs = delai;
}

ReponseWeb RouteDossierWeb::repondre(const RequeteWeb& requete)
{
    const QString chemin = QUrl::fromPercentEncoding(requete.chemin.toLatin1());
    QPair<Panne, QString> panne{AUCUNE, QString()};
    int delaiBlocage = 0;
    {
        // Fault and delay are copied under the lock, so the file is read without holding it.
        QMutexLocker verrou(&m_verrou);
        panne = m_pannes.value(chemin, panne);
        delaiBlocage = m_delaiBlocageMs;
    }
    // These faults answer even for a path outside the prefix, a method other than GET or a path
    // that names no file.
    switch (panne.first) {
    case PAGE_404:
        return ReponseWeb::pageErreur(404);
    case PAGE_500:
        return ReponseWeb::pageErreur(500);
    case REDIRECTION_302:
        return ReponseWeb::redirection(panne.second.toUtf8());
    default:
        break;
    }

    if (!chemin.startsWith(m_prefixe) || requete.methode != "GET")
        return ReponseWeb::pageErreur(404);
    const QString relatif = chemin.mid(m_prefixe.size());
    // cleanPath folds "..": with folder "/srv/web" and relatif "../x" the result is "/srv/x",
    // which fails the check below. The trailing slash in the check also rejects a sibling such as
    // "/srv/webx/f".
    const QString fichier = QDir::cleanPath(m_dossier + QLatin1Char('/') + relatif);
    if (!fichier.startsWith(m_dossier + QLatin1Char('/')) || !QFileInfo(fichier).isFile())
        return ReponseWeb::pageErreur(404);
    QFile lecture(fichier);
    if (!lecture.open(QIODevice::ReadOnly))
        return ReponseWeb::pageErreur(500);
    ReponseWeb reponse = ReponseWeb::contenu(lecture.readAll());

    switch (panne.first) {
    case MAUVAIS_OCTETS:
        // Inverting every byte keeps the length and changes each byte; an empty body gets one byte
        // so that it still differs.
        for (char& octet : reponse.corps)
            octet = static_cast<char>(~octet);
        if (reponse.corps.isEmpty())
            reponse.corps = "?";
        break;
    case CORPS_COUPE:
        // Integer half, so a 7-byte body sends 3 bytes before the cut.
        reponse.octetsAvantCoupure = reponse.corps.size() / 2;
        break;
    case BLOCAGE:
        reponse.octetsAvantCoupure = reponse.corps.size() / 2;
        reponse.blocageMs = delaiBlocage;
        break;
    case GOUTTE_A_GOUTTE:
        reponse.octetsAvantCoupure = reponse.corps.size() / 2;
        reponse.goutteAGoutteMs = 500;
        break;
    default:
        break;
    }
    return reponse;
}
