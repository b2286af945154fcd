// The main window's side of the notarial compose wizard: a preparation made
// from the documents served by the notarial service.
#include "Trel.h"

#include "Images.h"
#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "PopupEchange.h"
#include "TabEnvoi.h"
#include "TabInscription.h"
#include "WizardGenAPI.h"
#include "enregistrerApresAction.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QMessageBox>

#include <memory>

namespace
{
// The contents of the documents not loaded yet, downloaded on a worker behind
// the stoppable box over `parent`; false when stopped. The caller holds the
// documents' owner (the wizard) for the while.
bool chargerDocuments(QWidget* parent, const QList<GenAPI_Document*>& documents)
{
    QList<GenAPI_Document*> aCharger;
    QStringList ids;
    for (GenAPI_Document* document : documents) {
        if (!document->estCharge() && !aCharger.contains(document)) {
            aCharger.append(document);
            ids.append(document->getId());
        }
    }
    if (aCharger.isEmpty())
        return true;
    QList<QByteArray> contenus;
    {
        GenAPI::GardeChargement garde;
        if (!PopupEchange::executer(
                parent,
                [&] {
                    for (const QString& id : ids)
                        contenus.append(GenAPI_Document::lireContenu(id));
                },
                "Trel::creerPreparationGenAPI"))
            return false;
    }
    for (qsizetype i = 0; i < aCharger.size(); ++i)
        aCharger.at(i)->setContenu(contenus.at(i));
    return true;
}
} // namespace

void Trel::creerPreparationGenAPI(WizardGenAPI* wizard)
{
    if (!wizard)
        return;
    try {
        // 1.
        const PageDestinataire* pageDestinataire = wizard->getPageDestinataire();
        const PageComposition* pageComposition = wizard->getPageComposition();
        const int nature = pageDestinataire->getNature();
        const int niveau = pageDestinataire->getNiveauService();
        const int options = pageDestinataire->getOptionsEnveloppe();
        const int delai = pageDestinataire->getDelaiJours();
        const QDateTime dateValidite = pageDestinataire->getOptionsLettreT()->getDateValidite();
        const int niveauRetour = pageDestinataire->getOptionsLettreT()->getNiveauServiceRetour();
        const std::unique_ptr<Destinataire> destinataire(pageDestinataire->creerDestinataire());
        const std::unique_ptr<MetaDonnees> meta(pageComposition->getModuleMetaDonnees()->getMetaDonnees());
        const std::unique_ptr<InfosCourrierHybride> infos(pageComposition->getInfosCourrierHybride());

        GenAPI_Document* principal = wizard->getGenAPI()->getDocumentPrincipal();
        if (!principal)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                         QStringList{QStringLiteral("Trel::creerPreparationGenAPI"),
                                                     QStringLiteral("aucun document principal")});
        // The letter follows the order the user gave the attachment panel.
        const QList<GenAPI_Document*> attachees = wizard->getPiecesJointesOrdonnees();
        // The documents not previewed yet are downloaded on a worker behind
        // the stoppable box; a stop makes no letter and shows nothing.
        if (!chargerDocuments(this, QList<GenAPI_Document*>{principal} + attachees))
            return;
        const Fichier* courrier = principal->getContenu();
        QList<Fichier*> piecesJointes;
        for (GenAPI_Document* document : attachees)
            piecesJointes.append(document->getContenu());

        // 2.
        Operation* operation = getSession()->ajouterPreparationDocument(niveau, nature, *destinataire, *courrier,
                                                                        piecesJointes, *meta, options, *infos,
                                                                        delai, dateValidite, niveauRetour);
        ui.tabWidgetMode->setCurrentWidget(m_tabEnvoi);
        m_tabEnvoi->selectionnerOperation(operation);
        getSession()->getPreparations()->rafraichir();
        // Written before the registration's offer, whatever the user answers.
        enregistrerApresAction(Session::MAGASIN_PREPARATIONS);

        // 3. A qualified letter to someone who may not have an account yet:
        // the registration is offered, prefilled with that recipient.
        if (ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_INSCRIPTION_AUTORISEE, CONFIGURATION_ABONNE)
                == QStringLiteral("true")
            && OptionsEnveloppe::isForcerQualifiee(options))
            proposerInscription(*destinataire);
    } catch (ExceptionsQuorvane* e) {
        // 4.
        on_AfficherException(e);
        delete e;
    }
}

void Trel::proposerInscription(const Destinataire& destinataire)
{
    const Ui::TabInscriptionClass formulaire = m_tabInscription->getUi();
    QMessageBox proposition(this);
    proposition.setWindowTitle(QStringLiteral("Inscription d'un destinataire"));
    proposition.setWindowModality(Qt::ApplicationModal);
    if (const QPixmap* eidas = getImageEidas())
        proposition.setIconPixmap(*eidas);
    proposition.setText(formulaire.labelTitre->text());
    proposition.setInformativeText(QStringLiteral("<p align=justify>") + formulaire.labelExplication->text()
                                   + QStringLiteral("</p>"));
    if (auto* grille = qobject_cast<QGridLayout*>(proposition.layout())) {
        grille->setContentsMargins(30, 30, 30, 30);
        grille->setSpacing(20);
    }
    proposition.setStandardButtons(QMessageBox::Ok);
    proposition.button(QMessageBox::Ok)->setText(QStringLiteral("Continuer"));
    proposition.exec();
    m_tabInscription->preremplir(&destinataire);
    m_tabInscription->on_DemanderInscription();
}
