#include "DialogBatch.h"

#include "Images.h"
#include "PopupEchange.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Batch.h"
#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace
{
constexpr int PERIODE_MS = 50;
constexpr int TRACES_DANS_LES_DETAILS = 2000;
const QString SEPARATEUR_DETAILS = QStringLiteral("\n----------------------------------\n");

// The events of one period, without spinning: the loop sleeps until an event
// or the period's end.
void attendrePeriode()
{
    QEventLoop boucle;
    QTimer::singleShot(PERIODE_MS, &boucle, &QEventLoop::quit);
    boucle.exec();
}

bool niveauAuthentificationForte(int niveau)
{
    return niveau == 30 || niveau == 35 || niveau == 40;
}

void appliquerIcone(QWidget* fenetre)
{
    if (const QIcon* icone = getIconeApplication())
        fenetre->setWindowIcon(*icone);
}

} // namespace

DialogBatch::DialogBatch(Batch* batch, QWidget* parent)
    : QDialog(parent), m_batch(batch)
{
    ui.setupUi(this);
    ui.progressBar->setRange(0, 100);
    // A click is the user acting: a failure after it may again be resumed once
    // on its own.
    connect(ui.pushButtonDemarrer, &QPushButton::clicked, this, [this]() {
        m_repriseAutomatiqueFaite = false;
        onPushButtonDemarrer();
    });
    connect(ui.pushButtonFermer, &QPushButton::clicked, this, &QDialog::close);
    rafraichir();
}

DialogBatch::~DialogBatch()
{
    abandonnerSuspension();
    delete m_batch;
}

void DialogBatch::initialiser()
{
    appliquerIcone(this);
}

void DialogBatch::setBatch(Batch* batch)
{
    if (batch == m_batch)
        return;
    abandonnerSuspension();
    delete m_batch;
    m_batch = batch;
    m_repriseAutomatiqueFaite = false;
    rafraichir();
}

void DialogBatch::rafraichir()
{
    if (!m_batch)
        return;
    try {
        // The events processed below may replace the batch or destroy the
        // dialog: the loop then stops without touching either.
        Batch* batch = m_batch;
        const QPointer<DialogBatch> garde(this);

        // 1.
        Trace::tracer("monitoring de la progression");
        ui.pushButtonDemarrer->setText(QStringLiteral("Suspendre"));
        ui.pushButtonDemarrer->setEnabled(true);
        ui.progressBar->setMaximum(100);

        // 2.
        do {
            ui.progressBar->setValue(int(std::clamp(batch->getProgression(), 0.0, 100.0)));
            ui.progressBar->setFormat(batch->getCompteur());
            ui.textEditDestinataire->setPlainText(batch->getContactCourant());
            attendrePeriode();
            if (!garde || m_batch != batch)
                return;
            // A suspension under way marks the batch suspended at once; the
            // batch is still sending its last letter until it ends.
        } while (batch->getEtat() == Batch::EN_COURS || m_suspension);

        // 3.
        Trace::tracer("sortie de monitoring");

        // 4.
        switch (batch->getEtat()) {
        case Batch::PAS_COMMENCE:
            ui.pushButtonDemarrer->setText(QStringLiteral("Démarrer"));
            break;
        case Batch::ERREUR:
            ui.pushButtonDemarrer->setText(QStringLiteral("Reprendre"));
            traiterEchec();
            break;
        case Batch::REUSSI:
            ui.pushButtonDemarrer->setText(QStringLiteral("Fini"));
            ui.progressBar->setValue(100);
            ui.pushButtonDemarrer->setEnabled(false);
            break;
        case Batch::EN_COURS:
            Trace::tracer(" !!! cas bizarre : le batch n'est jamais EN_COURS en sortie de DialogBatch::run()");
            break;
        case Batch::SUSPENDU:
            ui.pushButtonDemarrer->setText(QStringLiteral("Reprendre"));
            break;
        default:
            break;
        }
        if (garde && m_batch == batch)
            afficherIssuesInconnues();
        // The run's end saved "batch.dat", and the disk did not confirm it.
        if (garde && m_batch == batch)
            Trel::afficherNonConfirmes(batch->prendreNonConfirmes());
    } catch (...) {
        afficherExceptionCourante("DialogBatch::rafraichir");
    }
}

void DialogBatch::afficherIssuesInconnues()
{
    const QString avis = m_batch->getAvisIssuesInconnues();
    if (!avis.isEmpty())
        ui.textEditDestinataire->setPlainText(avis + QStringLiteral("\n\n") + m_batch->getContactCourant());
}

void DialogBatch::traiterEchec()
{
    // The suspension always reports itself: the report is freed on every path.
    std::unique_ptr<ExceptionsQuorvane> suspension;
    try {
        m_batch->suspendre();
    } catch (ExceptionsQuorvane* e) {
        suspension.reset(e);
    }
    Session* session = Trel::getSession();
    const bool sessionValide = session && session->estSessionValide();
    // Resuming a batch is only worth it when a fresh strong authentication can
    // change the outcome; and once only, or a batch that keeps failing would
    // be resent and resumed deeper and deeper.
    if (!sessionValide && niveauAuthentificationForte(m_batch->getNiveauService()) && !m_repriseAutomatiqueFaite) {
        m_repriseAutomatiqueFaite = true;
        suspension.reset();
        onPushButtonDemarrer();
        return;
    }
    if (suspension)
        afficherErreurEnvoi(suspension.get());
}

void DialogBatch::afficherErreurEnvoi(ExceptionsQuorvane* exception)
{
    QMessageBox boite(QMessageBox::Critical, QStringLiteral("Quorvane"),
                      QStringLiteral("<b>Une erreur s'est produite pendant l'envoi.</b><br><br>")
                          + exception->getMessage(),
                      QMessageBox::Ok, this);
    boite.setTextFormat(Qt::RichText);
    appliquerIcone(&boite);
    // The lines and the trace stay plain text (the detailed text of a box is
    // never markup): they hold recipients' addresses and peers' texts. The
    // trace holds no password, digest or token, so the support may get it.
    const QStringList* lignes = exception->getParametres();
    const QString details = (lignes ? lignes->join(QLatin1Char('\n')) : QString()) + SEPARATEUR_DETAILS
                            + Trace::getTraces(TRACES_DANS_LES_DETAILS);
    boite.setDetailedText(details);
    QApplication::clipboard()->setText(details, QClipboard::Clipboard);
    boite.exec();
}

void DialogBatch::onPushButtonDemarrer()
{
    if (!m_batch)
        return;
    try {
        demarrer();
    } catch (ExceptionsQuorvane* e) {
        const std::unique_ptr<ExceptionsQuorvane> erreur(e);
        const int code = e->getCode();
        Trel::afficherException(e);
        if (code == CodeErreur::SERVICE_BATCH_A_SIGNER) {
            // The template has no proof of origin: the whole sign-and-send runs
            // again for this batch.
            hide();
            try {
                if (Trel* fenetre = Trel::instance())
                    fenetre->signerEtEnvoyerBatch(m_batch);
            } catch (...) {
                afficherExceptionCourante("DialogBatch::onPushButtonDemarrer");
            }
            return;
        }
        rafraichir();
    } catch (...) {
        afficherExceptionCourante("DialogBatch::onPushButtonDemarrer");
    }
}

void DialogBatch::demarrer()
{
    // The suspension under way resumes nothing: its end enables the button.
    if (m_suspension)
        return;
    switch (m_batch->getEtat()) {
    case Batch::PAS_COMMENCE:
    case Batch::SUSPENDU: {
        // Refused before the means is asked for; the batch refuses again.
        Trel::getSession()->refuserSiListesRetenues(QStringLiteral("DialogBatch::demarrer"));
        Trel* fenetre = Trel::instance();
        if (!fenetre || !fenetre->authentifierFortement(m_batch->getNiveauService(), 0))
            return;
        ui.progressBar->setMaximum(0);
        // The resumption asks the operator first: behind the stoppable box.
        // The box lets events run: a batch let go meanwhile (the program
        // stopping) is not touched again.
        Batch* batch = m_batch;
        const QPointer<DialogBatch> garde(this);
        NonConfirmes nonConfirmes;
        PopupEchange::executer(this, [batch, &nonConfirmes]() { nonConfirmes = batch->reprendre(); },
                               "DialogBatch::demarrer");
        Trel::afficherNonConfirmes(nonConfirmes);
        if (garde && m_batch == batch)
            rafraichir();
        break;
    }
    case Batch::ERREUR:
    case Batch::REUSSI:
        ui.pushButtonDemarrer->setEnabled(false);
        break;
    case Batch::EN_COURS:
        suspendreSansAttendre();
        break;
    default:
        break;
    }
}

void DialogBatch::suspendreSansAttendre()
{
    if (!m_batch || m_suspension)
        return;
    // Marked here, at once: the run must not start another letter while the
    // worker is still starting.
    if (!m_batch->demanderSuspension())
        return;
    Batch* batch = m_batch;
    const quint64 numero = ++m_numeroSuspension;
    // The worker writes the report before it ends; it is read once it has.
    m_suspension.reset(QThread::create([this, batch]() {
        try {
            batch->terminerSuspension();
        } catch (ExceptionsQuorvane* e) {
            m_rapportSuspension.reset(e);
        } catch (...) {
            m_rapportSuspension = std::make_unique<ExceptionsQuorvane>(
                CodeErreur::CRITIQUE, QStringList{QStringLiteral("DialogBatch::suspendreSansAttendre")});
        }
    }));
    connect(m_suspension.get(), &QThread::finished, this, [this, numero]() {
        if (m_suspension && m_numeroSuspension == numero)
            finirSuspension();
    }, Qt::QueuedConnection);
    ui.pushButtonDemarrer->setEnabled(false);
    m_suspension->start(QThread::InheritPriority);
}

void DialogBatch::finirSuspension()
{
    try {
        m_suspension->wait();
        m_suspension.reset();
        const std::unique_ptr<ExceptionsQuorvane> rapport = std::move(m_rapportSuspension);
        ui.pushButtonDemarrer->setEnabled(true);
        const QPointer<DialogBatch> garde(this);
        if (rapport)
            Trel::afficherException(rapport.get());
        if (garde)
            rafraichir();
    } catch (...) {
        afficherExceptionCourante("DialogBatch::finirSuspension");
    }
}

void DialogBatch::abandonnerSuspension()
{
    if (!m_suspension)
        return;
    // The batch goes: the letter in flight is cut rather than waited for,
    // and its outcome kept unknown (see Batch).
    m_batch->couper();
    m_suspension->wait();
    m_suspension.reset();
    m_rapportSuspension.reset();
}

void DialogBatch::closeEvent(QCloseEvent* evenement)
{
    if (!m_batch) {
        QDialog::closeEvent(evenement);
        return;
    }
    // An event handler: nothing may leave it.
    try {
        // 1. The question comes before the suspension it asks about: "No"
        // leaves the batch sending as it was.
        if (m_batch->getEtat() == Batch::EN_COURS && !m_suspension) {
            const QPointer<DialogBatch> garde(this);
            QMessageBox question(QMessageBox::Information, QStringLiteral("Quorvane"),
                                 QStringLiteral("Cette action va suspendre l'envoi, mais vous pourrez le reprendre "
                                                "ultérieurement.<br><br>Voulez vous suspendre l'opération ?"),
                                 QMessageBox::Yes | QMessageBox::No, this);
            appliquerIcone(&question);
            const int reponse = question.exec();
            if (!garde)
                return;
            if (reponse != QMessageBox::Yes || !m_batch) {
                evenement->ignore();
                return;
            }
        }

        // 2. Not waited for: the summary comes when the batch has stopped
        // (nothing for a batch that is not sending or failed).
        const int etat = m_batch->getEtat();
        if (etat == Batch::EN_COURS || etat == Batch::ERREUR)
            suspendreSansAttendre();

        // 3.
        if (Trel* fenetre = Trel::instance())
            fenetre->show();
        QDialog::closeEvent(evenement);
    } catch (...) {
        afficherExceptionCourante("DialogBatch::closeEvent");
    }
}
