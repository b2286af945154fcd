#pragma once

#include "ui_DialogProgression.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>

class Destinataire;
class ModelListeContact;

// The modal progress window of a contact import or of a remote contact file's
// download. It has no cancel button: the work runs on the interface thread,
// which lets pending events run between steps so that the window stays
// painted.
class DialogProgression : public QDialog
{
    Q_OBJECT

public:
    // Between two runs of the pending events, at least.
    static constexpr int INTERVALLE_EVENEMENTS_MS = 50;

    explicit DialogProgression(QWidget* parent = nullptr);

    // Shows the text beside "Import en cours de :" with a busy bar, shows the
    // window and lets pending events run.
    void afficherMessage(const QString& texte);

    // Appends the contacts to the model, which takes them over, with the
    // model's signals blocked; the model is announced once at the end.
    void importerContacts(const QList<Destinataire*>& contacts, ModelListeContact* modele);

    // For a loop on the interface thread: lets pending events run when the
    // last run is INTERVALLE_EVENEMENTS_MS old or more (true then).
    bool laisserVivre();

    Ui::DialogProgressionClass getUi() const { return ui; }

protected:
    // No cancel: Escape does not close the window while the work runs.
    void keyPressEvent(QKeyEvent* evenement) override;

private:
    void montrer(const QString& texte, int valeur);

    Ui::DialogProgressionClass ui;
    QElapsedTimer m_derniersEvenements;
};
