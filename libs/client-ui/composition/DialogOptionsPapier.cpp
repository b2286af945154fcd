/*
 * A dialog that holds the last committed paper options in three ints and pushes them into its
 * options widget. Values are committed in three ways: by setOptions from an envelope's hybrid-mail
 * info, by the restore-defaults button from the session or fixed defaults, and by accept from the
 * widget. reject writes the committed values back into the widget, so edits that were not accepted
 * disappear before the next opening.
 */
#include "DialogOptionsPapier.h"

#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"

#include <QPushButton>

DialogOptionsPapier::DialogOptionsPapier(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // Wider where the platform's fonts are: the texts are shown whole.
    resize(size().expandedTo(sizeHint()));
    // Removes the title bar's "?" button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &DialogOptionsPapier::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &DialogOptionsPapier::reject);
    connect(ui.buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &DialogOptionsPapier::on_RestaurerDefaut);
}

void DialogOptionsPapier::conserver(int rectoVerso, int couleur, int formatEnveloppe)
{
    m_rectoVerso = rectoVerso;
    m_couleur = couleur;
    m_formatEnveloppe = formatEnveloppe;
}

void DialogOptionsPapier::setOptions(Enveloppe* enveloppe)
{
    // An envelope without hybrid-mail info leaves both the kept values and the widget as they
    // were.
    if (!enveloppe || !enveloppe->getInfosCourrierHybride())
        return;
    const InfosCourrierHybride* infos = enveloppe->getInfosCourrierHybride();
    conserver(infos->getModeDuplex(), infos->getImpressionCouleur(), infos->getTailleEnveloppe());
    ui.widgetOptionsPapier->setOptions(m_rectoVerso, m_couleur, m_formatEnveloppe);
}

void DialogOptionsPapier::on_RestaurerDefaut()
{
    executerProtege("DialogOptionsPapier::on_RestaurerDefaut", [&] {
        // Without a session (no main window) the defaults of a fresh account.
        const Session* session = Trel::getSession();
        // Without a session the fixed defaults are one-sided, black and white, and not forced.
        if (session)
            conserver(session->getModeDuplex(), session->getImpressionCouleur(), session->getForcerGrandeEnveloppe());
        else
            conserver(InfosCourrierHybride::RECTO, InfosCourrierHybride::NOIR_ET_BLANC,
                      InfosCourrierHybride::NON_FORCEE);
        ui.widgetOptionsPapier->setOptions(m_rectoVerso, m_couleur, m_formatEnveloppe);
    });
}

void DialogOptionsPapier::accept()
{
    executerProtege("DialogOptionsPapier::accept", [&] {
        const OptionsPapier* options = ui.widgetOptionsPapier;
        // Read from the widget before the dialog closes, so the host finds the new values once
        // exec returns.
        conserver(options->getRectoVerso(), options->getCouleur(), options->getFormatEnveloppe());
        QDialog::accept();
    });
}

void DialogOptionsPapier::reject()
{
    executerProtege("DialogOptionsPapier::reject", [&] {
        // Reset before closing, so the next opening shows the kept values and not the cancelled
        // edits.
        ui.widgetOptionsPapier->setOptions(m_rectoVerso, m_couleur, m_formatEnveloppe);
        QDialog::reject();
    });
}
