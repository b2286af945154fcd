#include "PopupEchange.h"

#include "exchange/Interruption.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QEventLoop>
#include <QList>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>

namespace
{
struct EchangeEnCours
{
    std::shared_ptr<Interruption> interruption;
    QThread* fil;
};
// The exchanges under way, innermost last; interface thread only.
QList<EchangeEnCours>& echangesEnCours()
{
    static QList<EchangeEnCours> echanges;
    return echanges;
}
} // namespace

PopupEchange::PopupEchange(QWidget* parent, std::shared_ptr<Interruption> interruption)
    : QDialog(parent), m_interruption(std::move(interruption))
{
    ui.setupUi(this);
    setModal(true);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint)
                   & ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint));
    connect(ui.pushButton, &QPushButton::clicked, this, &PopupEchange::arreter);
}

void PopupEchange::centrerSur(const QWidget* parent)
{
    if (!parent)
        return;
    const QWidget* fenetre = parent->window();
    QRect zone(QPoint(), size());
    zone.moveCenter(fenetre->frameGeometry().center());
    if (const QScreen* ecran = fenetre->screen()) {
        const QRect disponible = ecran->availableGeometry();
        zone.moveLeft(std::clamp(zone.left(), disponible.left(), std::max(disponible.left(), disponible.right() - zone.width() + 1)));
        zone.moveTop(std::clamp(zone.top(), disponible.top(), std::max(disponible.top(), disponible.bottom() - zone.height() + 1)));
    }
    // A position given: left to the window manager, the box opened in the
    // screen's corner, over the menu.
    move(zone.topLeft());
}

void PopupEchange::arreter()
{
    Trace::tracer(QStringLiteral("PopupEchange - arret demande par l'utilisateur"));
    m_interruption->interrompre();
    ui.pushButton->setEnabled(false);
    ui.label->setText(QStringLiteral("Arrêt en cours.\n\nVeuillez patienter..."));
}

void PopupEchange::reject()
{
    if (ui.pushButton->isEnabled())
        arreter();
}

bool PopupEchange::executer(QWidget* parent, const std::function<void()>& etape, const char* lieu, int delaiBoiteMs)
{
    // The program is ending: no exchange begins and no box opens.
    if (Interruption::processusArrete()) {
        Trace::tracer(QStringLiteral("%1 - echange non commence, arret du programme").arg(QString::fromUtf8(lieu)));
        return false;
    }
    auto interruption = std::make_shared<Interruption>();
    // Written by the worker before it ends, read here once it has.
    ExceptionsQuorvane* erreur = nullptr;
    std::atomic<bool> fini{false};
    const std::unique_ptr<QThread> fil(QThread::create([&]() {
        const Interruption::Portee portee(interruption);
        try {
            etape();
        } catch (ExceptionsQuorvane* e) {
            erreur = e;
        } catch (const std::exception& e) {
            erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                            QStringList{QString::fromUtf8(lieu), QString::fromLocal8Bit(e.what())});
        } catch (...) {
            erreur = new ExceptionsQuorvane(CodeErreur::CRITIQUE, QStringList{QString::fromUtf8(lieu)});
        }
        fini = true;
    }));

    // Over the window the user sees: the main window stays hidden behind
    // another program's own (the mail merge's).
    if (!parent || !parent->isVisible())
        parent = QApplication::activeWindow();
    PopupEchange boite(parent, interruption);
    boite.centrerSur(parent);
    QEventLoop boucle;
    connect(fil.get(), &QThread::finished, &boucle, &QEventLoop::quit);
    echangesEnCours().append({interruption, fil.get()});
    fil->start(QThread::InheritPriority);
    if (delaiBoiteMs > 0) {
        // The window lives (paints, timers, queued calls) but takes no input
        // until the box would: what the user does meanwhile waits for it.
        QTimer delai;
        delai.setSingleShot(true);
        connect(&delai, &QTimer::timeout, &boucle, &QEventLoop::quit);
        delai.start(delaiBoiteMs);
        if (!fini)
            boucle.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Ended meanwhile, or the program stops: no box.
    if (!fini && !Interruption::processusArrete()) {
        boite.show();
        boucle.exec();
    }
    // The loop also ends when the application leaves all its loops: the
    // exchange is then cut, never left running on what the caller holds.
    if (!fini)
        interruption->interrompre();
    fil->wait();
    echangesEnCours().removeIf([&](const EchangeEnCours& echange) { return echange.fil == fil.get(); });
    boite.hide();

    // The program's stop cuts the exchange too (its transfers and channels
    // end at once): what the worker made of the cut, an error or an empty
    // answer, is no result to act on.
    if (interruption->estInterrompue() || Interruption::processusArrete()) {
        Trace::tracer(QStringLiteral("%1 - echange avec l'operateur interrompu").arg(QString::fromUtf8(lieu)));
        delete erreur;
        return false;
    }
    if (erreur)
        throw erreur;
    return true;
}

void PopupEchange::interrompreTout()
{
    const QList<EchangeEnCours> echanges = echangesEnCours();
    for (const EchangeEnCours& echange : echanges)
        echange.interruption->interrompre();
    for (const EchangeEnCours& echange : echanges)
        echange.fil->wait();
}
