#pragma once

#include "ui_WidgetApercuDocument.h"

#include "TypeApercu.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class PdfApercuDocument;
class QImageReader;
class QLabel;

// A read-only preview of one document, for any screen to embed (as a promoted
// widget of its form, or built with a parent):
//
//     apercu->afficherFichier(chemin);                 // a file, its kind by its extension
//     apercu->afficherDonnees(octets, "application/pdf"); // bytes and their MIME type
//     apercu->vider();                                   // nothing shown, nothing held
//
//   - PDF: page by page under a page selector ("Page N", " sur <count>") and
//     "<" / ">" buttons. Pages start as a placeholder ("... en chargement ...")
//     and are drawn when first shown, 1.4 times as tall as the preview (or
//     fitted to its width less 35 pixels when that is narrower). Only the
//     PAGES_RENDUES_MAX pages last shown keep their drawing: a page left further
//     behind goes back to its placeholder and is drawn again when shown, so the
//     memory stays bounded however many pages are visited. setPage(i, true)
//     draws a page again at the preview's present size (after a resize).
//   - images (one frame): one page at the image's own size;
//   - HTML and text: decoded (decoderTexte) into a text browser that follows
//     no link;
//   - anything else, a missing or unreadable file, an extension without a
//     MIME type (".txt" has none in the core table), a damaged PDF, an
//     animated image: the notice "Aperçu non disponible".
//
// Nothing is thrown to the host. GUI thread only. Drawing a page first lets
// pending events run (the placeholder appears at once); a host that shows
// another document or clears the preview meanwhile is safe: the drawing of
// the old page is dropped. The preview holds its own copy of the bytes.
class WidgetApercuDocument : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PAGES_RENDUES_MAX = 8;

    explicit WidgetApercuDocument(QWidget* parent = nullptr);
    ~WidgetApercuDocument() override;

    void afficherFichier(const QString& chemin);
    void afficherDonnees(const QByteArray& donnees, const QString& typeMime);
    void vider();

    Ui::WidgetApercuDocumentClass getUi() const { return ui; }

public Q_SLOTS:
    void suivant();
    void precedent();
    // `indice` from 0; out of range is ignored. The combo box's index changes
    // come here, so every change of page goes through it.
    void setPage(int indice, bool rafraichir = false);

private:
    void afficherApercuNonDisponible();
    void afficherTexte(const QByteArray& donnees, TypeApercu type);
    void afficherImage(QImageReader& lecteur);
    void afficherPdf(std::unique_ptr<PdfApercuDocument> document);
    void ajouterPage(QWidget* page);
    void montrerPages();
    void dessinerPage(int indice, QLabel* etiquette, bool rafraichir);
    void retenirPageRendue(int indice);

    Ui::WidgetApercuDocumentClass ui;
    std::unique_ptr<PdfApercuDocument> m_document;
    std::unique_ptr<QFileInfo> m_fichier;
    std::unique_ptr<QByteArray> m_donnees;
    QString m_typeMime;
    // Pages holding their drawing, the most recently shown last.
    QList<int> m_pagesRendues;
    // Changes with every clearing: a drawing started before it is dropped.
    quint64 m_generation = 0;
};
