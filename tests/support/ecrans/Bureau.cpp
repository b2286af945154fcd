/*
 * Starts a private Xvfb server with an openbox window manager on it for screen tests, and stops
 * both on destruction. demarrer() launches the server, reads its display number from standard
 * output and waits until xprop can query the root window. It then starts openbox up to
 * ESSAIS_GESTIONNAIRE times until one announces itself, and returns an empty string or the failure
 * text. sortieX runs an X client on a given display and is the probe used at each of these steps.
 */
#include "Bureau.h"

#include <QProcessEnvironment>
#include <QTest>

namespace
{
// How often openbox is started before giving up.
constexpr int ESSAIS_GESTIONNAIRE = 8;
} // namespace

const QString Bureau::GESTIONNAIRE_ABSENT = QStringLiteral("openbox: ");

Bureau::~Bureau()
{
    // The manager is stopped before the server. Each gets terminate(), then kill() when it has not
    // ended within 5 s.
    for (QProcess* processus : {m_gestionnaire.get(), m_serveur.get()}) {
        if (processus && processus->state() != QProcess::NotRunning) {
            processus->terminate();
            if (!processus->waitForFinished(5000)) {
                processus->kill();
                processus->waitForFinished();
            }
        }
    }
}

QString Bureau::sortieX(const QString& affichage, const QString& outil, const QStringList& arguments)
{
    QProcess processus;
    QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert(QStringLiteral("DISPLAY"), affichage);
    processus.setProcessEnvironment(environnement);
    processus.start(outil, arguments);
    // Not finishing within 10 s, a crash or a non-zero exit all give an empty string, which the
    // waits in demarrer read as not ready yet.
    if (!processus.waitForFinished(10000) || processus.exitStatus() != QProcess::NormalExit || processus.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(processus.readAllStandardOutput());
}

QString Bureau::demarrer(const QSize& taille)
{
    m_serveur = std::make_unique<QProcess>();
    // The server picks a free display and prints its number.
    m_serveur->start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(taille.width()).arg(taille.height())});
    // -displayfd 1 makes Xvfb write the chosen number and a newline on standard output. Output is
    // gathered until that newline arrives or the server exits, for at most 20 s.
    QByteArray numero;
    if (!QTest::qWaitFor(
            [&] {
                numero += m_serveur->readAllStandardOutput();
                return numero.contains('\n') || m_serveur->state() == QProcess::NotRunning;
            },
            20000)
        || !numero.contains('\n'))
        return QStringLiteral("Xvfb: ") + QString::fromLocal8Bit(m_serveur->readAllStandardError());
    // For example, "99\n" gives ":99".
    m_affichage = QLatin1Char(':') + QString::fromLatin1(numero.trimmed());
    // The number alone does not prove the server accepts clients; xprop printing anything for the
    // root window does.
    if (!QTest::qWaitFor([&] { return !sortieX(m_affichage, QStringLiteral("xprop"), {QStringLiteral("-root")}).isEmpty(); },
                         20000))
        return QStringLiteral("Xvfb ne répond pas sur ") + m_affichage;

    // Now and then openbox fails to open a display that answers, more
    // often on a busy machine: tried again once the failed one has ended.
    QString sortie;
    for (int essai = 0; essai < ESSAIS_GESTIONNAIRE; ++essai) {
        m_gestionnaire = std::make_unique<QProcess>();
        QProcessEnvironment environnement = QProcessEnvironment::systemEnvironment();
        environnement.insert(QStringLiteral("DISPLAY"), m_affichage);
        m_gestionnaire->setProcessEnvironment(environnement);
        m_gestionnaire->setProcessChannelMode(QProcess::MergedChannels);
        m_gestionnaire->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // Managing once it has announced itself on the root window.
        const bool pret = QTest::qWaitFor(
            [&] {
                return m_gestionnaire->state() == QProcess::NotRunning
                       || sortieX(m_affichage, QStringLiteral("xprop"),
                                  {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                              .contains(QLatin1String("window id"));
            },
            20000);
        // An openbox that exited also ends the wait, so `pret` alone is not success: the process
        // must still be running.
        if (pret && m_gestionnaire->state() == QProcess::Running)
            return QString();
        // Each failed try's output is appended, so the final message holds every try. The process
        // is killed and reaped before the next try replaces m_gestionnaire.
        sortie += QString::fromLocal8Bit(m_gestionnaire->readAll());
        m_gestionnaire->kill();
        m_gestionnaire->waitForFinished();
    }
    // Callers tell this case apart by the GESTIONNAIRE_ABSENT prefix.
    return GESTIONNAIRE_ABSENT + sortie;
}
