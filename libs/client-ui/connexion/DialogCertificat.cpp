/*
 * Lets the user choose a strong-authentication means among three radio buttons and, on Ok, records
 * the matching signature method in the session and keeps a secret in a heap buffer. accept wipes
 * any previous secret and then dispatches to accepterFichier (password prompt), accepterCode
 * (one-time code prompt) or accepterMagasin (random number). garderSecret copies the bytes into a
 * NUL-terminated buffer and wipes the source; effacerSecret wipes and frees the buffer and runs
 * from the destructor, reinitialiser and each accept. The store button asks the crypto engine for
 * a certificate and key, passes them to the session and appends the certificate's common name to
 * the radio text, which accepterMagasin checks.
 */
#include "DialogCertificat.h"

#include "DialogMotPasse.h"
#include "DialogOTP.h"
#include "DialogPreferences.h"
#include "SelecteurFichier.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"

#include <QPushButton>

#include <cstring>

// accepterMagasin compares the radio text with this value: while the text is exactly this, no
// store certificate has been selected.
const QString DialogCertificat::TEXTE_MAGASIN = QStringLiteral("Certificat depuis le magasin Windows \n(carte à puce, clé USB,...)");

namespace
{
// The characters are overwritten with zeros before the string is cleared.
void effacer(QString& texte)
{
    if (!texte.isEmpty())
        texte.fill(QChar(0));
    texte.clear();
}

// An empty array has nothing to wipe and is only cleared.
void effacer(QByteArray& octets)
{
    if (!octets.isEmpty())
        effacerMemoire(octets.data(), std::size_t(octets.size()));
    octets.clear();
}
} // namespace

DialogCertificat::DialogCertificat(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui.radioButtonClef->setText(TEXTE_MAGASIN);

    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &DialogCertificat::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui.radioButtonFichierCertif, &QRadioButton::clicked, this, &DialogCertificat::on_radioButtonCertificat);
    connect(ui.pushButtonSelectionMagasinWindows, &QPushButton::clicked, this,
            &DialogCertificat::on_SelectionMagasinWindows);
    // Browsing for a file chooses the file mode, even when the browse is cancelled.
    connect(ui.widgetSelectionCertificat->getUi().pushButtonParcourir, &QPushButton::clicked,
            ui.radioButtonFichierCertif, &QRadioButton::click);
    // Only a Trel parent connects; with any other parent, the default certificate is never
    // refreshed by the main window.
    if (auto* fenetre = qobject_cast<Trel*>(parent))
        connect(fenetre, &Trel::initCertificatParDefaut, this, &DialogCertificat::on_InitCertificatParDefaut);
    // The one-time code is the choice shown at construction.
    ui.radioButtonOTP->click();
}

DialogCertificat::~DialogCertificat()
{
    effacerSecret();
}

void DialogCertificat::preselectionnerCertificatParDefaut()
{
    const QString* chemin = Trel::getSession()->getCheminCertificat();
    // With no path or an empty path, neither the box nor the selection is touched.
    if (!chemin || chemin->isEmpty())
        return;
    ui.checkBoxCertificatDefaut->setChecked(true);
    ui.widgetSelectionCertificat->setChemin(*chemin);
}

void DialogCertificat::on_InitCertificatParDefaut()
{
    const QString* chemin = Trel::getSession()->getCheminCertificat();
    const QString defaut = chemin ? *chemin : QString();
    // An empty default empties the selection and unticks the box; a non-empty one shows it and
    // ticks the box.
    if (defaut.isEmpty())
        ui.widgetSelectionCertificat->vider();
    else
        ui.widgetSelectionCertificat->setChemin(defaut);
    ui.checkBoxCertificatDefaut->setChecked(!defaut.isEmpty());
}

void DialogCertificat::on_radioButtonCertificat(bool checked)
{
    // Choosing file mode with no file chosen moves the focus to the browse button.
    if (checked && ui.widgetSelectionCertificat->getChemin().isEmpty())
        ui.widgetSelectionCertificat->getUi().pushButtonParcourir->setFocus();
}

QString DialogCertificat::getCheminCertificat() const
{
    return ui.widgetSelectionCertificat->getChemin();
}

const char* DialogCertificat::getSecret() const
{
    return m_secret;
}

void DialogCertificat::effacerSecret()
{
    if (!m_secret)
        return;
    // The size plus one covers the terminating NUL.
    effacerMemoire(m_secret, m_tailleSecret + 1);
    delete[] m_secret;
    m_secret = nullptr;
    m_tailleSecret = 0;
}

void DialogCertificat::garderSecret(QByteArray& octets)
{
    // Any previous secret is wiped first, so at most one buffer exists at a time.
    effacerSecret();
    m_tailleSecret = std::size_t(octets.size());
    // With zero bytes, the buffer holds only the terminator, so getSecret returns an empty string
    // rather than null.
    m_secret = new char[m_tailleSecret + 1];
    if (m_tailleSecret > 0)
        std::memcpy(m_secret, octets.constData(), m_tailleSecret);
    m_secret[m_tailleSecret] = '\0';
    // The caller's bytes are wiped here, which is why they are taken by reference.
    effacer(octets);
}

void DialogCertificat::reinitialiser()
{
    ui.radioButtonClef->setText(TEXTE_MAGASIN);
    ui.widgetSelectionCertificat->vider();
    OpenSSLFactory::setCertificatCryptoEngineSelectionne(false);
    // The secret must not outlive the user's session.
    effacerSecret();
}

void DialogCertificat::on_SelectionMagasinWindows(bool)
{
    executerProtege("DialogCertificat::on_SelectionMagasinWindows", [this] {
        // The text starts from the placeholder; if no certificate comes back, the placeholder is
        // set again and accepterMagasin still refuses.
        QString texte = TEXTE_MAGASIN;
        // The store choice is checked even when the selection then fails.
        ui.radioButtonClef->setChecked(true);
        X509* certificat = nullptr;
        EVP_PKEY* cle = nullptr;
        try {
            // The engine throws heap-allocated exceptions. Only the missing-engine code is
            // reported; any other code, such as a selection cancelled in the engine's window,
            // closes silently.
            OpenSSLFactory::selectionnerCertificatCryptoEngine(&certificat, &cle);
        } catch (ExceptionsQuorvane* e) {
            // Without engine the user is told; a choice cancelled in the
            // engine's own window needs no message.
            if (e->getCode() == CodeErreur::CRYPTO_ENGINE_NULL) {
                OpenSSLFactory::setCertificatCryptoEngineSelectionne(false);
                Trel::afficherException(e);
            }
            delete e;
            return;
        }
        Session* session = Trel::getSession();
        // The session receives whatever the engine returned, null included.
        session->setCertificat(certificat);
        session->setClePrivee(cle);
        if (certificat) {
            texte += QStringLiteral("\n de: ") + OpenSSLFactory::extraireNomCommun(certificat);
            OpenSSLFactory::setCertificatCryptoEngineSelectionne(true);
            // The certificate is freed only after its common name has been read.
            X509_free(certificat);
        }
        ui.radioButtonClef->setText(texte);
    });
}

void DialogCertificat::accept()
{
    executerProtege("DialogCertificat::accept", [this] {
        // 1. An abandoned acceptance leaves no secret.
        effacerSecret();
        // With no choice checked, nothing happens and the dialog stays open.
        if (ui.radioButtonFichierCertif->isChecked())
            accepterFichier();
        else if (ui.radioButtonOTP->isChecked())
            accepterCode();
        else if (ui.radioButtonClef->isChecked())
            accepterMagasin();
    });
}

void DialogCertificat::accepterFichier()
{
    const QString chemin = ui.widgetSelectionCertificat->getChemin();
    // An empty path shows a message and keeps the dialog open, with the secret already wiped by
    // accept.
    if (chemin.isEmpty()) {
        Trel::afficherMessage(2, QStringLiteral("Certificat sur fichier"),
                              QStringLiteral("Veuillez choisir un certificat par le bouton Parcourir... "), QString());
        ui.widgetSelectionCertificat->getUi().pushButtonParcourir->setFocus();
        return;
    }
    QByteArray octets;
    {
        // The scope destroys the prompt before the secret is kept; a cancelled prompt returns with
        // no secret.
        DialogMotPasse saisie(ui.radioButtonFichierCertif->text());
        if (saisie.exec() != QDialog::Accepted)
            return;
        QString motDePasse = saisie.getMotDePasse();
        octets = motDePasse.toUtf8();
        // After conversion to UTF-8, the QString copy is wiped.
        effacer(motDePasse);
    }
    garderSecret(octets);
    Session* session = Trel::getSession();
    session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
    // With the default box unticked, the session's certificate path is set to empty.
    const bool parDefaut = ui.checkBoxCertificatDefaut->isChecked();
    session->setCheminCertificat(parDefaut ? chemin : QString());
    // Preferences are updated only when the main window exists.
    if (Trel* fenetre = Trel::instance())
        fenetre->getDialogPreferences()->setCertificatParDefaut(parDefaut);
    // The base accept is called, not this class's override, so accept does not run again.
    QDialog::accept();
}

void DialogCertificat::accepterCode()
{
    QByteArray octets;
    {
        DialogOTP saisie;
        if (saisie.exec() != QDialog::Accepted)
            return;
        QString code = saisie.getCode();
        octets = code.toUtf8();
        effacer(code);
    }
    garderSecret(octets);
    Trel::getSession()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
    QDialog::accept();
}

void DialogCertificat::accepterMagasin()
{
    // While the radio text is still the placeholder, no certificate was selected; a message is
    // shown and the dialog stays open.
    if (ui.radioButtonClef->text() == TEXTE_MAGASIN) {
        Trel::afficherMessage(2, QStringLiteral("Selection dans le magasin Windows"),
                              QStringLiteral("La sélection d'un certificat dans le magasin Windows n'a pas été "
                                             "effectuée\nVeuillez faire votre sélection"),
                              QString());
        return;
    }
    // The secret is a random unsigned number written as decimal digits; for example 42 gives the
    // bytes "42".
    QByteArray nombre = QByteArray::number(OpenSSLFactory::randUInt());
    garderSecret(nombre);
    Trel::getSession()->setMethodeSignature(SIGNATURE_CERTIFICAT_MATERIEL);
    QDialog::accept();
}
