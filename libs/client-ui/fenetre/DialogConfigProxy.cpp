/*
 * Edits the SOCKS proxy settings and hands them to the proxifier. The constructor reads server,
 * port, login and version from the settings and the password from the credential store, first
 * moving an old clear-text settings copy into the store. The OK slot writes every field back,
 * blanks the settings password, stores the real one through conserverMotDePasse, then calls
 * FreeCap::configurer before accepting.
 */
#include "DialogConfigProxy.h"

#include "Trel.h"

#include "exchange/CoffreIdentifiants.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/FreeCap.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/Trace.h"

#include <exception>

// The account passwords are filed under their login: a settings-key name
// keeps the proxy's apart from them.
const QString DialogConfigProxy::CLE_MOT_DE_PASSE = ClesConfiguration::PROXY_PASSWORD;

namespace
{
// Both helpers pin every proxy key to the CONFIGURATION_SYSTEME scope, so reads and writes here
// never go to another scope.
QString systeme(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_SYSTEME);
}

void ecrireSysteme(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_SYSTEME);
}

// Overwrites the buffer's bytes in place so the password's UTF-8 copy does not linger in memory.
// An empty array has no data to wipe and is skipped.
void effacer(QByteArray& octets)
{
    if (!octets.isEmpty())
        effacerMemoire(octets.data(), size_t(octets.size()));
}
} // namespace

DialogConfigProxy::DialogConfigProxy(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Configuration d'un proxy"));
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogConfigProxy::on_BoutonOk_clicked);
    connect(ui.pushButtonAnnuler, &QPushButton::clicked, this, &QDialog::reject);

    ui.lineEditServeur->setText(systeme(ClesConfiguration::PROXY_SERVEUR));
    ui.lineEditPort->setText(systeme(ClesConfiguration::PROXY_PORT));
    ui.lineEditLogin->setText(systeme(ClesConfiguration::PROXY_LOGIN));
    const QString version = systeme(ClesConfiguration::PROXY_VERSION_SOCKS);
    // A stored version other than "4" or "5", or none at all, leaves both buttons unchecked. OK
    // then writes "5", because only a checked V4 gives "4".
    ui.radioButtonV4->setChecked(version == QLatin1String("4"));
    ui.radioButtonV5->setChecked(version == QLatin1String("5"));

    // An older installation kept the password in clear in the settings: it
    // moves to the credential store (the settings copy is dropped only once
    // the store holds it).
    const QString ancien = systeme(ClesConfiguration::PROXY_PASSWORD);
    if (!ancien.isEmpty()) {
        ui.lineEditPassword->setText(ancien);
        QByteArray octets = ancien.toUtf8();
        if (CoffreIdentifiants::enregistrer(CLE_MOT_DE_PASSE, octets.constData()) == CoffreIdentifiants::Reussi)
            ecrireSysteme(ClesConfiguration::PROXY_PASSWORD, QString());
        effacer(octets);
    } else if (!ui.lineEditServeur->text().isEmpty()) {
        QByteArray octets;
        if (CoffreIdentifiants::lire(CLE_MOT_DE_PASSE, octets) == CoffreIdentifiants::Reussi)
            ui.lineEditPassword->setText(QString::fromUtf8(octets));
        effacer(octets);
    }
}

void DialogConfigProxy::conserverMotDePasse(const QString& motDePasse)
{
    QString erreur;
    // An empty field removes any stored password instead of storing an empty one. The outcome of
    // the removal is not reported.
    if (motDePasse.isEmpty()) {
        CoffreIdentifiants::effacer(CLE_MOT_DE_PASSE, &erreur);
        return;
    }
    QByteArray octets = motDePasse.toUtf8();
    const CoffreIdentifiants::Resultat resultat =
        CoffreIdentifiants::enregistrer(CLE_MOT_DE_PASSE, octets.constData(), &erreur);
    // The UTF-8 copy is wiped right after the store call and before any box is shown, whatever the
    // result.
    effacer(octets);
    if (resultat != CoffreIdentifiants::Reussi)
        Trel::afficherMessage(2, windowTitle(),
                              QStringLiteral("Le mot de passe du proxy n'a pas pu être conservé dans le trousseau du "
                                             "bureau : il faudra le saisir de nouveau à la prochaine modification."),
                              erreur);
}

void DialogConfigProxy::on_BoutonOk_clicked()
{
    // A slot: nothing thrown may reach the event loop. On an error the dialog
    // stays open with what was typed, which is also what the settings hold.
    try {
        const QString serveur = ui.lineEditServeur->text();
        const QString port = ui.lineEditPort->text();
        const QString version = ui.radioButtonV4->isChecked() ? QStringLiteral("4") : QStringLiteral("5");
        const QString login = ui.lineEditLogin->text();
        const QString motDePasse = ui.lineEditPassword->text();
        ecrireSysteme(ClesConfiguration::PROXY_SERVEUR, serveur);
        ecrireSysteme(ClesConfiguration::PROXY_PORT, port);
        ecrireSysteme(ClesConfiguration::PROXY_VERSION_SOCKS, version);
        ecrireSysteme(ClesConfiguration::PROXY_LOGIN, login);
        // The settings copy is blanked before the store write, so a clear-text password left by an
        // older installation is gone even if the store refuses the new one.
        ecrireSysteme(ClesConfiguration::PROXY_PASSWORD, QString());
        conserverMotDePasse(motDePasse);
        // The typed password is passed here whatever the store's result was.
        FreeCap::configurer(serveur, port, version, login, motDePasse);
        accept();
    } catch (ExceptionsQuorvane* e) {
        Trel::afficherException(e);
        delete e;
    } catch (const std::exception& e) {
        ExceptionsQuorvane erreur(CodeErreur::CRITIQUE, QStringList{QStringLiteral("DialogConfigProxy::on_BoutonOk_clicked"),
                                                                    QString::fromLocal8Bit(e.what())});
        Trel::afficherException(&erreur);
    } catch (...) {
        Trel::afficherException(nullptr);
    }
}
