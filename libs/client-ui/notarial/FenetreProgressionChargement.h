#pragma once

#include "services/ProgressionChargement.h"

#include <memory>

class QProgressDialog;

// The progress window of the notarial service's loads: modal, without parent,
// cancel button or title bar (only a customised frame), shown at once. The
// loader lets the event loop run between its steps, which keeps it painted.
class FenetreProgressionChargement final : public ProgressionChargement
{
public:
    FenetreProgressionChargement();
    ~FenetreProgressionChargement() override;

    // Makes these the windows of every load of the process.
    static void installer();

    void afficher(const QString& titre, const QString& libelle, int minimum, int maximum) override;
    void setLibelle(const QString& libelle) override;
    void setPlage(int minimum, int maximum) override;
    void setValeur(int valeur) override;
    void fermer() override;

    QProgressDialog* getFenetre() const { return m_fenetre.get(); }

private:
    std::unique_ptr<QProgressDialog> m_fenetre;
};
