#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <memory>

namespace
{
QPointer<Trel> g_instance;

bool estInformation(int code)
{
    return code >= 5000 && code <= 5999;
}
} // namespace

Trel::Trel(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TrelClass"));
    // The display from another thread is queued: its argument must be known to the meta-type system.
    qRegisterMetaType<ExceptionsQuorvane*>("ExceptionsQuorvane*");
    connect(this, &Trel::signalAfficherException, this, &Trel::on_AfficherException);
}

Trel::~Trel() = default;

Trel* Trel::getInstance()
{
    if (!g_instance)
        g_instance = new Trel();
    return g_instance;
}

void Trel::afficherException(ExceptionsQuorvane* exception)
{
    // A window can only be built on the interface thread of a widget
    // application; without one there is nobody to show the error to, and the
    // exception has already written itself to the trace.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    if (!g_instance && QThread::currentThread() != application->thread())
        return;
    Q_EMIT getInstance()->signalAfficherException(exception);
}

void Trel::on_AfficherException(ExceptionsQuorvane* exception)
{
    try {
        std::unique_ptr<ExceptionsQuorvane> critique;
        if (!exception) {
            critique.reset(new ExceptionsQuorvane(CodeErreur::CRITIQUE));
            QMessageBox boite(QMessageBox::Critical, QStringLiteral("Erreur"), critique->getMessage(),
                              QMessageBox::Ok, this);
            boite.setTextFormat(Qt::RichText);
            boite.exec();
            return;
        }
        if (estInformation(exception->getCode())) {
            QMessageBox boite(QMessageBox::Information, QStringLiteral("Quorvane"), exception->getMessage(),
                              QMessageBox::Ok, this);
            boite.setTextFormat(Qt::RichText);
            boite.exec();
            return;
        }
        const QString details = exception->getParametres()->join(QLatin1Char('\n'))
                                + QStringLiteral("\n------------------------------\n") + Trace::getTraces(2000);
        QApplication::clipboard()->setText(details);
        QMessageBox boite(QMessageBox::Critical, QStringLiteral("Erreur"), exception->getMessage(), QMessageBox::Ok,
                          this);
        boite.setTextFormat(Qt::RichText);
        boite.setDetailedText(details);
        boite.exec();
        // After code 404 (SERVICE_VERSION) the client window opens its update
        // dialog here; it comes with the window itself.
    } catch (ExceptionsQuorvane* e) {
        delete e;
    } catch (...) {
        Trace::tracer(QStringLiteral("Trel::on_AfficherException - erreur inattendue"));
    }
}
