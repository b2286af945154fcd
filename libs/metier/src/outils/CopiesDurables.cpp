#include "outils/CopiesDurables.h"

#include "outils/OutilsFichier.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace
{
// Enough for a commit to carry hundreds of copies' bytes, few enough to
// leave the process most of the descriptors it may open.
constexpr std::size_t OUVERTES_MAX = 256;

std::size_t ouvertesPermises()
{
#ifdef Q_OS_LINUX
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY)
        return std::clamp<std::size_t>(std::size_t(limite.rlim_cur / 4), 1, OUVERTES_MAX);
#endif
    return OUVERTES_MAX;
}
} // namespace

CopiesDurables::CopiesDurables() : m_ouvertesPermises(ouvertesPermises()) {}

CopiesDurables::~CopiesDurables() = default;

bool CopiesDurables::copier(QFile& source, const QString& cible)
{
#ifdef Q_OS_WIN
    return copierFichierOuvert(source, cible, true);
#else
    auto copie = std::make_unique<QFile>(cible);
    if (!copie->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    if (!copierOctets(source, *copie)) {
        copie->close();
        copie->remove();
        return false;
    }
#ifdef Q_OS_LINUX
    // The writing starts now, without waiting for it: by the time this copy
    // is synced, its bytes are on the disk and its blocks in a commit that
    // many copies share. Only a hint; the sync says whether it held.
    ::sync_file_range(copie->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    m_ouvertes.push_back(std::move(copie));
    if (m_ouvertes.size() > m_ouvertesPermises)
        synchroniserPlusAncienne();
    return true;
#endif
}

bool CopiesDurables::synchroniser()
{
    while (!m_ouvertes.empty())
        synchroniserPlusAncienne();
    return !m_refusee;
}

void CopiesDurables::synchroniserPlusAncienne()
{
    std::unique_ptr<QFile> copie = std::move(m_ouvertes.front());
    m_ouvertes.pop_front();
    const bool synchronisee = synchroniserFichier(*copie);
    copie->close();
    if (!synchronisee || copie->error() != QFileDevice::NoError)
        m_refusee = true;
}
