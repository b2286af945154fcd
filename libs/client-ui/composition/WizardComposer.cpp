/*
 * Runs a two-step wizard, the recipient page then the composition page, to compose a new
 * preparation or edit a stored one. chargerOperation fills both pages from an operation's
 * envelope, then records a byte fingerprint of what the pages report; estInchangee later compares
 * a fresh fingerprint with it. On acceptance the wizard saves its documents and hands itself to
 * the main window (Trel), which reads the pages. On rejection it restores the documents and emits
 * wizardAnnuler. The operation is held through a QPointer, so a deleted operation reads as null
 * and estOrpheline can report it.
 */
#include "WizardComposer.h"

#include "DialogOptionsPapier.h"
#include "Images.h"
#include "ModuleMetaDonnees.h"
#include "OptionsLettreT.h"
#include "PageComposition.h"
#include "PageDestinataire.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/OptionsEnveloppe.h"

#include <QDataStream>
#include <QResizeEvent>

#include <memory>

namespace
{
// setPage ids; setStartId uses the recipient id so the wizard opens on step 1.
constexpr int ID_PAGE_DESTINATAIRE = 0;
constexpr int ID_PAGE_COMPOSITION = 1;
} // namespace

WizardComposer::WizardComposer(QWidget* parent)
    : QWizard(parent)
{
    ui.setupUi(this);
    // The pages are created here but only become wizard pages when initialiser calls setPage.
    m_pageDestinataire = new PageDestinataire(this);
    m_pageComposition = new PageComposition(this);
    m_multiDestinataires = false;
    // Both slots run after QDialog has finished accepting or rejecting, whichever way the dialog
    // was closed.
    connect(this, &QDialog::accepted, this, &WizardComposer::validerCreationCourrier);
    connect(this, &QDialog::rejected, this, &WizardComposer::on_AnnulerWizard);
}

// The pages are the wizard's children: they go with it.
WizardComposer::~WizardComposer() = default;

void WizardComposer::changeEvent(QEvent* evenement)
{
    QWizard::changeEvent(evenement);
    // Only the change that makes this window active is handled; every other event goes only to the
    // base class.
    if (evenement->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    // Queued, so the address book is re-read after the event has been processed rather than during
    // it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            executerProtege("WizardComposer::changeEvent", [this] {
                // The wizard may have been hidden before the queued call runs; a hidden wizard
                // does not re-read the book.
                if (isVisible())
                    m_pageDestinataire->relireLeCarnet();
            });
        },
        Qt::QueuedConnection);
}

Operation* WizardComposer::getOperation() const
{
    return m_operation.data();
}

void WizardComposer::setOperation(Operation* operation)
{
    m_operation = operation;
    // m_edition remembers that a non-null operation was given, even after the QPointer goes null;
    // passing null clears it.
    m_edition = operation != nullptr;
}

bool WizardComposer::estOrpheline() const
{
    // New composition: m_edition is false, so the result is false. Edit whose operation was
    // deleted: m_edition is true and the pointer is null, so the result is true.
    return m_edition && m_operation.isNull();
}

void WizardComposer::initialiser()
{
    // 1.
    m_pageDestinataire->initialiser(QStringLiteral("Étape 1 sur 2 : choix du destinataire"));
    m_pageComposition->initialiser(QStringLiteral("Étape 2 sur 2 : Composer le courrier"));
    // 2.
    m_pageDestinataire->setFinalPage(false);
    // Only the composition page is final, so the finish button appears on step 2 only.
    m_pageComposition->setFinalPage(true);
    // 3.
    setWindowModality(Qt::ApplicationModal);
    // 4.
    setPage(ID_PAGE_DESTINATAIRE, m_pageDestinataire);
    setPage(ID_PAGE_COMPOSITION, m_pageComposition);
    setStartId(ID_PAGE_DESTINATAIRE);
    // 5.
    setWizardStyle(QWizard::ModernStyle);
    // With no logo image, no logo pixmap is set.
    if (const QPixmap* logo = getImageLogo())
        setPixmap(QWizard::LogoPixmap, *logo);
    // 6.
    setWindowFlags((windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowContextHelpButtonHint))
                   | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

void WizardComposer::chargerOperation(Operation* operation)
{
    // For a null operation or one without envelope, the method returns before setOperation, so the
    // wizard's operation, edit state and fingerprint stay as they were.
    Enveloppe* enveloppe = operation ? operation->getEnveloppe() : nullptr;
    if (!enveloppe)
        return;
    setOperation(operation);
    // The uic-generated struct holds widget pointers, so setting values through this copy changes
    // the page's own widgets.
    const Ui::WizardComposerPageDestinataireClass destinataire = m_pageDestinataire->getUi();
    const int options = enveloppe->getOptions();

    // 1.
    m_pageDestinataire->setNiveauService(enveloppe->getNiveauService());
    // 2. Set both ways: a consent ticked in an abandoned edit does not stay.
    destinataire.checkBoxRecommandeParticulier->setChecked(OptionsEnveloppe::isAccepteRecommande(options));
    // 3.
    if (const Destinataire* enrichi = enveloppe->getDestinataireEnrichi())
        destinataire.widgetInfosContainer->setDestinataire(*enrichi);
    // 4.
    Document* document = enveloppe->getDocument();
    if (document)
        m_pageComposition->getModuleMetaDonnees()->setMetaDonnees(document->getMetaDonnees());
    // 5. and 6.
    m_pageDestinataire->setOptionsEnveloppe(options);
    destinataire.spinBoxDelaiJours->setValue(enveloppe->getDelaiPapier());
    // 7.
    m_pageComposition->getDialogOptionsPapier()->setOptions(enveloppe);
    m_pageComposition->afficherOptionsPapier();
    // 8.
    m_pageDestinataire->setModeEnvoiPapier(enveloppe);
    // 9.
    if (m_pageComposition->isModifiable()) {
        // A modifiable page restores its own documents; otherwise the names come from the stored
        // envelope.
        m_pageComposition->restaurerDocuments();
    } else {
        const Fichier* courrier = document ? document->getCourrier() : nullptr;
        // When there is no document or no letter file, the main document name is empty.
        m_pageComposition->setDocumentPrincipal(courrier ? courrier->getNom() : QString());
        m_pageComposition->setPiecesJointes(enveloppe);
    }
    // 10.
    OptionsLettreT* lettreT = m_pageDestinataire->getOptionsLettreT();
    // Only the LETTRE_T_ALLER nature ticks the option; any other nature clears it.
    lettreT->setLettreT(enveloppe->getNature() == Enveloppe::LETTRE_T_ALLER);
    // When the envelope has no deadline, the validity date is not touched.
    if (const QDateTime* date = enveloppe->getDateLimite())
        lettreT->setDateValidite(*date);
    lettreT->setNiveauServiceRetour(enveloppe->getNiveauServiceRetour());
    // The display is refreshed only after all lettre T values have been set.
    lettreT->majAffichage();
    // 11. A shared preparation can be looked at, not changed.
    if (operation->estPartagee()) {
        m_pageDestinataire->setEnabled(false);
        m_pageComposition->setEnabled(false);
    }
    // The fingerprint is taken last, once every field is filled. Taken earlier, it would differ
    // from what the pages show, and estInchangee would be false right after loading.
    m_empreinteChargee = empreinteComposition();
}

bool WizardComposer::estInchangee() const
{
    // m_empreinteChargee stays empty until chargerOperation reaches its end, so a wizard that
    // loaded nothing is never counted unchanged.
    return m_edition && !m_empreinteChargee.isEmpty() && empreinteComposition() == m_empreinteChargee;
}

QByteArray WizardComposer::empreinteComposition() const
{
    // Every value the main window reads from the pages to change the letter
    // (Trel::validerComposition), in one stream.
    QByteArray octets;
    // Both fingerprints come from this method, so they compare byte for byte only because their
    // fields are written in the same order.
    QDataStream flux(&octets, QIODevice::WriteOnly);
    const OptionsLettreT* lettreT = m_pageDestinataire->getOptionsLettreT();
    flux << qint32(m_pageDestinataire->getNature()) << qint32(m_pageDestinataire->getNiveauService())
         << qint32(m_pageDestinataire->getOptionsEnveloppe()) << qint32(m_pageDestinataire->getDelaiJours())
         << lettreT->getDateValidite() << qint32(lettreT->getNiveauServiceRetour())
         << m_pageComposition->getCheminDocumentPrincipal() << m_pageComposition->getPiecesJointes();
    // Each getter returns a new object, which the unique_ptr deletes. A null result writes
    // nothing, so an absent value gives different bytes from a present one.
    if (const std::unique_ptr<MetaDonnees> meta(m_pageComposition->getModuleMetaDonnees()->getMetaDonnees()); meta)
        flux << *meta;
    if (const std::unique_ptr<InfosCourrierHybride> infos(m_pageComposition->getInfosCourrierHybride()); infos)
        flux << *infos;
    if (const std::unique_ptr<Destinataire> destinataire(m_pageDestinataire->creerDestinataire()); destinataire)
        flux << *destinataire;
    return octets;
}

void WizardComposer::validerCreationCourrier()
{
    executerProtege("WizardComposer::validerCreationCourrier", [&] {
        // Documents are saved before Trel reads the pages.
        m_pageComposition->sauverDocuments();
        if (m_multiDestinataires)
            Trel::instance()->creerEnvoiMultiDestinataires(this);
        else
            Trel::instance()->validerComposition(this);
    });
}

void WizardComposer::on_AnnulerWizard()
{
    executerProtege("WizardComposer::on_AnnulerWizard", [&] {
        // Undoes any document changes made while the wizard was open, before the cancellation is
        // announced.
        m_pageComposition->restaurerDocuments();
        Q_EMIT wizardAnnuler(this);
    });
}

void WizardComposer::resizeEvent(QResizeEvent* evenement)
{
    // While maximized, an event whose size differs from the widget's actual size is replaced by
    // one that carries size() and keeps the old size, so the base class lays out for the real
    // geometry.
    if (isMaximized() && size() != evenement->size()) {
        QResizeEvent corrige(size(), evenement->oldSize());
        QWizard::resizeEvent(&corrige);
        return;
    }
    QWizard::resizeEvent(evenement);
}
