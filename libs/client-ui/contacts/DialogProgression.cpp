/*
 * Drives a modal progress window whose work runs on the interface thread. afficherMessage shows a
 * busy bar with a text. importerContacts appends contacts to the model with the model's signals
 * blocked. During the import, the label and bar are repainted, and pending events run, only once
 * every INTERVALLE_EVENEMENTS_MS, paced by the shared timer m_derniersEvenements. The model is
 * refreshed once at the end, or before the exception is rethrown.
 */
#include "DialogProgression.h"

#include "exchange/ModelListeContact.h"
#include "model/Destinataire.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalBlocker>

DialogProgression::DialogProgression(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // A range of 0 to 0 shows a busy bar until importerContacts sets a real maximum.
    ui.progressBar->setRange(0, 0);
    setWindowTitle(QStringLiteral("Importation des contacts"));
    m_derniersEvenements.start();
}

void DialogProgression::keyPressEvent(QKeyEvent* evenement)
{
    if (evenement->key() == Qt::Key_Escape) {
        evenement->accept();
        return;
    }
    QDialog::keyPressEvent(evenement);
}

void DialogProgression::afficherMessage(const QString& texte)
{
    ui.labelDestinataire->setText(texte);
    ui.progressBar->setMaximum(0);
    show();
    QCoreApplication::processEvents();
    // Restarted so the next laisserVivre waits a full interval after this run of events.
    m_derniersEvenements.restart();
}

bool DialogProgression::laisserVivre()
{
    if (m_derniersEvenements.elapsed() < INTERVALLE_EVENEMENTS_MS)
        return false;
    QCoreApplication::processEvents();
    m_derniersEvenements.restart();
    return true;
}

void DialogProgression::montrer(const QString& texte, int valeur)
{
    ui.labelDestinataire->setText(texte);
    ui.progressBar->setValue(valeur);
}

void DialogProgression::importerContacts(const QList<Destinataire*>& contacts, ModelListeContact* modele)
{
    if (!modele || contacts.isEmpty())
        return;
    const auto nom = [](const Destinataire* contact) {
        return contact->getPrenom() + QLatin1Char(' ') + contact->getNom();
    };
    ui.progressBar->setValue(0);
    ui.progressBar->setMaximum(int(contacts.size()));
    QSignalBlocker blocage(modele);
    qsizetype inseres = 0;
    try {
        for (; inseres < contacts.size(); ++inseres) {
            Destinataire* contact = contacts.at(inseres);
            modele->ajouterContact(contact);
            // Painting a label and a bar per row would cost more than the rows.
            if (m_derniersEvenements.elapsed() >= INTERVALLE_EVENEMENTS_MS) {
                // inseres + 1 is the count added so far, e.g. 1 after the first contact.
                montrer(nom(contact), int(inseres + 1));
                laisserVivre();
            }
        }
    } catch (...) {
        // The model took those inserted; the others would be lost.
        for (qsizetype i = inseres + 1; i < contacts.size(); ++i)
            delete contacts.at(i);
        // Unblocked first, or the refresh would not reach the views.
        blocage.unblock();
        modele->rafraichir();
        throw;
    }
    // After the loop inseres equals contacts.size(), so the bar ends full.
    montrer(nom(contacts.last()), int(inseres));
    blocage.unblock();
    modele->rafraichir();
}
