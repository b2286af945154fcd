#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// What a person sees of a window on a screen of a given size, as the forms'
// screen tests check it (the offscreen platform has one screen, so the
// screen is given by its size; its whole area is available):
//
//     QVERIFY2(ControleEcran::verifier(dialogue, ControleEcran::PETIT).isEmpty(), ...);
//     QCOMPARE(ControleEcran::textesCoupes(dialogue), QStringList());
//
// verifier opens the window again as on that screen (AjustementEcran; a
// maximised window takes the whole area less its title bar), lays it out,
// and lists what is wrong:
//   "fenetre WxH : ne tient pas dans LxH"   the window and its frame do not fit;
//   "hors d'atteinte : <object name> (...)" a control cut by a parent that does not scroll;
//   "defilement : <object name>"            a form's scroll area must scroll, where
//                                           `sansDefilement` asks that none does.
// textesCoupes lists the visible texts that do not show whole: labels,
// buttons, check boxes and radio buttons, group box titles, read-only
// fields ("<object name> : <text>").
namespace ControleEcran
{
inline const QSize GRAND(1366, 768);
inline const QSize PETIT(800, 600);

QStringList verifier(QWidget* fenetre, const QSize& ecran, bool sansDefilement = false);
// The first show of a window never shown yet, as on that screen: the checks
// of verifier, and also
//   "hors de l'ecran : ..."              its frame (title bar included) leaves the screen;
//   "ouverte a WxH, sa disposition demande WxH"  it opened smaller than its
//                                        layout asks where the screen has room;
//   "defilement : ..."                   where `sansDefilement` asks it, as verifier.
QStringList premiereOuverture(QWidget* fenetre, const QSize& ecran, bool sansDefilement = false);
QStringList textesCoupes(QWidget* fenetre);
// A window open now and left open (a box under exec, which a hide would
// end), as it stands on a screen of that size: verifier's checks without
// opening it again, and its texts cut (textesCoupes).
QStringList verifierOuverte(QWidget* fenetre, const QSize& ecran);
// "1366x768"
QString nom(const QSize& ecran);
// A picture of the widget for a person to look at, <folder>/<nom>.png, when
// QUORVANE_CAPTURES names a folder; the layout changes the widget posted run
// first. False only when a picture was asked for and could not be written.
bool capturer(QWidget* widget, const QString& nom);
} // namespace ControleEcran
