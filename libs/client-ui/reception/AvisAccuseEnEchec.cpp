/*
 * Builds and shows the single warning given when signing or refusing registered letters failed.
 * afficher keeps the finished operations that report a failed acknowledgement and collects each
 * one's number and kind of failure, plus the first pickup folder a session gives. textes sorts
 * those numbers into three groups: answer lost, not recorded, or recorded but not written. It
 * turns each non-empty group into one sentence, then picks the closing advice by act and by count.
 * The words are always traced; the box is skipped when GardeBoites::retenir takes them instead.
 */
#include "AvisAccuseEnEchec.h"

#include "GardeBoites.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "outils/Trace.h"

#include <QDir>
#include <QMessageBox>
#include <QStringList>

namespace
{
// Joins the numbers with a comma and a space, in the given order: {12, 40} gives "12, 40", and an
// empty list gives an empty string.
QString liste(const QList<qint64>& numeros)
{
    QStringList textes;
    for (const qint64 numero : numeros)
        textes << QString::number(numero);
    return textes.join(QStringLiteral(", "));
}
} // namespace

AvisAccuseEnEchec::Textes AvisAccuseEnEchec::textes(bool refus, const QList<qint64>& numeros,
                                                    const QList<Operation::EchecAccuse>& echecs, const QString& dossier)
{
    QList<qint64> incertains;
    QList<qint64> refuses;
    QList<qint64> nonEcrits;
    // echecs is read by the position in numeros, so the two lists must be parallel; any failure
    // kind other than the two named cases counts the letter as uncertain.
    for (qsizetype i = 0; i < numeros.size(); ++i) {
        switch (echecs.value(i)) {
        case Operation::EchecAccuse::EnregistreNonEcrit:
            nonEcrits << numeros.at(i);
            break;
        case Operation::EchecAccuse::NonEnregistre:
            refuses << numeros.at(i);
            break;
        default:
            incertains << numeros.at(i);
            break;
        }
    }
    // The lead-in follows the group's size: {7} gives "du courrier n° 7" and {7, 9} gives "des
    // courriers n° 7, 9".
    const auto courriers = [](const QList<qint64>& n) {
        return (n.size() > 1 ? QStringLiteral("des courriers n° ") : QStringLiteral("du courrier n° ")) + liste(n);
    };
    QStringList phrases;
    Textes textes;
    if (!refus) {
        textes.titre = QStringLiteral("Signature de l'accusé de réception");
        if (!incertains.isEmpty())
            phrases << QStringLiteral("La réponse de Quorvane à votre signature %1 n'est pas arrivée : la signature "
                                      "a peut-être été enregistrée.")
                           .arg(courriers(incertains));
        if (!refuses.isEmpty())
            phrases << QStringLiteral("Votre signature %1 n'a pas été enregistrée par Quorvane.").arg(courriers(refuses));
        if (!nonEcrits.isEmpty())
            phrases << QStringLiteral("Votre signature %1 a été enregistrée par Quorvane, mais le courrier signé n'a pas "
                                      "pu être écrit dans le dossier %2 : libérez de la place sur son disque ou "
                                      "rendez-le accessible en écriture.")
                           .arg(courriers(nonEcrits), QDir::toNativeSeparators(dossier));
        // The advice leaves out "sign again" only when no letter is uncertain or refused, that is
        // when every failed letter was recorded but its file was not written.
        if (incertains.isEmpty() && refuses.isEmpty())
            // Known recorded: the operator hands each out signed once the
            // folder takes it.
            textes.texteInformatif =
                numeros.size() > 1
                    ? QStringLiteral("Ces courriers restent dans la liste. Une fois le dossier accessible, relevez "
                                     "votre courrier : ils vous sont remis signés.")
                    : QStringLiteral("Le courrier reste dans la liste. Une fois le dossier accessible, relevez votre "
                                     "courrier : le courrier signé vous est remis.");
        else
            textes.texteInformatif =
                numeros.size() > 1
                    ? QStringLiteral("Ces courriers restent dans la liste. Relevez votre courrier : ceux dont la "
                                     "signature a été enregistrée vous sont remis signés ; signez les autres de "
                                     "nouveau.")
                    : QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si la signature a été "
                                     "enregistrée, le courrier signé vous est remis ; sinon, signez-le de nouveau.");
    } else {
        textes.titre = QStringLiteral("Refus du courrier recommandé");
        // Nothing follows a refusal's answer that could fail to be written.
        incertains << nonEcrits;
        if (!incertains.isEmpty())
            phrases << QStringLiteral("La réponse de Quorvane à votre refus %1 n'est pas arrivée : le refus a "
                                      "peut-être été enregistré.")
                           .arg(courriers(incertains));
        if (!refuses.isEmpty())
            phrases << QStringLiteral("Votre refus %1 n'a pas été enregistré par Quorvane.").arg(courriers(refuses));
        // For a refusal the advice depends only on the count: one letter gets the singular
        // wording, two or more the plural.
        textes.texteInformatif =
            numeros.size() > 1
                ? QStringLiteral("Ces courriers restent dans la liste. Relevez votre courrier : ceux dont le refus a "
                                 "été enregistré vous sont remis refusés ; refusez les autres de nouveau.")
                : QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si le refus a été "
                                 "enregistré, le courrier vous est remis refusé ; sinon, refusez-le de nouveau.");
    }
    // Sentences are separated by a blank line; every letter falls into some group, so texte is
    // empty only when numeros is.
    textes.texte = phrases.join(QStringLiteral("\n\n"));
    return textes;
}

bool AvisAccuseEnEchec::afficher(QWidget* parent, bool refus, const QList<QPointer<Operation>>& operations)
{
    QList<qint64> numeros;
    QList<Operation::EchecAccuse> echecs;
    QString dossier;
    // Skips operations already deleted (null pointer) and those still running, whose outcome is
    // not final yet; those reporting no failure add nothing.
    for (const QPointer<Operation>& operation : operations) {
        if (!operation || operation->isRunning())
            continue;
        const Operation::EchecAccuse echec = operation->getEchecAccuse();
        if (echec == Operation::EchecAccuse::Aucun)
            continue;
        numeros << operation->getNumero();
        echecs << echec;
        // Only the first operation that has a session supplies the folder; later ones are not
        // consulted.
        if (dossier.isEmpty() && operation->getSession())
            dossier = operation->getSession()->getRepertoireReleve();
    }
    // No box and false when no operation qualified.
    if (numeros.isEmpty())
        return false;
    const Textes mots = textes(refus, numeros, echecs, dossier);
    // The sentences are traced before the box, so they are logged even when retenir keeps the box
    // from showing.
    Trace::tracer(QStringLiteral("AvisAccuseEnEchec - ") + mots.texte);
    // When retenir returns true the box is not shown, yet true is still returned, since a box was
    // asked for.
    if (GardeBoites::retenir(mots.titre, mots.texte))
        return true;
    QMessageBox boite(QMessageBox::Warning, mots.titre, mots.texte, QMessageBox::Ok, parent);
    boite.setInformativeText(mots.texteInformatif);
    boite.exec();
    return true;
}
