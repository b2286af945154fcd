#include "executerProtege.h"

#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QThread>

#include <exception>

namespace
{
// The display takes a heap exception over only when called from another
// thread of a widget application; otherwise the caller frees it.
void afficher(ExceptionsQuorvane* exception)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    const bool repriseParAffichage = application && QThread::currentThread() != application->thread();
    Trel::afficherException(exception);
    if (!repriseParAffichage)
        delete exception;
}
} // namespace

void afficherExceptionCourante(const char* lieu) noexcept
{
    try {
        try {
            throw;
        } catch (ExceptionsQuorvane* e) {
            afficher(e);
        } catch (const std::exception& e) {
            afficher(new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                            QStringList{QString::fromUtf8(lieu), QString::fromLocal8Bit(e.what())}));
        } catch (...) {
            afficher(new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QString::fromUtf8(lieu)}));
        }
    } catch (...) {
        // The display itself failed: the exception has traced itself already.
    }
}
