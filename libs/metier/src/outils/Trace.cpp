#include "outils/Trace.h"

#include <QFile>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace
{
// Read without the lock by every tracer, hence atomic.
std::atomic<bool> g_actif{false};
std::atomic<bool> g_sortieStandard{true};
QRecursiveMutex g_verrou;
std::unique_ptr<QFile> g_fichier; // guarded by g_verrou

const QString NOM_FICHIER_DEFAUT = QStringLiteral("traces.log");

// The trace file stays open for appending from one line to the next (opening
// and closing it for every line cost more than the rest of the line). It is
// unbuffered and opened to append: each line is one write to the system, in
// the file when the call returns, and the processes sharing the file never
// interleave inside a line. Where an open file can be removed or renamed,
// the path is checked before each line to still name the file held open, so
// a file removed, renamed or replaced by someone else (a rotation, a user
// emptying the folder) is followed: the line goes to the file the path names
// now, created when missing. All guarded by g_verrou.
#ifndef Q_OS_WIN
dev_t g_peripherique = 0;
ino_t g_inode = 0;
#endif

// g_fichier open on the file its path names now; false when it cannot be.
bool ouvrirSurLeChemin()
{
    if (g_fichier->isOpen()) {
#ifdef Q_OS_WIN
        return true;
#else
        struct stat etat;
        if (::stat(QFile::encodeName(g_fichier->fileName()).constData(), &etat) == 0
            && etat.st_dev == g_peripherique && etat.st_ino == g_inode)
            return true;
        g_fichier->close();
#endif
    }
    if (!g_fichier->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
#ifndef Q_OS_WIN
    struct stat etat;
    if (::fstat(g_fichier->handle(), &etat) != 0) {
        g_fichier->close();
        return false;
    }
    g_peripherique = etat.st_dev;
    g_inode = etat.st_ino;
#endif
    return true;
}

// The local date and time as Qt::ISODate writes a local QDateTime
// ("2024-03-05T14:07:09"), formatted again only when the second changes:
// formatting through QDateTime looks the time zone up for every line.
QLatin1StringView horodatage()
{
    static std::time_t seconde = -1;
    static char texte[32];
    static int longueur = 0;
    const std::time_t maintenant = std::time(nullptr);
    if (maintenant != seconde) {
        // A change of the zone is seen within a second, as by QDateTime.
        std::tm local{};
#ifdef Q_OS_WIN
        _tzset();
        localtime_s(&local, &maintenant);
#else
        ::tzset();
        localtime_r(&maintenant, &local);
#endif
        longueur = std::snprintf(texte, sizeof texte, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        seconde = maintenant;
    }
    return QLatin1StringView(texte, longueur);
}

void viderFluxStandards()
{
    std::fflush(stderr);
    std::fflush(stdout);
    std::fflush(stdin);
}
} // namespace

void Trace::setActive(bool actif)
{
    g_actif.store(actif);
}

bool Trace::estActive()
{
    return g_actif.load();
}

void Trace::setSortieStandard(bool imprimer)
{
    g_sortieStandard.store(imprimer);
}

void Trace::init(const QString& chemin)
{
    viderFluxStandards();
    {
        QMutexLocker verrou(&g_verrou);
        g_fichier = std::make_unique<QFile>(chemin);
    }
    tracerBanniere();
}

void Trace::tracer(const QString& texte)
{
    if (!estActive())
        return;
    {
        QMutexLocker verrou(&g_verrou);
        if (!g_fichier) {
            g_fichier = std::make_unique<QFile>(NOM_FICHIER_DEFAUT);
            tracerBanniere();
        }
    }
    QString copie = texte;
    copie.replace(QLatin1Char('%'), QLatin1String("%%"));
    ecrire(copie);
}

void Trace::tracer(const char* texte)
{
    tracer(QString::fromUtf8(texte));
}

void Trace::tracer(const QByteArray& texte)
{
    tracer(QString::fromUtf8(texte));
}

void Trace::tracer(const QStringList& liste)
{
    if (liste.isEmpty())
        tracer(QStringLiteral("liste vide"));
    else
        tracer(liste.join(QLatin1Char('\t')));
}

void Trace::tracerBase(const QString& texte)
{
    QString copie = texte;
    ecrire(copie);
}

QString Trace::formaterLigne(const QString& texte)
{
    // Called under the trace lock, which also guards the cached date.
    return horodatage() + QStringLiteral("\t- ") + texte + QStringLiteral("\r\n");
}

void Trace::ecrire(QString& ligne)
{
    std::fflush(stdout);
    if (!estActive())
        return;
    QMutexLocker verrou(&g_verrou);
    if (!g_fichier)
        initFichier(NOM_FICHIER_DEFAUT);

    ligne = formaterLigne(ligne);
    const QByteArray octets = ligne.toLocal8Bit();
    // Both outputs stop at an embedded NUL, as a C string would.
    const char* donnees = octets.constData();
    const qsizetype taille = qsizetype(qstrlen(donnees));
    if (g_sortieStandard.load()) {
        std::fwrite(donnees, 1, size_t(taille), stdout);
        std::fflush(stdout);
    }

    if (!g_fichier)
        return;
    if (ouvrirSurLeChemin())
        g_fichier->write(donnees, taille);
}

void Trace::initFichier(const QString& chemin)
{
    viderFluxStandards();
    QMutexLocker verrou(&g_verrou);
    g_fichier = std::make_unique<QFile>(chemin);
    if (ouvrirSurLeChemin()) {
        tracerBanniere();
    } else {
        std::printf("impossible d'acceder au fichier trace : %s\n", chemin.toLocal8Bit().constData());
        std::fflush(stdout);
        setActive(false);
    }
}

void Trace::tracerBanniere()
{
    tracer(QStringLiteral("##############################"));
    tracer(QStringLiteral("###### START APPLICATION #####"));
    tracer(QStringLiteral("##############################"));
}

QString Trace::getTraces(quint64 n)
{
    QByteArray resultat("impossible de lire le fichier de traces.");
    QMutexLocker verrou(&g_verrou);
    if (g_fichier) {
        try {
            QFile lecture(g_fichier->fileName());
            if (lecture.open(QIODevice::ReadOnly)) {
                const quint64 taille = quint64(lecture.size());
                lecture.seek(n < taille ? qint64(taille - n) : 0);
                resultat = lecture.read(qint64(qMin<quint64>(n, taille)));
            }
        } catch (...) {
            tracer(QStringLiteral("Trace::getTraces(") + QString::number(n) + QStringLiteral(") en echec."));
        }
    }
    return QString::fromLocal8Bit(resultat);
}

QString Trace::getChemin()
{
    QMutexLocker verrou(&g_verrou);
    return g_fichier ? g_fichier->fileName() : QString();
}

void Trace::reinitialiser()
{
    QMutexLocker verrou(&g_verrou);
    g_actif.store(false);
    g_fichier.reset();
}
