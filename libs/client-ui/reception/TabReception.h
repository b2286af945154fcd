#pragma once

#include "CibleOperations.h"
#include "TabQuorvane.h"
#include "ui_TabReception.h"

class QAction;
class QMenu;

// The receiving tab: the session's received mail (its receptions model) with
// the buttons and context menu to pick up, open (extract), sign or refuse
// acknowledgements and delete, the envelope preview and the update banner.
// The operations themselves are the main window's (Trel::relever,
// Trel::extraireCourrier, Trel::signerAR, ...); every slot shows its coded
// errors instead of letting them reach the event loop.
class TabReception : public TabQuorvane
{
    Q_OBJECT

public:
    explicit TabReception(QWidget* parent = nullptr);
    ~TabReception() override;

    // After login and on every show of the main window; running it again adds
    // no second connection or menu entry.
    void initialiser();
    Ui::TabReceptionClass getUi() const { return ui; }
    QMenu* getMenuContextuel() const { return m_menu; }

    // The update banner for a status of the update manager and the version
    // it fetches: the label's text (empty: hidden), the update button, the
    // loading animation.
    struct BanniereMiseAJour
    {
        QString texte;
        bool bouton = false;
        bool animation = false;
    };
    static BanniereMiseAJour banniereMiseAJour(int statut, const QString& version);

Q_SIGNALS:
    void demandeInfosMiseAJour();

public Q_SLOTS:
    void rafraichirInfosMiseAJour();
    // The buttons (and the Delete key): the rows selected when pressed.
    void on_ExtraireCourrier();
    void on_SupprimerCourrier() override;
    void on_SignerAR();
    void on_RefuserAR();
    void on_Terminated();
    void on_ReleverCourriers();
    void on_contextMenu(const QPoint& point);

protected:
    bool eventFilter(QObject* objet, QEvent* evenement) override;

private Q_SLOTS:
    // The menu's entries: the rows it was opened on.
    void ouvrirDepuisMenu();
    void supprimerDepuisMenu();
    void signerDepuisMenu();
    void refuserDepuisMenu();

private:
    // The letters selected now, held by identity.
    CibleOperations cibleSelection() const;
    // The actions on the letters chosen when the user asked: each finds them
    // again after its question or dialog, or does nothing when one is gone.
    void extraire(const CibleOperations& cible);
    // The folder chosen for `nombre` letters gone (its disk unmounted) before
    // any was written: told once, where they wait and what to do.
    void direExtractionPerdue(const QString& repertoire, int nombre);
    void signer(const CibleOperations& cible);
    void refuser(const CibleOperations& cible);
    void supprimer(const CibleOperations& cible);
    // The question of a refusal or a deletion; true on Yes.
    static bool confirmer(const QString& texte);

    // The letters the menu was opened on, until one of its entries acts.
    CibleOperations m_cibleMenu;

    QMenu* m_menu = nullptr;
    QAction* m_actionRelever = nullptr;
    QAction* m_actionOuvrir = nullptr;
    QAction* m_actionSupprimer = nullptr;
    QAction* m_actionSigner = nullptr;
    QAction* m_actionRefuser = nullptr;
    Ui::TabReceptionClass ui;
};
