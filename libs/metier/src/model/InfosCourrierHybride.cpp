/*
 * Converts hybrid mail print options between three forms: the enum ints held in the object, the
 * fixed value texts kept in preferences and automation files (the FromValeur and ToValeur
 * helpers), and translated labels for display (the ToString helpers). It also copies the whole
 * option set, reserved values included, and writes and reads it on a QDataStream. On the stream
 * every int goes out as a qint32, in a fixed field order that the reader repeats exactly. A failed
 * write or read goes through FluxQuorvane with one of the two titles below.
 */
#include "model/InfosCourrierHybride.h"

#include "model/FluxQuorvane.h"

#include "outils/OutilsTexte.h"
#include <QCoreApplication>
#include <QDataStream>

const QString InfosCourrierHybride::VALEUR_RECTO = QStringLiteral("Recto");
const QString InfosCourrierHybride::VALEUR_RECTO_VERSO = QStringLiteral("RectoVerso");
const QString InfosCourrierHybride::VALEUR_NOIR_ET_BLANC = QStringLiteral("NoirEtBlanc");
const QString InfosCourrierHybride::VALEUR_COULEUR = QStringLiteral("Couleur");
const QString InfosCourrierHybride::VALEUR_C6 = QStringLiteral("C6");
const QString InfosCourrierHybride::VALEUR_C6DW = QStringLiteral("C6DW");
const QString InfosCourrierHybride::VALEUR_C4 = QStringLiteral("C4");

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : InfosCourrierHybride operator >> ");
const QString TITRE_ECRITURE = QStringLiteral(
    "Erreur de sérialisation : InfosCourrierHybride operator << - memoire systeme insuffisante");

// Looks texts up under the "InfosCourrierHybride" translation context, so the labels below appear
// translated whenever a translation for that context is loaded; the placeholder "-" goes through
// it too.
QString traduire(const char* texte)
{
    return QCoreApplication::translate("InfosCourrierHybride", texte);
}

} // namespace

InfosCourrierHybride::InfosCourrierHybride() = default;

InfosCourrierHybride::InfosCourrierHybride(int modeDuplex_, int impressionCouleur_, int tailleEnveloppe_)
    : modeDuplex(modeDuplex_), impressionCouleur(impressionCouleur_), tailleEnveloppe(tailleEnveloppe_)
{
}

InfosCourrierHybride::InfosCourrierHybride(const InfosCourrierHybride& autre)
{
    // The members are first built with their in-class defaults, then each is overwritten by
    // copier, so a copy carries the reserved values unchanged as well.
    copier(autre);
}

InfosCourrierHybride::~InfosCourrierHybride() = default;

// Copies every member, the reserved ones included; since assignment is deleted, this is how an
// existing object takes another's values.
void InfosCourrierHybride::copier(const InfosCourrierHybride& autre)
{
    entierReserve1 = autre.entierReserve1;
    entierReserve2 = autre.entierReserve2;
    modeDuplex = autre.modeDuplex;
    impressionCouleur = autre.impressionCouleur;
    tailleEnveloppe = autre.tailleEnveloppe;
    indicateurReserve = autre.indicateurReserve;
    texteReserve1 = autre.texteReserve1;
    numeroMSN = autre.numeroMSN;
    texteReserve2 = autre.texteReserve2;
    entierReserve3 = autre.entierReserve3;
    entierReserve4 = autre.entierReserve4;
    entierReserve5 = autre.entierReserve5;
    entierReserve6 = autre.entierReserve6;
    texteReserve3 = autre.texteReserve3;
    entierReserve7 = autre.entierReserve7;
    dateReserve1 = autre.dateReserve1;
    dateReserve2 = autre.dateReserve2;
    texteReserve4 = autre.texteReserve4;
    texteReserve5 = autre.texteReserve5;
    texteReserve6 = autre.texteReserve6;
    texteReserve7 = autre.texteReserve7;
    texteReserve8 = autre.texteReserve8;
    texteReserve9 = autre.texteReserve9;
}

int InfosCourrierHybride::couleurFromValeur(const QString& valeur)
{
    // The comparison is case-insensitive and over the whole text: "couleur" gives COULEUR, while
    // "Color", an empty text or anything else falls back to NOIR_ET_BLANC.
    return valeur.compare(VALEUR_COULEUR, Qt::CaseInsensitive) == 0 ? COULEUR : NOIR_ET_BLANC;
}

QString InfosCourrierHybride::couleurToValeur(int couleur)
{
    switch (couleur) {
    case NOIR_ET_BLANC: return VALEUR_NOIR_ET_BLANC;
    case COULEUR: return VALEUR_COULEUR;
    }
    // An int outside the enum, such as 5 read from a stream, gives "-", which couleurFromValeur
    // would read back as NOIR_ET_BLANC.
    return QStringLiteral("-");
}

QString InfosCourrierHybride::couleurToString(int couleur)
{
    switch (couleur) {
    case NOIR_ET_BLANC: return traduire("Noir & blanc");
    case COULEUR: return traduire("Couleur");
    }
    return traduire("-");
}

int InfosCourrierHybride::duplexFromValeur(const QString& valeur)
{
    // Same rule as couleurFromValeur: only "RectoVerso", in any case, gives RECTO_VERSO; every
    // other text gives RECTO.
    return valeur.compare(VALEUR_RECTO_VERSO, Qt::CaseInsensitive) == 0 ? RECTO_VERSO : RECTO;
}

QString InfosCourrierHybride::duplexToValeur(int duplex)
{
    switch (duplex) {
    case RECTO: return VALEUR_RECTO;
    case RECTO_VERSO: return VALEUR_RECTO_VERSO;
    }
    return QStringLiteral("-");
}

QString InfosCourrierHybride::duplexToString(int duplex)
{
    switch (duplex) {
    case RECTO: return traduire("Recto");
    case RECTO_VERSO: return traduire("Recto Verso");
    }
    return traduire("-");
}

int InfosCourrierHybride::tailleEnveloppeFromValeur(const QString& valeur)
{
    // Each test compares the whole text, so "C6" does not match "C6DW" and the order of the tests
    // does not matter; "c6dw" gives C6DW and an unknown text gives NON_FORCEE.
    if (valeur.compare(VALEUR_C4, Qt::CaseInsensitive) == 0)
        return C4;
    if (valeur.compare(VALEUR_C6, Qt::CaseInsensitive) == 0)
        return C6;
    if (valeur.compare(VALEUR_C6DW, Qt::CaseInsensitive) == 0)
        return C6DW;
    return NON_FORCEE;
}

QString InfosCourrierHybride::tailleEnveloppeToString(int taille)
{
    switch (taille) {
    case NON_FORCEE: return traduire("Ne pas forcer l'envoi dans une grande enveloppe");
    case C6: return traduire("Petite enveloppe, une fenêtre");
    case C6DW: return traduire("Petite enveloppe, deux fenêtres");
    case C4: return traduire("Grande enveloppe");
    }
    return traduire("-");
}

QString InfosCourrierHybride::toString() const
{
    // Only the four print options appear and the reserved values are left out; the MSN number,
    // being free text, goes through echapperCaracteresDeControle before it is joined in.
    return QStringLiteral("Mode Duplex: ") + duplexToString(modeDuplex) + QStringLiteral("\n")
           + QStringLiteral("Impression Couleur: ") + couleurToString(impressionCouleur) + QStringLiteral("\n")
           + QStringLiteral("Taille Enveloppe: ") + tailleEnveloppeToString(tailleEnveloppe)
           + QStringLiteral("\n") + QStringLiteral("Numéro MSN : ") + echapperCaracteresDeControle(numeroMSN);
}

QDataStream& operator<<(QDataStream& flux, const InfosCourrierHybride& i)
{
    // This field order is the stored format: the reader below must take the same fields in the
    // same order and widths, so adding, removing or moving one breaks the reading of everything
    // written before.
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        flux << qint32(i.entierReserve1) << qint32(i.entierReserve2) << qint32(i.modeDuplex)
             << qint32(i.impressionCouleur) << qint32(i.tailleEnveloppe) << i.indicateurReserve
             << i.texteReserve1 << i.numeroMSN << i.texteReserve2 << qint32(i.entierReserve3)
             << qint32(i.entierReserve4) << qint32(i.entierReserve5) << qint32(i.entierReserve6)
             << i.texteReserve3 << qint32(i.entierReserve7) << i.dateReserve1 << i.dateReserve2
             << i.texteReserve4 << i.texteReserve5 << i.texteReserve6 << i.texteReserve7 << i.texteReserve8
             << i.texteReserve9;
    });
}

QDataStream& operator>>(QDataStream& flux, InfosCourrierHybride& i)
{
    // The ints are read into qint32 locals, the width the writer used, and are copied into the int
    // members only once the whole sequence has been read.
    qint32 e1 = 0, e2 = 0, duplex = 0, couleur = 0, taille = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0, e7 = 0;
    flux >> e1 >> e2 >> duplex >> couleur >> taille >> i.indicateurReserve >> i.texteReserve1 >> i.numeroMSN
        >> i.texteReserve2 >> e3 >> e4 >> e5 >> e6 >> i.texteReserve3 >> e7 >> i.dateReserve1 >> i.dateReserve2
        >> i.texteReserve4 >> i.texteReserve5 >> i.texteReserve6 >> i.texteReserve7 >> i.texteReserve8
        >> i.texteReserve9;
    i.entierReserve1 = e1;
    i.entierReserve2 = e2;
    i.modeDuplex = duplex;
    i.impressionCouleur = couleur;
    i.tailleEnveloppe = taille;
    i.entierReserve3 = e3;
    i.entierReserve4 = e4;
    i.entierReserve5 = e5;
    i.entierReserve6 = e6;
    i.entierReserve7 = e7;
    // The check runs after the members are assigned, so on a failed read the object already holds
    // whatever the stream gave.
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
