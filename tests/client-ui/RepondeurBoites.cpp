/*
 * A 10 ms timer, started by the constructor, polls for the active modal widget. When that widget
 * is a visible message box, its contents are recorded, passed to the optional callback and the box
 * is closed with Ok.
 */
#include "RepondeurBoites.h"

#include <QApplication>

RepondeurBoites::RepondeurBoites(QObject* parent)
    : QObject(parent)
{
    m_minuterie.setInterval(10);
    connect(&m_minuterie, &QTimer::timeout, this, &RepondeurBoites::repondre);
    m_minuterie.start();
}

void RepondeurBoites::repondre()
{
    auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A modal dialog that is not a QMessageBox, or a box not shown yet, is left alone until a
    // later tick.
    if (!boite || !boite->isVisible())
        return;
    const Boite vue{boite->windowTitle(), boite->icon(), boite->text(), boite->detailedText()};
    m_boites.append(vue);
    if (m_auPassage)
        m_auPassage(vue);
    boite->done(QMessageBox::Ok);
}
