// The mail-merge window's words for a folder it writes into gone: the
// working folder's parts the set-up established, and the shared folder that
// "Créer préparations" fills; told once per act, in the folder's words,
// with what waits where and what brings it back.
#include "Fenetre.h"
#include "MotsDossier.h"

#include "exchange/Session.h"
#include "Trel.h"

#include <QDir>
#include <QFileInfo>

QString Fenetre::dossierTravailPerdu() const
{
    for (const DossierEtabli* etabli : {&m_courriersEtabli, &m_imagesEtabli}) {
        // Looked at on a copy: the one kept is taken again only by a write.
        DossierEtabli dossier = *etabli;
        if (!dossier.chemin().isEmpty() && !dossier.regarder())
            return dossier.chemin();
    }
    return QString();
}

bool Fenetre::estPartiePerdue(const QString& partie) const
{
    for (const DossierEtabli* etabli : {&m_courriersEtabli, &m_imagesEtabli}) {
        DossierEtabli dossier = *etabli;
        if (!partie.isEmpty() && dossier.chemin() == QDir::cleanPath(QFileInfo(partie).absoluteFilePath()))
            return !dossier.regarder();
    }
    return false;
}

void Fenetre::direTravailPerdu(const QString& titre, const QString& action, const QString& perdu,
                               const QString& fichier, const QString& suite)
{
    const DossierEtabli& etabli = QDir::cleanPath(QFileInfo(perdu).absoluteFilePath()) == m_imagesEtabli.chemin()
                                      ? m_imagesEtabli
                                      : m_courriersEtabli;
    const MotsDossier::Cause cause = MotsDossier::cause(etabli);
    QString texte = action + QStringLiteral(", faute du dossier de travail de Zomek : ")
                    + MotsDossier::inaccessible(perdu, cause) + QStringLiteral(".\n\nLe fichier ")
                    + QDir::toNativeSeparators(fichier)
                    + QStringLiteral(" reste tel quel, et aucune préparation n'a été ajoutée à la liste.");
    // A handed text stays queued (traiterMessages) for the folder's return.
    if (m_marqueTexte)
        texte += QStringLiteral(" Reçu d'un autre programme, il reste en attente : il sera traité de nouveau au "
                                "prochain fichier reçu ou au prochain démarrage de Zomek.");
    texte += QStringLiteral("\n\n") + MotsDossier::remede(cause) + QStringLiteral(", puis ") + suite
             + QStringLiteral(" ; si vous avez supprimé ce dossier, quittez puis relancez Zomek, qui le crée de "
                              "nouveau.");
    MotsDossier::avertir(this, titre, texte);
}

void Fenetre::direPartagePerdu(const QString& entrees)
{
    const Session* session = Trel::getSession();
    const MotsDossier::Cause cause = MotsDossier::Cause::Inconnue;
    MotsDossier::avertir(
        this, QStringLiteral("Créer préparations"),
        QStringLiteral("Les préparations n'ont pas toutes été créées, faute du dossier partagé où elles sont "
                       "placées : ")
            + MotsDossier::inaccessible(session->getEmplacementPartage(), cause)
            + QStringLiteral(".\n\nLes fichiers qui restent à traiter sont toujours dans le dossier ")
            + QDir::toNativeSeparators(entrees)
            + QStringLiteral(" ; ceux déjà traités sont dans le dossier partagé, et s'afficheront dans la liste une "
                             "fois celui-ci de nouveau accessible.\n\n")
            + MotsDossier::remede(cause)
            + QStringLiteral(", puis cliquez de nouveau sur « Créer préparations » ; ou choisissez un autre dossier "
                             "partagé dans les préférences."));
}
