#pragma once

#include "ui_DialogCertificat.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <cstddef>

// The choice of the strong-authentication means: a one-time code, a
// certificate of the system's store (through the crypto engine, which offers
// the certificate-and-key files of its store folder here), or a certificate
// file with its password. Child of the main window, kept for the process.
//
// Acceptance records the means in the session as its signature method (4, 2
// or 1) and keeps one secret: the one-time code, a random number for the
// store, or the certificate file's password, as NUL-terminated UTF-8 bytes in
// a buffer of the dialog's own. Every press of Ok wipes the previous secret
// first; logout and quit (reinitialiser) and the destructor wipe it too, and
// its users call effacerSecret once they no longer need it.
class DialogCertificat : public QDialog
{
    Q_OBJECT

public:
    // The store choice's text while no certificate of the store is selected.
    static const QString TEXTE_MAGASIN;

    // Listens to the main window's initCertificatParDefaut.
    explicit DialogCertificat(QWidget* parent = nullptr);
    ~DialogCertificat() override;

    // Checks the default box and shows the session's default certificate,
    // when there is one.
    void preselectionnerCertificatParDefaut();
    // The chosen certificate file (empty: none).
    QString getCheminCertificat() const;
    // The secret of the last acceptance, NUL-terminated UTF-8; null: none.
    const char* getSecret() const;
    // Wipes and frees the secret.
    void effacerSecret();
    // At logout and quit: the choices shown, the engine's selection and the
    // secret are forgotten.
    void reinitialiser();

    Ui::DialogCertificatClass getUi() const { return ui; }

public Q_SLOTS:
    void on_InitCertificatParDefaut();
    void on_radioButtonCertificat(bool checked);
    void on_SelectionMagasinWindows(bool checked);
    void accept() override;

private:
    void accepterFichier();
    void accepterCode();
    void accepterMagasin();
    // Takes the bytes as the new secret and wipes them.
    void garderSecret(QByteArray& octets);

    Ui::DialogCertificatClass ui;
    char* m_secret = nullptr;
    std::size_t m_tailleSecret = 0;
};
