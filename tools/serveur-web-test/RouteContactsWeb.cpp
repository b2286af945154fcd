/*
 * Points the folder route at the published contact files under "/contacts/", and reads such a file
 * directly so tests can compare it with the served bytes.
 */
#include "RouteContactsWeb.h"

#include <QFile>

const QString RouteContactsWeb::PREFIXE = QStringLiteral("/contacts/");

RouteContactsWeb::RouteContactsWeb()
    : RouteDossierWeb(PREFIXE, dossier())
{
}

QString RouteContactsWeb::dossier()
{
    return QStringLiteral(QUORVANE_CONTACTS_WEB);
}

QByteArray RouteContactsWeb::contenu(const QString& nom)
{
    QFile fichier(dossier() + QLatin1Char('/') + nom);
    // A missing or unreadable file gives empty bytes, not an error.
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}
