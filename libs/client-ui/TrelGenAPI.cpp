// The main window's side of the notarial compose wizard: a preparation made
// from the documents served by the notarial service.
#include "Trel.h"

#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "TabEnvoi.h"
#include "WizardGenAPI.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"

#include <memory>

// Reads every choice from the wizard's pages, asks the session for a preparation built from the
// service's main document and its ordered attachments, and brings that preparation into view on
// the sending tab.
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
        // The recipient, metadata and hybrid-letter details are owned here. The session receives
        // them by reference, and they are deleted on leaving, whether the call returns or throws.
        const std::unique_ptr<Destinataire> destinataire(pageDestinataire->creerDestinataire());
        const std::unique_ptr<MetaDonnees> meta(pageComposition->getModuleMetaDonnees()->getMetaDonnees());
        const std::unique_ptr<InfosCourrierHybride> infos(pageComposition->getInfosCourrierHybride());

        GenAPI_Document* principal = wizard->getGenAPI()->getDocumentPrincipal();
        // Without a main document there is no letter to send; this error reaches the catch below
        // like any error from the session.
        if (!principal)
            throw new ExceptionsQuorvane(CodeErreur::CRITIQUE,
                                         QStringList{QStringLiteral("Trel::creerPreparationGenAPI"),
                                                     QStringLiteral("aucun document principal")});
        // The letter follows the order the user gave the attachment panel.
        const Fichier* courrier = principal->getContenu();
        QList<Fichier*> piecesJointes;
        for (GenAPI_Document* document : wizard->getPiecesJointesOrdonnees())
            piecesJointes.append(document->getContenu());

        // 2.
        Operation* operation = getSession()->ajouterPreparationDocument(niveau, nature, *destinataire, *courrier,
                                                                        piecesJointes, *meta, options, *infos,
                                                                        delai, dateValidite, niveauRetour);
        // Switches to the sending tab and selects the new preparation's row. TabEnvoi selects
        // nothing if its list does not hold that operation yet, and the list is refreshed
        // afterwards.
        ui.tabWidgetMode->setCurrentWidget(m_tabEnvoi);
        m_tabEnvoi->selectionnerOperation(operation);
        getSession()->getPreparations()->rafraichir();
    } catch (ExceptionsQuorvane* e) {
        // 4.
        on_AfficherException(e);
        // on_AfficherException only shows the exception and returns once its box is closed, so it
        // is deleted here. Only ExceptionsQuorvane pointers are caught; anything else leaves the
        // method.
        delete e;
    }
}
