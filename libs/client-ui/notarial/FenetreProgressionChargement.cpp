/*
 * Implements ProgressionChargement with one QProgressDialog that lives as long as this object and
 * is reused for each load. afficher resets the dialog and sets its title, label and range, the
 * setters update it during the load, and fermer closes it without destroying it. installer
 * registers the factory for the loads.
 */
#include "FenetreProgressionChargement.h"

#include <QProgressDialog>

FenetreProgressionChargement::FenetreProgressionChargement()
    : m_fenetre(std::make_unique<QProgressDialog>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint))
{
    m_fenetre->setWindowModality(Qt::ApplicationModal);
    // No cancel button: a load cannot be stopped from this window.
    m_fenetre->setCancelButton(nullptr);
    // Without auto close and auto reset, reaching the maximum leaves the window open until fermer.
    m_fenetre->setAutoClose(false);
    m_fenetre->setAutoReset(false);
    m_fenetre->setMinimumDuration(0);
    // A new QProgressDialog shows itself after its minimum duration: it waits
    // for afficher instead.
    m_fenetre->cancel();
    m_fenetre->hide();
}

FenetreProgressionChargement::~FenetreProgressionChargement() = default;

void FenetreProgressionChargement::installer()
{
    ProgressionChargement::setFabrique([]() { return std::make_unique<FenetreProgressionChargement>(); });
}

void FenetreProgressionChargement::afficher(const QString& titre, const QString& libelle, int minimum, int maximum)
{
    m_fenetre->reset();
    m_fenetre->setWindowTitle(titre);
    m_fenetre->setLabelText(libelle);
    m_fenetre->setRange(minimum, maximum);
    m_fenetre->setValue(minimum);
    m_fenetre->show();
}

void FenetreProgressionChargement::setLibelle(const QString& libelle)
{
    m_fenetre->setLabelText(libelle);
}

void FenetreProgressionChargement::setPlage(int minimum, int maximum)
{
    m_fenetre->setRange(minimum, maximum);
}

void FenetreProgressionChargement::setValeur(int valeur)
{
    m_fenetre->setValue(valeur);
}

void FenetreProgressionChargement::fermer()
{
    m_fenetre->close();
}
