#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Records the addresses the screens open with QDesktopServices::openUrl
// (web pages, mail, folders in the file browser) instead of launching
// anything on the desktop. Live for the duration of the check:
//
//     EnregistreurUrl urls;
//     fenetre->on_ActionSite_Web();
//     QCOMPARE(urls.urls().size(), 1);
//
// Handles the schemes http, https, file and mailto; destruction gives them
// back to the desktop.
class EnregistreurUrl : public QObject
{
    Q_OBJECT

public:
    explicit EnregistreurUrl(QObject* parent = nullptr);
    ~EnregistreurUrl() override;

    const QList<QUrl>& urls() const { return m_urls; }

public Q_SLOTS:
    void ouvrir(const QUrl& url);

private:
    QList<QUrl> m_urls;
};
