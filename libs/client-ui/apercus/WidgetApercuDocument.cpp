/*
 * Previews a document given either as bytes with a MIME type or as a file path, shown as text, a
 * single image or a paged PDF according to its type. Every display starts with vider, which clears
 * all state and raises a generation counter. Pages sit in a stacked widget with a matching combo
 * entry. PDF pages start as placeholders and are drawn on demand in setPage, and only the most
 * recently drawn ones keep their pixmaps. Drawing lets events run, so the generation and guarded
 * pointers tell whether the preview changed in the meantime.
 */
#include "WidgetApercuDocument.h"

#include "PdfApercuDocument.h"
#include "executerProtege.h"

#include "outils/ExceptionsQuorvane.h"
#include "outils/OutilsFichier.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>

namespace
{
// Placeholder text of a page not yet drawn; setting it on a label also drops the label's pixmap,
// which is how a drawn page is released.
const QString TEXTE_CHARGEMENT = QStringLiteral("\n\n... en chargement ...");

// The page's height in the view is 1.4 times the preview's: the factor is a
// float in both tests below, as it always was, so that a page keeps the size
// users know to the pixel.
constexpr float FACTEUR_HAUTEUR = 1.4f;
// Pixels taken off the widget's width when a page is scaled to fit it.
constexpr int MARGE_LARGEUR = 35;

// The label has no parent; the stacked widget takes it over in ajouterPage.
QLabel* nouvelleEtiquette()
{
    auto* etiquette = new QLabel;
    etiquette->setAlignment(Qt::AlignCenter);
    return etiquette;
}
} // namespace

WidgetApercuDocument::WidgetApercuDocument(QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}

WidgetApercuDocument::~WidgetApercuDocument()
{
    vider();
}

void WidgetApercuDocument::vider()
{
    // A dessinerPage waiting in processEvents compares against this counter and drops its drawing
    // once the counter has moved.
    ++m_generation;
    m_document.reset();
    m_fichier.reset();
    m_donnees.reset();
    m_typeMime.clear();
    m_pagesRendues.clear();

    // Its index going to -1 reaches setPage, which ignores it.
    ui.comboBox->clear();
    // removeWidget only takes a page out of the stack and leaves it a child of the stack, so each
    // page is deleted by hand.
    while (ui.stackedWidget->count() > 0) {
        QWidget* page = ui.stackedWidget->widget(0);
        ui.stackedWidget->removeWidget(page);
        delete page;
    }
    ui.labelNbePages->clear();

    // The text browser is the default view; montrerPages swaps to the image view.
    ui.widgetImagesView->hide();
    ui.textBrowser->clear();
    ui.textBrowser->show();
}

void WidgetApercuDocument::afficherApercuNonDisponible()
{
    Trace::tracer(QStringLiteral("apercu non disponible pour le contenu demande"));
    ui.widgetImagesView->hide();
    ui.textBrowser->show();
    ui.textBrowser->setHtml(QStringLiteral("<br/><br/><center>Aper&#231;u non disponible</center>"));
}

void WidgetApercuDocument::afficherDonnees(const QByteArray& donnees, const QString& typeMime)
{
    vider();
    // The bytes are copied and kept until the next vider; the image buffer below reads straight
    // from this copy.
    m_donnees = std::make_unique<QByteArray>(donnees);
    m_typeMime = typeMime;

    switch (getTypeApercu(typeMime)) {
    case HTML:
    case TEXTE:
        // The kind is computed again to choose rich text for HTML and plain text for TEXTE.
        afficherTexte(*m_donnees, getTypeApercu(typeMime));
        return;
    case IMAGE: {
        QBuffer tampon(m_donnees.get());
        tampon.open(QIODevice::ReadOnly);
        QImageReader lecteur(&tampon);
        afficherImage(lecteur);
        return;
    }
    case PDF: {
        std::unique_ptr<PdfApercuDocument> document;
        try {
            // A PDF that cannot be opened or needs a password throws. vider then drops the kept
            // bytes and type again, and the preview shows only the unavailable message.
            document = std::make_unique<PdfApercuDocument>(*m_donnees);
        } catch (ExceptionsQuorvane* e) {
            delete e;
            vider();
            afficherApercuNonDisponible();
            return;
        }
        afficherPdf(std::move(document));
        return;
    }
    case NON_SUPPORTE:
        break;
    }
    afficherApercuNonDisponible();
}

void WidgetApercuDocument::afficherFichier(const QString& chemin)
{
    vider();
    // The MIME type comes from the lower-cased suffix alone, not from the contents: Lettre.PDF is
    // looked up as pdf. An empty result means no preview.
    m_fichier = std::make_unique<QFileInfo>(chemin);
    if (!m_fichier->exists()) {
        afficherApercuNonDisponible();
        return;
    }
    m_typeMime = typeMime(m_fichier->suffix().toLower());
    if (m_typeMime.isEmpty()) {
        afficherApercuNonDisponible();
        return;
    }
    Trace::tracer(m_typeMime);

    const TypeApercu type = getTypeApercu(m_typeMime);
    switch (type) {
    case HTML:
    case TEXTE: {
        // The whole file is read into memory at once; a file that cannot be opened shows the
        // unavailable message.
        QFile fichier(m_fichier->absoluteFilePath());
        if (!fichier.open(QIODevice::ReadOnly)) {
            afficherApercuNonDisponible();
            return;
        }
        afficherTexte(fichier.readAll(), type);
        return;
    }
    case IMAGE: {
        // The reader opens the file itself, so a missing or undecodable image fails in canRead or
        // read.
        QImageReader lecteur(m_fichier->absoluteFilePath());
        afficherImage(lecteur);
        return;
    }
    case PDF: {
        std::unique_ptr<PdfApercuDocument> document;
        try {
            document = std::make_unique<PdfApercuDocument>(m_fichier->absoluteFilePath());
        } catch (ExceptionsQuorvane* e) {
            delete e;
            vider();
            afficherApercuNonDisponible();
            return;
        }
        afficherPdf(std::move(document));
        return;
    }
    case NON_SUPPORTE:
        break;
    }
    afficherApercuNonDisponible();
}

void WidgetApercuDocument::afficherTexte(const QByteArray& donnees, TypeApercu type)
{
    ui.widgetImagesView->hide();
    ui.textBrowser->show();
    if (type == HTML)
        ui.textBrowser->setHtml(decoderTexte(donnees, true));
    else
        ui.textBrowser->setPlainText(decoderTexte(donnees, false));
}

void WidgetApercuDocument::afficherImage(QImageReader& lecteur)
{
    // An animation would show its first frame as if it were the whole image.
    const bool anime = lecteur.supportsAnimation() && lecteur.imageCount() > 1;
    if (!lecteur.canRead() || anime) {
        afficherApercuNonDisponible();
        return;
    }
    const QImage image = lecteur.read();
    if (image.isNull()) {
        afficherApercuNonDisponible();
        return;
    }
    montrerPages();
    // An image is always one page, so the counter reads " sur 1" next to the combo's "Page 1".
    ui.labelNbePages->setText(QStringLiteral(" sur 1"));
    QLabel* etiquette = nouvelleEtiquette();
    etiquette->setPixmap(QPixmap::fromImage(image));
    ajouterPage(etiquette);
}

void WidgetApercuDocument::afficherPdf(std::unique_ptr<PdfApercuDocument> document)
{
    montrerPages();
    m_document = std::move(document);
    const int nombre = m_document->getNbPages();
    // The page count is shown before any placeholder exists; a document with zero pages gets " sur
    // 0" and an empty stack.
    ui.labelNbePages->setText(QStringLiteral(" sur ") + QString::number(nombre));
    {
        // The first page is drawn once every placeholder is in place: drawing
        // lets events run, and a host's reaction to them must find the whole
        // document, not half of its pages.
        const QSignalBlocker blocage(ui.comboBox);
        // The combo is blocked during this loop. Its first addItem moves its index from -1 to 0,
        // which would otherwise reach setPage before the loop ends, so setPage(0) is called by
        // hand afterwards.
        for (int i = 0; i < nombre; ++i) {
            QLabel* etiquette = nouvelleEtiquette();
            etiquette->setText(TEXTE_CHARGEMENT);
            ajouterPage(etiquette);
        }
    }
    // With refresh false, page 0 is drawn only if its label has no pixmap, and a fresh placeholder
    // never has one.
    setPage(0, false);
}

void WidgetApercuDocument::montrerPages()
{
    ui.textBrowser->hide();
    ui.widgetImagesView->show();
}

void WidgetApercuDocument::ajouterPage(QWidget* page)
{
    ui.stackedWidget->addWidget(page);
    // Entries are numbered from the stack's new count, so the third page added reads "Page 3" and
    // combo and stack indices stay equal.
    ui.comboBox->addItem(QStringLiteral("Page ") + QString::number(ui.stackedWidget->count()));
}

void WidgetApercuDocument::precedent()
{
    executerProtege("WidgetApercuDocument::precedent", [&] {
        const int courante = ui.stackedWidget->currentIndex();
        // The move goes through the combo rather than the stack, so the combo's change reaches
        // setPage as a user's choice would; on the first page nothing happens.
        if (courante > 0)
            ui.comboBox->setCurrentIndex(courante - 1);
    });
}

void WidgetApercuDocument::suivant()
{
    executerProtege("WidgetApercuDocument::suivant", [&] {
        const int courante = ui.stackedWidget->currentIndex();
        // The move stops at the last page; with an empty stack both count - 1 and currentIndex are
        // -1, so nothing moves.
        if (courante < ui.stackedWidget->count() - 1)
            ui.comboBox->setCurrentIndex(courante + 1);
    });
}

void WidgetApercuDocument::setPage(int indice, bool rafraichir)
{
    executerProtege("WidgetApercuDocument::setPage", [&] {
        // Out-of-range indices are ignored, including the -1 the combo gives when vider clears it.
        if (indice < 0 || indice >= ui.stackedWidget->count())
            return;
        ui.stackedWidget->setCurrentIndex(indice);
        // Each page opens at its top-left corner.
        ui.scrollArea->horizontalScrollBar()->setValue(0);
        ui.scrollArea->verticalScrollBar()->setValue(0);

        auto* etiquette = qobject_cast<QLabel*>(ui.stackedWidget->widget(indice));
        if (etiquette == nullptr)
            return;
        // Without a forced refresh, a page already drawn is only marked as recently used. An image
        // page has no document, so it is never retained or redrawn.
        if (!rafraichir && !etiquette->pixmap().isNull()) {
            if (m_document)
                retenirPageRendue(indice);
            return;
        }
        if (m_document)
            dessinerPage(indice, etiquette, rafraichir);
    });
}

void WidgetApercuDocument::dessinerPage(int indice, QLabel* etiquette, bool rafraichir)
{
    // The placeholder and the page change appear before the drawing, which
    // takes a while. The events run here may clear this preview, show another
    // document, or delete the preview itself: the drawing is then dropped.
    const QPointer<WidgetApercuDocument> apercu(this);
    // Guarded pointers turn null if the preview or the label is deleted during processEvents; the
    // generation catches a vider or a new document that keeps the same objects.
    const QPointer<QLabel> page(etiquette);
    const quint64 generation = m_generation;
    // Lets the placeholder and the page change paint before the slow drawing.
    QCoreApplication::processEvents();
    // The label must still sit at the same index, because a rebuilt stack could hold another label
    // there.
    if (apercu.isNull() || page.isNull() || generation != m_generation || !m_document
        || ui.stackedWidget->widget(indice) != page.data())
        return;
    // Drawn meanwhile by a page change that those events delivered.
    if (!rafraichir && !page->pixmap().isNull())
        return;

    // Rendering at 200 dpi is the slow step; a page the library cannot give comes back as an empty
    // image.
    const QImage image = m_document->getImagePage(indice);
    if (image.isNull()) {
        // Drawn again each time it is shown.
        page->setPixmap(QPixmap());
        return;
    }
    // The page fills the width if, at 1.4 times the widget's height, it would be wider than the
    // widget less 35 pixels; otherwise it gets 1.4 times the height. For example, A4 at 200 dpi is
    // 1654 by 2339, a ratio of about 0.707. In an 800 by 600 widget, 0.707 * 600 * 1.4 ≈ 594 is at
    // most 765, so the page is scaled to a height of 840 and scrolls vertically.
    const int largeur = width() - MARGE_LARGEUR;
    const int hauteur = height();
    const double rapport = double(image.width()) / double(image.height());
    const QImage vue = rapport * hauteur * double(FACTEUR_HAUTEUR) > largeur
                           ? image.scaledToWidth(largeur, Qt::SmoothTransformation)
                           : image.scaledToHeight(int(float(hauteur) * FACTEUR_HAUTEUR), Qt::SmoothTransformation);
    page->setPixmap(QPixmap::fromImage(vue));
    // A page counts as drawn only once its pixmap is in place; an empty image is never retained.
    retenirPageRendue(indice);
}

void WidgetApercuDocument::retenirPageRendue(int indice)
{
    // Each index is kept once, with the most recent last: drawing or revisiting page 4 moves it to
    // the end.
    m_pagesRendues.removeOne(indice);
    m_pagesRendues.append(indice);
    // Past PAGES_RENDUES_MAX, the oldest drawn pages go back to placeholder text, which drops
    // their pixmaps, and setPage draws them again when they are shown.
    while (m_pagesRendues.size() > PAGES_RENDUES_MAX) {
        const int ancienne = m_pagesRendues.takeFirst();
        // An index no longer in the stack gives null and is simply dropped from the list.
        if (auto* etiquette = qobject_cast<QLabel*>(ui.stackedWidget->widget(ancienne)))
            etiquette->setText(TEXTE_CHARGEMENT);
    }
}
