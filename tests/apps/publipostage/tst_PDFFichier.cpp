/*
 * Tests PDFFichier, which opens a PDF batch, splits it into letters on a phrase or a reference
 * image, writes chosen pages into a new PDF, reads the text of a page or a zone, and dumps the
 * images it draws. Each test builds its source with the GenerateurPdfTest helpers inside a data
 * folder that init creates and cleanup drops, runs PDFFichier, then judges the output through
 * qpdf, Poppler and raw bytes by way of OutilsPdfTest. verifierCourrier is the shared check for
 * any written letter. Failures are caught with capturerException and judged by their code and
 * parameters. The GooString stream operators and the length-prefixed dump format are tested too,
 * and dump() rebuilds that format so files can be compared byte for byte.
 */
#include "publipostage/PDFFichier.h"

#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FifoSurveillee.h"
#include "GenerateurPdfTest.h"
#include "OutilsPdfTest.h"

#include "exchange/ModelProgressionTotale.h"
#include "outils/CodeErreur.h"

#include <goo/GooString.h>
#include <poppler-qt6.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QTest>

#include <memory>

using namespace GenerateurPdfTest;

namespace
{
// Written on the marked pages by lotMarque and searched for by most split tests, so the text drawn
// and the text sought are the same string.
const QString PHRASE = QStringLiteral("Relevé de sinistre");

// A batch of `nombre` pages, each with its own text "Page N" (N from 0); the
// pages of `marqueurs` carry the phrase.
Lot lotMarque(int nombre, const QList<int>& marqueurs)
{
    Lot lot;
    // Each page gets its own recipient line and its own "Page N" text, so pagesSource can trace
    // every letter page back to its source index. Pages not listed in marqueurs get an empty
    // phrase.
    for (int i = 0; i < nombre; ++i)
        lot.pages << pageCourrier({QStringLiteral("Destinataire ") + QString::number(i)},
                                  marqueurs.contains(i) ? PHRASE : QString(),
                                  QStringLiteral("Page ") + QString::number(i));
    return lot;
}

// The "Page N" numbers that a written letter shows, page by page.
QList<int> pagesSource(const QString& chemin)
{
    QList<int> numeros;
    for (const OutilsPdfTest::PageLue& page : OutilsPdfTest::pages(chemin)) {
        // The number is the word after "Page "; the offset 5 below is that prefix's length. For
        // the text "Page 12 suite" the result is 12.
        const qsizetype position = page.texte.indexOf(QStringLiteral("Page "));
        // A page without the prefix gives -1, so a lost or foreign page shows up as a mismatch in
        // the comparison instead of being skipped.
        numeros << (position < 0 ? -1 : page.texte.mid(position + 5).section(u' ', 0, 0).toInt());
    }
    return numeros;
}

// Builds the expected bytes of a .dump file: a 32-bit length in QDataStream's default big-endian
// order, then the raw bytes. For "abc" that is 00000003 followed by 616263, the same as the
// flux_octetsDump rows.
QByteArray dump(const QByteArray& contenu)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux << quint32(contenu.size());
    flux.writeRawData(contenu.constData(), int(contenu.size()));
    return octets;
}

QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    // The open result is not checked; a missing file then reads as an empty array, so the
    // comparison fails rather than the test stopping.
    fichier.open(QIODevice::ReadOnly);
    return fichier.readAll();
}

QStringList dumps(const QString& dossier)
{
    // Only regular files ending in .dump are listed; folders named that way are left out.
    QStringList noms = QDir(dossier).entryList({QStringLiteral("*.dump")}, QDir::Files);
    std::sort(noms.begin(), noms.end(), [](const QString& a, const QString& b) {
        // Sorts on the number after the six characters of "image_", so image_10 comes after
        // image_9 and not after image_1 as plain name order would put it. A name with no number
        // sorts as 0.
        return a.mid(6).section(u'.', 0, 0).toInt() < b.mid(6).section(u'.', 0, 0).toInt();
    });
    return noms;
}
} // namespace

// QtTest runs each private slot as one test, with init before it and cleanup after it, and once
// per row for slots that have a _data twin.
class TestPDFFichier : public QObject
{
    Q_OBJECT

private:
    // Recreated for every test and every data row, so the files and traces of one case never reach
    // the next.
    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Resolves a path relative to the current test's data folder.
    QString chemin(const QString& relatif) const { return m_dossier->fichier(relatif); }
    QString dossierVide(const QString& relatif) const
    {
        // mkpath also makes missing parents and succeeds when the folder already exists; the
        // folder is empty only because each test starts with a fresh data folder.
        QDir().mkpath(chemin(relatif));
        return chemin(relatif);
    }

    // Every letter: qpdf finds neither error nor warning, no reference names a
    // missing object, the trailer's /Size is the highest number plus one, and
    // Poppler reads back the source pages' size, orientation and text.
    void verifierCourrier(const QString& courrier, const QString& source, const QList<int>& pagesAttendues)
    {
        QString sortie;
        // A return of 0 means qpdf's check passed; the collected output is not printed by this
        // helper.
        QCOMPARE(verifierQpdf(courrier, &sortie), 0);
        const QJsonObject objets = OutilsPdfTest::objets(courrier);
        QVERIFY(!objets.isEmpty());
        QCOMPARE(OutilsPdfTest::referencesManquantes(objets), QStringList());
        // OutilsPdfTest::objets returns qpdf's JSON view, where the trailer dictionary sits under
        // "trailer" then "value".
        const QJsonObject trailer = objets.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
        // For example, if the highest object number written is 12, /Size must be 13.
        QCOMPARE(trailer.value(QStringLiteral("/Size")).toInt(), OutilsPdfTest::plusGrandNumero(objets) + 1);

        const QList<OutilsPdfTest::PageLue> lues = OutilsPdfTest::pages(courrier);
        const QList<OutilsPdfTest::PageLue> originales = OutilsPdfTest::pages(source);
        // Checking the count first also keeps every at() call in the loop within range.
        QCOMPARE(lues.size(), pagesAttendues.size());
        for (qsizetype i = 0; i < lues.size(); ++i) {
            // pagesAttendues maps each letter page to a source index: with {2, 3, 4}, letter page
            // 0 is compared with source page 2, page 1 with page 3, and so on.
            const OutilsPdfTest::PageLue& attendue = originales.at(pagesAttendues.at(i));
            QCOMPARE(lues.at(i).taille, attendue.taille);
            QCOMPARE(lues.at(i).orientation, attendue.orientation);
            QCOMPARE(lues.at(i).texte, attendue.texte);
        }
    }

private slots:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // A path that does not exist is refused at construction with FICHIER_ABSENT, and the
    // parameters carry the path, the loading method and the failed condition as text.
    void ouverture_fichierAbsent()
    {
        const QString absent = chemin(QStringLiteral("absent.pdf"));
        // The object is built inside the lambda, so capturerException sees the throw from the
        // constructor itself.
        const auto e = capturerException([&] { PDFFichier pdf(absent); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_ABSENT));
        QCOMPARE(*e->getParametres(), (QStringList{absent, QStringLiteral("PDFFichier::charger"),
                                                   QStringLiteral("!(QFile(nomFichier).exists())")}));
    }

    void ouverture_fichierEndommage()
    {
        const QString endommage = chemin(QStringLiteral("endommage.pdf"));
        // The file exists but cannot be parsed, so the error is FICHIER_OUVRIR and not
        // FICHIER_ABSENT.
        QVERIFY(ecrireEndommage(endommage));
        const auto e = capturerException([&] { PDFFichier pdf(endommage); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
        QCOMPARE(*e->getParametres(),
                 (QStringList{endommage, QStringLiteral("PDFFichier::PDFFichier(const QString& nomFichier)"),
                              QStringLiteral("m_pdf == NULL || m_pdfPoppler == NULL")}));
    }

    // Mended: opening never waits; what is no regular file (a FIFO, a folder)
    // is refused like an unreadable file (a FIFO held the split for ever).
    void ouverture_fichierNonOrdinaire()
    {
        const QString tube = chemin(QStringLiteral("tube.pdf"));
        const FifoSurveillee fifo(tube);
        // FifoSurveillee makes a named pipe at the path and later reports through aDuDebloquer
        // whether it had to release a reader that was waiting on it.
        QVERIFY(fifo.estCreee());
        const QString dossier = dossierVide(QStringLiteral("dossier.pdf"));
        for (const QString& nom : {tube, dossier}) {
            const auto e = capturerException([&] { PDFFichier pdf(nom); });
            QVERIFY(e);
            QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
            // Only the first parameter, the path, is checked for these two cases.
            QCOMPARE(e->getParametres()->value(0), nom);
        }
        // False here means the constructor never sat waiting on the pipe.
        QVERIFY(!fifo.aDuDebloquer());
    }

    // Mended: a file that opens only with a password is refused like an
    // unreadable one (its core document used to be read without its catalog).
    void ouverture_motDePasseUtilisateur()
    {
        const QString clair = chemin(QStringLiteral("clair.pdf"));
        QVERIFY(ecrireLot(clair, lotMarque(2, {0})));
        const QString protege = chemin(QStringLiteral("protege.pdf"));
        QVERIFY(chiffrerUtilisateur(clair, protege));
        // Both the construction and the split are inside the lambda, so the test passes whichever
        // of the two refuses the file.
        const auto e = capturerException([&] {
            PDFFichier pdf(protege);
            pdf.decouperSurPhrase(dossierVide(QStringLiteral("courriers")), PHRASE, true, nullptr);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::FICHIER_OUVRIR));
    }

    // Each row of courriers lists, letter by letter, the source pages that letter must hold, in
    // order.
    void decouperSurPhrase_data()
    {
        QTest::addColumn<int>("nombre");
        QTest::addColumn<QList<int>>("marqueurs");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("premierePage");
        QTest::addColumn<QList<QList<int>>>("courriers");

        // With premierePage true, a marked page opens a letter and pages before the first marker
        // belong to none: pages 0 and 1 are dropped here.
        QTest::newRow("premiere page, marqueurs 2 5 7 sur 10")
            << 10 << QList<int>{2, 5, 7} << PHRASE << true << QList<QList<int>>{{2, 3, 4}, {5, 6}, {7, 8, 9}};
        // With premierePage false, a marked page closes a letter and pages after the last marker
        // belong to none: pages 7, 8 and 9 are dropped here.
        QTest::newRow("derniere page, marqueurs 3 et 6 sur 10")
            << 10 << QList<int>{3, 6} << PHRASE << false << QList<QList<int>>{{0, 1, 2, 3}, {4, 5, 6}};
        QTest::newRow("chaque page, premiere") << 3 << QList<int>{0, 1, 2} << PHRASE << true
                                               << QList<QList<int>>{{0}, {1}, {2}};
        QTest::newRow("chaque page, derniere") << 3 << QList<int>{0, 1, 2} << PHRASE << false
                                               << QList<QList<int>>{{0}, {1}, {2}};
        // The phrase is matched ignoring letter case and runs of spaces or tabs, including those
        // at its ends.
        QTest::newRow("autre casse et blancs en trop")
            << 4 << QList<int>{0, 2} << QStringLiteral("  relevé   DE\tSINISTRE ") << true
            << QList<QList<int>>{{0, 1}, {2, 3}};
        // Without any marked page, no letter is written at all.
        QTest::newRow("aucun marqueur") << 4 << QList<int>{} << PHRASE << true << QList<QList<int>>{};
    }

    void decouperSurPhrase()
    {
        QFETCH(int, nombre);
        QFETCH(QList<int>, marqueurs);
        QFETCH(QString, phrase);
        QFETCH(bool, premierePage);
        QFETCH(QList<QList<int>>, courriers);

        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lotMarque(nombre, marqueurs)));
        const QString sortie = dossierVide(QStringLiteral("courriers"));
        ModelProgressionTotale progression;
        QStringList chemins;
        {
            PDFFichier pdf(source);
            chemins = pdf.decouperSurPhrase(sortie, phrase, premierePage, &progression);
        }

        QCOMPARE(chemins.size(), courriers.size());
        // The output folder holds exactly the returned files, so no stray or partial letter is
        // left behind.
        QCOMPARE(QDir(sortie).entryList(QDir::Files).size(), courriers.size());
        for (qsizetype i = 0; i < courriers.size(); ++i) {
            QCOMPARE(pagesSource(chemins.at(i)), courriers.at(i));
            verifierCourrier(chemins.at(i), source, courriers.at(i));
        }
        // After the writing the bar stands at two thirds: L + L of 3 L.
        const int l = int(courriers.size());
        // For the first row, three letters give "6 sur 9"; for the row without markers, "0 sur 0".
        QCOMPARE(progression.toString(), QString::number(2 * l) + QStringLiteral(" sur ") + QString::number(3 * l));
        const QByteArray traces = m_dossier->lireTraces();
        // Each marked page is logged with its zero-based index, the same numbering lotMarque uses.
        for (const int marqueur : marqueurs)
            QVERIFY(traces.contains(("Phrase trouvée page " + QString::number(marqueur)).toUtf8()));
    }

    void decouperSurPhrase_phraseVide()
    {
        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lotMarque(2, {0})));
        ModelProgressionTotale progression;
        // Presetting the current value shows whether the split touches the progress at all.
        progression.setCourant(7);
        PDFFichier pdf(source);
        QCOMPARE(pdf.decouperSurPhrase(dossierVide(QStringLiteral("courriers")), QString(), true, &progression),
                 QStringList());
        // The preset 7 is still there, so an empty phrase returns no letters and leaves the
        // progress model as it was.
        QCOMPARE(progression.toString(), QStringLiteral("7 sur 100"));
    }

    void ecrirePages_nomLibre()
    {
        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lotMarque(2, {})));
        const QString sortie = dossierVide(QStringLiteral("courriers"));
        // The letter's name is built from the source's base name, and these two files take the
        // first two candidates.
        m_dossier->ecrireFichier(QStringLiteral("courriers/lot.pdf"), "occupe");
        m_dossier->ecrireFichier(QStringLiteral("courriers/lot_0.pdf"), "occupe");
        PDFFichier pdf(source);
        // With lot.pdf and lot_0.pdf taken, the first free name is lot_1.pdf.
        QCOMPARE(pdf.ecrirePages({1}, sortie), QDir(sortie).absoluteFilePath(QStringLiteral("lot_1.pdf")));
        // A name already in use is skipped, never overwritten.
        QCOMPARE(lire(chemin(QStringLiteral("courriers/lot.pdf"))), QByteArray("occupe"));
        // An empty page list writes nothing and returns an empty string.
        QCOMPARE(pdf.ecrirePages({}, sortie), QString());
        // Three files: the two placeholders and lot_1.pdf, so the empty call added none.
        QCOMPARE(QDir(sortie).entryList(QDir::Files).size(), 3);
    }

    void ecrirePages_structure()
    {
        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lotMarque(4, {})));
        PDFFichier pdf(source);
        const QString courrier = pdf.ecrirePages({1, 2}, dossierVide(QStringLiteral("courriers")));
        // The letter is written with a PDF 1.4 header.
        QVERIFY(lire(courrier).startsWith("%PDF-1.4\n"));

        const QJsonObject objets = OutilsPdfTest::objets(courrier);
        const QString racine = objets.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value"))
                                   .toObject().value(QStringLiteral("/Root")).toString();
        const QJsonObject catalogue = OutilsPdfTest::valeur(objets, racine);
        // The catalog has exactly these two keys, so no other entry of the source catalog comes
        // along for this plain batch.
        QCOMPARE(catalogue.keys(), (QStringList{QStringLiteral("/Pages"), QStringLiteral("/Type")}));
        const QString arbre = catalogue.value(QStringLiteral("/Pages")).toString();
        const QJsonObject pages = OutilsPdfTest::valeur(objets, arbre);
        // The new page tree counts only the two chosen pages.
        QCOMPARE(pages.value(QStringLiteral("/Count")).toInt(), 2);
        const QJsonArray enfants = pages.value(QStringLiteral("/Kids")).toArray();
        QCOMPARE(enfants.size(), 2);
        // Every kid names the letter's own page tree as parent, not the source's.
        for (const QJsonValue& enfant : enfants)
            QCOMPARE(OutilsPdfTest::valeur(objets, enfant.toString()).value(QStringLiteral("/Parent")).toString(), arbre);
        verifierCourrier(courrier, source, {1, 2});
    }

    // Mended: resources, media box and rotation given by the page tree are
    // written into the letter's pages (they used to lose their fonts and images).
    void ecrirePages_ressourcesHeritees()
    {
        const QString source = chemin(QStringLiteral("herite.pdf"));
        QVERIFY(ecrireRessourcesHeritees(source, image(1)));
        PDFFichier pdf(source);
        const QString sortie = dossierVide(QStringLiteral("courriers"));
        // Source pages 0 and 2 are taken, leaving out page 1, so the page tree between them is not
        // copied as is.
        const QString courrier = pdf.ecrirePages({0, 2}, sortie);
        verifierCourrier(courrier, source, {0, 2});
        const QList<OutilsPdfTest::PageLue> lues = OutilsPdfTest::pages(courrier);
        QCOMPARE(lues.at(0).texte, QStringLiteral("Page heritee 1"));
        QCOMPARE(lues.at(1).texte, QStringLiteral("Page heritee 3"));
        // The images that the two chosen pages draw must be found in the letter.
        QCOMPARE(OutilsPdfTest::listeImages(courrier).size(), 2);
        // The crop box and the rotation of 90 are the source's.
        QCOMPARE(lues.at(1).taille, QSizeF(770, 480));
        QCOMPARE(lues.at(1).orientation, OutilsPdfTest::pages(source).at(2).orientation);
    }

    // Mended: annotations are written with their objects; a link to a page of
    // the letter points to the letter's page, a link to a page left out loses
    // its destination, and nothing points back into the source: the page an
    // annotation names as its own (/P) is the letter's page that holds it.
    void ecrirePages_annotations()
    {
        Lot lot = lotMarque(4, {});
        // Page 0 links to page 1, which the letter keeps, and also carries a web link; page 1
        // links to page 3, which the letter leaves out.
        lot.pages[0].lienVersPage = 1;
        lot.pages[0].lienWeb = QStringLiteral("https://exemple.fr/suivi");
        lot.pages[1].lienVersPage = 3;
        const QString source = chemin(QStringLiteral("liens.pdf"));
        QVERIFY(ecrireLot(source, lot));
        PDFFichier pdf(source);
        const QString courrier = pdf.ecrirePages({0, 1}, dossierVide(QStringLiteral("courriers")));
        verifierCourrier(courrier, source, {0, 1});

        const QJsonObject objets = OutilsPdfTest::objets(courrier);
        const QJsonObject catalogue = OutilsPdfTest::valeur(
            objets, objets.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject()
                        .value(QStringLiteral("/Root")).toString());
        const QJsonArray enfants =
            OutilsPdfTest::valeur(objets, catalogue.value(QStringLiteral("/Pages")).toString())
                .value(QStringLiteral("/Kids")).toArray();
        const QJsonArray annotationsPage0 =
            OutilsPdfTest::valeur(objets, enfants.at(0).toString()).value(QStringLiteral("/Annots")).toArray();
        // Page 0 holds its two annotations: the page link and the web link.
        QCOMPARE(annotationsPage0.size(), 2);
        QStringList destinations;
        QStringList adresses;
        for (const QJsonValue& annotation : annotationsPage0) {
            const QJsonObject valeur = OutilsPdfTest::valeur(objets, annotation.toString());
            QCOMPARE(valeur.value(QStringLiteral("/P")).toString(), enfants.at(0).toString());
            if (valeur.contains(QStringLiteral("/Dest")))
                destinations << valeur.value(QStringLiteral("/Dest")).toArray().at(0).toString();
            if (valeur.contains(QStringLiteral("/A")))
                adresses << valeur.value(QStringLiteral("/A")).toObject().value(QStringLiteral("/URI")).toString();
        }
        QCOMPARE(destinations, QStringList{enfants.at(1).toString()});
        // The URI keeps the "u:" prefix that qpdf's JSON puts on text strings, as the form values
        // below show too.
        QCOMPARE(adresses, QStringList{QStringLiteral("u:https://exemple.fr/suivi")});
        const QJsonArray annotationsPage1 =
            OutilsPdfTest::valeur(objets, enfants.at(1).toString()).value(QStringLiteral("/Annots")).toArray();
        // The link to the omitted page 3 stays as an annotation, only without its /Dest.
        QCOMPARE(annotationsPage1.size(), 1);
        QVERIFY(!OutilsPdfTest::valeur(objets, annotationsPage1.at(0).toString()).contains(QStringLiteral("/Dest")));
        QCOMPARE(OutilsPdfTest::valeur(objets, annotationsPage1.at(0).toString()).value(QStringLiteral("/P")).toString(),
                 enfants.at(1).toString());
    }

    // Mended: a letter keeps the filled form of its pages: each widget with
    // its field and the field's parents, in a form of the letter's own
    // (widgets used to be copied without their fields or the form, and the
    // letters showed empty fields). A Screen annotation keeps its appearance,
    // and nothing of the other letters' fields comes along.
    void ecrirePages_formulaire_data()
    {
        QTest::addColumn<bool>("sansParent");
        // The batch's widgets and fields name their parents through /Parent.
        QTest::newRow("widgets et champs avec /Parent") << false;
        // The kids are reached only from the form's /Fields and the parents' /Kids, without
        // /Parent.
        QTest::newRow("atteints seulement par /Fields et /Kids") << true;
    }

    void ecrirePages_formulaire()
    {
        QFETCH(bool, sansParent);
        const QString source = chemin(QStringLiteral("formulaire.pdf"));
        // The batch holds three pages of form, each with fields numbered after its page, as the
        // names nom_1 and accord_2 below show.
        QVERIFY(ecrireFormulaire(source, 3, sansParent));
        // Poppler reads a kid without /Parent as no field of its own: qpdf,
        // which reads the form from its fields down, judges such a batch.
        if (!sansParent)
            QCOMPARE(OutilsPdfTest::champsPoppler(source).value(QStringLiteral("client.nom_1")), QStringLiteral("Valeur 1"));
        // qpdf names a field after its /Parent chain: without it, "nom_1".
        const QMap<QString, QString> lot = OutilsPdfTest::champsQpdf(source);
        // The field of page 1 is found in the batch under the name each row's structure gives it.
        QCOMPARE(lot.value(sansParent ? QStringLiteral("nom_1") : QStringLiteral("client.nom_1")),
                 QStringLiteral("u:Valeur 1"));
        QCOMPARE(lot.value(QStringLiteral("choix_1")), QStringLiteral("/B"));

        PDFFichier pdf(source);
        // The letter holds source page 1 only, so only the fields numbered 1 may appear in it.
        const QString courrier = pdf.ecrirePages({1}, dossierVide(QStringLiteral("courriers")));
        QString sortie;
        // QVERIFY2 prints qpdf's own output when the check fails.
        QVERIFY2(verifierQpdf(courrier, &sortie) == 0, qPrintable(sortie));
        QCOMPARE(OutilsPdfTest::referencesManquantes(OutilsPdfTest::objets(courrier)), QStringList());

        // Both rows expect the same names, so in the letter client.nom_1 is named through its
        // parent chain even when the batch's kids lack /Parent.
        const QMap<QString, QString> qpdf{{QStringLiteral("client.nom_1"), QStringLiteral("u:Valeur 1")},
                                          {QStringLiteral("accord_1"), QStringLiteral("/Oui")},
                                          {QStringLiteral("choix_1"), QStringLiteral("/B")},
                                          {QStringLiteral("liste_1"), QStringLiteral("u:Vert")}};
        QCOMPARE(OutilsPdfTest::champsQpdf(courrier), qpdf);
        // Poppler lists each button of the radio group choix_1 on its own; the second one is
        // checked, matching the value /B that qpdf gives.
        const QMap<QString, QString> poppler{{QStringLiteral("client.nom_1"), QStringLiteral("Valeur 1")},
                                             {QStringLiteral("accord_1"), QStringLiteral("coché")},
                                             {QStringLiteral("choix_1[0]"), QStringLiteral("non coché")},
                                             {QStringLiteral("choix_1[1]"), QStringLiteral("coché")},
                                             {QStringLiteral("liste_1"), QStringLiteral("Vert")}};
        QCOMPARE(OutilsPdfTest::champsPoppler(courrier), poppler);

        const QString texte = OutilsPdfTest::texte(courrier);
        // The rendered text must show the form's label, the filled value and the Screen
        // annotation's appearance text.
        for (const QString& montre : {QStringLiteral("Formulaire 1"), QStringLiteral("Valeur 1"), QStringLiteral("Ecran 1")})
            QVERIFY2(texte.contains(montre), qPrintable(texte));
        const QByteArray octets = lire(courrier);
        // The raw bytes must not contain any value or name belonging to pages 0 and 2, whether
        // shown or only stored.
        for (const QByteArray& autre : {QByteArray("Valeur 0"), QByteArray("Valeur 2"), QByteArray("nom_0"),
                                        QByteArray("accord_2"), QByteArray("Ecran 0"), QByteArray("Formulaire 2")})
            QVERIFY2(!octets.contains(autre), autre.constData());
    }

    void ecrirePages_numeroReutilise_data()
    {
        QTest::addColumn<bool>("ancienneEnDernier");
        // The row value sets the order in which the two generations of the reused object number
        // appear in the file.
        QTest::newRow("ancienne generation rencontree d'abord") << true;
        QTest::newRow("ancienne generation rencontree ensuite") << false;
    }

    // After an incremental update, a number names the object of the
    // generation that the cross-reference table holds; a stale reference to
    // the old generation names nothing, in the letter as in the batch.
    void ecrirePages_numeroReutilise()
    {
        QFETCH(bool, ancienneEnDernier);
        const QString source = chemin(QStringLiteral("mise-a-jour.pdf"));
        QVERIFY(ecrirePoliceRegeneree(source, ancienneEnDernier));
        // The batch itself reads correctly, so any fault in the letter comes from the copy.
        QCOMPARE(OutilsPdfTest::texte(source), QStringLiteral("Police regeneree"));
        PDFFichier pdf(source);
        const QString courrier = pdf.ecrirePages({0}, dossierVide(QStringLiteral("courriers")));
        verifierCourrier(courrier, source, {0});
        // The letter draws the same text, so it took the font of the generation that the
        // cross-reference table holds.
        QCOMPARE(OutilsPdfTest::texte(courrier), QStringLiteral("Police regeneree"));
    }

    // The batch's optional content comes with each letter: what the batch
    // hides stays hidden, what it shows stays shown.
    void ecrirePages_calques()
    {
        const QString source = chemin(QStringLiteral("calques.pdf"));
        QVERIFY(ecrireCalques(source, 3));
        // Only the shown layers' text is read from the batch.
        QCOMPARE(OutilsPdfTest::texte(source),
                 QStringLiteral("Page 0 Calque montre 0 Page 1 Calque montre 1 Page 2 Calque montre 2"));
        PDFFichier pdf(source);
        const QString courrier = pdf.ecrirePages({1}, dossierVide(QStringLiteral("courriers")));
        verifierCourrier(courrier, source, {1});
        // The letter keeps page 1's shown layer and leaves out the hidden one, as the batch does.
        QCOMPARE(OutilsPdfTest::texte(courrier), QStringLiteral("Page 1 Calque montre 1"));
    }

    void ecrirePages_sourceChiffree()
    {
        const QString clair = chemin(QStringLiteral("clair.pdf"));
        Lot lot = lotMarque(3, {0});
        // A single image, drawn only on page 1.
        lot.images << image(3);
        lot.pages[1].images << 0;
        QVERIFY(ecrireLot(clair, lot));
        const QString source = chemin(QStringLiteral("chiffre.pdf"));
        // Encrypted with an owner password only, so it opens without one, unlike the file refused
        // in ouverture_motDePasseUtilisateur.
        QVERIFY(chiffrerProprietaire(clair, source));

        PDFFichier pdf(source);
        const QString courrier = pdf.ecrirePages({1, 2}, dossierVide(QStringLiteral("courriers")));
        verifierCourrier(courrier, source, {1, 2});
        // Pages 1 and 2 are taken, and only page 1 draws the image, so the letter holds exactly
        // one.
        QCOMPARE(OutilsPdfTest::listeImages(courrier).size(), 1);
    }

    void textePage_zoneAdresse()
    {
        Lot lot;
        // The first line uses a typographic apostrophe, and the third argument is a decoy text
        // drawn below the address zone.
        PageLot page = pageCourrier({QStringLiteral("Chez l’Hôte"), QStringLiteral("Jean Dupont"),
                                     QStringLiteral("12 rue des Lilas"), QStringLiteral("75011 PARIS")},
                                    PHRASE, QStringLiteral("Leurre sous la zone"));
        // Decoys just outside the zone (x 198 to 594, y 52 to 262).
        page.textes << Texte{QPoint(20, 150), QStringLiteral("Gauche"), 11}
                    << Texte{QPoint(300, 290), QStringLiteral("Dessous"), 11};
        lot.pages << page;
        const QString source = chemin(QStringLiteral("adresse.pdf"));
        QVERIFY(ecrireLot(source, lot));

        PDFFichier pdf(source);
        // The page text is the address zone alone: its lines are joined by single spaces, the
        // typographic apostrophe becomes a plain one, and the decoys are left out.
        QCOMPARE(pdf.textePage(0), QStringLiteral("Chez l'Hôte Jean Dupont 12 rue des Lilas 75011 PARIS"));
        // The rectangle starts at 198, 52 and spans 396 by 210, so it ends at 594, 262: the same
        // zone that textePage reads.
        QCOMPARE(pdf.texteDansRectangle(0, QRect(198, 52, 396, 210)), pdf.textePage(0));
        // The batch has one page, so index 1 and index -1 are both out of range and give an empty
        // string.
        QCOMPARE(pdf.textePage(1), QString());
        QCOMPARE(pdf.texteDansRectangle(1, QRect()), QString());
        QCOMPARE(pdf.textePage(-1), QString());
        // A null rectangle means the whole page, so a decoy outside the address zone is read too.
        QVERIFY(pdf.texteDansRectangle(0, QRect()).contains(QStringLiteral("Gauche")));

        // The same text as the Qt frontend gives for the same rectangles.
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(source);
        const std::unique_ptr<Poppler::Page> pageQt = document->page(0);
        // Compared for the whole page, for the address zone, and for a rectangle that cuts across
        // it.
        for (const QRect& zone : {QRect(), QRect(198, 52, 396, 210), QRect(0, 0, 300, 200)}) {
            QString attendu = pageQt->text(QRectF(zone)).simplified();
            // Poppler's text is normalised the same way textePage's result is: spaces simplified
            // and U+2019 turned into a plain apostrophe.
            attendu.replace(QChar(0x2019), QLatin1Char('\''));
            QCOMPARE(pdf.texteDansRectangle(0, zone), attendu);
        }
    }

    void flux_octetsDump_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QByteArray>("octets");
        // Even an empty content is written with its four-byte length prefix.
        QTest::newRow("image vide") << QByteArray() << QByteArray::fromHex("00000000");
        QTest::newRow("trois octets") << QByteArray("abc") << QByteArray::fromHex("00000003616263");
        // The GooString is built with an explicit length, so zero bytes count as content and are
        // not taken as an end of string.
        QTest::newRow("octets nuls") << QByteArray::fromHex("0000ff") << QByteArray::fromHex("000000030000ff");
    }

    void flux_octetsDump()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(QByteArray, octets);
        QByteArray ecrits;
        {
            QDataStream flux(&ecrits, QIODevice::WriteOnly);
            // The stream lives only inside this block and is gone before ecrits is compared.
            flux << GooString(contenu.constData(), contenu.size());
        }
        QCOMPARE(ecrits, octets);
        QDataStream relecture(octets);
        GooString lu;
        relecture >> lu;
        // The read value is compared using its explicit length, so embedded zero bytes are checked
        // as well.
        QCOMPARE(QByteArray(lu.c_str(), lu.getLength()), contenu);
    }

    void flux_dumpTronque()
    {
        // The prefix declares 0x64, that is 100 bytes, but only six follow, so the read runs
        // short.
        QByteArray octets = QByteArray::fromHex("00000064") + "abcdef";
        QBuffer tampon(&octets);
        tampon.open(QIODevice::ReadOnly);
        QDataStream flux(&tampon);
        GooString lu;
        const auto e = capturerException([&] { flux >> lu; });
        QVERIFY(e);
        // The code and the parameters below are those the GooString reader gives for a short read.
        QCOMPARE(e->getCode(), 202);
        QCOMPARE(e->getParametres()->value(0), QStringLiteral("Erreur de deserialisation GooString: operator >> "));
        // Both figures are 10, the whole buffer: four bytes of prefix and six of data.
        QCOMPARE(e->getParametres()->value(1), QStringLiteral("device: 10 / 10\n"));
        // The third parameter is the whole input, read back as Latin-1.
        QCOMPARE(e->getParametres()->value(2), QString::fromLatin1(octets));
        // The same error is also written to the traces.
        QVERIFY(m_dossier->lireTraces().contains("Erreur de deserialisation GooString: operator >> "));
    }

    void decouperSurImage_referenceTronquee()
    {
        Lot lot = lotMarque(2, {});
        lot.images << image(1);
        lot.pages[0].images << 0;
        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lot));
        // Four bytes of prefix and three of data: seven bytes, as the expected trace "device: 7 /
        // 7" shows.
        m_dossier->ecrireFichier(QStringLiteral("images/tronque.dump"), QByteArray::fromHex("00000064") + "abc");
        PDFFichier pdf(source);
        const auto e = capturerException([&] {
            // A truncated reference file stops the image split with the same error as the stream
            // test above.
            pdf.decouperSurImage(dossierVide(QStringLiteral("courriers")), chemin(QStringLiteral("images/tronque.dump")),
                                 true, nullptr);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 202);
        QVERIFY(m_dossier->lireTraces().contains("device: 7 / 7"));
    }

    void extraireImages_etDecouper()
    {
        // Pages: image A, text only, image B, image A, text only, the JPEG.
        Lot lot = lotMarque(6, {});
        lot.images << image(1) << image(2);
        lot.jpeg = jpegTest();
        lot.pages[0].images << 0;
        lot.pages[2].images << 1;
        lot.pages[3].images << 0;
        lot.pages[5].jpeg = true;
        const QString source = chemin(QStringLiteral("images.pdf"));
        QVERIFY(ecrireLot(source, lot));

        const QString images = chemin(QStringLiteral("images"));
        {
            PDFFichier pdf(source);
            pdf.extraireImages(images);
        }
        // One dump per drawn image, numbered in page order: page 0 gives image_1, page 2 gives
        // image_2, page 3 gives image_3 and page 5 gives image_4. Image A, drawn twice, is dumped
        // twice.
        QCOMPARE(dumps(images), (QStringList{QStringLiteral("image_1.dump"), QStringLiteral("image_2.dump"),
                                             QStringLiteral("image_3.dump"), QStringLiteral("image_4.dump")}));
        QCOMPARE(lire(images + QStringLiteral("/image_1.dump")), dump(image(1).pixels));
        QCOMPARE(lire(images + QStringLiteral("/image_2.dump")), dump(image(2).pixels));
        QCOMPARE(lire(images + QStringLiteral("/image_3.dump")), dump(image(1).pixels));
        // The JPEG's content is its decoded pixels: 16 x 16 in RGB.
        QCOMPARE(lire(images + QStringLiteral("/image_4.dump")).size(), 4 + 16 * 16 * 3);

        struct Cas
        {
            QString reference;
            bool premierePage;
            QList<QList<int>> courriers;
        };
        m_dossier->ecrireFichier(QStringLiteral("references/a.dump"), dump(image(1).pixels));
        m_dossier->ecrireFichier(QStringLiteral("references/vide.dump"), dump(QByteArray()));
        const QList<Cas> cas{
            {chemin(QStringLiteral("references/a.dump")), true, {{0, 1, 2}, {3, 4, 5}}},
            {chemin(QStringLiteral("references/a.dump")), false, {{0}, {1, 2, 3}}},
            {images + QStringLiteral("/image_4.dump"), true, {{5}}},
            // Without a reference, every page that draws an image, never a text-only one.
            {QString(), true, {{0, 1}, {2}, {3, 4}, {5}}},
            {chemin(QStringLiteral("references/absente.dump")), true, {{0, 1}, {2}, {3, 4}, {5}}},
            {chemin(QStringLiteral("references/vide.dump")), true, {{0, 1}, {2}, {3, 4}, {5}}},
        };
        for (qsizetype i = 0; i < cas.size(); ++i) {
            // Each case writes into its own folder, so letter names from one case never push
            // another's to _0 suffixes.
            const QString sortie = dossierVide(QStringLiteral("courriers") + QString::number(i));
            PDFFichier pdf(source);
            const QStringList chemins = pdf.decouperSurImage(sortie, cas.at(i).reference, cas.at(i).premierePage, nullptr);
            QList<QList<int>> obtenus;
            for (const QString& c : chemins)
                obtenus << pagesSource(c);
            QCOMPARE(obtenus, cas.at(i).courriers);
        }
        QVERIFY(m_dossier->lireTraces().contains("Image trouvée page 4"));
    }

    void extraireImages_numerotationContinue()
    {
        Lot lot = lotMarque(2, {});
        lot.images << image(1);
        lot.pages[0].images << 0;
        lot.pages[1].images << 0;
        const QString source = chemin(QStringLiteral("lot.pdf"));
        QVERIFY(ecrireLot(source, lot));
        // image_1.dump is already taken by a file that must survive.
        m_dossier->ecrireFichier(QStringLiteral("images/image_1.dump"), "deja la");
        PDFFichier pdf(source);
        pdf.extraireImages(chemin(QStringLiteral("images")));
        // Each call dumps two images, one per page: the first fills image_2 and image_3, the
        // second image_4 and image_5.
        pdf.extraireImages(chemin(QStringLiteral("images")));
        // Five files: the existing one and four new dumps, so numbering continues after the
        // highest existing number and never reuses a name.
        QCOMPARE(dumps(chemin(QStringLiteral("images"))).size(), 5);
        QCOMPARE(lire(chemin(QStringLiteral("images/image_1.dump"))), QByteArray("deja la"));
        QCOMPARE(lire(chemin(QStringLiteral("images/image_5.dump"))), dump(image(1).pixels));
    }

    void extraireImages_masqueExplicite()
    {
        const QString source = chemin(QStringLiteral("masque.pdf"));
        const QByteArray masque = QByteArray::fromHex("a0b0c0");
        QVERIFY(ecrireImageMasquee(source, image(5), masque));
        PDFFichier pdf(source);
        pdf.extraireImages(chemin(QStringLiteral("images")));
        // The mask is dumped as an image of its own, so there are as many dumps as listeImages
        // finds in the source.
        QCOMPARE(dumps(chemin(QStringLiteral("images"))).size(), OutilsPdfTest::listeImages(source).size());
        QCOMPARE(lire(chemin(QStringLiteral("images/image_1.dump"))), dump(image(5).pixels));
        // The second dump is the mask's bytes, written in the same length-prefixed format.
        QCOMPARE(lire(chemin(QStringLiteral("images/image_2.dump"))), dump(masque));
        // The text-only second page is no marker.
        QCOMPARE(pdf.decouperSurImage(dossierVide(QStringLiteral("courriers")), QString(), false, nullptr).size(), 1);
    }

    void extraireImages_motifEtType3Ignores()
    {
        const QString source = chemin(QStringLiteral("caches.pdf"));
        QVERIFY(ecrireImagesCachees(source, image(6), image(7)));
        PDFFichier pdf(source);
        pdf.extraireImages(chemin(QStringLiteral("images")));
        // Neither of the two images the generator hides in the page leads to a dump.
        QCOMPARE(dumps(chemin(QStringLiteral("images"))), QStringList());
        // Nor is either one a marker, so the split writes no letter.
        QCOMPARE(pdf.decouperSurImage(dossierVide(QStringLiteral("courriers")), QString(), true, nullptr), QStringList());
    }

    // Mended: an image inside the page's content is read up to its own end; the
    // image drawn after it on the page is seen too.
    void extraireImages_imageEnLigne()
    {
        const QString source = chemin(QStringLiteral("enligne.pdf"));
        QVERIFY(ecrireImageEnLigne(source, image(8), image(9)));
        PDFFichier pdf(source);
        pdf.extraireImages(chemin(QStringLiteral("images")));
        QCOMPARE(dumps(chemin(QStringLiteral("images"))).size(), 2);
        QCOMPARE(lire(chemin(QStringLiteral("images/image_1.dump"))), dump(image(8).pixels));
        QCOMPARE(lire(chemin(QStringLiteral("images/image_2.dump"))), dump(image(9).pixels));
        // The text drawn after the images is still read, so parsing went on past the image data.
        QCOMPARE(pdf.texteDansRectangle(0, QRect()), QStringLiteral("apres les images"));
    }

    void decouperRepertoire()
    {
        const QString entree = dossierVide(QStringLiteral("entree"));
        // Four pages marked on 0 and 2 give two letters, b.pdf and b_0.pdf.
        QVERIFY(ecrireLot(entree + QStringLiteral("/b.pdf"), lotMarque(4, {0, 2})));
        // The extension is matched whatever its case; two pages marked on 0 give one letter.
        QVERIFY(ecrireLot(entree + QStringLiteral("/A.PDF"), lotMarque(2, {0})));
        // A damaged file is skipped and the other files are still split.
        QVERIFY(ecrireEndommage(entree + QStringLiteral("/damaged.pdf")));
        QDir().mkpath(entree + QStringLiteral("/d.pdf"));
        m_dossier->ecrireFichier(QStringLiteral("entree/notes.txt"), "texte");
        // Mended: only regular files are listed (links to them included), and
        // none is opened in a way that waits: a FIFO named "*.pdf", or a link
        // to one, held the split for ever; the sub-folder "d.pdf" no longer
        // counts in the progress.
        const FifoSurveillee fifo(chemin(QStringLiteral("tube")));
        QVERIFY(fifo.estCreee());
        QVERIFY(QFile::link(chemin(QStringLiteral("tube")), entree + QStringLiteral("/c.pdf")));
        const FifoSurveillee fifoDirecte(entree + QStringLiteral("/e.pdf"));
        QVERIFY(fifoDirecte.estCreee());
        // A link to a regular file is split like the file itself and gives letters named after the
        // link.
        QVERIFY(QFile::link(entree + QStringLiteral("/b.pdf"), entree + QStringLiteral("/lien.pdf")));
        const QString sortie = dossierVide(QStringLiteral("courriers"));
        ModelProgressionTotale progression;
        // The empty QString is the reference image; the first true picks the phrase split, as
        // decouperRepertoire_suitLeChoixPhrase shows.
        const QStringList chemins =
            PDFFichier::decouperRepertoire(entree, sortie, QString(), PHRASE, true, true, &progression);
        QStringList noms;
        for (const QString& c : chemins)
            noms << QFileInfo(c).fileName();
        // The damaged file, the folder d.pdf, notes.txt and both pipes give no letters.
        QCOMPARE(noms, (QStringList{QStringLiteral("A.PDF"), QStringLiteral("b.pdf"), QStringLiteral("b_0.pdf"),
                                    QStringLiteral("lien.pdf"), QStringLiteral("lien_0.pdf")}));
        QCOMPARE(progression.toString(), QStringLiteral("4 sur 8"));
        QVERIFY(!fifo.aDuDebloquer());
        QVERIFY(!fifoDirecte.aDuDebloquer());
    }

    // Mended: with the phrase split chosen, a folder is split on the phrase
    // even when a reference image is left in the options.
    void decouperRepertoire_suitLeChoixPhrase()
    {
        const QString entree = dossierVide(QStringLiteral("entree"));
        // Every page draws the reference image, while only pages 0 and 2 carry the phrase.
        Lot lot = lotMarque(4, {0, 2});
        lot.images << image(1);
        for (PageLot& page : lot.pages)
            page.images << 0;
        QVERIFY(ecrireLot(entree + QStringLiteral("/lot.pdf"), lot));
        m_dossier->ecrireFichier(QStringLiteral("images/reference.dump"), dump(image(1).pixels));
        const QString reference = chemin(QStringLiteral("images/reference.dump"));

        const QStringList surPhrase = PDFFichier::decouperRepertoire(entree, dossierVide(QStringLiteral("phrase")),
                                                                     reference, PHRASE, true, true, nullptr);
        // Split on the phrase, the reference is ignored: pages 0 and 2 each open a letter, {0, 1}
        // and {2, 3}.
        QCOMPARE(surPhrase.size(), 2);
        const QStringList surImage = PDFFichier::decouperRepertoire(entree, dossierVide(QStringLiteral("image")),
                                                                    reference, PHRASE, false, true, nullptr);
        // Split on the image, every page matches the reference and opens its own letter, four in
        // all.
        QCOMPARE(surImage.size(), 4);
    }
};

// Runs the tests with a QCoreApplication, without any GUI. The .moc include below is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPDFFichier)
#include "tst_PDFFichier.moc"
