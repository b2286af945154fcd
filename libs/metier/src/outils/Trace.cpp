#include "outils/Trace.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <atomic>
#include <cstdio>
#include <memory>

namespace
{
// Read without the lock by every tracer, hence atomic.
std::atomic<bool> g_actif{false};
QRecursiveMutex g_verrou;
std::unique_ptr<QFile> g_fichier; // guarded by g_verrou

const QString NOM_FICHIER_DEFAUT = QStringLiteral("traces.log");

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
    return QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral("\t- ") + texte
           + QStringLiteral("\r\n");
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
    std::printf("%s", donnees);
    std::fflush(stdout);

    if (!g_fichier)
        return;
    if (!g_fichier->isOpen() && !g_fichier->open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    g_fichier->write(donnees, qstrlen(donnees));
    g_fichier->close();
}

void Trace::initFichier(const QString& chemin)
{
    viderFluxStandards();
    QMutexLocker verrou(&g_verrou);
    g_fichier = std::make_unique<QFile>(chemin);
    if (g_fichier->open(QIODevice::WriteOnly | QIODevice::Append)) {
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
