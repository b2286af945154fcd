#pragma once

#include <QObject>
#include <QString>

// The update manager of a client program: the main window builds one with the
// data folder and the running version, gives it the manifest address and
// listens to its status.
//
// Only what the main window's construction needs is here so far; fetching
// the manifest, the downloads and the install actions come with the update
// manager itself, which replaces this class as a whole.
class MiseAJour : public QObject
{
    Q_OBJECT

public:
    MiseAJour(const QString& repertoire, const QString& versionCourante);

    void setUrl(const QString& url);

Q_SIGNALS:
    void statutModifie();

private:
    QString m_repertoire;
    QString m_versionCourante;
    QString m_url;
};
