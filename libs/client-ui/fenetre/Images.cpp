/*
 * Loads every picture the screens use into heap objects held by file-scope pointers and hands them
 * out through plain accessors. chargerImages fills all of them once, behind a flag. The stamp
 * accessors choose between two parallel arrays indexed by Timbre, the "-t" array serving natures
 * 10 and 11. Nothing here frees the objects.
 */
#include "Images.h"

#include <QIcon>
#include <QMovie>
#include <QPixmap>
#include <QString>

namespace
{
// Set at the end of chargerImages, so later calls return without creating a second set of objects.
bool g_chargees = false;

QPixmap* g_echec = nullptr;
QPixmap* g_logo = nullptr;
QPixmap* g_eidas = nullptr;
QPixmap* g_imprimante = nullptr;
QPixmap* g_splash = nullptr;
QPixmap* g_certificat = nullptr;
QPixmap* g_iNot = nullptr;

// Plain stamps then the "-t" stamps, in the order simple, prioritaire,
// confirme, reco, reco-ar.
enum Timbre { SIMPLE, PRIORITAIRE, CONFIRME, RECO, RECO_AR, NOMBRE_TIMBRES };
// Both arrays are indexed by Timbre and sized by NOMBRE_TIMBRES. A new service level takes an enum
// entry before NOMBRE_TIMBRES and a path in each array.
QPixmap* g_timbres[NOMBRE_TIMBRES] = {};
QPixmap* g_timbresT[NOMBRE_TIMBRES] = {};

QIcon* g_iconeApplication = nullptr;
QIcon* g_iconeMiseAJour = nullptr;
QIcon* g_iconeAide = nullptr;
QIcon* g_iconeTelephone = nullptr;
QIcon* g_iconeVoir = nullptr;
QIcon* g_iconeCacher = nullptr;
QIcon* g_iconeINot = nullptr;

QMovie* g_chargement = nullptr;

QPixmap* pixmap(const char* chemin)
{
    // The path is relative, so the file is looked up from the current folder. A failed read still
    // yields a non-null pointer, to a null pixmap.
    return new QPixmap(QString::fromLatin1(chemin));
}

QIcon* icone(const char* chemin)
{
    return new QIcon(QString::fromLatin1(chemin));
}

// Nature 10 or 11 selects the "-t" array and any other value selects the plain one. For example,
// timbre(RECO, 10) gives the reco "-t" stamp and timbre(RECO, 3) gives the plain reco stamp.
QPixmap* timbre(Timbre t, int nature)
{
    constexpr int LETTRE_T_ALLER = 10;
    constexpr int LETTRE_T_RETOUR = 11;
    return nature == LETTRE_T_ALLER || nature == LETTRE_T_RETOUR ? g_timbresT[t] : g_timbres[t];
}
} // namespace

void chargerImages()
{
    if (g_chargees)
        return;
    g_echec = pixmap("rsc/icone_echec.png");
    g_logo = pixmap("rsc/logo.gif");
    g_eidas = pixmap("rsc/eidas.png");
    g_imprimante = pixmap("rsc/printer.png");
    g_splash = pixmap("rsc/splash.jpg");
    g_certificat = pixmap("rsc/certificat.gif");
    g_iNot = pixmap("rsc/r-Are.png");
    g_timbres[SIMPLE] = pixmap("rsc/timbres/timbre-qv-simple.bmp");
    g_timbres[PRIORITAIRE] = pixmap("rsc/timbres/timbre-qv-prioritaire.bmp");
    g_timbres[CONFIRME] = pixmap("rsc/timbres/timbre-qv-confirme.bmp");
    g_timbres[RECO] = pixmap("rsc/timbres/timbre-qv-reco.bmp");
    g_timbres[RECO_AR] = pixmap("rsc/timbres/timbre-qv-reco-ar.bmp");
    g_timbresT[SIMPLE] = pixmap("rsc/timbres/timbre-qv-simple-t.bmp");
    g_timbresT[PRIORITAIRE] = pixmap("rsc/timbres/timbre-qv-prioritaire-t.bmp");
    g_timbresT[CONFIRME] = pixmap("rsc/timbres/timbre-qv-confirme-t.bmp");
    g_timbresT[RECO] = pixmap("rsc/timbres/timbre-qv-reco-t.bmp");
    g_timbresT[RECO_AR] = pixmap("rsc/timbres/timbre-qv-reco-ar-t.bmp");
    g_iconeApplication = icone("rsc/icone.gif");
    g_iconeMiseAJour = icone("rsc/update.png");
    g_iconeAide = icone("rsc/icone_aide.png");
    g_iconeTelephone = icone("rsc/telephone.jpg");
    g_iconeVoir = icone("rsc/pass_voir.gif");
    g_iconeCacher = icone("rsc/pass_cacher.gif");
    g_iconeINot = icone("rsc/r-Are_icone.gif");
    // An empty format makes QMovie detect the file's format from its contents. The movie is not
    // started here.
    g_chargement = new QMovie(QStringLiteral("rsc/loading.gif"), QByteArray());
    g_chargees = true;
}

// Until chargerImages has run, every accessor returns a null pointer.
QIcon* getIconeApplication() { return g_iconeApplication; }
QIcon* getIconeMiseAJour() { return g_iconeMiseAJour; }
QIcon* getIconeAide() { return g_iconeAide; }
QIcon* getIconeTelephone() { return g_iconeTelephone; }
QIcon* getIconeVoirMotDePasse() { return g_iconeVoir; }
QIcon* getIconeCacherMotDePasse() { return g_iconeCacher; }
QIcon* getIconeINot() { return g_iconeINot; }

QPixmap* getImageLogo() { return g_logo; }
QPixmap* getImageSplash() { return g_splash; }
QPixmap* getImageEidas() { return g_eidas; }
QPixmap* getImageImprimante() { return g_imprimante; }
QPixmap* getImageCertificat() { return g_certificat; }
QPixmap* getImageINot() { return g_iNot; }
QPixmap* getImageEchec() { return g_echec; }

QMovie* getAnimationChargement() { return g_chargement; }

QPixmap* getTimbreSimple(int nature) { return timbre(SIMPLE, nature); }
QPixmap* getTimbrePrioritaire(int nature) { return timbre(PRIORITAIRE, nature); }
QPixmap* getTimbreConfirme(int nature) { return timbre(CONFIRME, nature); }
QPixmap* getTimbreRecommande(int nature) { return timbre(RECO, nature); }
QPixmap* getTimbreRecommandeAR(int nature) { return timbre(RECO_AR, nature); }
