/*
 * For its lifetime, the object registers itself by slot name as the desktop handler for four
 * schemes, so openUrl calls ouvrir, which keeps each address.
 */
#include "EnregistreurUrl.h"

#include <QDesktopServices>

namespace
{
const char* const SCHEMAS[] = {"http", "https", "file", "mailto"};
}

EnregistreurUrl::EnregistreurUrl(QObject* parent)
    : QObject(parent)
{
    for (const char* schema : SCHEMAS)
        QDesktopServices::setUrlHandler(QString::fromLatin1(schema), this, "ouvrir");
}

EnregistreurUrl::~EnregistreurUrl()
{
    for (const char* schema : SCHEMAS)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(schema));
}

void EnregistreurUrl::ouvrir(const QUrl& url)
{
    m_urls.append(url);
}
