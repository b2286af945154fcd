/*
 * Builds the application object with its single-instance guard and keeps exceptions from leaving
 * event handlers.
 */
#include "Application.h"

#include "executerProtege.h"

#include <QFileInfo>

namespace
{
QString nomProgramme(int argc, char** argv)
{
    // Without argv[0] the guard takes a fixed name.
    return argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("quorvane");
}
} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv),
      m_instance(std::make_unique<InstanceUnique>(nomProgramme(argc, argv), DELAI_DEMARRAGE_MS))
{
}

Application::~Application() = default;

bool Application::notify(QObject* receveur, QEvent* evenement)
{
    try {
        return QApplication::notify(receveur, evenement);
    } catch (...) {
        afficherExceptionCourante("Application::notify");
    }
    return false;
}
