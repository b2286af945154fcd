/*
 * Composes the sentences telling the user that a folder can no longer be reached, and shows them.
 * cause classifies a DossierEtabli. inaccessible and remede turn that cause into the why and the
 * way back. dossierRefusant finds, from a failed extraction's error, which folder under the
 * destination refused. avertir shows the result in a warning box unless GardeBoites holds it back.
 */
#include "MotsDossier.h"

#include "GardeBoites.h"
#include "Images.h"

#include "outils/CodeErreur.h"
#include "outils/DossierEtabli.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace MotsDossier
{
Cause cause(const DossierEtabli& dossier)
{
    // With no recorded path nothing can be tested, so the cause stays unknown. A missing disk is
    // checked before a removed folder and takes precedence over it.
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

QString dossierRefusant(const ExceptionsQuorvane& erreur, const QString& destination)
{
    const int code = erreur.getCode();
    const QStringList* parametres = erreur.getParametres();
    // Only write, open and missing-file errors qualify, and only when there is at least one
    // parameter and a destination.
    if ((code != CodeErreur::FICHIER_ECRIRE && code != CodeErreur::FICHIER_OUVRIR && code != CodeErreur::FICHIER_ABSENT)
        || !parametres || parametres->isEmpty() || destination.isEmpty())
        return QString();
    // The extraction's errors name first the file or folder they could not
    // write; one elsewhere (the letter's own file, the record) is another
    // cause.
    const QString racine = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    QString chemin = QDir::cleanPath(QFileInfo(parametres->first()).absoluteFilePath());
    // The added slash keeps a sibling out. With destination /d/sortie, /d/sortie2/x fails this
    // test while /d/sortie/x passes.
    if (chemin != racine && !chemin.startsWith(racine + QLatin1Char('/')))
        return QString();
    // A file the extraction took back, or a folder it made then removed: the
    // folder above it that stands is the one that refused.
    while (chemin != racine && !QFileInfo(chemin).isDir())
        chemin = QFileInfo(chemin).absolutePath();
    return chemin;
}

void avertir(QWidget* parent, const QString& titre, const QString& texte)
{
    if (GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(QMessageBox::Warning, titre, texte, QMessageBox::Ok, parent);
    // Plain text makes a folder name containing < or & show exactly as typed.
    boite.setTextFormat(Qt::PlainText);
    if (const QIcon* application = getIconeApplication())
        boite.setWindowIcon(*application);
    boite.exec();
}
} // namespace MotsDossier
