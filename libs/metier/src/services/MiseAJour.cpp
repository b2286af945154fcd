#include "services/MiseAJour.h"

MiseAJour::MiseAJour(const QString& repertoire, const QString& versionCourante)
    : m_repertoire(repertoire), m_versionCourante(versionCourante)
{
}

void MiseAJour::setUrl(const QString& url)
{
    m_url = url;
}
