/*
 * Records one processing step (type, start and end times, success flag and comment) and turns it
 * into readable text or a fixed field order in a QDataStream. A step is open until terminer sets
 * its end time. estEnCours reads only that end time, so a default-built record, whose end is
 * invalid, counts as open. Both reading and writing cut the comment to LIMITE_COMMENTAIRE.
 */
#include "model/Etat.h"

#include "model/FluxQuorvane.h"

#include "outils/OutilsTexte.h"
#include <QDataStream>

namespace {

const QString TITRE_LECTURE = QStringLiteral("Erreur de désérialisation : Etat operator >> ");
const QString TITRE_ECRITURE =
    QStringLiteral("Erreur de sérialisation : Etat operator << - memoire systeme insuffisante");

} // namespace

Etat::Etat() = default;

// Only this constructor stamps a start time; the default one leaves debut invalid for a stream to
// fill.
Etat::Etat(int type_) : type(type_), debut(QDateTime::currentDateTime()) {}

Etat::~Etat() = default;

void Etat::terminer(bool reussi_)
{
    reussi = reussi_;
    fin = QDateTime::currentDateTime();
}

bool Etat::estEnCours() const
{
    return !fin.isValid();
}

QString Etat::typeToString(int type)
{
    switch (type) {
    case A_ENVOYER: return QStringLiteral("A_ENVOYER");
    case A_VERIFIER: return QStringLiteral("A_VERIFIER");
    case A_DECOMPTER: return QStringLiteral("A_DECOMPTER");
    case A_ROUTER: return QStringLiteral("A_ROUTER");
    case FORMATE: return QStringLiteral("FORMATE");
    case PAPIER_A_DECIDER: return QStringLiteral("PAPIER_A_DECIDER");
    case A_NOTIFIER: return QStringLiteral("A_NOTIFIER");
    case A_SIGNER: return QStringLiteral("A_SIGNER");
    case A_RELEVER: return QStringLiteral("A_RELEVER");
    case RELEVEE: return QStringLiteral("RELEVEE");
    case PAPIER: return QStringLiteral("PAPIER");
    case PAPIER_AR_RECU: return QStringLiteral("PAPIER_AR_RECU");
    case NOTIFIEE: return QStringLiteral("NOTIFIEE");
    case NON_VERIFIEE: return QStringLiteral("NON_VERIFIEE");
    case NON_DECOMPTEE: return QStringLiteral("NON_DECOMPTEE");
    case NON_ROUTEE: return QStringLiteral("NON_ROUTEE");
    case NON_NOTIFIEE: return QStringLiteral("NON_NOTIFIEE");
    case NON_SIGNEE: return QStringLiteral("NON_SIGNEE");
    case NON_RELEVEE: return QStringLiteral("NON_RELEVEE");
    }
    // Unknown values still give text, with their number, so a stream carrying an unlisted type is
    // shown rather than rejected.
    return QStringLiteral("!!! type d'etat inconnu !!! (") + QString::number(type) + QStringLiteral(")");
}

QString Etat::toString() const
{
    QString texte = QStringLiteral("type d'etat: ") + typeToString(type);
    texte += QStringLiteral("\nreussi:\t") + (reussi ? QStringLiteral("oui\n") : QStringLiteral("non\n"));
    texte += QStringLiteral("date de debut:\t") + debut.toString(Qt::TextDate) + QStringLiteral("\n");
    texte += QStringLiteral("date de fin:\t") + fin.toString(Qt::TextDate) + QStringLiteral("\n");
    texte += QStringLiteral("commentaire:\t") + echapperCaracteresDeControle(commentaire) + QStringLiteral("\n");
    return texte;
}

QDataStream& operator<<(QDataStream& flux, Etat& etat)
{
    return FluxQuorvane::ecrire(flux, TITRE_ECRITURE, [&] {
        // This cuts the record's own comment, not a copy, so after writing, the step in memory
        // matches what was stored.
        etat.commentaire.truncate(Etat::LIMITE_COMMENTAIRE);
        // The reader expects this order: type, reussi, debut, fin, commentaire. The type goes as
        // qint32 so its width does not depend on int.
        flux << qint32(etat.type) << etat.reussi << etat.debut << etat.fin << etat.commentaire;
    });
}

QDataStream& operator>>(QDataStream& flux, Etat& etat)
{
    qint32 type = 0;
    flux >> type;
    etat.type = type;
    flux >> etat.reussi >> etat.debut >> etat.fin >> etat.commentaire;
    // A stream may carry a longer comment, so it is cut again here and the limit holds for every
    // record read.
    etat.commentaire.truncate(Etat::LIMITE_COMMENTAIRE);
    FluxQuorvane::verifierLecture(flux, TITRE_LECTURE);
    return flux;
}
