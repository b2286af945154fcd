#pragma once

#include "ui_PopUpReleve.h"

#include <QDialog>

class ModelProgressionTotale;
class QPushButton;

// The main window's pickup-progress popup, shared by the subscriber and guest
// pickups: "current sur total" and one progress bar over the session's
// overall progress model. Modal, without close button: the user leaves it
// through "Arrêter" or when the owner hides it. Interface thread only; a
// worker hands its updates over as queued calls.
class PopUpReleve : public QDialog
{
    Q_OBJECT

public:
    explicit PopUpReleve(QWidget* parent = nullptr);

    // Before every pickup: 0 of 0, the button enabled and the waiting text.
    void reinitialiser();
    // The total, without refreshing the display.
    void setNombreLocalisations(int nombre);
    // One more item done; nothing once a stop was asked (the stop's text
    // stays until the owner hides the popup).
    void rafraichir();
    // "Arrêter" pressed: 0 of 0, the button disabled, the stop's text.
    void afficherArret();
    void setTexte(const QString& texte);
    QString getTexte() const;
    // The "Arrêter" button, which the owner connects to the pickup's stop.
    QPushButton* getBoutonArreter() const;

public Q_SLOTS:
    // Escape and the window's close leave the popup shown: only "Arrêter"
    // or the owner end it.
    void reject() override;

private:
    Ui::PopUpReleveClass ui;
    ModelProgressionTotale* m_progression = nullptr;
    bool m_arret = false;
};
