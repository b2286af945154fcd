/*
 * Drives the folder tree of the notarial document service. setGenAPI points the chooser at a
 * GenAPI object and fills the model from its folders. After that, each expansion, double click or
 * search reads more data on a worker through PopupEchange and applies the result once the box
 * returns. Every read is wrapped in a GenAPI::GardeChargement and is refused while
 * GenAPI::estChargementEnCours is true, so only one read runs at a time. The model's rows refer to
 * the object's folders, which is why the search empties both together; afficherNombreResultats
 * recounts the folders after each change.
 */
#include "DialogGenAPI.h"

#include "Images.h"
#include "PopupEchange.h"
#include "executerProtege.h"

#include "exchange/Interruption.h"
#include "model/Fichier.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"
#include "services/GenAPI.h"
#include "services/GenAPI_Document.h"
#include "services/GenAPI_ModelTree.h"
#include "services/GenAPI_SousDossier.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QIODevice>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

const QString DialogGenAPI::TEXTE_DOUBLE_CLIC =
    QStringLiteral("<br/><br/><center>Double-cliquez sur un document<br>pour voir son aper&#231;u</center>");
const QString DialogGenAPI::TEXTE_APERCU_NON_DISPONIBLE =
    QStringLiteral("<br/><br/><center>Aper&#231;u non disponible</center>");

namespace
{
// Mime types handed to the preview widget: the fixed hint texts go as HTML, and downloaded
// documents go as PDF.
const QString TYPE_HTML = QStringLiteral("text/html");
const QString TYPE_PDF = QStringLiteral("application/pdf");
} // namespace

DialogGenAPI::DialogGenAPI(QWidget* parent)
    : QDialog(parent)
    , m_modele(std::make_unique<GenAPI_ModelTree>())
{
    ui.setupUi(this);
    // The model is created in the initialiser list, so the view receives a live model right after
    // setupUi; the dialog keeps ownership through m_modele.
    ui.treeView->setModel(m_modele.get());
    // Long titles are not cut: the tree scrolls sideways instead.
    ui.treeView->header()->setMinimumSectionSize(1500);
    // Expanding a row is what loads a folder's documents or the next page of folders; the search
    // button reloads the tree from scratch.
    connect(ui.treeView, &QTreeView::doubleClicked, this, &DialogGenAPI::on_doubleClicked);
    connect(ui.treeView, &QTreeView::expanded, this, &DialogGenAPI::on_Expanded);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.pushButtonRecherche, &QPushButton::clicked, this, &DialogGenAPI::rechercheGenAPI);
}

DialogGenAPI::~DialogGenAPI()
{
    // The view lets go of the model before the model goes.
    ui.treeView->setModel(nullptr);
}

// Prepares the chooser for a given object: the preview returns to the double-click hint, and the
// tree is rebuilt from row 0 of the object's folders. With a null object, the tree stays empty and
// the label shows 0.
void DialogGenAPI::setGenAPI(GenAPI* objet)
{
    m_genAPI = objet;
    setWindowTitle(QStringLiteral("GenAPI - Choix du document depuis iNot Actes"));
    setWindowModality(Qt::ApplicationModal);
    if (const QIcon* icone = getIconeINot())
        setWindowIcon(*icone);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    ui.widgetApercuDocument->afficherDonnees(TEXTE_DOUBLE_CLIC.toUtf8(), TYPE_HTML);
    // Emptied first, so a second call does not stack the new folders under the old rows.
    m_modele->vider();
    if (m_genAPI)
        m_modele->ajouterSousDossiers(m_genAPI, 0);
    afficherNombreResultats();
}

QList<GenAPI_Document*> DialogGenAPI::getDocumentsSelectionnes() const
{
    QList<GenAPI_Document*> documents;
    const QItemSelectionModel* selection = ui.treeView->selectionModel();
    // A view without a selection model yet gives an empty list.
    if (!selection)
        return documents;
    const QModelIndexList indexes = selection->selectedIndexes();
    for (const QModelIndex& index : indexes) {
        if (GenAPI_Document* document = m_modele->getDocument(index))
            documents.append(document);
    }
    return documents;
}

// Previews a document and downloads its bytes at most once. An already loaded document is shown
// from getContenu. Otherwise its content is read on a worker and stored with setContenu, so later
// double clicks and the wizard's estCharge checks skip the download.
void DialogGenAPI::on_doubleClicked(const QModelIndex& index)
{
    executerProtege("DialogGenAPI::on_doubleClicked", [&] {
        // A double click during another read is dropped rather than queued; the user double-clicks
        // again afterwards.
        if (GenAPI::estChargementEnCours())
            return;
        GenAPI_Document* document = m_modele->getDocument(index);
        if (!document)
            return;
        if (!document->estCharge()) {
            // Downloaded on a worker behind the stoppable box; the document
            // lives as long as the GenAPI object, which outlives the chooser.
            const QString id = document->getId();
            // Filled by the worker lambda, and used only when executer returned true.
            QByteArray octets;
            try {
                GenAPI::GardeChargement garde;
                // Stopped: the preview stays as it was.
                if (!PopupEchange::executer(this, [&] { octets = GenAPI_Document::lireContenu(id); },
                                            "DialogGenAPI::on_doubleClicked"))
                    return;
            } catch (ExceptionsQuorvane* e) {
                // The next double click tries again. A transfer cut by the
                // program's stop is no failure to show.
                Trace::tracer(QStringLiteral("DialogGenAPI::on_doubleClicked - ") + e->getMessageTexte());
                delete e;
                if (!Interruption::processusArrete())
                    ui.widgetApercuDocument->afficherDonnees(TEXTE_APERCU_NON_DISPONIBLE.toUtf8(), TYPE_HTML);
                return;
            }
            document->setContenu(octets);
        }
        // Reached both for a document loaded earlier and for one just downloaded.
        ui.widgetApercuDocument->afficherDonnees(document->getContenu()->lireContenu(), TYPE_PDF);
    });
}

// Loads whatever an expanded row stands for. A folder whose documents are not read yet gets them
// from lireDocuments. The load-next row fetches the page that follows the folders already held.
// Any other row only refreshes the count.
void DialogGenAPI::on_Expanded(const QModelIndex& index)
{
    executerProtege("DialogGenAPI::on_Expanded", [&] {
        if (!m_genAPI || GenAPI::estChargementEnCours())
            return;
        // The box runs the event loop: the row is found again afterwards,
        // not trusted.
        const QPersistentModelIndex ligne(index);
        if (GenAPI_SousDossier* dossier = m_modele->dossierACharger(index)) {
            const QString id = dossier->getId();
            GenAPI_SousDossier::Documents documents;
            bool lus = false;
            {
                GenAPI::GardeChargement garde;
                // Stopped, or failed: the row keeps its placeholder and may
                // be expanded again.
                if (!PopupEchange::executer(
                        this, [&] { lus = GenAPI_SousDossier::lireDocuments(id, documents); },
                        "DialogGenAPI::on_Expanded"))
                    return;
            }
            // The documents are applied only if the read succeeded, the row still exists and it
            // still stands for the same folder; otherwise nothing changes and a later expansion
            // reads again.
            if (!lus || !ligne.isValid() || m_modele->dossierACharger(ligne) != dossier)
                return;
            dossier->remplacerDocuments(documents);
            m_modele->afficherDocuments(ligne);
        } else if (m_modele->pageSuivanteACharger(index)) {
            // The page offset is the number of folders already held: with 50 folders loaded,
            // lirePage(50) asks for the folders after them.
            const int charges = int(m_genAPI->getSousDossiers().size());
            GenAPI::Dossiers page;
            {
                GenAPI::GardeChargement garde;
                if (!PopupEchange::executer(this, [&] { page = GenAPI::lirePage(charges); },
                                            "DialogGenAPI::on_Expanded"))
                    return;
            }
            // If the folder count moved while the box ran, the page was read from a stale offset
            // and would misplace folders, so it is dropped.
            if (!ligne.isValid() || m_genAPI->getSousDossiers().size() != charges)
                return;
            // Lists of unequal lengths (101) add nothing and keep the row.
            m_genAPI->ajouter(page);
            // Given the old count, which is where the new folders begin in the object's list.
            m_modele->afficherPageSuivante(ligne, charges);
        }
        afficherNombreResultats();
    });
}

// Replaces the folders with the result of a search, or with the first page when the search line is
// empty, then rebuilds the tree from row 0.
void DialogGenAPI::rechercheGenAPI()
{
    executerProtege("DialogGenAPI::rechercheGenAPI", [&] {
        if (!m_genAPI || GenAPI::estChargementEnCours())
            return;
        // The folders stay alive: the wizard's choices may point into them.
        m_genAPI->viderSousDossiers();
        // Emptied right after the folders, so no row refers to a folder the object no longer
        // lists.
        m_modele->vider();
        ui.labelNbeResultats->clear();
        const QString texte = ui.lineEditRecherche->text();
        GenAPI::Dossiers trouves;
        {
            GenAPI::GardeChargement garde;
            // Stopped: the tree and the label stay empty, as after a failure.
            if (!PopupEchange::executer(
                    this,
                    [&] { trouves = texte.isEmpty() ? GenAPI::lirePage(0) : GenAPI::lireRecherche(texte, 0); },
                    "DialogGenAPI::rechercheGenAPI"))
                return;
        }
        m_genAPI->ajouter(trouves);
        afficherNombreResultats();
        m_modele->ajouterSousDossiers(m_genAPI, 0);
        // Lets the view handle the pending events of the rebuilt tree before the handler returns.
        QCoreApplication::processEvents();
    });
}

void DialogGenAPI::afficherNombreResultats()
{
    // Counts the folders loaded so far, not documents; shows 0 when no object is set.
    const qsizetype nombre = m_genAPI ? m_genAPI->getSousDossiers().size() : 0;
    ui.labelNbeResultats->setText(QString::number(nombre) + QStringLiteral(" résultats."));
}
