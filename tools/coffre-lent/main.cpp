// coffre-lent <name on the bus> <hold in ms>
//
// A Secret Service that answers late, as a desktop store does while its own
// unlock prompt stays open for a while and is then cancelled. It owns <name>
// on the session bus (the client is pointed at it through libsecret's
// SECRET_SERVICE_BUS_NAME, so the real store of the same bus stays in place)
// and serves every object under /org/freedesktop/secrets: property reads are
// answered at once with no properties; every other call is held for <hold> ms
// and then refused with the error org.freedesktop.DBus.Error.Failed and the
// message "demande N refusee" (N counts the held calls from 1).
//
// Prints "pret" once the name is owned, and "repondu N <interface>.<method>"
// after each late answer. Ends on SIGTERM or when its standard input closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace
{
const QString CHEMIN = QStringLiteral("/org/freedesktop/secrets");

class CoffreLent : public QDBusVirtualObject
{
public:
    explicit CoffreLent(int retenueMs) : m_retenueMs(retenueMs) {}

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connexion) override
    {
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            connexion.send(message.member() == QStringLiteral("GetAll")
                               ? message.createReply(QVariant::fromValue(QVariantMap()))
                               : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                          QStringLiteral("aucune propriete")));
            return true;
        }
        const int numero = ++m_demandes;
        QDBusConnection copie = connexion;
        QTimer::singleShot(m_retenueMs, this, [message, copie, numero]() mutable {
            copie.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                QStringLiteral("demande %1 refusee").arg(numero)));
            std::printf("repondu %d %s.%s\n", numero, qPrintable(message.interface()), qPrintable(message.member()));
            std::fflush(stdout);
        });
        return true;
    }

private:
    int m_retenueMs;
    // QtDBus may call in from its own thread.
    std::atomic<int> m_demandes{0};
};
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool nombre = false;
    const int retenueMs = arguments.size() == 3 ? arguments.at(2).toInt(&nombre) : 0;
    if (!nombre || retenueMs < 0) {
        std::fprintf(stderr, "usage: coffre-lent <nom sur le bus> <retenue en ms>\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "coffre-lent: pas de bus de session: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    CoffreLent coffre(retenueMs);
    if (!bus.registerVirtualObject(CHEMIN, &coffre, QDBusConnection::SubPath)
        || !bus.registerService(arguments.at(1))) {
        std::fprintf(stderr, "coffre-lent: %s non enregistre: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // A test that dies without stopping it closes this pipe: nothing stays behind.
    QSocketNotifier entree(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&entree, &QSocketNotifier::activated, &application, [&entree]() {
        char octet;
        if (::read(STDIN_FILENO, &octet, 1) <= 0) {
            entree.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    std::printf("pret\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
