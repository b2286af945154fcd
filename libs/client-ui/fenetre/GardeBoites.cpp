#include "GardeBoites.h"

#include "exchange/Interruption.h"
#include "outils/Trace.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>

namespace
{
// Set on a dialog already answered: its show is not traced twice.
const char* const PROPRIETE_RETENUE = "quorvaneBoiteRetenue";

void repondre(const QPointer<QDialog>& dialogue)
{
    // Escape's answer: a message box's escape button, when it has one,
    // closes it; any other dialog's close is its refusal.
    dialogue->close();
    if (dialogue && dialogue->isVisible())
        dialogue->done(QDialog::Rejected);
}
} // namespace

void GardeBoites::installer()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application->findChild<GardeBoites*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new GardeBoites(application));
}

bool GardeBoites::retenir(const QString& titre, const QString& texte)
{
    if (!Interruption::processusArrete())
        return false;
    Trace::tracer(QStringLiteral("Boîte non ouverte, arrêt en cours : ") + titre + QStringLiteral(" - ") + texte);
    return true;
}

bool GardeBoites::eventFilter(QObject* objet, QEvent* evenement)
{
    if (evenement->type() != QEvent::Show || !objet->isWidgetType())
        return false;
    auto* dialogue = qobject_cast<QDialog*>(objet);
    if (!dialogue || dialogue->property(PROPRIETE_RETENUE).toBool() || !Interruption::processusArrete())
        return false;
    dialogue->setProperty(PROPRIETE_RETENUE, true);
    const auto* boite = qobject_cast<QMessageBox*>(dialogue);
    retenir(dialogue->windowTitle(), boite ? boite->text() : QString());
    // The show is under way and exec() has yet to start its loop: the answer
    // comes from that loop. Meanwhile nothing reaches the screen.
    dialogue->setAttribute(Qt::WA_DontShowOnScreen);
    QMetaObject::invokeMethod(
        dialogue,
        [garde = QPointer<QDialog>(dialogue)] {
            if (garde && garde->isVisible())
                repondre(garde);
        },
        Qt::QueuedConnection);
    return false;
}
