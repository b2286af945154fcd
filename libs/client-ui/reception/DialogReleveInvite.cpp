/*
 * Runs a guest's pickup of one letter from this dialog. on_releverCourrier checks the envelope
 * number, copies the form into the dialog's Profil and starts the ThreadReleveInvite with that
 * profile and the m_informations string, which the run fills in; the shared PopUpReleve shows the
 * progress. When the thread finishes, on_transfertTermine hides the popup and, by the thread's
 * result, either hands the letter on through traiterReleve or marks the fields with marquerChamps.
 * The Profil and the string reach the thread by pointer, so they are replaced or reset only while
 * it is not running, and arreter runs before the destructor frees them.
 */
#include "DialogReleveInvite.h"

#include "PopUpReleve.h"
#include "TabReception.h"
#include "ThreadReleveInvite.h"
#include "Trel.h"
#include "executerProtege.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QCoreApplication>
#include <QItemSelectionModel>

namespace
{
// Styles for a refused field and for its label; an empty style sheet puts the default look back.
const QString STYLE_CHAMP_ERREUR = QStringLiteral("background-color: #FFC0C0");
const QString STYLE_LABEL_ERREUR = QStringLiteral("color: red");
// Used in marquerChamps to cut the comparison marker to the postal code's length.
constexpr int LONGUEUR_CP = 20;
const QString SITE_WEB = QStringLiteral(QUORVANE_SITE_WEB);
const QString SUPPORT = QStringLiteral(QUORVANE_SUPPORT);
} // namespace

DialogReleveInvite::DialogReleveInvite(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // A site without a trailing slash gets one, so appending "Profil/Inscription/" forms a single
    // path.
    QString site = SITE_WEB;
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    // Both the site and the support address are HTML-escaped because these labels render rich text
    // with links.
    ui.label_3->setText(
        QStringLiteral("<p><b>Pourquoi s'inscrire</b></p><ul>"
                       "<li> Entièrement gratuit et sans engagement</li>"
                       "<li><b> Pratique </b>: plus besoin de remplir votre identité à chaque relève de courrier</li>"
                       "<li><b> Sécurisé </b>: l'accès à votre espace se fait grâce à un identifiant et un mot de passe</li>"
                       "<li><b> Informatique et liberté </b>: le traitement de données nominatives est conforme à la "
                       "loi informatique et liberté</li></ul>"
                       "<p><b>Sans plus attendre </b>: <a href=\"%1Profil/Inscription/\">s'inscrire</a></p>")
            .arg(site.toHtmlEscaped()));
    ui.label_2->setText(QStringLiteral("En cas de problème, vous pouvez contacter<br>notre support par e-mail "
                                       "(<a href=\"mailto:%1\">%1</a>).")
                            .arg(SUPPORT.toHtmlEscaped()));

    // The profile, the reply string and the thread live on the heap, owned by the dialog and freed
    // in the destructor only after arreter.
    m_profil = new Profil();
    m_profil->setType(Profil::PARTICULIER);
    m_informations = new QString();
    m_thread = new ThreadReleveInvite();
    connect(ui.boutonRelever, &QPushButton::clicked, this, &DialogReleveInvite::on_releverCourrier);
    connect(ui.boutonAnnuler, &QPushButton::clicked, this, &QDialog::close);
    // Every end of a run, whatever its result, reaches the dialog through finished.
    connect(m_thread, &QThread::finished, this, &DialogReleveInvite::on_transfertTermine);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DialogReleveInvite::~DialogReleveInvite()
{
    // The thread is stopped and waited for before the objects it writes into are deleted.
    arreter();
    delete m_thread;
    delete m_profil;
    delete m_informations;
}

void DialogReleveInvite::arreter()
{
    // Asks the thread to stop in both ways it offers before waiting for it.
    m_thread->requestInterruption();
    m_thread->arreter();
    // With a session that has a reception list, the wait goes through that list's attendreFin;
    // otherwise it waits on the thread directly.
    Session* session = Trel::getSession();
    if (session && session->getReceptions())
        session->getReceptions()->attendreFin(m_thread);
    else
        m_thread->wait();
}

void DialogReleveInvite::reinitialiser()
{
    // 1.
    PanelDestinataire* panel = ui.widgetInfosContainer;
    panel->vider();
    panel->masquerChampsSecondaires();
    panel->setVerificationActive(false);
    // 2.
    ui.labelErreurSaisie->hide();
    ui.labelInformationsExpediteur->hide();
    ui.labelExpediteur->hide();
    // 3. Only while no run uses them.
    if (m_thread->isRunning())
        return;
    // Reached only when no run is going: a running thread holds pointers to the current Profil and
    // string, so they must not be replaced under it.
    delete m_profil;
    m_profil = new Profil();
    m_profil->setType(Profil::PARTICULIER);
    // After the reply string is cleared, the thread is pointed at the new profile with envelope
    // number 0, and marquerChamps(true) then removes every mark.
    m_informations->clear();
    // 4.
    m_thread->initialiser(0, m_profil, m_informations);
    // 5.
    marquerChamps(true);
    ui.lineEditNumeroEnveloppe->clear();
    // The function field and its label are hidden, as they are not among the fields a guest types.
    panel->getUi().lineEditFonction->hide();
    panel->getUi().labelFonction->hide();
}

void DialogReleveInvite::show()
{
    // Marks are reset only when no run is going, so they are not cleared while a run's outcome is
    // still to be shown.
    executerProtege("DialogReleveInvite::show", [&] {
        if (!m_thread->isRunning())
            marquerChamps(true);
        ui.lineEditNumeroEnveloppe->setFocus();
        QDialog::show();
        // Asked again while open (behind the main window): brought to the
        // front with the focus, as when first shown.
        raise();
        activateWindow();
    });
}

void DialogReleveInvite::on_releverCourrier()
{
    executerProtege("DialogReleveInvite::on_releverCourrier", [&] {
        // 1.
        bool ok = false;
        // Base-10 parse into an unsigned 64-bit number: empty text, letters or a value beyond the
        // quint64 range make ok false and mark the number field; "0" passes.
        const quint64 numero = ui.lineEditNumeroEnveloppe->text().toULongLong(&ok, 10);
        if (!ok) {
            ui.lineEditNumeroEnveloppe->setStyleSheet(STYLE_CHAMP_ERREUR);
            ui.infoID->setStyleSheet(STYLE_LABEL_ERREUR);
            Trel::afficherMessage(2, QStringLiteral("Quorvane"), QStringLiteral("Le numéro d'enveloppe est invalide."),
                                  QString());
            return;
        }
        // 2.
        if (m_thread->isRunning())
            return;
        // 3.
        const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
        // A click during a run has already returned, so the Profil in use is never overwritten.
        // Fields a guest does not type go in empty, with -1 as the first value and a null date.
        m_profil->setValeurs(-1, champs.radioButtonParticulier->isChecked() ? Profil::PARTICULIER : Profil::PROFESSIONNEL,
                             champs.lineEditNom->text(), champs.lineEditPrenom->text(), champs.lineEditCommune->text(),
                             champs.lineEditCodePostal->text(), champs.lineEditAdresseL1->text(), QString(), QString(),
                             champs.lineEditEntreprise->text(), champs.lineEditEMail->text(),
                             champs.lineEditTelPrincipal->text(), champs.lineEditTelSecondaire->text(),
                             champs.lineEditFax->text(),
                             Profil::civiliteFromString(champs.comboBoxCiviliteDestinataire->currentText()), QDateTime(),
                             QString(), 0, false, QString(), QString(), QString());
        // 4.
        m_informations->clear();
        // The string is cleared first so that only this run's reply shows afterwards; the thread
        // then gets the number, the filled profile and that string.
        m_thread->initialiser(numero, m_profil, m_informations);
        m_thread->start(QThread::InheritPriority);
        // 5.
        if (PopUpReleve* popUp = Trel::instance()->getPopUpReleve()) {
            // The popup is shared with the subscriber pickup, whose stop shows
            // it stopping: the guest's run is cut here.
            connect(popUp->getBoutonArreter(), &QPushButton::clicked, m_thread, &ThreadReleveInvite::arreter,
                    Qt::UniqueConnection);
            // UniqueConnection keeps a single connection however many runs start; the popup is
            // reset and its total set to one letter before it shows.
            popUp->reinitialiser();
            popUp->setNombreLocalisations(1);
            popUp->show();
        }
    });
}

void DialogReleveInvite::on_transfertTermine()
{
    executerProtege("DialogReleveInvite::on_transfertTermine", [&] {
        // 1.
        PopUpReleve* popUp = Trel::instance()->getPopUpReleve();
        if (popUp) {
            popUp->rafraichir();
            QCoreApplication::processEvents();
            popUp->hide();
        }
        // 2.
        switch (m_thread->getResultat()) {
        // Delivered: the number and the marks are cleared, and the dialog hides before
        // traiterReleve selects the letter in the receiving tab.
        case ThreadReleveInvite::RELEVE:
            marquerChamps(true);
            ui.lineEditNumeroEnveloppe->clear();
            hide();
            traiterReleve();
            break;
        // Refused: marquerChamps(false) empties and marks the fields the operator found different.
        case ThreadReleveInvite::REFUSE:
            marquerChamps(false);
            break;
        case ThreadReleveInvite::ARRETE:
            // Asked for by the user: nothing failed, the dialog stays for another try.
            marquerChamps(true);
            break;
        case ThreadReleveInvite::ECHEC:
            // Failure marks fields as a refusal does, shows the thread's exception and hides the
            // dialog.
            marquerChamps(false);
            // The thread keeps it until its next run.
            Trel::afficherException(m_thread->getException());
            hide();
            break;
        // Any other result leaves the dialog as it is.
        default:
            break;
        }
    });
}

void DialogReleveInvite::marquerChamps(bool ok)
{
    // marques counts the marked fields; the error label shows only when the count is above zero.
    int marques = 0;
    // 1.
    if (ok || m_thread->getNumero() != 0) {
        ui.lineEditNumeroEnveloppe->setStyleSheet(QString());
        ui.infoID->setStyleSheet(QString());
    } else {
        ui.lineEditNumeroEnveloppe->clear();
        ui.lineEditNumeroEnveloppe->setStyleSheet(STYLE_CHAMP_ERREUR);
        ui.infoID->setStyleSheet(STYLE_LABEL_ERREUR);
        ++marques;
    }
    // 2. Written by the operator's reply: plain text only.
    ui.labelInformationsExpediteur->setText(*m_informations);
    // The sender's label and text show only when the reply left text; the string is then cleared,
    // so a later call shows nothing unless a new run has filled it.
    const bool informations = !m_informations->isEmpty();
    ui.labelExpediteur->setVisible(informations);
    ui.labelExpediteur->setEnabled(informations);
    ui.labelInformationsExpediteur->setVisible(informations);
    ui.labelInformationsExpediteur->setEnabled(informations);
    m_informations->clear();

    // 3.
    const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
    // The person type is set back from the profile, and the company field and its label are
    // enabled only for a professional.
    const bool professionnel = m_profil->getType() == Profil::PROFESSIONNEL;
    if (professionnel)
        champs.radioButtonPro->setChecked(true);
    else
        champs.radioButtonParticulier->setChecked(true);
    champs.lineEditEntreprise->setEnabled(professionnel);
    champs.labelEntreprise->setEnabled(professionnel);

    // 4.
    struct Champ
    {
        // Each entry pairs a profile getter and a clearer (captureless lambdas converted to
        // function pointers) with its line edit, its label and a length limit, -1 meaning none.
        QString (*lire)(const Profil&);
        void (*vider)(Profil&);
        QLineEdit* saisie;
        QLabel* libelle;
        int longueur;
    };
    const Champ liste[] = {
        {[](const Profil& p) { return p.getNom(); }, [](Profil& p) { p.setNom(QString()); }, champs.lineEditNom,
         champs.labelNom, -1},
        {[](const Profil& p) { return p.getPrenom(); }, [](Profil& p) { p.setPrenom(QString()); },
         champs.lineEditPrenom, champs.labelPrenom, -1},
        {[](const Profil& p) { return p.getCommune(); }, [](Profil& p) { p.setCommune(QString()); },
         champs.lineEditCommune, champs.labelCommune, -1},
        {[](const Profil& p) { return p.getCp(); }, [](Profil& p) { p.setCp(QString()); }, champs.lineEditCodePostal,
         champs.labelCodePostal, LONGUEUR_CP},
        {[](const Profil& p) { return p.getAdresseL1(); }, [](Profil& p) { p.setAdresseL1(QString()); },
         champs.lineEditAdresseL1, champs.labelAdresseL1, -1},
        {[](const Profil& p) { return p.getEntreprise(); }, [](Profil& p) { p.setEntreprise(QString()); },
         champs.lineEditEntreprise, champs.labelEntreprise, -1},
    };
    // A field equal to the marker is one the operator found different: it is emptied in both the
    // profile and the form and marked red, while every other field loses its marks. Only the
    // postal code entry has a limit.
    for (const Champ& champ : liste) {
        // The postal code holds 20 characters: the marker comes back cut.
        const QString marqueur = champ.longueur > 0 ? Profil::ERREUR_COMPARAISON_CHAMP.left(champ.longueur)
                                                    : Profil::ERREUR_COMPARAISON_CHAMP;
        if (champ.lire(*m_profil) == marqueur) {
            champ.vider(*m_profil);
            champ.saisie->clear();
            champ.saisie->setStyleSheet(STYLE_CHAMP_ERREUR);
            champ.libelle->setStyleSheet(STYLE_LABEL_ERREUR);
            ++marques;
        } else {
            champ.saisie->setStyleSheet(QString());
            champ.libelle->setStyleSheet(QString());
        }
    }
    // 5.
    ui.labelErreurSaisie->setVisible(marques > 0);
}

void DialogReleveInvite::traiterReleve()
{
    // Nothing is done here for a subscriber session.
    Session* session = Trel::getSession();
    if (session->estAbonne())
        return;
    Trel* fenetre = Trel::instance();
    TabReception* tab = fenetre->getTabReception();
    QItemSelectionModel* selection = tab->getSelectionModel();
    ModelListeOperation* receptions = session->getReceptions();
    // Selects, with ClearAndSelect, each row whose operation passes the given member test, and
    // returns whether any row did.
    const auto choisir = [&](bool (Operation::*test)() const) {
        bool une = false;
        for (int ligne = 0; ligne < receptions->rowCount(); ++ligne) {
            const Operation* operation = receptions->getOperation(ligne);
            if (operation && (operation->*test)()) {
                selection->select(receptions->index(ligne, 0), QItemSelectionModel::ClearAndSelect
                                                                   | QItemSelectionModel::Current
                                                                   | QItemSelectionModel::Rows);
                une = true;
            }
        }
        return une;
    };
    // 1. and 2.
    if (choisir(&Operation::estASigner)) {
        // A letter still to sign goes to the tab's signing, which acts on the selection just made.
        tab->on_SignerAR();
        return;
    }
    // 3.
    choisir(&Operation::estRelevee);
    // Otherwise the picked-up letters are selected, and the main window extracts the selected
    // ones.
    fenetre->extraireCourriersSelectionnes();
}
