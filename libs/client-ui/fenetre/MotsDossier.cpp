#include "MotsDossier.h"

#include "GardeBoites.h"
#include "Images.h"

#include "outils/DossierEtabli.h"

#include <QMessageBox>

namespace MotsDossier
{
Cause cause(const DossierEtabli& dossier)
{
    if (dossier.chemin().isEmpty())
        return Cause::Inconnue;
    if (dossier.estDisqueParti())
        return Cause::DisqueParti;
    return dossier.estReleve() ? Cause::Retire : Cause::Inconnue;
}

QString inaccessible(const QString& chemin, Cause cause)
{
    QString pourquoi;
    switch (cause) {
    case Cause::DisqueParti:
        pourquoi = QStringLiteral("le disque ou le partage qui le porte n'est plus branché");
        break;
    case Cause::Retire:
        pourquoi = QStringLiteral("il a été supprimé, renommé ou déplacé");
        break;
    case Cause::Inconnue:
        pourquoi = QStringLiteral("son disque ou son partage n'est plus branché, ou il a été supprimé, renommé ou "
                                  "déplacé");
        break;
    }
    return DossierEtabli::texteInaccessible(chemin) + QStringLiteral(" (") + pourquoi + QLatin1Char(')');
}

QString remede(Cause cause)
{
    switch (cause) {
    case Cause::DisqueParti:
        return QStringLiteral("Rebranchez le disque ou reconnectez le partage qui le porte");
    case Cause::Retire:
        return QStringLiteral("Si vous l'avez renommé ou déplacé, remettez-le à sa place");
    case Cause::Inconnue:
        break;
    }
    return QStringLiteral("Rebranchez le disque ou reconnectez le partage qui le porte (ou, si vous l'avez renommé "
                          "ou déplacé, remettez-le à sa place)");
}

void avertir(QWidget* parent, const QString& titre, const QString& texte)
{
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(QMessageBox::Warning, titre, texte, QMessageBox::Ok, parent);
    boite.setTextFormat(Qt::PlainText);
    if (const QIcon* application = getIconeApplication())
        boite.setWindowIcon(*application);
    boite.exec();
}
} // namespace MotsDossier
