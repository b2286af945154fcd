#pragma once

#include "RouteDossierWeb.h"

// The shared contact files of an office as a web server publishes them, under
// "/contacts/": "contacts.csv" (UTF-8, accents) and "contacts.xls" (a 97-2003
// workbook), with the folder route's faults per path (404 or 500 page, 302,
// wrong bytes, cut body, stall, trickle).
//
//     auto contacts = std::make_shared<RouteContactsWeb>();
//     serveur.ajouterRoute(RouteContactsWeb::PREFIXE, contacts);
//     contacts->definirPanne(QStringLiteral("/contacts/contacts.csv"), RouteDossierWeb::PAGE_404);
class RouteContactsWeb : public RouteDossierWeb
{
public:
    static const QString PREFIXE;

    RouteContactsWeb();

    // The folder of the published files (in the source tree).
    static QString dossier();
    // The bytes of a published file ("contacts.csv").
    static QByteArray contenu(const QString& nom);
};
