#pragma once

#include "RouteWeb.h"

#include <QMap>
#include <QMutex>
#include <QString>

// Serves the files of a folder under a path prefix ("/maj/a/b.xml" is
// "<dossier>/a/b.xml"), with a fault chosen per path. A path that leaves the
// folder, or names no file, gets an HTML 404 page.
class RouteDossierWeb : public RouteWeb
{
public:
    enum Panne {
        AUCUNE,
        PAGE_404,        // HTML error page, status 404
        PAGE_500,        // HTML error page, status 500
        REDIRECTION_302, // to the target given with the fault
        MAUVAIS_OCTETS,  // status 200, same length, other bytes
        CORPS_COUPE,     // status 200, whole length announced, half sent, closed
        BLOCAGE,         // status 200, half sent, then silent until the stall bound
        GOUTTE_A_GOUTTE, // status 200, half sent, then one byte every 500 ms (never stalls)
    };

    RouteDossierWeb(const QString& prefixe, const QString& dossier);

    // `cible`: the Location of a redirection (a path or an address).
    void definirPanne(const QString& chemin, Panne panne, const QString& cible = QString());
    void retirerPannes();
    // How long a stalled answer stays silent (10 s by default).
    void setDelaiBlocageMs(int delai);

    ReponseWeb repondre(const RequeteWeb& requete) override;

private:
    QString m_prefixe;
    QString m_dossier;
    mutable QMutex m_verrou;
    QMap<QString, QPair<Panne, QString>> m_pannes;
    int m_delaiBlocageMs = 10000;
};
