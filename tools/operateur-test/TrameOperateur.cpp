/*
 * Builds and parses frames of the operator protocol: octets turns a frame into wire bytes,
 * optionally corrupted by a PanneOperateur, and lire reads one back through a caller-supplied
 * exact-read function, checking the size bound and the digest. Both use hacher and the same
 * little-endian header words, so a frame written by octets with no fault reads back with ok and
 * hashValide true.
 */
#include "TrameOperateur.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

// Four bytes, least significant first: mot(1) gives 01 00 00 00 and mot(-1) gives FF FF FF FF.
QByteArray mot(qint32 valeur)
{
    QByteArray octets(4, '\0');
    qToLittleEndian<qint32>(valeur, octets.data());
    return octets;
}

}  // namespace

TrameOperateur::TrameOperateur(qint32 t) : type(t) {}

TrameOperateur::TrameOperateur(qint32 t, const QByteArray& c) : type(t), charge(c) {}

QByteArray TrameOperateur::hacher(const QByteArray& donnees)
{
    return QCryptographicHash::hash(donnees, QCryptographicHash::Sha512);
}

QByteArray TrameOperateur::octets(PanneOperateur panne) const
{
    // A present but empty payload counts as absent, so it goes with size -1 and no digest.
    const bool avecCharge = charge.has_value() && !charge->isEmpty();
    switch (panne) {
    // These faults replace the whole frame and return before the payload is looked at; the size -2
    // of TailleInvalide is refused by lire here as below -1.
    case PanneOperateur::TypeInconnu:
        return mot(999);
    case PanneOperateur::TailleInvalide:
        return mot(type) + mot(-2);
    case PanneOperateur::TailleZero:
        return mot(type) + mot(0) + hacher(QByteArray());
    case PanneOperateur::Silence:
    case PanneOperateur::Fermeture:
        return QByteArray();
    default:
        break;
    }
    if (!avecCharge) {
        // Nothing to cut inside a frame without payload: only the type goes.
        if (panne == PanneOperateur::CoupureDansCharge)
            return mot(type);
        return mot(type) + mot(-1);
    }
    QByteArray hash = hacher(*charge);
    // Flipping the lowest bit of the first digest byte keeps the header and payload intact, so a
    // reader gets the whole frame but a digest mismatch.
    if (panne == PanneOperateur::HashFaux)
        hash[0] = char(hash.at(0) ^ 0x01);
    QByteArray resultat = mot(type) + mot(qint32(charge->size())) + hash;
    // The header still announces the full size: a 10-byte payload is announced as 10 but only 5
    // bytes follow, leaving the reader waiting for the rest.
    if (panne == PanneOperateur::CoupureDansCharge)
        return resultat + charge->left(charge->size() / 2);
    return resultat + *charge;
}

TrameOperateur::Lecture TrameOperateur::lire(const std::function<bool(char*, int)>& lireExactement,
                                             TrameOperateur& trame, qint64 tailleMax, bool octetsBrutsAvecCharge)
{
    Lecture lecture;
    // Each header word goes into octetsBruts as soon as it is read, so a frame cut short is still
    // logged as far as it came.
    char entete[8];
    if (!lireExactement(entete, 4)) {
        lecture.erreur = QStringLiteral("fin de flux avant le type");
        return lecture;
    }
    lecture.octetsBruts.append(entete, 4);
    trame.type = qFromLittleEndian<qint32>(entete);
    if (!lireExactement(entete + 4, 4)) {
        lecture.erreur = QStringLiteral("fin de flux avant la taille");
        return lecture;
    }
    lecture.octetsBruts.append(entete + 4, 4);
    const qint32 taille = qFromLittleEndian<qint32>(entete + 4);
    // Size -1 has no digest and no payload: nothing more is read and the digest counts as valid.
    if (taille == -1) {
        trame.charge.reset();
        lecture.ok = true;
        lecture.hashValide = true;
        return lecture;
    }
    // The bound is checked before any buffer is sized from the announced value.
    if (taille < -1 || taille > tailleMax) {
        lecture.erreur = QStringLiteral("taille refusee: %1").arg(taille);
        return lecture;
    }
    lecture.hashRecu.resize(TAILLE_HASH);
    if (!lireExactement(lecture.hashRecu.data(), TAILLE_HASH)) {
        lecture.erreur = QStringLiteral("fin de flux dans le hash");
        return lecture;
    }
    lecture.octetsBruts.append(lecture.hashRecu);
    QByteArray charge(taille, Qt::Uninitialized);
    // Size 0 reads the digest but no payload; it is then compared with the digest of empty data.
    if (taille > 0 && !lireExactement(charge.data(), taille)) {
        lecture.erreur = QStringLiteral("fin de flux dans la charge");
        return lecture;
    }
    if (octetsBrutsAvecCharge)
        lecture.octetsBruts.append(charge);
    lecture.hashValide = hacher(charge) == lecture.hashRecu;
    trame.charge = charge;
    lecture.ok = true;
    return lecture;
}
