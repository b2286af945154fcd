#pragma once

#include "ui_DialogGenAPI.h"

#include <QDialog>
#include <QList>

#include <memory>

class GenAPI;
class GenAPI_Document;
class GenAPI_ModelTree;
class QModelIndex;

// The chooser of documents of the notarial document service: a search line,
// the number of folders loaded, the folder tree and a preview of the document
// last double-clicked. The notarial compose wizard owns one and shows it again
// for every pick; the tree, the search text and the preview stay between
// openings.
//
// The chooser works on the GenAPI object given to setGenAPI, which must outlive
// it: the tree's rows point into that object's folders. It keeps that object
// itself rather than finding it through its parent, so it depends on no
// particular parent.
//
// Its requests (a folder's documents, the next page, a search) are read on a
// worker behind the stoppable box "Opération en cours" (PopupEchange), and
// the tree changes on the GUI thread with what was read; a stopped request
// changes nothing and shows no box. While a load runs, expansions, double
// clicks and searches are ignored. A failed load or search is shown through the main window's
// error display; it leaves the label and the tree empty rather than looking
// like a search that found nothing.
class DialogGenAPI : public QDialog
{
    Q_OBJECT

public:
    static const QString TEXTE_DOUBLE_CLIC;
    static const QString TEXTE_APERCU_NON_DISPONIBLE;

    explicit DialogGenAPI(QWidget* parent = nullptr);
    ~DialogGenAPI() override;

    void setGenAPI(GenAPI* objet);
    // The documents of the selected rows, in the selection's order; folder
    // rows and the load-next row are left out. Still owned by their folders.
    QList<GenAPI_Document*> getDocumentsSelectionnes() const;

    Ui::DialogGenAPIClass getUi() const { return ui; }
    GenAPI_ModelTree* getModele() const { return m_modele.get(); }

public Q_SLOTS:
    void on_doubleClicked(const QModelIndex& index);
    void on_Expanded(const QModelIndex& index);
    void rechercheGenAPI();

private:
    void afficherNombreResultats();

    Ui::DialogGenAPIClass ui;
    std::unique_ptr<GenAPI_ModelTree> m_modele;
    GenAPI* m_genAPI = nullptr;
};
