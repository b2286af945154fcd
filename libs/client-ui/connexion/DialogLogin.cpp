#include "DialogLogin.h"

#include "Images.h"
#include "PopupEchange.h"
#include "ServicesBureau.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/Interruption.h"
#include "exchange/NoteContactsEnDouble.h"
#include "exchange/Session.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OpenSSLFactory_base.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>

#include <exception>
#include <memory>

const QString DialogLogin::TEXTE_MOT_DE_PASSE_MEMORISE = QStringLiteral("123456789");
const QString DialogLogin::STYLE_CHAMP_MANQUANT = QStringLiteral("background-color: #FFC0C0");

namespace
{
// The operator's web site is a setting of the build; the page's path is fixed.
const QString PAGE_MOT_DE_PASSE_OUBLIE = QStringLiteral(QUORVANE_SITE_WEB) + QStringLiteral("Profil/mot_de_passe_oublie");

const QString NOM_CONTACTS = QStringLiteral("contacts.dat");
const QString NOM_PREPARATIONS = QStringLiteral("preparations.dat");

// The store a loading error names: contacts (and the migration run for
// them), preparations; empty for any other error.
QString magasinEnCause(int code)
{
    if (code == CodeErreur::FICHIER_CHARGER_CONTACTS || code == CodeErreur::FICHIER_MIGRATION)
        return NOM_CONTACTS;
    if (code == CodeErreur::FICHIER_CHARGER_PREPARATIONS)
        return NOM_PREPARATIONS;
    return QString();
}

void effacer(QByteArray& octets)
{
    if (!octets.isEmpty())
        effacerMemoire(octets.data(), std::size_t(octets.size()));
    octets.clear();
}

void effacer(QString& texte)
{
    // data() gives this copy its own buffer first when it shares one.
    if (!texte.isEmpty())
        texte.fill(QChar(0));
    texte.clear();
}

// The settings folder's disk gone since the program saw it: no login on
// settings that cannot be read. The session is left as after a logout and
// the dialog stays open, for a login once the disk is back; told in the
// folder's words, not as a fault for the support.
bool refuserSansReglages(Session* session, const ExceptionsQuorvane& erreur)
{
    if (erreur.getCode() != CodeErreur::REGLAGES_INACCESSIBLES)
        return false;
    session->reinitialiser();
    Trel::afficherMessage(QMessageBox::Warning, QStringLiteral("Connexion impossible"), erreur.getMessageTexte(),
                          QString());
    return true;
}
} // namespace

QString DialogLogin::textePremiereConnexion(const QString& reglages, const QString& sauvegarde)
{
    const auto nom = [](const QString& dossier) {
        return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(dossier).absoluteFilePath()));
    };
    if (sauvegarde.isEmpty() || nom(sauvegarde) == nom(reglages))
        return QStringLiteral("Première connexion sur ce poste : vos préférences et vos courriers seront enregistrés "
                              "dans le dossier %1.")
            .arg(nom(reglages));
    return QStringLiteral("Première connexion sur ce poste : vos préférences seront enregistrées dans le dossier %1, "
                          "vos courriers dans le dossier %2.")
        .arg(nom(reglages), nom(sauvegarde));
}

DialogLogin::DialogLogin()
{
    ui.setupUi(this);
    // Dialog frame and title only: no close button in the title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (const QPixmap* logo = getImageLogo())
        ui.logoQV->setPixmap(*logo);
    if (const QIcon* icone = getIconeApplication())
        setWindowIcon(*icone);
    ui.label->setText(QStringLiteral("<a href=\"%1\">Mot de passe oublié ?</a>").arg(PAGE_MOT_DE_PASSE_OUBLIE));

    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogLogin::on_BoutonOk_clicked);
    connect(ui.radioButtonAbonne, &QRadioButton::clicked, this, &DialogLogin::on_abonne_clicked);
    connect(ui.radioButtonInvite, &QRadioButton::clicked, this, &DialogLogin::on_invite_clicked);
    connect(ui.lineEditPassword, &QLineEdit::textEdited, this, &DialogLogin::on_password_edited);
    connect(ui.lineEditCompte, &QLineEdit::textEdited, this, &DialogLogin::on_login_edited);
    connect(ui.pushButtonQuitter, &QPushButton::clicked, this, &DialogLogin::on_Quit);
}

DialogLogin::~DialogLogin()
{
    oublierEmpreinte();
}

QByteArray DialogLogin::empreinteMotDePasse(const QString& motDePasse)
{
    QString simplifie = motDePasse.simplified();
    QByteArray octets = simplifie.toUtf8();
    effacer(simplifie);
    QByteArray condensat;
    try {
        QBuffer tampon(&octets);
        condensat = OpenSSLFactory::creerHashcode(&tampon);
    } catch (...) {
        effacer(octets);
        throw;
    }
    effacer(octets);
    QByteArray hexadecimal = condensat.toHex();
    effacer(condensat);
    return hexadecimal;
}

void DialogLogin::oublierEmpreinte()
{
    effacer(m_empreinte);
}

void DialogLogin::remplir()
{
    Session* session = Trel::getSession();
    const bool memorise = session && session->getSauverLoginMotDePasse();
    ui.checkBoxCompte->setChecked(memorise);
    oublierEmpreinte();
    if (memorise) {
        ui.lineEditCompte->setText(session->getLogin());
        m_empreinte = QByteArray(session->getMotDePasse());
        ui.lineEditPassword->setText(m_empreinte.isEmpty() ? QString() : TEXTE_MOT_DE_PASSE_MEMORISE);
    } else {
        ui.lineEditCompte->clear();
        ui.lineEditPassword->clear();
    }
    ui.lineEditCompte->setStyleSheet(QString());
    ui.radioButtonAbonne->setChecked(true);
    ui.radioButtonInvite->setChecked(false);
    update_Abonne_Fields();
}

void DialogLogin::desactiverInvite()
{
    ui.groupBoxInvite->setEnabled(false);
    ui.radioButtonInvite->setChecked(false);
    ui.radioButtonAbonne->setChecked(true);
    update_Abonne_Fields();
}

void DialogLogin::vider()
{
    ui.lineEditPassword->clear();
    ui.lineEditCompte->clear();
    ui.lineEditCompte->setFocus();
}

void DialogLogin::update_Abonne_Fields()
{
    const bool abonne = !ui.radioButtonInvite->isChecked();
    for (QWidget* champ : {static_cast<QWidget*>(ui.checkBoxCompte), static_cast<QWidget*>(ui.lineEditCompte),
                           static_cast<QWidget*>(ui.lineEditPassword), static_cast<QWidget*>(ui.labelLogin),
                           static_cast<QWidget*>(ui.labelPassword), static_cast<QWidget*>(ui.label)})
        champ->setEnabled(abonne);
    if (!abonne)
        return;
    if (ui.lineEditCompte->text().isEmpty())
        ui.lineEditCompte->setFocus();
    else
        ui.lineEditPassword->setFocus();
}

void DialogLogin::on_invite_clicked()
{
    ui.radioButtonInvite->setChecked(true);
    ui.radioButtonAbonne->setChecked(false);
    update_Abonne_Fields();
}

void DialogLogin::on_abonne_clicked()
{
    ui.radioButtonInvite->setChecked(false);
    ui.radioButtonAbonne->setChecked(true);
    update_Abonne_Fields();
}

void DialogLogin::on_Quit()
{
    ServicesBureau::terminerProcessus(0);
}

void DialogLogin::reject()
{
}

void DialogLogin::on_password_edited()
{
    oublierEmpreinte();
}

// The remembered digest belongs to the remembered account: another account
// must be given its own password, never the one remembered for somebody else.
void DialogLogin::on_login_edited()
{
    if (!ui.lineEditPassword->text().isEmpty())
        ui.lineEditPassword->clear();
    oublierEmpreinte();
    ui.lineEditCompte->setStyleSheet(QString());
}

void DialogLogin::on_BoutonOk_clicked()
{
    // 1.
    const QString compte = ui.lineEditCompte->text().simplified();
    ui.lineEditCompte->setText(compte);
    const bool abonne = ui.radioButtonAbonne->isChecked();

    // 2.
    if (abonne && compte.isEmpty()) {
        ui.lineEditCompte->setStyleSheet(STYLE_CHAMP_MANQUANT);
        ui.lineEditCompte->setFocus();
        return;
    }

    try {
        // 3.
        Session* session = Trel::getSession();
        session->setAbonne(abonne);
        const bool memoriser = ui.checkBoxCompte->isChecked();
        if (abonne) {
            // 4.
            if (m_empreinte.isEmpty()) {
                QString saisi = ui.lineEditPassword->text();
                m_empreinte = empreinteMotDePasse(saisi);
                effacer(saisi);
                // The field keeps no copy of the typed password: it shows the
                // placeholder of a digest already made, which Ok sends again.
                ui.lineEditPassword->setText(TEXTE_MOT_DE_PASSE_MEMORISE);
            }
            // A first login on this computer is told, naming the folder it
            // makes, before any pickup writes there: a user whose disk is
            // missing learns it now, not once the letters seem lost.
            const QString premiere = ConfigurationQuorvane::dossierPremiereConnexion(compte);
            if (!connecterAbonne(session, compte))
                return;
            if (!premiere.isEmpty())
                Trel::afficherMessage(QMessageBox::Information, QStringLiteral("Première connexion"),
                                      textePremiereConnexion(premiere, session->getEmplacementSauvegarde()), QString());
        } else {
            // 5.
            try {
                session->setUtilisateur(QStringLiteral("invite"), "", memoriser);
            } catch (ExceptionsQuorvane* e) {
                std::unique_ptr<ExceptionsQuorvane> erreur(e);
                if (refuserSansReglages(session, *erreur))
                    return;
                throw erreur.release();
            }
        }

        // 6.
        Trel* fenetre = Trel::instance();
        fenetre->initialiser();
        fenetre->show();
        accept();

        // 7.
        if (abonne) {
            if (ConfigurationQuorvane::getParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, CONFIGURATION_ABONNE)
                != QLatin1String("false"))
                ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_PREMIERE_EXECUTION, false,
                                                    CONFIGURATION_ABONNE);
            if (memoriser)
                verifierCoffre(compte);
        }
    } catch (...) {
        afficherExceptionCourante("DialogLogin::on_BoutonOk_clicked");
    }
}

bool DialogLogin::connecterAbonne(Session* session, const QString& compte)
{
    // The received letters are read from their files on a worker behind the
    // stoppable box: ten thousand of them took seconds of a frozen window.
    bool arretee = false;
    const Session::ExecutantLecture executant = [this, &arretee](const std::function<void()>& lecture) {
        arretee = !PopupEchange::executer(this, lecture, "DialogLogin::connecterAbonne");
        return !arretee;
    };
    QStringList misDeCote;
    QStringList nonMisDeCote;
    QList<QPair<QString, QString>> versionsGardees;
    QStringList avisRegistre;
    // Each store set aside, left in place, or kept in two versions is named
    // once, also across the retry (a logout clears the session's own lists).
    const auto recueillir = [&misDeCote, &nonMisDeCote, &versionsGardees, &avisRegistre, session]() {
        avisRegistre << session->prendreAvisRegistre();
        for (const QString& fichier : session->getFichiersMisDeCote())
            if (!misDeCote.contains(fichier))
                misDeCote << fichier;
        for (const QString& fichier : session->getFichiersNonMisDeCote())
            if (!nonMisDeCote.contains(fichier))
                nonMisDeCote << fichier;
        for (const Session::VersionGardee& version : session->getVersionsGardees())
            if (!versionsGardees.contains(qMakePair(version.magasin, version.version)))
                versionsGardees << qMakePair(version.magasin, version.version);
    };
    const auto signaler = [&misDeCote, &nonMisDeCote, &versionsGardees, &avisRegistre]() {
        // First: it says why the letters are shown of unknown outcome.
        Trel::afficherAvisRegistre(std::exchange(avisRegistre, QStringList()));
        Trel::afficherMisDeCote(misDeCote);
        Trel::afficherNonMisDeCote(nonMisDeCote);
        Trel::afficherVersionsGardees(versionsGardees);
    };
    QStringList traites;
    try {
        for (;;) {
            try {
                session->setUtilisateur(compte, m_empreinte.constData(), ui.checkBoxCompte->isChecked(), executant);
                break;
            } catch (ExceptionsQuorvane* e) {
                std::unique_ptr<ExceptionsQuorvane> erreur(e);
                recueillir();
                if (arretee || Interruption::processusArrete()) {
                    // Stopped by the user or the program's stop: no login,
                    // no error; what the loads set aside is told all the same.
                    session->reinitialiser();
                    signaler();
                    return false;
                }
                if (refuserSansReglages(session, *erreur)) {
                    signaler();
                    return false;
                }
                const QString magasin = magasinEnCause(erreur->getCode());
                if (magasin.isEmpty() || traites.contains(magasin)) {
                    // A first try that failed for another reason is shown and
                    // the login goes on; a failed retry stops it.
                    if (!traites.isEmpty())
                        throw erreur.release();
                    Trel::afficherException(erreur.get());
                    break;
                }
                traites << magasin;
                // The session has set the store it could not read aside; one
                // still in place would be read and fail again.
                const QString chemin = session->getEmplacementSauvegarde() + QLatin1Char('/') + magasin;
                if (QFileInfo::exists(chemin) || QFileInfo(chemin).isSymLink()) {
                    Trace::tracer(QStringLiteral("DialogLogin - impossible de mettre de cote : ") + chemin);
                    throw erreur.release();
                }
                Trel::afficherException(erreur.get());
                session->reinitialiser();
                session->setAbonne(ui.radioButtonAbonne->isChecked());
            }
        }
    } catch (...) {
        signaler();
        throw;
    }
    QStringList enDouble;
    if (session->estAbonne()) {
        session->lireVersionsGardeesNotees();
        enDouble = NoteContactsEnDouble::lire(*session);
    }
    recueillir();
    signaler();
    // Kept twice by a merge no screen told (a quit's, another program's).
    if (!enDouble.isEmpty()) {
        ExceptionsQuorvane avis(CodeErreur::CONTACTS_EN_DOUBLE,
                                QStringList{enDouble.join(QStringLiteral(", ")),
                                            QStringLiteral("DialogLogin::connecterAbonne")}
                                    + enDouble);
        Trel::afficherException(&avis);
    }
    return true;
}

// The remembered password goes to the desktop's credential store and nowhere
// else: when none answers, the user learns at once that nothing is remembered.
void DialogLogin::verifierCoffre(const QString& compte)
{
    QByteArray secret;
    const CoffreIdentifiants::Resultat resultat = CoffreIdentifiants::lire(compte, secret);
    effacer(secret);
    if (resultat != CoffreIdentifiants::Indisponible)
        return;
    ExceptionsQuorvane information(CodeErreur::MEMORISATION_MOT_DE_PASSE,
                                   QStringList{QStringLiteral("DialogLogin - aucun coffre de mots de passe accessible")});
    Trel::instance()->signalerMemorisationImpossible(&information);
}
