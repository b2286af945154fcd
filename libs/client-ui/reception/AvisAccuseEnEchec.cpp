#include "AvisAccuseEnEchec.h"

#include "GardeBoites.h"

#include "model/Enveloppe.h"
#include "outils/Trace.h"

#include <QMessageBox>
#include <QStringList>

namespace
{
QString liste(const QList<qint64>& numeros)
{
    QStringList textes;
    for (const qint64 numero : numeros)
        textes << QString::number(numero);
    return textes.join(QStringLiteral(", "));
}
} // namespace

AvisAccuseEnEchec::Textes AvisAccuseEnEchec::textes(bool refus, const QList<qint64>& numeros,
                                                    const QList<bool>& peutEtreEnregistres)
{
    QList<qint64> incertains;
    QList<qint64> refuses;
    for (qsizetype i = 0; i < numeros.size(); ++i)
        (peutEtreEnregistres.value(i) ? incertains : refuses) << numeros.at(i);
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
        textes.texteInformatif =
            numeros.size() > 1
                ? QStringLiteral("Ces courriers restent dans la liste. Relevez votre courrier : ceux dont la signature "
                                 "a été enregistrée vous sont remis signés ; signez les autres de nouveau.")
                : QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si la signature a été "
                                 "enregistrée, le courrier signé vous est remis ; sinon, signez-le de nouveau.");
    } else {
        textes.titre = QStringLiteral("Refus du courrier recommandé");
        if (!incertains.isEmpty())
            phrases << QStringLiteral("La réponse de Quorvane à votre refus %1 n'est pas arrivée : le refus a "
                                      "peut-être été enregistré.")
                           .arg(courriers(incertains));
        if (!refuses.isEmpty())
            phrases << QStringLiteral("Votre refus %1 n'a pas été enregistré par Quorvane.").arg(courriers(refuses));
        textes.texteInformatif =
            numeros.size() > 1
                ? QStringLiteral("Ces courriers restent dans la liste. Relevez votre courrier : ceux dont le refus a "
                                 "été enregistré vous sont remis refusés ; refusez les autres de nouveau.")
                : QStringLiteral("Le courrier reste dans la liste. Relevez votre courrier : si le refus a été "
                                 "enregistré, le courrier vous est remis refusé ; sinon, refusez-le de nouveau.");
    }
    textes.texte = phrases.join(QStringLiteral("\n\n"));
    return textes;
}

bool AvisAccuseEnEchec::afficher(QWidget* parent, bool refus, const QList<QPointer<Operation>>& operations)
{
    QList<qint64> numeros;
    QList<bool> incertains;
    for (const QPointer<Operation>& operation : operations) {
        if (!operation || operation->isRunning())
            continue;
        const Operation::EchecAccuse echec = operation->getEchecAccuse();
        if (echec == Operation::EchecAccuse::Aucun)
            continue;
        numeros << operation->getNumero();
        incertains << (echec == Operation::EchecAccuse::PeutEtreEnregistre);
    }
    if (numeros.isEmpty())
        return false;
    const Textes mots = textes(refus, numeros, incertains);
    Trace::tracer(QStringLiteral("AvisAccuseEnEchec - ") + mots.texte);
    if (GardeBoites::retenir(mots.titre, mots.texte))
        return true;
    QMessageBox boite(QMessageBox::Warning, mots.titre, mots.texte, QMessageBox::Ok, parent);
    boite.setInformativeText(mots.texteInformatif);
    boite.exec();
    return true;
}
