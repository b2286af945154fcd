/*
 * Asks for a one-time code, with wording that changes when the session is not a subscriber's. It
 * can ask the session for a voice call that carries the code. The request runs through
 * PopupEchange inside executerProtege. The caller reads the code through getCode after exec, and
 * both Cancel and destruction empty the field.
 */
#include "DialogOTP.h"

#include "Images.h"
#include "PopupEchange.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "outils/ExceptionsQuorvane.h"

#include <QPushButton>

DialogOTP::DialogOTP()
{
    ui.setupUi(this);
    // Connected ahead of the reject slot, so Cancel empties the field before the dialog closes and
    // getCode then returns an empty text.
    connect(ui.buttonBox, &QDialogButtonBox::rejected, ui.lineEditOTP, &QLineEdit::clear);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &DialogOTP::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui.lineEditOTP->setFocus();
    if (const QIcon* telephone = getIconeTelephone())
        ui.pushButtonOTPVocal->setIcon(*telephone);
    ui.pushButtonOTPVocal->setIconSize(QSize(50, 50));
    const Session* session = Trel::getSession();
    // With no session at all, the subscriber wording of the form is kept.
    if (session && !session->estAbonne()) {
        ui.labelTOTP->clear();
        ui.labelExplication->setText(QStringLiteral("<center>Cliquez sur le bouton ci dessous pour recevoir<br>"
                                                    "un code par appel vocal sur votre téléphone :</center>"));
    }
    connect(ui.pushButtonOTPVocal, &QPushButton::clicked, this, &DialogOTP::demanderOTP);
}

DialogOTP::~DialogOTP()
{
    ui.lineEditOTP->clear();
}

QString DialogOTP::getCode() const
{
    return ui.lineEditOTP->text();
}

void DialogOTP::accept()
{
    if (ui.lineEditOTP->text().isEmpty()) {
        Trel::afficherMessage(2, QStringLiteral("Mot de passe"), QStringLiteral("Veuillez saisir un mot de passe."),
                              QString());
        ui.lineEditOTP->setFocus();
        return;
    }
    QDialog::accept();
}

void DialogOTP::demanderOTP()
{
    // Disabled first so that a second click during the request cannot ask twice; only an exchange
    // that did not finish turns it back on.
    ui.pushButtonOTPVocal->setEnabled(false);
    executerProtege("DialogOTP::demanderOTP", [this] {
        Session* session = Trel::getSession();
        // Read before the exchange, so the lambda captures a flag that is fixed once and chooses
        // which request to send.
        const bool abonne = session->estAbonne();
        const bool fait = PopupEchange::executer(
            this,
            [session, abonne]() {
                if (abonne)
                    session->demanderOTPVocal();
                else
                    session->demanderOTPVocalInvite();
            },
            "DialogOTP::demanderOTP");
        // Stopped before the call was asked for: the user may ask again.
        if (!fait)
            ui.pushButtonOTPVocal->setEnabled(true);
    });
}
