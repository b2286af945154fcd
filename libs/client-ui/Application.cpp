/*
 * Runs the program's Qt application with a single-instance guard named after the executable. Every
 * event goes through notify, which turns an exception escaping a handler into a message shown by
 * the main window instead of ending the event loop.
 */
#include "Application.h"

#include "Trel.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QFileInfo>

#include <exception>

namespace
{
QString nomProgramme(int argc, char** argv)
{
    // Without an argument, or with a null argv[0], the name falls back to "quorvane"; otherwise
    // only the file name of argv[0] is kept, without its folder.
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
        // Returns false after any exception below, so the event counts as not handled.
        return QApplication::notify(receveur, evenement);
    } catch (ExceptionsQuorvane* e) {
        Trel::afficherException(e);
        delete e;
    } catch (const std::exception& e) {
        const char* texte = e.what();
        // An empty or null what() becomes "Unknown exception", so the message never shows a blank
        // text.
        ExceptionsQuorvane erreur(CodeErreur::CRITIQUE, QStringList{texte && *texte ? QString::fromLocal8Bit(texte)
                                                                                   : QStringLiteral("Unknown exception")});
        Trel::afficherException(&erreur);
    } catch (...) {
        // Any other thrown type is shown with a null exception.
        Trel::afficherException(nullptr);
    }
    return false;
}
