#pragma once

class QIcon;
class QMovie;
class QPixmap;

// The pictures of the screens, read once from "rsc/" (relative to the current
// folder, which start-up makes the program's own) and kept for the whole
// process. Each program calls chargerImages once, on the interface thread,
// before its first window; the accessors must not be called before it.
//
// A missing or unreadable file gives a null pixmap, an empty icon or an
// invalid animation: the screens then show no picture there.
// Callers copy pixmaps and icons into their widgets; the one animation is
// shared (QLabel::setMovie) and started by whoever shows it.
void chargerImages();

QIcon* getIconeApplication();
QIcon* getIconeMiseAJour();
QIcon* getIconeAide();
QIcon* getIconeTelephone();
QIcon* getIconeVoirMotDePasse();
QIcon* getIconeCacherMotDePasse();
QIcon* getIconeINot();

QPixmap* getImageLogo();
QPixmap* getImageSplash();
QPixmap* getImageEidas();
QPixmap* getImageImprimante();
QPixmap* getImageCertificat();
QPixmap* getImageINot();
QPixmap* getImageEchec();

QMovie* getAnimationChargement();

// Postage stamps by service level; natures 10 and 11 (the two legs of a
// prepaid-return letter) give the stamp marked "T".
QPixmap* getTimbreSimple(int nature);
QPixmap* getTimbrePrioritaire(int nature);
QPixmap* getTimbreConfirme(int nature);
QPixmap* getTimbreRecommande(int nature);
QPixmap* getTimbreRecommandeAR(int nature);
