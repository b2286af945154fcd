#pragma once

#include "ui_panelEnveloppe.h"

#include <QWidget>

class Operation;
class QResizeEvent;

// One letter drawn as an envelope, read-only: sender at the top left, the
// stamp of its service level, the printer or eIDAS mark and the deposit date
// at the top right, the recipient's address in the middle, then the title (cut
// to 30 characters), the attachments, the description and who edited the
// document and when. A failed transfer (progress -99) shows instead what the
// list calls the row ("Issue inconnue" for a row in doubt) and its own words.
//
// Embedding (the sending and receiving tabs, the mail-merge window):
//
//     panel->setOperation(operation);   // draws and shows it; a null operation,
//                                       // or one without envelope, hides it
//     panel->getUi().pushButtonVisualiserContenu  // "Visualiser le contenu": the
//                                       // host connects or hides it
//     panel->getUi().labelDateCourrier->hide();   // what a host may hide or fill
//
// The panel keeps no pointer to the operation. Every text that comes from
// someone else (title, description, author, names, address, attachment names,
// an error's lines) is shown as plain text or escaped, never as markup.
// A sender with neither name nor company is shown with the subscriber's full
// name ("Compte/Nom_Complet"): without an open subscriber settings file that
// read throws ExceptionsQuorvane 405 to the caller.
class panelEnveloppe : public QWidget
{
    Q_OBJECT

public:
    static constexpr int LONGUEUR_TITRE = 30;

    explicit panelEnveloppe(QWidget* parent = nullptr);

    void setOperation(Operation* operation);
    // Every text (captions too) and picture cleared; stamp and mark hidden.
    void vider();
    // true: the fonts of the error view; false: those of the letter view.
    void setPolice(bool erreur);

    Ui::panelEnveloppeClass getUi() const { return ui; }

    // What a failed row, or one of unknown outcome, says of itself, as the
    // panel shows it: why it is in doubt, or what stopped it, in the user's
    // words (never the error's lines, which name the program's insides).
    static QString motsDeLaLigne(const Operation& operation);

public Q_SLOTS:
    // Fits the description box's height to its text (no scroll bar).
    void onDescriptionLargeurModifiee();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void afficherEchec(Operation* operation);
    void afficherLettre(Operation* operation);

    Ui::panelEnveloppeClass ui;
};
