#pragma once

#include "ui_WizardComposer.h"

#include <QByteArray>
#include <QPointer>
#include <QWizard>

class Operation;
class PageComposition;
class PageDestinataire;
class QResizeEvent;

// The two-step wizard "Composer préparation": the recipient page, then the
// composition page. It composes a new preparation, edits an existing one
// (chargerOperation) or, in multi-recipient mode, defines a mass sending.
// It validates nothing itself: on acceptance it hands itself to the main
// window, which reads both pages and creates or updates the preparation, or
// builds the mass sending. An accepted wizard is hidden and kept by its
// opener, which reuses it to edit the same preparation.
//
// The edited preparation is watched, not owned: once the session deletes it
// (deleted, replaced, or the save folder moved without it) the wizard holds
// null rather than an address that a later preparation may get, and says it
// lost its preparation, so that its opener lets it go.
class WizardComposer : public QWizard
{
    Q_OBJECT

public:
    explicit WizardComposer(QWidget* parent = nullptr);
    ~WizardComposer() override;

    // Once, right after construction. Needs a logged-in subscriber.
    void initialiser();
    // Fills both pages from a stored preparation, which becomes the edited
    // one (nothing for a null operation or one without envelope).
    void chargerOperation(Operation* operation);

    Operation* getOperation() const;
    void setOperation(Operation* operation);
    // It edited a preparation that no longer exists.
    bool estOrpheline() const;
    // Editing a preparation, its pages still say what chargerOperation put
    // there: "Terminer" then changes nothing (a shared preparation, which
    // can only be looked at, is refused only a change).
    bool estInchangee() const;
    PageDestinataire* getPageDestinataire() const { return m_pageDestinataire; }
    PageComposition* getPageComposition() const { return m_pageComposition; }
    bool isMultiDestinataires() const { return m_multiDestinataires; }
    void setMultiDestinataires(bool multi) { m_multiDestinataires = multi; }

Q_SIGNALS:
    void wizardAnnuler(WizardComposer* wizard);

public Q_SLOTS:
    void validerCreationCourrier();
    void on_AnnulerWizard();

protected:
    void resizeEvent(QResizeEvent* evenement) override;
    // Back to the front (the user comes from another program): the book is
    // read again, after the event (relireCarnet may show a box).
    void changeEvent(QEvent* evenement) override;

private:
    Ui::WizardComposerClass ui;
    PageDestinataire* m_pageDestinataire = nullptr;
    PageComposition* m_pageComposition = nullptr;
    // What the pages said as chargerOperation left them.
    QByteArray empreinteComposition() const;

    QPointer<Operation> m_operation;
    QByteArray m_empreinteChargee;
    bool m_edition = false;
    bool m_multiDestinataires = false;
};
