#include "ArgumentLigneCommande.h"

#include "DossierEntree.h"
#include "ParserMetier.h"
#include "XMLFactory.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QSet>

#include <algorithm>
#include <memory>

using namespace ClesAutomatisation;

namespace
{
const QString FONCTION_AJOUTER = QStringLiteral("ArgumentLigneCommande::ajouterFichierXml");

// The folders that the engine later strips of the characters Windows forbids
// in names: they are stripped first, so that what is checked here is the
// folder that will be used.
bool estDossierNettoye(const QString& cle)
{
    return cle == REPERTOIRE_RELEVE || cle == REPERTOIRE_PREPARATIONS;
}

// Every path value of `carte` resolved against the file's folder; 804 for
// the first one that leads outside it.
void resoudreChemins(CarteParametres& carte, const QString& cheminFichier)
{
    const DossierEntree dossier(cheminFichier);
    for (auto it = carte.begin(); it != carte.end(); ++it) {
        if (!CLES_CHEMINS.contains(it.key()) || it.value().isEmpty())
            continue;
        const bool nettoye = estDossierNettoye(it.key());
        const QString valeur = nettoye ? supprimerCaracteresInterdits(it.value()) : it.value();
        const QString resolu = dossier.resoudre(valeur);
        if (resolu.isNull() || (nettoye && supprimerCaracteresInterdits(resolu) != resolu))
            throw new ExceptionsQuorvane(
                CodeErreur::CLIENT_ARGUMENT_INCORRECT,
                QStringList{it.key(), QStringLiteral("Chemin hors du dossier du fichier XML"), FONCTION_AJOUTER});
        it.value() = resolu;
    }
}
} // namespace

CarteParametres* ArgumentLigneCommande::creerArguments(const QStringList& arguments)
{
    CarteParametres ligneCommande;
    analyserLigneCommande(ligneCommande, arguments);

    auto fichiers = std::make_unique<CarteParametres>();
    for (const QString& fichier : ParserMetier::parserFichiersEntree(ligneCommande))
        ajouterFichierXml(*fichiers, fichier);
    if (!ligneCommande.isEmpty())
        fichiers->unite(ligneCommande);
    return fichiers.release();
}

void ArgumentLigneCommande::analyserLigneCommande(CarteParametres& carte, const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        const qsizetype egal = argument.indexOf(QLatin1Char('='));
        if (egal < 0)
            continue;
        if (egal == 0)
            throw new ExceptionsQuorvane(CodeErreur::CLIENT_ARGUMENT_FORMAT,
                                         QStringList{argument, QStringLiteral("Signe égal en début d'argument"),
                                                     QStringLiteral("ArgumentLigneCommande::analyserLigneCommande")});
        carte.insert(argument.left(egal).trimmed().toLower(), argument.mid(egal + 1));
    }
}

void ArgumentLigneCommande::ajouterFichierXml(CarteParametres& carte, const QString& chemin)
{
    CarteParametres charges = XMLFactory::chargerParametres(chemin, RACINE_XML);
    resoudreChemins(charges, chemin);
    const QStringList cles = charges.uniqueKeys();
    for (const QString& cle : cles) {
        const QStringList valeurs = charges.values(cle);
        // Each insertion goes in front: from the last to the first, they keep
        // the loaded order in front of the key's earlier values.
        for (auto it = valeurs.crbegin(); it != valeurs.crend(); ++it)
            carte.insert(cle, *it);
    }
}
