// The main window's side of the compose wizard: a preparation created or
// changed from the wizard's pages, and the mass sending of a multi-recipient
// wizard.
#include "Trel.h"

#include "DialogBatch.h"
#include "Images.h"
#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "TabEnvoi.h"
#include "WizardComposer.h"
#include "enregistrerApresAction.h"

#include "exchange/Batch.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QMessageBox>

#include <memory>

namespace
{
// What both results read from the wizard's pages.
struct ValeursComposition
{
    int niveau = Enveloppe::AUCUN;
    int nature = Enveloppe::LETTRE;
    int options = 0;
    int delai = 0;
    QDateTime dateValidite;
    int niveauRetour = Enveloppe::SIMPLE;
    QString courrier;
    QStringList piecesJointes;
    std::unique_ptr<MetaDonnees> meta;
    std::unique_ptr<InfosCourrierHybride> infos;
};

ValeursComposition lireValeurs(const WizardComposer* wizard)
{
    const PageDestinataire* destinataire = wizard->getPageDestinataire();
    const PageComposition* composition = wizard->getPageComposition();
    ValeursComposition valeurs;
    valeurs.nature = destinataire->getNature();
    valeurs.niveau = destinataire->getNiveauService();
    valeurs.options = destinataire->getOptionsEnveloppe();
    valeurs.delai = destinataire->getDelaiJours();
    valeurs.dateValidite = destinataire->getOptionsLettreT()->getDateValidite();
    valeurs.niveauRetour = destinataire->getOptionsLettreT()->getNiveauServiceRetour();
    valeurs.courrier = composition->getCheminDocumentPrincipal();
    valeurs.piecesJointes = composition->getPiecesJointes();
    valeurs.meta.reset(composition->getModuleMetaDonnees()->getMetaDonnees());
    valeurs.infos.reset(composition->getInfosCourrierHybride());
    return valeurs;
}

QString texteListeInvalide(const QStringList& lignes, bool strict)
{
    QString texte = QStringLiteral("Erreur dans le format du fichier .csv\n")
        + QStringLiteral("Votre destinataire n'est pas valide aux lignes suivantes :\n\n")
        + lignes.join(QStringLiteral(", ")) + QStringLiteral("\n\n")
        + QStringLiteral("Les champs obligatoires sont :\ncivilité, nom ou entreprise, adresse, code postal, commune");
    if (strict)
        texte += QStringLiteral(", email et téléphone principal");
    texte += QStringLiteral("\n\nLes téléphones sont sur 10 chiffres\nLes emails sont au format "
                            "user@example.com\nLe code postal est sur 5 chiffres");
    return texte;
}
} // namespace

void Trel::validerComposition(WizardComposer* wizard)
{
    // 1.
    ui.tabWidgetMode->setCurrentWidget(m_tabEnvoi);
    if (!wizard)
        return;
    Session* session = getSession();

    // 2. (6: the recipient, metadata and print information built here go
    // with this scope.)
    const ValeursComposition v = lireValeurs(wizard);
    const std::unique_ptr<Destinataire> destinataire(wizard->getPageDestinataire()->creerDestinataire());

    Operation* operation = wizard->getOperation();
    if (!operation) {
        // 3.
        operation = session->ajouterPreparationFichiers(v.niveau, v.nature, *destinataire, v.courrier,
                                                        v.piecesJointes, *v.meta, v.options, *v.infos, v.delai,
                                                        v.dateValidite, v.niveauRetour);
        wizard->setOperation(operation);
    } else if (wizard->getPageComposition()->isModifiable()) {
        // 4.
        operation = session->remplacerPreparation(operation, v.niveau, v.nature, *destinataire, v.courrier,
                                                  v.piecesJointes, *v.meta, v.options, *v.infos, v.delai,
                                                  v.dateValidite, v.niveauRetour);
        wizard->setOperation(operation);
    } else if (operation->getEnveloppe() && !wizard->estInchangee()) {
        // 5. Another letter from now on (see Session::modifierPreparation):
        // another program may be sending the version before. Nothing
        // changed is no change: the letter stays itself, shared or not.
        session->modifierPreparation(operation, [&](Enveloppe& enveloppe) {
            enveloppe.setNature(v.nature);
            enveloppe.setDateLimite(v.dateValidite);
            enveloppe.setNiveauServiceRetour(v.niveauRetour);
            enveloppe.setNiveauService(v.niveau);
            if (Destinataire* enrichi = enveloppe.getDestinataireEnrichi())
                enrichi->copier(*destinataire);
            if (Destinataire* original = enveloppe.getDestinataireOriginal())
                original->copier(*destinataire);
            enveloppe.setOptions(v.options);
            if (InfosCourrierHybride* infos = enveloppe.getInfosCourrierHybride())
                infos->copier(*v.infos);
            enveloppe.setDelaiPapier(v.delai);
            if (Document* document = enveloppe.getDocument(); document && document->getMetaDonnees())
                document->getMetaDonnees()->copier(*v.meta);
        });
    }

    // 7. Selecting the row refreshes the panel only when the selection
    // changes: an envelope updated in place, already selected, needs it too.
    m_tabEnvoi->selectionnerOperation(operation);
    session->getPreparations()->rafraichir();
    m_tabEnvoi->updateApercuEnveloppe();
    // Saved behind the action: the window is free already.
    enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
}

void Trel::creerEnvoiMultiDestinataires(WizardComposer* wizard)
{
    // 1.
    if (!wizard)
        return;
    Session* session = getSession();

    // 2. The batch is this function's until signerEtEnvoyerBatch takes it:
    // every way out before frees it.
    auto batch = std::make_unique<Batch>(session);
    try {
        chargerBatch(*batch);
    } catch (ExceptionsQuorvane* e) {
        delete e;
    }

    // 3. The load never leaves a batch EN_COURS (one saved running is
    // suspended). A finished batch whose letters of unknown outcome the user
    // has not been shown is not replaced without the question either, which
    // then shows them.
    const bool issuesNonVues = batch->aIssuesNonVues();
    if (batch->getEtat() == Batch::SUSPENDU || issuesNonVues) {
        if (!accepterPerteEnvoiPrecedent(issuesNonVues ? batch->getAvisIssuesInconnues() : QString()))
            return;
    }

    // 4.
    PageDestinataire* page = wizard->getPageDestinataire();
    ValeursComposition v = lireValeurs(wizard);
    const QList<Destinataire*> destinataires = page->getDestinataires();

    // 5. The imported file's first data line is its line 2.
    const bool strict = v.niveau == Enveloppe::RECOMMANDE || v.niveau == Enveloppe::RECOMMANDE_AR;
    const bool papierForce = OptionsEnveloppe::isPapierForce(v.options);
    QStringList lignes;
    for (int i = 0; i < destinataires.size(); ++i) {
        Destinataire* destinataire = destinataires.at(i);
        if (!destinataire || !destinataire->verifierChampsObligatoires(strict, papierForce, false)
            || !destinataire->verifierCoordonnees())
            lignes << QString::number(i + 2);
    }

    // 7. The recipients stay the page's; the import runs again.
    if (destinataires.isEmpty() || !lignes.isEmpty()) {
        QMessageBox avertissement(QMessageBox::Warning, QStringLiteral("Quorvane"), texteListeInvalide(lignes, strict),
                                  QMessageBox::NoButton, this);
        avertissement.setTextFormat(Qt::PlainText);
        avertissement.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        if (const QIcon* icone = getIconeApplication())
            avertissement.setWindowIcon(*icone);
        avertissement.exec();
        batch.reset();
        wizard->back();
        wizard->showMaximized();
        page->on_EnvoiMultiDestinataires();
        return;
    }

    // 6. The batch takes the recipients over only once it holds them: until
    // then they are the page's, and the page lets them go right after.
    auto* liste = new QList<Destinataire*>(destinataires);
    NonConfirmes nonConfirmes;
    try {
        nonConfirmes = batch->init(session, v.niveau, v.nature, liste, v.courrier, v.piecesJointes, *v.meta,
                                   v.options, *v.infos, v.delai, v.dateValidite, v.niveauRetour);
    } catch (...) {
        delete liste;
        throw;
    }
    page->oublierDestinataires();
    v.meta.reset();
    v.infos.reset();
    // Written, the disk not confirming it: the batch is the new one all the
    // same, and is sent as written.
    afficherNonConfirmes(nonConfirmes);
    try {
        signerEtEnvoyerBatch(batch.release());
    } catch (ExceptionsQuorvane* e) {
        afficherException(e);
        delete e;
    }
}
