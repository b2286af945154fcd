#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

// Answers the modal message boxes of a test: every box that comes up is
// recorded and closed, so a test can run code that shows one and returns only
// once it is closed.
class RepondeurBoites : public QObject
{
    Q_OBJECT

public:
    struct Boite
    {
        QString titre;
        QMessageBox::Icon icone = QMessageBox::NoIcon;
        QString texte;
        QString details;
    };

    explicit RepondeurBoites(QObject* parent = nullptr);

    const QList<Boite>& boites() const { return m_boites; }
    // Called with each box just before it is closed (may be empty).
    void setAuPassage(std::function<void(const Boite&)> fonction) { m_auPassage = std::move(fonction); }

private:
    void repondre();

    QTimer m_minuterie;
    QList<Boite> m_boites;
    std::function<void(const Boite&)> m_auPassage;
};
