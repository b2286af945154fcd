#pragma once

#include "ui_WizardGenerer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWizard>

class InfosCourrierHybride;
class MetaDonnees;
class PageComposition;
class PanelGenerationOptions;
class WizardGenererPageGeneration;

// The generation wizard "Assistant de publipostage": step 1 the PDF input and
// the sending options, step 2 what every generated letter shares
// (attachments, metadata, print options). The generation and the claims-batch
// import read its widgets through the getters at the moment of the call, also
// when the wizard was not shown (a PDF handed to the program). The split
// choices come from the mail-merge window's options panel.
class WizardGenerer : public QWizard
{
    Q_OBJECT

public:
    explicit WizardGenerer(QWidget* parent = nullptr);
    ~WizardGenerer() override;

    // Once, after the window's own set-up.
    void initialiser();
    // Before each interactive run (then restart and exec).
    void preparer();
    // Puts the path into the file choice; nothing is saved.
    void setFichier(const QString& chemin);

    QString getCheminEntree() const;
    // 10 when no level is chosen.
    int getNiveauService() const;
    int getOptions() const;
    int getDelaiPapier() const;
    int getTypeLettreT() const;
    int getNiveauServiceRetour() const;
    QDateTime getDateValiditeLettreT() const;
    // New records, owned by the caller.
    InfosCourrierHybride* getInfosCourrierHybride() const;
    MetaDonnees* getMetaDonnees() const;
    QStringList getPiecesJointes() const;
    bool estDecoupeSurPhrase() const;
    QString getPhraseDecoupe() const;
    QString getImageDecoupe() const;
    bool estDecoupePremierePage() const;
    bool estViderPreparations() const;

    WizardGenererPageGeneration* getPageGeneration() const { return m_pageGeneration; }
    PageComposition* getPageComposition() const { return m_pageComposition; }

    bool validateCurrentPage() override;

private:
    bool validerPageGeneration();
    bool validerPageComposition();
    // The mail-merge window's options panel; 101 before the window's set-up.
    static PanelGenerationOptions* panelOptions();

    Ui::WizardGenererClass ui;
    WizardGenererPageGeneration* m_pageGeneration;
    PageComposition* m_pageComposition;
    // The main-document block taken out of step 2: no parent any more, still
    // written by the page, so kept and freed here.
    QList<QWidget*> m_blocDocumentPrincipal;
};
