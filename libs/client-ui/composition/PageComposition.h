#pragma once

#include "ui_PageComposition.h"

#include <QString>
#include <QStringList>
#include <QWizardPage>

#include <memory>

class DialogOptionsPapier;
class Enveloppe;
class InfosCourrierHybride;
class WizardComposer;

// The documents step of the compose wizard (and of the mail-merge and
// notarial wizards): the main document, its metadata, the ordered
// attachments and the print options, with the paper-print conditions. Next
// and Finish check the documents: a main document that exists and holds
// something, not also among the attachments, attachments that exist and
// hold something, and a total within the account's limit.
//
// A page whose documents cannot change (a preparation not built from files)
// only asks for a main document. The page keeps a copy of its documents
// (sauverDocuments) that a cancelled edit puts back (restaurerDocuments).
class PageComposition : public QWizardPage
{
    Q_OBJECT

public:
    // The total size allowed when the account sets none: 240 MiB.
    static constexpr qint64 TAILLE_MAX_PAR_DEFAUT = 251658240;

    explicit PageComposition(QWidget* parent = nullptr);
    ~PageComposition() override;

    // Prepares the page for a composition: attachments, metadata defaults,
    // the account's print options, the paper-print conditions. Needs a
    // logged-in subscriber.
    void initialiser(const QString& sousTitre);
    void initializePage() override;
    bool validatePage() override;
    // Existence, emptiness, clash and size checks, each failure told in a box.
    bool verifierDocuments();
    // The account's limit of the total size.
    static qint64 tailleMaximale();

    void setDocumentPrincipal(const QString& chemin);
    QString getCheminDocumentPrincipal() const;
    QStringList getPiecesJointes() const;
    // Appends the envelope's attachments (the list is not emptied first).
    void setPiecesJointes(Enveloppe* enveloppe);
    // A new record (owned by the caller) of the kept print options.
    InfosCourrierHybride* getInfosCourrierHybride() const;
    DialogOptionsPapier* getDialogOptionsPapier() const { return m_dialogOptionsPapier; }
    ModuleMetaDonnees* getModuleMetaDonnees() const { return ui.widgetMetaDonnees; }
    Ui::WizardComposerPageCompositionClass getUi() const { return ui; }

    void afficherOptionsPapier();
    void majMetaDonneesDepuisFichier();

    // The main document is a batch (file or folder) that a generation cuts
    // into letters: it must exist, but it is no letter's document, so the
    // total size counts the attachments only.
    void setDocumentPrincipalDecoupe(bool decoupe) { m_documentPrincipalDecoupe = decoupe; }

    bool isModifiable() const { return m_modifiable; }
    void setModifiable(bool modifiable);
    void sauverDocuments();
    void restaurerDocuments();
    void setRepertoireCourrier(const QString& dossier);
    void setRepertoirePiecesJointes(const QString& dossier);

Q_SIGNALS:
    void pathPieceJointeModifie(QString dossier);
    void pathCourrierModifie(QString dossier);

public Q_SLOTS:
    void on_editionDocPrincipal();
    void on_choisirOptionsPapier();
    void on_pathPieceJointeModifie(QString dossier);

private:
    Ui::WizardComposerPageCompositionClass ui;
    bool m_modifiable = true;
    bool m_documentPrincipalDecoupe = false;
    DialogOptionsPapier* m_dialogOptionsPapier = nullptr;
    std::unique_ptr<QStringList> m_piecesJointesSauvees;
    std::unique_ptr<QString> m_documentPrincipalSauve;
    WizardComposer* m_wizard = nullptr;
};
