#pragma once

#include "InstanceUnique.h"

#include <QApplication>

// The application object of the single-instance programs (Zomek, the pickup
// assistant): a QApplication with the program's single-instance guard, that
// shows what an event handler lets escape instead of letting it reach the
// event loop.
class Application : public QApplication
{
public:
    // The guard is named after the program (argv[0]'s file name), one
    // primary per program and user.
    Application(int& argc, char** argv);
    ~Application() override;

    InstanceUnique& instanceUnique() { return *m_instance; }
    bool isSecondary() const { return m_instance->isSecondary(); }
    // Secondary: hands `message` over; true once acknowledged.
    bool sendMessage(const QByteArray& message, int delaiMs) { return m_instance->envoyer(message, delaiMs); }

    bool notify(QObject* receveur, QEvent* evenement) override;

    // The start-up exchange's time-out.
    static constexpr int DELAI_DEMARRAGE_MS = 1000;

private:
    std::unique_ptr<InstanceUnique> m_instance;
};
