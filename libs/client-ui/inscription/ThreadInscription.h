#pragma once

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>

class Destinataire;
class ExceptionsQuorvane;
class Fichier;
class Operation;
class QEventLoop;
class WizardInscription;

// One registration request, on a thread of its own: sends the recipient that
// the wizard collected to the operator, adds the registered recipient to the
// contacts, and afterwards makes the follow-up preparation carrying the
// face-to-face form.
//
// Widgets never cross to the worker: the owner calls collecter() on the
// interface thread (the wizard goes back to its first page and its data are
// copied), then start(). The worker posts to the interface thread whatever
// touches a widget or a model (the wizard's reset on 1008, the new contact,
// the error display) and, as its very last action, the quit of the owner's
// loop, which is therefore never missed even when the run ends before the
// loop starts. The owner waits for the thread before deleting it.
class ThreadInscription : public QThread
{
    Q_OBJECT

public:
    ThreadInscription(WizardInscription* wizard, QEventLoop* boucle);
    ~ThreadInscription() override;

    // Interface thread, before start().
    void collecter();

    bool estInscriptionReussie() const { return m_reussie; }
    // Interface thread, after a success: the follow-up preparation (level 40,
    // options 0x8002, the form as its letter), owned by the session's
    // preparations.
    Operation* creerPreparationFaceAFace();

protected:
    void run() override;

private:
    void demander();

    QPointer<WizardInscription> m_wizard;
    QEventLoop* m_boucle;
    bool m_reussie = false;

    // What collecter() copied from the wizard.
    std::unique_ptr<Destinataire> m_destinataire;
    QString m_motDePasse;
    QString m_cheminFiche;
    std::unique_ptr<Fichier> m_fiche;
    bool m_nationaliteEtrangere = false;
    QDate m_dateValidite;
    QList<int> m_justificatifs;
    // A failure of the collection (a missing or empty form), reported by run().
    ExceptionsQuorvane* m_erreurCollecte = nullptr;

    // A copy of the registered recipient, for the follow-up preparation: the
    // contacts model owns the one it lists.
    std::unique_ptr<Destinataire> m_inscrit;
};
