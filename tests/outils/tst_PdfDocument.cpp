// The PDF writer's document, page and image, checked by reading the written
// files back.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "LecteurPdfTest.h"

#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/PdfDocument.h"
#include "outils/PdfImage.h"
#include "outils/PdfPage.h"

#include <QImage>
#include <QTest>

#include <memory>

namespace
{
// The non-white area of a rendering, in pixels.
QRect zoneDessinee(const QImage& image)
{
    // Grows a rectangle over every pixel darker than grey 200; an image with no such pixel gives a
    // null QRect, which alignementInconnuNeDessineRien expects.
    QRect zone;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200)
                zone |= QRect(x, y, 1, 1);
        }
    }
    return zone;
}

// Frees the document however the test leaves.
struct DocumentTest
{
    // The destructor frees the document even when a failed check leaves the test early.
    PdfDocument document;
    ~DocumentTest() { document.liberer(); }
};
} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // An all-black image, so every pixel of the drawn image counts in zoneDessinee; it is saved
    // under the same name on each call and its path returned.
    QString ecrireJpeg(int largeur, int hauteur)
    {
        QImage image(largeur, hauteur, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QString chemin = m_dossier->fichier(QStringLiteral("image.jpg"));
        image.save(chemin, "JPG");
        return chemin;
    }

    // Checks a PDF library error: a critical code and three parameters, the handler's name,
    // "error_no=" with the expected number, and a "detail_no=" value not checked further.
    static void verifierErreurPdf(const std::unique_ptr<ExceptionsQuorvane>& e, const QString& numero)
    {
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRITIQUE));
        QCOMPARE(e->getParametres()->size(), 3);
        QCOMPARE(e->getParametres()->at(0), QStringLiteral("PdfDocument::error_handler"));
        QCOMPARE(e->getParametres()->at(1), QStringLiteral("error_no=") + numero);
        QVERIFY(e->getParametres()->at(2).startsWith(QLatin1String("detail_no=")));
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // A4 portrait is 595.276 by 841.89 points; the reader rounds it to 595 by 842.
    void pageA4()
    {
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
        QCOMPARE(qRound(page->getLargeur() * 1000), 595276);
        QCOMPARE(qRound(page->getHauteur() * 100), 84189);
        const QString chemin = m_dossier->fichier(QStringLiteral("a4.pdf"));
        d.document.enregistrer(chemin);
        LecteurPdfTest pdf(chemin);
        QVERIFY(pdf.estValide());
        QCOMPARE(pdf.nombrePages(), 1);
        QCOMPARE(pdf.taillePage().toSize(), QSize(595, 842));
    }

    void imageAlignee_data()
    {
        QTest::addColumn<int>("alignement");
        // Expected pixel rectangles; the rendering gives one pixel per point, as rows 0 to 841 for
        // an 842-point page show.
        QTest::addColumn<QRect>("attendu");
        // A 50 x 200 image scaled to the page height: 210.5 x 842 points.
        QTest::newRow("gauche") << 0 << QRect(QPoint(0, 0), QPoint(210, 841));
        // Right alignment: 595 - 210.5 puts the left edge near 385, with the last column at 594.
        QTest::newRow("droite") << 1 << QRect(QPoint(385, 0), QPoint(594, 841));
        // Centred: (595.3 - 210.5) / 2 is about 192.4, so the image spans columns 192 to 402.
        QTest::newRow("centre") << 2 << QRect(QPoint(192, 0), QPoint(402, 841));
        // Justified places the image as left alignment does.
        QTest::newRow("justifie: comme a gauche") << 3 << QRect(QPoint(0, 0), QPoint(210, 841));
    }

    void imageAlignee()
    {
        QFETCH(int, alignement);
        QFETCH(QRect, attendu);
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
        const PdfImage image = d.document.chargerImage(ecrireJpeg(50, 200));
        QCOMPARE(image.getLargeur(), 50.0f);
        QCOMPARE(image.getHauteur(), 200.0f);
        // The smaller of 595.276 / 50 ≈ 11.9 and 841.89 / 200 ≈ 4.21, so the image fills the
        // page's height and is 50 × 4.21 ≈ 210.5 points wide.
        const float facteur = std::min(page->getLargeur() / image.getLargeur(), page->getHauteur() / image.getHauteur());
        page->dessinerImageAlignee(image, 0, page->getLargeur(), page->getHauteur(), alignement, facteur);
        const QString chemin = m_dossier->fichier(QStringLiteral("image.pdf"));
        d.document.enregistrer(chemin);

        const QRect zone = zoneDessinee(LecteurPdfTest(chemin).rendu());
        // One pixel of slack on the left, right and bottom for rounding; the top must be row 0, as
        // the image is as tall as the page.
        QVERIFY2(std::abs(zone.left() - attendu.left()) <= 1 && std::abs(zone.right() - attendu.right()) <= 1
                     && zone.top() == 0 && std::abs(zone.bottom() - attendu.bottom()) <= 1,
                 qPrintable(QStringLiteral("zone %1,%2 - %3,%4")
                                .arg(zone.left()).arg(zone.top()).arg(zone.right()).arg(zone.bottom())));
    }

    void alignementInconnuNeDessineRien()
    {
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
        const PdfImage image = d.document.chargerImage(ecrireJpeg(50, 200));
        // Alignment code 4 is outside the four used above and draws nothing at all.
        page->dessinerImageAlignee(image, 0, page->getLargeur(), page->getHauteur(), 4, 1.0f);
        const QString chemin = m_dossier->fichier(QStringLiteral("vide.pdf"));
        d.document.enregistrer(chemin);
        QCOMPARE(zoneDessinee(LecteurPdfTest(chemin).rendu()), QRect());
    }

    void imageIllisible_data()
    {
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("numero");
        // PNG content under a .jpg name is refused with its own error number.
        QTest::newRow("PNG nomme .jpg") << true << QStringLiteral("1031");
        // Nothing is written in this row, so the file is absent.
        QTest::newRow("fichier absent") << false << QStringLiteral("1017");
    }

    // The library's error comes back as a coded error once out of its C frames,
    // and the document stays usable.
    void imageIllisible()
    {
        QFETCH(bool, png);
        QFETCH(QString, numero);
        const QString chemin = m_dossier->fichier(QStringLiteral("faux.jpg"));
        if (png) {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(chemin, "PNG"));
        }
        DocumentTest d;
        verifierErreurPdf(capturerException([&] { d.document.chargerImage(chemin); }), numero);
        // After the error the same document still takes a page and saves a one-page file.
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
        const QString sortie = m_dossier->fichier(QStringLiteral("apres.pdf"));
        d.document.enregistrer(sortie);
        QCOMPARE(LecteurPdfTest(sortie).nombrePages(), 1);
    }

    void enregistrementImpossible()
    {
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        verifierErreurPdf(capturerException([&] {
                              // The folder "absent" is never created, so the save fails with the
                              // same number as the missing image file.
                              d.document.enregistrer(m_dossier->fichier(QStringLiteral("absent/sortie.pdf")));
                          }),
                          QStringLiteral("1017"));
    }

    void policeInconnue()
    {
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        // The unknown font name fails at setPolice itself, before any text is written.
        verifierErreurPdf(capturerException([&] { page->setPolice(QStringLiteral("Inexistante"), 10); }),
                          QStringLiteral("102f"));
    }

    void mesurerTexte_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<bool>("coupureMots");
        QTest::addColumn<QString>("attendu");
        // Cutting at blanks, a single word wider than the width fits nothing, so n is 0.
        QTest::newRow("mot trop long, coupure aux blancs") << QStringLiteral("Anticonstitutionnellement") << true
                                                           << QString();
        // Cutting anywhere, nine letters fit.
        QTest::newRow("mot trop long, coupure libre") << QStringLiteral("Anticonstitutionnellement") << false
                                                      << QStringLiteral("Anticonst");
        // The cut falls after the blank that ends "un deux ", eight characters, since
        // "Anticonstitution" cannot fit.
        QTest::newRow("coupure apres un blanc") << QStringLiteral("un deux Anticonstitution") << true
                                                << QStringLiteral("un deux ");
        QTest::newRow("tout tient") << QStringLiteral("un deux") << true << QStringLiteral("un deux");
    }

    void mesurerTexte()
    {
        QFETCH(QString, texte);
        QFETCH(bool, coupureMots);
        QFETCH(QString, attendu);
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setPolice(QStringLiteral("Helvetica"), 10);
        // Wide enough for "Anticonst" but not for "Anticonsti".
        const float largeur = (page->largeurTexte("Anticonst") + page->largeurTexte("Anticonsti")) / 2;
        float reelle = -1.0f;
        const unsigned n = page->mesurerTexte(PdfDocument::encoder(texte), largeur, coupureMots, reelle);
        // n counts the characters of the text kept.
        QCOMPARE(texte.left(n), attendu);
        // The width returned is that of the kept text without its trailing blank; starting at -1
        // shows it was written, and an empty cut is compared with the width of the empty text.
        QCOMPARE(reelle, page->largeurTexte(PdfDocument::encoder(attendu.trimmed())));
    }

    void texteIso885915()
    {
        // A character the encoding lacks becomes '?', and decoder maps the bytes back to text.
        QCOMPARE(PdfDocument::encoder(QStringLiteral("é€ł")), QByteArray("\xE9\xA4?"));
        QCOMPARE(PdfDocument::decoder("\xE9\xA4"), QStringLiteral("é€"));

        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        page->setTaille(PdfPage::FORMAT_A4, PdfPage::PORTRAIT);
        page->setPolice(QStringLiteral("Helvetica"), 12);
        page->debuterTexte();
        page->ecrireTexte(PdfDocument::encoder(QStringLiteral("Été 5 € Œuvre")), 100, 700);
        // ecrireTexte leaves the text position at the y it wrote at.
        QCOMPARE(page->getPositionTexte().y(), 700.0);
        page->terminerTexte();
        const QString chemin = m_dossier->fichier(QStringLiteral("texte.pdf"));
        d.document.enregistrer(chemin);
        LecteurPdfTest pdf(chemin);
        QCOMPARE(pdf.textesLignes(), QStringList{QStringLiteral("Été 5 € Œuvre")});
        const QRectF boite = pdf.mots().first().boite;
        // The first word's box starts where it was written, x 100, within half a point.
        QVERIFY2(std::abs(boite.left() - 100) < 0.5, qPrintable(QString::number(boite.left())));
    }

    void etatGraphique()
    {
        DocumentTest d;
        std::unique_ptr<PdfPage> page(d.document.ajouterPage());
        // A new page starts with zero line spacing and zero word spacing.
        QCOMPARE(page->getInterligne(), 0.0f);
        QCOMPARE(page->getEspaceMots(), 0.0f);
        page->sauverEtat();
        page->setInterligne(12);
        page->setEspaceMots(2);
        page->setCouleurRemplissage(PdfCouleur{0.5f, 0.25f, 1.0f});
        QCOMPARE(page->getInterligne(), 12.0f);
        QCOMPARE(page->getEspaceMots(), 2.0f);
        const PdfCouleur couleur = page->getCouleurRemplissage();
        QCOMPARE(couleur.r, 0.5f);
        QCOMPARE(couleur.g, 0.25f);
        QCOMPARE(couleur.b, 1.0f);
        // restaurerEtat brings back the spacing and fill colour saved before the changes, here
        // zero and a blue of 0.
        page->restaurerEtat();
        QCOMPARE(page->getInterligne(), 0.0f);
        QCOMPARE(page->getCouleurRemplissage().b, 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestPdfDocument)
#include "tst_PdfDocument.moc"
