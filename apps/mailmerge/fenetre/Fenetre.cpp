#include "Fenetre.h"

#include "CibleOperations.h"
#include "DelegateProgression.h"
#include "DialogLogin.h"
#include "DialogPreferences.h"
#include "Images.h"
#include "TabEnvoi.h"
#include "Trel.h"
#include "enregistrerApresAction.h"
#include "executerProtege.h"
#include "questionSuppression.h"

#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "ClesAutomatisation.h"
#include "DossierEntree.h"
#include "ParserMetier.h"

#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/RetenueListes.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QThread>

#include <algorithm>

#include "contacts/CodageWindows1252.h"
#include "contacts/XlsCell.h"
#include "contacts/XlsWorkbook.h"
#include "contacts/XlsWorksheet.h"
#include "publipostage/AssociationContacts.h"
#include "publipostage/DossierTravail.h"
#include "panelEnveloppe.h"
#include "PanelGenerationOptions.h"
#include "GardeBoites.h"
#include "ResumePreparations.h"
#include "TextesRecus.h"
#include "WizardGenerer.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace
{
Fenetre* g_fenetre = nullptr;
QString* g_repertoireXML = nullptr;

constexpr int FICHIER_ABONNE = 2;
constexpr int COLONNE_DESTINATAIRE = 1;

QString parametreAbonne(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, FICHIER_ABONNE);
}

// What "Réassocier" tells of the shared preparations it left as they are.
QString texteReassociationPartagees(int nombre)
{
    const QString raison = QStringLiteral(" : une préparation partagée peut être consultée, pas modifiée.");
    if (nombre == 1)
        return QStringLiteral("1 préparation partagée n'a pas été réassociée") + raison;
    return QStringLiteral("%1 préparations partagées n'ont pas été réassociées").arg(nombre) + raison;
}

// The operations of the preparations model, null rows left out.
QList<Operation*> preparations()
{
    QList<Operation*> liste = Trel::getSession()->getPreparations()->getOperations();
    liste.removeAll(nullptr);
    return liste;
}

// The operations of the preparations found again, in their order.
QList<Operation*> operationsTrouvees(const QList<CibleOperations::Trouvee>& trouvees)
{
    QList<Operation*> operations;
    operations.reserve(trouvees.size());
    for (const CibleOperations::Trouvee& trouvee : trouvees)
        operations.append(trouvee.operation);
    return operations;
}

} // namespace

bool Fenetre::estDossierNettoyable(const QString& dossier)
{
    const QString canonique = QFileInfo(dossier).canonicalFilePath();
    if (canonique.isEmpty() || QDir(canonique).isRoot())
        return false;
    const QString maison = QFileInfo(QDir::homePath()).canonicalFilePath();
    return maison.isEmpty() || !(maison == canonique || maison.startsWith(canonique + QLatin1Char('/')));
}

namespace
{
// The working folder's part as the set-up established it: its disk gone,
// nothing is written beneath its mount point.
QString exigerRepertoire(const QString& dossier, DossierEtabli& etabli, const QString& raison, const char* fonction)
{
    if (dossier.isEmpty())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE, QStringList{raison, QString::fromLatin1(fonction)});
    if (etabli.chemin() != QDir::cleanPath(QFileInfo(dossier).absoluteFilePath()))
        etabli = DossierEtabli::relever(dossier);
    else if (!etabli.regarder())
        throw new ExceptionsQuorvane(CodeErreur::FICHIER_ECRIRE,
                                     QStringList{QDir::toNativeSeparators(dossier) + QStringLiteral(" : ")
                                                     + DossierEtabli::texteInaccessible(dossier),
                                                 QString::fromLatin1(fonction)});
    return dossier;
}
} // namespace

QString Fenetre::exigerRepertoireCourriers() const
{
    return exigerRepertoire(m_repertoireCourriers, m_courriersEtabli, m_raisonCourriers,
                            "Fenetre::exigerRepertoireCourriers");
}

QString Fenetre::exigerRepertoireImages() const
{
    return exigerRepertoire(m_repertoireImages, m_imagesEtabli, m_raisonImages, "Fenetre::exigerRepertoireImages");
}

bool Fenetre::estTravailPerdu() const
{
    DossierEtabli courriers = m_courriersEtabli;
    return !courriers.chemin().isEmpty() && !courriers.regarder();
}

Fenetre* getFenetre()
{
    return g_fenetre;
}

DialogLogin* Fenetre::preparerConnexion(Trel* client)
{
    DialogLogin* login = client->getDialogLogin();
    login->remplir();
    login->desactiverInvite();
    QObject::connect(login, &QDialog::accepted, client, &QWidget::hide);
    client->getDialogPreferences()->getUi().checkBoxModeBatch->hide();
    client->getDialogPreferences()->getUi().labelModeBatch->hide();
    return login;
}

QString Fenetre::getRepertoireXML()
{
    return g_repertoireXML ? *g_repertoireXML : QString();
}

Fenetre::Fenetre(QWidget* parent)
    : QMainWindow(parent)
{
    ui.setupUi(this);
    m_occupe = true;
    m_wizardGenerer = new WizardGenerer(nullptr);
    m_emailsEntreprises = new QHash<QString, QString>;
    m_repertoireTemporaire = new QString;
    m_repertoireImprimante = new QString;
    delete g_repertoireXML;
    g_repertoireXML = new QString;
    m_panelGenerationOptions = new PanelGenerationOptions(nullptr);
    // In the user's settings folder: the user's own, whatever the save
    // folder or the working folder.
    m_textesRecus = std::make_shared<TextesRecus>(ConfigurationQuorvane::dossierEtabli(CONFIGURATION_UTILISATEUR));

    connect(ui.pushButtonContacts, &QPushButton::clicked, this, &Fenetre::ouvrirCarnetContacts);
    connect(ui.pushButtonCreerPreparations, &QPushButton::clicked, this, [this] { creerPreparationsXML(); });
    connect(ui.pushButtonAssistantGeneration, &QPushButton::clicked, this, &Fenetre::assistantGeneration);
    connect(ui.pushButtonReassocier, &QPushButton::clicked, this, &Fenetre::reassocier);
    connect(ui.pushButtonRegenerer, &QPushButton::clicked, this, &Fenetre::generer);
    connect(ui.pushButtonSignerEtEnvoyer, &QPushButton::clicked, this, &Fenetre::signerEtEnvoyer);
    connect(ui.pushButtonContactsModifier, &QPushButton::clicked, this, &Fenetre::modifier);
    connect(ui.pushButtonContactsSupprimer, &QPushButton::clicked, this, &Fenetre::supprimer);
    connect(ui.pushButtonVider, &QPushButton::clicked, this, &Fenetre::vider);
    connect(ui.pushButtonToutSupprimer, &QPushButton::clicked, this, [this] { toutSupprimer(); });
}

Fenetre::~Fenetre()
{
    if (g_fenetre == this)
        g_fenetre = nullptr;
    // The borrowed table and envelope panel go back to the client window's
    // tab, which owns them.
    if (Trel* client = Trel::instance(); client && client->getTabEnvoi()) {
        const Ui::TabEnvoiClass onglet = client->getTabEnvoi()->getUi();
        if (onglet.tableViewEnvoi->parent() != client->getTabEnvoi()) {
            onglet.tableViewEnvoi->setParent(client->getTabEnvoi());
            onglet.groupBoxApercu->setParent(client->getTabEnvoi());
        }
    }
    delete m_emailsEntreprises;
    delete m_repertoireTemporaire;
    delete m_repertoireImprimante;
    delete g_repertoireXML;
    g_repertoireXML = nullptr;
    delete m_wizardGenerer;
    delete m_panelGenerationOptions.data();
}

void Fenetre::initialiser()
{
    Trel* client = Trel::instance();
    Session* session = Trel::getSession();
    // 1.
    setWindowTitle(tr("Publipostage Quorvane - Opérateur postal numérique"));
    if (QIcon* icone = getIconeApplication())
        setWindowIcon(*icone);
    // 2.
    if (QSystemTrayIcon* plateau = client->getSystemTrayIcon())
        plateau->setContextMenu(nullptr);
    // 3. Log-out is not offered here: "Quitter" closes this window instead.
    QMenuBar* barre = client->menuBar();
    if (!barre->actions().isEmpty()) {
        if (QMenu* fichier = barre->actions().first()->menu()) {
            for (int i = 0; i < 2 && !fichier->actions().isEmpty(); ++i)
                fichier->removeAction(fichier->actions().last());
            QAction* quitter = new QAction(tr("Quitter"), fichier);
            fichier->addAction(quitter);
            connect(quitter, &QAction::triggered, this, &QWidget::close);
        }
    }
    setMenuBar(barre);
    // 4.
    DialogPreferences* preferences = client->getDialogPreferences();
    m_panelGenerationOptions->charger();
    preferences->getUi().tabWidgetPreferences->addTab(m_panelGenerationOptions, tr("Options de publipostage"));
    connect(preferences, &QDialog::accepted, m_panelGenerationOptions, &PanelGenerationOptions::sauver);
    // The generation reads the panel's widgets: cancelled choices must not
    // count until the next opening.
    connect(preferences, &QDialog::rejected, m_panelGenerationOptions, &PanelGenerationOptions::charger);
    // 5.
    g_fenetre = this;
    // 6.
    m_wizardGenerer->initialiser();
    // 7.
    ui.pushButtonRegenerer->hide();
    // 8.
    const Ui::TabEnvoiClass onglet = client->getTabEnvoi()->getUi();
    QTableView* table = onglet.tableViewEnvoi;
    if (!table->model())
        table->setModel(session->getPreparations());
    ui.layoutPreparations->addWidget(table, 1);
    table->setMinimumWidth(0);
    for (int colonne = 0; colonne < ModelListeOperation::NB_COLONNES; ++colonne)
        table->setColumnHidden(colonne, true);
    table->setColumnHidden(COLONNE_DESTINATAIRE, false);
    table->setColumnHidden(ModelListeOperation::COLONNE_PROGRESSION, false);
    // 9. The sending tab's envelope group stands for its envelope panel; in
    // the tab it is wider than the column here, which it must fit.
    onglet.widgetEnveloppe->getUi().labelDateCourrier->hide();
    onglet.groupBoxApercu->hide();
    onglet.groupBoxApercu->setMinimumWidth(0);
    ui.scrollAreaApercu->setWidget(onglet.groupBoxApercu);
    // 10.
    ui.widgetApercuDocument->vider();
    // 11.
    m_progressionTotale = session->getProgressionTotale();
    ui.listViewProgressionTotale->setItemDelegate(new DelegateProgression(this));
    ui.listViewProgressionTotale->setModel(m_progressionTotale);
    ui.listViewProgressionTotale->setSelectionRectVisible(false);
    // 12.
    ModelListeOperation* modele = session->getPreparations();
    connect(modele, &QAbstractItemModel::dataChanged, this, &Fenetre::classerEtLister);
    // A list that empties sends no dataChanged: removals and resets are
    // followed too, once the change that sent them is over (the ordering
    // moves rows, which a removal walking the rows by index must not see).
    connect(modele, &QAbstractItemModel::rowsRemoved, this, &Fenetre::classerPlusTard);
    connect(modele, &QAbstractItemModel::modelReset, this, &Fenetre::classerPlusTard);
    connect(table, &QAbstractItemView::clicked, this, &Fenetre::selectionner);
    // The keyboard moves the current row without any click.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& courant) {
                if (courant.isValid())
                    selectionner(courant);
            });
    connect(session, &QThread::finished, this, &Fenetre::afficherPopupResumeApresEnvoi);
    // Whether "Signer et envoyer" started a run: the session's start is told
    // on its own thread, before the run, so that a run already over counts.
    connect(session, &QThread::started, this, [this] { ++m_lancementsSession; }, Qt::DirectConnection);
    // Texts handed over during the sending waited for its end; a window
    // closed meanwhile takes none up. (A save behind an action holds
    // nothing: nothing waits for it.)
    const auto reprendre = [this] {
        if (!m_fermee)
            reprendreMessages();
    };
    connect(session, &QThread::finished, this, reprendre, Qt::QueuedConnection);
    // A handed text leaves the queue once the save that holds its letters
    // has ended written.
    connect(client, &Trel::actionEnregistree, this,
            [this] { executerProtege("Fenetre::retirerTextesEnregistres", [this] { retirerTextesEnregistres(); }); });
    // 13., 14. Without a setting, the user's own private folder, where the
    // shared "<temporary location>/quorvane" could be made first by anyone.
    const DossierTravail::Emplacements travail =
        DossierTravail::preparer(parametreAbonne(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE));
    *m_repertoireTemporaire = travail.racine;
    m_repertoireCourriers = travail.courriers;
    m_repertoireImages = travail.images;
    // Taken now, at their first use: checked before each write.
    m_courriersEtabli = DossierEtabli::relever(travail.courriers);
    m_imagesEtabli = DossierEtabli::relever(travail.images);
    m_raisonCourriers = travail.raisonCourriers;
    m_raisonImages = travail.raisonImages;
    Trace::tracer(QStringLiteral("répertoire temporaire = ") + *m_repertoireTemporaire);
    // 15., 16.
    *m_repertoireImprimante = parametreAbonne(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_IMPRIMANTE);
    *g_repertoireXML = parametreAbonne(ClesConfiguration::PREFERENCES_EMPLACEMENT_XML);
    // 17.
    ui.pushButtonCreerPreparations->hide();
    if (!g_repertoireXML->isEmpty()) {
        ui.pushButtonCreerPreparations->show();
        if (session->getEmplacementPartage().isEmpty())
            session->setEmplacementPartage(session->getEmplacementSauvegarde());
    }
    // 18.
    showMaximized();
    // 19.
    classerEtLister();
    // 20. Imports and deletions of the session change the count.
    ModelListeContact* contacts = session->getContacts();
    afficherNombreContacts();
    connect(contacts, &QAbstractItemModel::rowsInserted, this, &Fenetre::afficherNombreContacts);
    connect(contacts, &QAbstractItemModel::rowsRemoved, this, &Fenetre::afficherNombreContacts);
    connect(contacts, &QAbstractItemModel::modelReset, this, &Fenetre::afficherNombreContacts);
    // 21.
    chargerEmailsEntreprises();
    for (int i = 0; i < contacts->rowCount(); ++i) {
        Destinataire* contact = contacts->getContact(i);
        if (!contact)
            continue;
        const QString email = m_emailsEntreprises->value(contact->getEntreprise());
        if (!email.isEmpty())
            contact->setEmail(email);
    }
    // 22.
    traiterMessages();
}

void Fenetre::traiterFichierXML(const QString& chemin, bool supprimer)
{
    try {
        const QStringList arguments{
            QStringLiteral("session_service=ajouter_preparation_partagee"),
            QStringLiteral("repertoire_preparations=") + Trel::getSession()->getEmplacementPartage(),
            QStringLiteral("xml_entree=") + chemin};
        const std::unique_ptr<CarteParametres> carte(ArgumentLigneCommande::creerArguments(arguments));
        ATrel automatisation;
        if (automatisation.traiter(*carte, true) == 0 && supprimer) {
            Trace::tracer(QStringLiteral("suppression des fichiers :"));
            const QDir dossier = QFileInfo(chemin).absoluteDir();
            Trace::tracer(chemin);
            QFile::remove(chemin);
            supprimerFichierPreparation(carte->value(ClesAutomatisation::ENVELOPPE_COURRIER), dossier);
            for (const QString& pieceJointe : ParserMetier::parserPiecesJointes(*carte))
                supprimerFichierPreparation(pieceJointe, dossier);
        }
    } catch (...) {
        // The shared folder gone: the run that treats the folder tells it
        // once, with where the files left wait; a file handed alone is told
        // here.
        if (!Trel::getSession()->estPartagePerdu()) {
            afficherExceptionCourante("Fenetre::traiterFichierXML");
            return;
        }
        if (supprimer)
            throw;
        try {
            throw;
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
        direPartagePerdu(QFileInfo(chemin).absolutePath());
    }
}

// A file the automation file names is deleted only when it lies inside that
// file's own folder (links and ".." resolved): what it names elsewhere is the
// user's and stays.
void Fenetre::supprimerFichierPreparation(const QString& chemin, const QDir& dossierXml)
{
    Trace::tracer(chemin);
    if (chemin.isEmpty() || !dossierXml.exists())
        return;
    const QString reel = DossierEntree(dossierXml.filePath(QStringLiteral("."))).resoudre(chemin);
    if (reel.isEmpty()) {
        Trace::tracer(QStringLiteral("fichier hors du répertoire XML, conservé : ") + chemin);
        return;
    }
    QFile::remove(reel);
}

void Fenetre::creerPreparationsXML(const QString& repertoire, double pourcentageMinimum, double pourcentageMaximum)
{
    if (repertoire.isEmpty() || refuserPendantTraitement())
        return;
    // The letters go to the shared folder, the input files only once they
    // are there: a share gone is told once, in its words, before the run or
    // when it goes during it, and nothing is read, made or removed there.
    Session* session = Trel::getSession();
    if (session->estPartagePerdu()) {
        direPartagePerdu(repertoire);
        return;
    }
    try {
        const Traitement traitement(*this);
        parcourirRepertoireXML(repertoire, pourcentageMinimum, pourcentageMaximum);
    } catch (...) {
        if (session->estPartagePerdu()) {
            try {
                throw;
            } catch (ExceptionsQuorvane* e) {
                delete e;
            } catch (...) {
            }
            direPartagePerdu(repertoire);
        } else {
            afficherExceptionCourante("Fenetre::creerPreparationsXML");
        }
    }
    reprendreMessages();
}

void Fenetre::parcourirRepertoireXML(const QString& repertoire, double pourcentageMinimum, double pourcentageMaximum)
{
    if (repertoire.isEmpty())
        return;
    Trace::tracer(QStringLiteral("scan du répertoire ") + repertoire);
    // Links are not followed: one to an ancestor would never end.
    const QFileInfoList entrees = QDir(repertoire).entryInfoList(
        {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase)
        + QDir(repertoire).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    QFileInfoList triees = entrees;
    std::stable_sort(triees.begin(), triees.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    const int n = int(triees.size());
    const double pas = n > 0 ? (pourcentageMaximum - pourcentageMinimum) / n : 0;
    for (int i = 0; i < n; ++i) {
        const QFileInfo& entree = triees.at(i);
        const double debut = pourcentageMinimum + i * pas;
        const double fin = pourcentageMinimum + (i + 1) * pas;
        // Gone during the scan: the files left stay as they are, told once.
        Trel::getSession()->exigerPartageAccessible(QStringLiteral("Fenetre::parcourirRepertoireXML"));
        if (entree.isFile())
            traiterFichierXML(entree.absoluteFilePath(), true);
        else if (entree.isDir())
            parcourirRepertoireXML(entree.absoluteFilePath(), debut, fin);
        else
            Trace::tracer(QStringLiteral("scan impossible sur ") + entree.absoluteFilePath());
        if (m_progressionTotale)
            m_progressionTotale->setPourcentage(fin);
        QCoreApplication::processEvents();
    }
    if (repertoire == getRepertoireXML()) {
        Trel::synchroniserPreparationsPartagees(Trel::getSession());
    } else if (QDir().rmdir(repertoire)) {
        Trace::tracer(QStringLiteral("suppression du répertoire ") + repertoire);
        while (QFileInfo::exists(repertoire))
            QThread::msleep(50);
    }
}

void Fenetre::nettoyer()
{
    const QString temporaire = *m_repertoireTemporaire;
    // Only the letters of the program's own "courriers": the folder that the
    // setting names may be one of the user's, and nothing else there is ours.
    if (!temporaire.isEmpty() && estDossierNettoyable(temporaire))
        DossierTravail::vider(m_repertoireCourriers);
    else if (!temporaire.isEmpty())
        Trace::tracer(QStringLiteral("répertoire temporaire non vidé : ") + temporaire);
    const QFileInfoList entrees = QDir::current().entryInfoList({QStringLiteral("WKP.*")}, QDir::Files);
    for (const QFileInfo& entree : entrees) {
        try {
            QFile::remove(entree.absoluteFilePath());
        } catch (ExceptionsQuorvane* e) {
            delete e;
        } catch (...) {
        }
    }
}

void Fenetre::closeEvent(QCloseEvent* evenement)
{
    executerProtege("Fenetre::closeEvent", [&] {
        evenement->setAccepted(fermer([this] {
            const bool fermee = Trel::instance()->close();
            if (fermee) {
                // The quit's save wrote every letter listed: the texts
                // treated leave the queue, unless it failed.
                if ((Trel::getSession()->magasinsNonEnregistres() & Session::MAGASIN_PREPARATIONS) == 0)
                    m_textesRecus->retirerTraites();
                m_textesRecus->nommerALArret();
            }
            return fermee;
        }));
    });
}

void Fenetre::quitterSansQuestion()
{
    executerProtege("Fenetre::quitterSansQuestion", [this] {
        // From here no text is taken up: the quit lets events run (a
        // sending's end among them), and a treatment begun then would be
        // cut by the exit, the text gone from the queue.
        m_arret = true;
        fermer([this] {
            // What waits stays for the next start, or is named: the client's
            // quit ends the process, but in a proxied run.
            m_textesRecus->nommerALArret();
            Trel::instance()->quitterSansQuestion();
            return true;
        });
    });
}

bool Fenetre::fermer(const std::function<bool()>& fermerClient)
{
    const ModelListeOperation* preparations = Trel::getSession()->getPreparations();
    if (preparations && preparations->rowCount() == 0)
        nettoyer();
    const bool fermee = fermerClient();
    // A proxied run's client window ends the event loop, not the process;
    // the hidden client window was not the last one shown, so say it.
    if (fermee) {
        // The stores are written: the letters there are no longer read. (A
        // close that ends the process gets here through its exit.)
        DossierTravail::terminerSession();
        m_fermee = true;
        QCoreApplication::exit(0);
    }
    return fermee;
}

bool Fenetre::refuserPendantEnvoi()
{
    if (!Trel::getSession()->isRunning())
        return false;
    QMessageBox::warning(this, tr("Envoi en cours"), tr("Veuillez attendre la fin de l'envoi."), QMessageBox::Ok);
    return true;
}

bool Fenetre::refuserPendantTraitement()
{
    if (refuserPendantEnvoi())
        return true;
    if (m_traitements == 0)
        return false;
    Trel::avertirTraitementEnCours(this);
    return true;
}

Fenetre::Traitement::Traitement(Fenetre& fenetre)
    : m_fenetre(fenetre), m_occupeAvant(fenetre.m_occupe)
{
    ++m_fenetre.m_traitements;
    m_fenetre.m_occupe = true;
}

Fenetre::Traitement::~Traitement()
{
    --m_fenetre.m_traitements;
    m_fenetre.m_occupe = m_occupeAvant;
}

void Fenetre::afficherNombreContacts()
{
    ui.labelContacts->setText(QString::number(Trel::getSession()->getContacts()->rowCount()) + tr(" contacts chargés"));
}

void Fenetre::ouvrirCarnetContacts()
{
    executerProtege("Fenetre::ouvrirCarnetContacts", [] { Trel::instance()->on_ActionContacts(); });
}

void Fenetre::modifier()
{
    executerProtege("Fenetre::modifier", [this] {
        if (refuserPendantTraitement())
            return;
        // The sending tab's own editing opens the row's compose wizard.
        Trel::instance()->getTabEnvoi()->on_EditerComposition();
    });
}

void Fenetre::supprimer()
{
    executerProtege("Fenetre::supprimer", [this] {
        if (refuserPendantTraitement())
            return;
        // The tab asks, then deletes the rows selected before its question.
        const Traitement question(*this);
        Trel::instance()->getTabEnvoi()->on_SupprimerCourrier();
        Trel::getSession()->getPreparations()->rafraichir();
    });
    reprendreMessages();
}

QMessageBox::StandardButton Fenetre::toutSupprimer(bool afficherAnnuler)
{
    if (refuserPendantTraitement())
        return QMessageBox::No;
    Session* session = Trel::getSession();
    // The preparations the question counts, and those alone.
    const CibleOperations cible(preparations());
    const int nombre = cible.taille();
    if (nombre == 0) {
        if (!afficherAnnuler)
            nettoyer();
        return QMessageBox::No;
    }
    QMessageBox::StandardButtons boutons = QMessageBox::Yes | QMessageBox::No;
    if (afficherAnnuler)
        boutons |= QMessageBox::Cancel;
    QMessageBox::StandardButton reponse = QMessageBox::NoButton;
    {
        const Traitement question(*this);
        reponse = questionSuppression(
            this, QMessageBox::Warning, tr("Confirmez la suppression"),
            tr("Voulez vous supprimer les ") + QString::number(nombre) + tr(" préparations actuelles ?"), QString(),
            boutons);
        // Events ran while the box was open: the preparations it counted,
        // found again where they stand, or nothing when one is gone.
        const std::optional<QList<CibleOperations::Trouvee>> trouvees =
            reponse == QMessageBox::Yes ? cible.retrouver(*session->getPreparations()) : std::nullopt;
        if (reponse == QMessageBox::Yes && refuserPendantEnvoi()) {
            reponse = QMessageBox::No;
        } else if (reponse == QMessageBox::Yes && !trouvees) {
            CibleOperations::avertirListeModifiee(this);
            reponse = afficherAnnuler ? QMessageBox::Cancel : QMessageBox::No;
        } else if (reponse == QMessageBox::Yes) {
            session->supprimerPreparations(operationsTrouvees(*trouvees));
            if (!afficherAnnuler)
                nettoyer();
            if (m_progressionTotale)
                m_progressionTotale->setCourant(0);
            session->getPreparations()->rafraichir();
            // Written before the generation that may follow: a kill
            // never brings the deleted letters back.
            enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        }
    }
    reprendreMessages();
    return reponse;
}

void Fenetre::vider()
{
    executerProtege("Fenetre::vider", [this] {
        if (refuserPendantTraitement())
            return;
        const Traitement question(*this);
        // The letters sent when the question is asked, and those alone.
        QList<Operation*> envoyees;
        for (Operation* operation : preparations())
            if (int(operation->getProgression()) == -98)
                envoyees << operation;
        const CibleOperations cible(envoyees);
        const auto reponse = questionSuppression(
            this, QMessageBox::Warning, tr("Confirmez l'action"),
            tr("Ceci va enlever de la liste toutes les préparations dont l'envoi a réussi.\n\nVoulez vous continuer ?"));
        // Events ran while the box was open.
        if (reponse != QMessageBox::Yes || refuserPendantEnvoi())
            return;
        Session* session = Trel::getSession();
        const std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*session->getPreparations(), this);
        if (!trouvees)
            return;
        session->supprimerPreparations(operationsTrouvees(*trouvees));
        if (m_progressionTotale)
            m_progressionTotale->setCourant(0);
        session->getPreparations()->rafraichir();
        enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
    });
    reprendreMessages();
}

void Fenetre::reassocier()
{
    executerProtege("Fenetre::reassocier", [this] {
        if (refuserPendantTraitement())
            return;
        const Traitement traitement(*this);
        ModelListeOperation* modele = Trel::getSession()->getPreparations();
        bool bloques = false;
        int partagees = 0;
        {
            // Events run between the preparations: nothing may free those
            // taken here, nor the contacts, until the last one is done. Taken
            // first: a refused hold leaves the model's signals as they were.
            const RetenueListes retenue(*Trel::getSession());
            bloques = modele->blockSignals(true);
            const QList<Operation*> liste = preparations();
            Trace::tracer(QStringLiteral("***** REASSOCIATION *****"));
            if (m_progressionTotale) {
                m_progressionTotale->setTotal(int(liste.size()));
                m_progressionTotale->setCourant(0);
            }
            // The address book's keys, built once for every preparation.
            const AssociationContacts association(contacts());
            for (int i = 0; i < liste.size(); ++i) {
                try {
                    if (!association.associer(liste.at(i), m_repertoireCourriers))
                        ++partagees;
                } catch (ExceptionsQuorvane* e) {
                    delete e;
                } catch (...) {
                }
                if (m_progressionTotale)
                    m_progressionTotale->setCourant(i);
                QCoreApplication::processEvents();
            }
            if (m_progressionTotale)
                m_progressionTotale->setCourant(int(liste.size()));
            QCoreApplication::processEvents();
        }
        modele->blockSignals(bloques);
        modele->rafraichir();
        Trace::tracer(QStringLiteral("***** FIN *****"));
        // The recipients found are the letters' own now.
        enregistrerApresAction(Session::MAGASIN_PREPARATIONS);
        if (partagees > 0)
            QMessageBox::information(this, tr("Réassocier"), texteReassociationPartagees(partagees), QMessageBox::Ok);
    });
    reprendreMessages();
}

void Fenetre::selectionner(const QModelIndex& index)
{
    executerProtege("Fenetre::selectionner", [&] {
        const Ui::TabEnvoiClass onglet = Trel::instance()->getTabEnvoi()->getUi();
        onglet.groupBoxApercu->hide();
        Operation* operation = Trel::getSession()->getPreparations()->getOperation(index.row());
        if (!operation || !operation->getEnveloppe() || !operation->getEnveloppe()->getDocument()
            || !operation->getEnveloppe()->getDocument()->getCourrier())
            return;
        onglet.groupBoxApercu->show();
        Fichier* courrier = operation->getEnveloppe()->getDocument()->getCourrier();
        if (operation->getDepuisFichiers()) {
            ui.widgetApercuDocument->afficherFichier(courrier->getChemin());
        } else {
            QBuffer tampon;
            tampon.open(QIODevice::ReadWrite);
            {
                // A save behind an action may be reading the letter.
                const QMutexLocker lettre(&operation->verrouLettre());
                courrier->enregistrerSous(&tampon);
            }
            ui.widgetApercuDocument->afficherDonnees(tampon.data(), typeMime(QFileInfo(courrier->getNom()).suffix()));
        }
    });
}

void Fenetre::signerEtEnvoyer()
{
    executerProtege("Fenetre::signerEtEnvoyer", [this] {
        if (refuserPendantTraitement())
            return;
        // Every letter the summary is about, and none that arrives while it
        // is shown: its box lets events run.
        const CibleOperations cible(preparations());
        afficherResume(-100, tr("Résumé des préparations avant envoi"));
        if (refuserPendantTraitement())
            return;
        Session* session = Trel::getSession();
        std::optional<QList<CibleOperations::Trouvee>> trouvees = cible.retrouverOuAvertir(*session->getPreparations(), this);
        if (!trouvees)
            return;
        // Every letter means none the operator may already hold: such a
        // letter goes only when chosen in the list and confirmed.
        QList<QPointer<Operation>> laissees;
        for (const CibleOperations::Trouvee& trouvee : std::as_const(*trouvees))
            if (trouvee.operation->estIssueInconnue())
                laissees << trouvee.operation;
        trouvees->removeIf([](const CibleOperations::Trouvee& t) { return t.operation->estIssueInconnue(); });
        session->setSelection(CibleOperations::lignesCroissantes(*trouvees).release());
        const int lancements = m_lancementsSession;
        m_laisseesParLEnvoi = std::move(laissees);
        Trel::instance()->signerEtEnvoyer();
        // Not started (a means refused or given up): nothing was left out
        // of a sending.
        if (!session->isRunning() && m_lancementsSession == lancements)
            m_laisseesParLEnvoi.clear();
    });
}

void Fenetre::afficherPopupResumeAvantEnvoi()
{
    executerProtege("Fenetre::afficherPopupResumeAvantEnvoi",
                    [this] { afficherResume(-100, tr("Résumé des préparations avant envoi")); });
}

void Fenetre::afficherPopupResumeApresEnvoi()
{
    executerProtege("Fenetre::afficherPopupResumeApresEnvoi", [this] {
        // What the sending that just ended was asked for: the letters it set
        // out to send, and those of unknown outcome it left out; never the
        // letters sent before it.
        QList<Operation*> lettres = Trel::getSession()->getLettresDernierEnvoi();
        for (const QPointer<Operation>& laissee : std::exchange(m_laisseesParLEnvoi, {}))
            if (laissee && !lettres.contains(laissee.data()))
                lettres << laissee.data();
        QString texte = ::resumePreparations(lettres, -98);
        if (std::none_of(lettres.cbegin(), lettres.cend(),
                         [](const Operation* lettre) { return lettre->getProgression() == Operation::REUSSI; }))
            texte += QStringLiteral("<p align=\"center\" style=\"font-size:18px;\">")
                     + tr("Aucun courrier n'a été envoyé.") + QStringLiteral("</p>");
        afficherTexteResume(tr("Résumé des préparations envoyées"), texte);
    });
}

void Fenetre::afficherResume(int quand, const QString& titre)
{
    afficherTexteResume(titre, resumePreparations(quand));
}

void Fenetre::afficherTexteResume(const QString& titre, const QString& texte)
{
    if (texte.isEmpty() || GardeBoites::retenir(titre, texte))
        return;
    QMessageBox boite(QMessageBox::NoIcon, titre, texte, QMessageBox::Ok);
    boite.setTextFormat(Qt::RichText);
    if (QIcon* icone = getIconeApplication())
        boite.setWindowIcon(*icone);
    boite.exec();
}

QString Fenetre::resumePreparations(int quand) const
{
    return ::resumePreparations(preparations(), quand);
}

void Fenetre::associer(Operation* preparation)
{
    const AssociationContacts association(contacts());
    association.associer(preparation, m_repertoireCourriers);
}

QList<Destinataire*> Fenetre::contacts()
{
    QList<Destinataire*> liste;
    ModelListeContact* modele = Trel::getSession()->getContacts();
    for (int i = 0; i < modele->rowCount(); ++i)
        if (Destinataire* contact = modele->getContact(i))
            liste << contact;
    return liste;
}

void Fenetre::classerEtLister()
{
    if (m_classement)
        return;
    executerProtege("Fenetre::classerEtLister", [this] {
        Session* session = Trel::getSession();
        if (session->isRunning())
            return;
        // The pass that holds the list refreshes it once it is done.
        if (session->getPreparations()->estRetenue())
            return;
        m_classement = true;
        const Ui::TabEnvoiClass onglet = Trel::instance()->getTabEnvoi()->getUi();
        onglet.groupBoxApercu->hide();
        if (QItemSelectionModel* selection = onglet.tableViewEnvoi->selectionModel())
            selection->clear();
        onglet.tableViewEnvoi->clearSelection();
        ui.widgetApercuDocument->vider();
        // Rows handed over earlier no longer name the same letters.
        if (session->getSelection())
            session->setSelection(new QList<int>);

        // Stable: incomplete recipients first, each group in its order.
        ModelListeOperation* modele = session->getPreparations();
        const QList<Operation*> liste = preparations();
        QList<Operation*> incomplets;
        QList<Operation*> complets;
        complets.reserve(liste.size());
        for (Operation* operation : liste)
            (ModelListeOperation::destinataireComplet(operation->getEnveloppe()) ? complets : incomplets) << operation;
        const QList<Operation*> ordre = incomplets + complets;
        // One move of every row, told once: taken out and put back one at a
        // time, the list would be walked once per row. (Compared element by
        // element: QList's own comparison hands memcmp the null data of an
        // empty list.)
        if (!std::equal(ordre.cbegin(), ordre.cend(), liste.cbegin(), liste.cend()))
            modele->reordonner(ordre);
        const int k = int(incomplets.size());
        const QString n = QString::number(ordre.size());
        ui.labelCompteurCourriers->setText(
            k == 0 ? n + tr(" courriers générés.")
                   : n + tr(" courriers générés.<br><font color=red>dont ") + QString::number(k)
                         + tr(" avec un destinataire introuvable.</font>"));
        onglet.tableViewEnvoi->setColumnWidth(COLONNE_DESTINATAIRE, 170);
        onglet.tableViewEnvoi->setColumnWidth(ModelListeOperation::COLONNE_PROGRESSION, 20);
    });
    m_classement = false;
}

void Fenetre::chargerEmailsEntreprises()
{
    using namespace YExcel;
    XlsWorkbook classeur;
    if (!classeur.LoadFile(QFile::encodeName(QDir::current().absoluteFilePath(QStringLiteral("entreprises_emails.xls")))
                               .constData())
        || classeur.SheetCount() == 0)
        return;
    XlsWorksheet* feuille = classeur.Sheet(0);
    if (!feuille)
        return;
    const auto texte = [](const XlsCell* cellule) {
        if (!cellule)
            return QString();
        if (const char16_t* large = cellule->WideText())
            return QString::fromUtf16(large);
        return cellule->Text() ? CodageWindows1252::decoder(QByteArray(cellule->Text())) : QString();
    };
    for (quint64 ligne = 0; ligne < feuille->RowCount(); ++ligne) {
        const QString entreprise = texte(feuille->CellIfPresent(ligne, 0));
        const QString email = texte(feuille->CellIfPresent(ligne, 1));
        if (!email.isEmpty())
            m_emailsEntreprises->insert(entreprise, email);
    }
}

void Fenetre::classerPlusTard()
{
    // Once the change that sent the notice is over (the ordering moves rows,
    // which a removal walking the rows by index must not see), and once for
    // every notice of that change: a removal of many runs of rows sends one
    // per run.
    if (m_classementDemande)
        return;
    m_classementDemande = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_classementDemande = false;
            classerEtLister();
        },
        Qt::QueuedConnection);
}
