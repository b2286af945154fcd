// Document: stream form, fingerprints, signing list and extraction.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FluxTest.h"
#include "LimiteTailleFichiers.h"

#include "model/Document.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace
{
// Expected stream image of the document built by documentEnMemoire, in field order: the detached
// flag, the letter's name, size and bytes, the metadata, then a count and each attachment. Writing
// is compared to it byte for byte, and reading it back must give a document that writes it again.
const QByteArray IMAGE_AVEC_PIECES_JOINTES = QByteArray::fromHex(
    "00"                                                    // detache
    "00000014006c00650074007400720065002e007000640066"      // courrier nom "lettre.pdf"
    "000000000000000a"                                      // courrier taille 10
    "30313233343536373839"                                  // courrier content
    "00000016004a00650061006e0020004400750070006f006e0074"  // meta auteur
    "000000060031002e0030"                                  // meta version
    "00258ad7030796c802"                                    // meta dateCreation 2024-03-05 14:07:09 UTC
    "00000000ffffffffff"                                    // meta dateModification (null)
    "0000000400660072"                                      // meta langue
    "ffffffff"                                              // meta description (null)
    "0000000e00520065006c0061006e00630065"                  // meta sujet
    "0000000e0046006100630074007500720065"                  // meta titre
    "00000002"                                              // attachment count
    "0000000a0061002e007400780074"                          // nom "a.txt"
    "0000000000000001"                                      // taille 1
    "31"                                                    // content
    "0000000a0062002e007400780074"                          // nom "b.txt"
    "0000000000000002"                                      // taille 2
    "3232"                                                  // content
);

// Image of a detached document: after the flag come only the metadata fields, with no letter and
// no attachment section at all, so reading it can only replace the flag and the metadata.
const QByteArray IMAGE_DETACHE = QByteArray::fromHex(
    "01"                                                    // detache
    "00000016004d0061007200690065002000430075007200690065"  // meta auteur
    "ffffffff"                                              // meta version (null)
    "00000000ffffffffff"                                    // meta dateCreation (null)
    "00258ad70209d9c002"                                    // meta dateModification 2024-03-05 09:30 UTC
    "0000000400660072"                                      // meta langue
    "0000000a0043006f007000690065"                          // meta description
    "ffffffff"                                              // meta sujet (null)
    "000000080041007600690073"                              // meta titre
);

// Expected bytes of the buffer that toBuffer fills: a single string with the names joined by CR
// LF. The prefix counts bytes of UTF-16, so 10 + 2 + 5 + 2 + 5 = 24 characters give 48, which is
// 0x30.
const QByteArray NOMS_POUR_SIGNATURE = QByteArray::fromHex(
    "00000030"  // one QString of 48 bytes: "lettre.pdf\r\na.txt\r\nb.txt"
    "006c00650074007400720065002e007000640066000d000a0061002e007400780074"
    "000d000a0062002e007400780074");

// Metadata given to every document the tests build. The creation date and the title come back in
// the round-trip checks, and the modification date is a null QDateTime, which the image writes as
// a null date.
MetaDonnees metaDonnees()
{
    return MetaDonnees(QStringLiteral("Jean Dupont"), QStringLiteral("1.0"),
                       QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC), QDateTime(), QStringLiteral("Facture"),
                       QStringLiteral("Relance"), QStringLiteral("fr"), QString());
}

// Builds a document whose letter and two attachments ("a.txt" holding "1", "b.txt" holding "22")
// are held in memory. The two parameters let a test change only the letter's bytes or only its
// name while everything else stays equal. The three Fichier objects are locals whose addresses are
// passed to the constructor.
std::unique_ptr<Document> documentEnMemoire(const QByteArray& lettre = "0123456789",
                                            const QString& nomLettre = QStringLiteral("lettre.pdf"))
{
    Fichier courrier(nomLettre, lettre);
    Fichier a(QStringLiteral("a.txt"), "1");
    Fichier b(QStringLiteral("b.txt"), "22");
    return std::make_unique<Document>(courrier, QList<Fichier*>{&a, &b}, metaDonnees());
}

// Reads a whole file. A file that cannot be opened gives the marker "<illisible>", so a comparison
// with expected content fails instead of passing on empty bytes.
QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray("<illisible>");
}

// Lists every entry of a folder, hidden and system ones included, sorted by name and without "."
// and "..". Checks can then see any stray file or link an extraction might leave behind.
QStringList entrees(const QString& dossier)
{
    return QDir(dossier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

using FluxTest::ecrire;
using FluxTest::lireEnErreur;
} // namespace

// Each slot below is one QTest case. The functions ending in _data supply rows that QFETCH reads
// in the slot of the same name.
class TestDocument : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // Each test function gets a fresh DossierDonneesTest, and cleanup releases it, so files
    // written by one test are never seen by the next.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // Round trip of a document with two attachments: writing, reading and writing again must all
    // give the same image.
    void imageDoreeAvecPiecesJointes()
    {
        auto document = documentEnMemoire();
        QCOMPARE(ecrire(*document).toHex(), IMAGE_AVEC_PIECES_JOINTES.toHex());

        // The buffer starts empty and lireEnErreur reads the image into lu through it. The result
        // is an error object only when reading failed, so a false value means success.
        QBuffer entree;
        Document lu;
        QVERIFY(!lireEnErreur(entree, IMAGE_AVEC_PIECES_JOINTES, lu));
        QVERIFY(!lu.estDetache());
        QCOMPARE(lu.getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
        QVERIFY(lu.getCourrier()->estTranche());
        QCOMPARE(lu.getMetaDonnees()->getTitre(), QStringLiteral("Facture"));
        QCOMPARE(lu.getMetaDonnees()->getDateCreation(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
        QCOMPARE(lu.getPiecesJointes()->size(), 2);
        // Attachment names come back joined with ", ", in the order they were written.
        QCOMPARE(lu.getNomsPiecesJointes(), QStringLiteral("a.txt, b.txt"));
        QCOMPARE(lu.getPiecesJointes()->at(1)->lireContenu(), QByteArray("22"));
        QCOMPARE(ecrire(lu).toHex(), IMAGE_AVEC_PIECES_JOINTES.toHex());
    }

    // Reading a detached image into a document that already holds files.
    void imageDoreeDetachee()
    {
        auto document = documentEnMemoire();
        QBuffer entree;
        QVERIFY(!lireEnErreur(entree, IMAGE_DETACHE, *document));
        QVERIFY(document->estDetache());
        QCOMPARE(document->getMetaDonnees()->getAuteur(), QStringLiteral("Marie Curie"));
        // The letter and the attachments already in memory stay as they were.
        QCOMPARE(document->getCourrier()->getPosition(), qint64(0));
        QCOMPARE(document->getPiecesJointes()->size(), 2);
        // Once detached, the document writes only the flag and the metadata, even though its
        // letter and attachments are still in memory.
        QCOMPARE(ecrire(*document).toHex(), IMAGE_DETACHE.toHex());
    }

    // Each row's number picks one call in the switch of documentDetacheRefuse, and each call must
    // throw code 101 with a single parameter. In the "empreinte" row, the expected message names
    // toBuffer, because the fingerprint is refused from inside toBuffer.
    void documentDetacheRefuse_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("texte");
        QTest::newRow("hash") << 0 << "Document::calculerHashCodeFichiers : appel sur un document détaché";
        QTest::newRow("toBuffer") << 1 << "Document::toBuffer : appel sur un document détaché";
        QTest::newRow("empreinte") << 2 << "Document::toBuffer : appel sur un document détaché";
        QTest::newRow("extraction") << 3 << "Document::extraireCourrierEtPiecesJointes : appel sur un document détaché";
    }

    void documentDetacheRefuse()
    {
        QFETCH(int, operation);
        QFETCH(QString, texte);
        Document document;
        QBuffer entree;
        QVERIFY(!lireEnErreur(entree, IMAGE_DETACHE, document));
        // Every call in the switch must throw; capturerException gives back the thrown exception,
        // which the checks below inspect.
        auto e = capturerException([&] {
            switch (operation) {
            case 0:
                document.calculerHashCodeFichiers();
                break;
            case 1:
                // toBuffer returns a buffer the caller owns. The delete only matters if the call
                // returns instead of throwing.
                delete document.toBuffer();
                break;
            case 2:
                document.calculerEmpreinte();
                break;
            default:
                document.extraireCourrierEtPiecesJointes(QDir(m_dossier->chemin()));
            }
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(*e->getParametres(), QStringList{texte});
    }

    // The buffer comes back closed and holds only the serialized names, not the contents.
    void nomsPourSignature()
    {
        auto document = documentEnMemoire();
        std::unique_ptr<QBuffer> noms(document->toBuffer());
        QVERIFY(!noms->isOpen());
        QCOMPARE(noms->data().toHex(), NOMS_POUR_SIGNATURE.toHex());
    }

    // Three documents: the reference, one with other letter bytes, and one with another letter
    // name. Each fingerprint and content digest is compared across them.
    void empreintesEtContenus()
    {
        auto document = documentEnMemoire();
        auto autresOctets = documentEnMemoire("9876543210");
        auto autreNom = documentEnMemoire("0123456789", QStringLiteral("courrier.pdf"));

        // Outside values (sha512sum): the contents end to end, "0123456789",
        // "1" and "22"; the fingerprint, the digest of the names' buffer.
        QCOMPARE(document->calculerHashCodeFichiers().toHex(),
                 QByteArray("2480ba017acd067c220e94d7b3dbadf18bb1148799de49deb75c45759ed9ebb1"
                            "7330e779ca186a9edfb0bb8040d21b4c33921e2fbca903faa44ba40d149a3c17"));
        QCOMPARE(autresOctets->calculerHashCodeFichiers().toHex(),
                 QByteArray("2d0fb4a1ead9fa36720d563445a0dc5cbad59b5ac7a5031653383cee0e202a3f"
                            "5bc571a7bf7c0be04ffc5000f27a9e3dd641db0403a6cacd57c5615a450ca935"));
        QCOMPARE(document->calculerEmpreinte().toHex(),
                 QByteArray("236251b8cae38f7ad17c81d503ee586ddf47441d423e151621f904510f5a8b59"
                            "85d6d70b2ced43c7290846c14c38ee1f098a3cf0844475d65f13580e18c4be16"));
        // The fingerprint depends on names only: new bytes keep it and a new name changes it. The
        // content hash does the reverse. estIdentique follows the contents, so the same bytes
        // under another name count as identical.
        QCOMPARE(autresOctets->calculerEmpreinte(), document->calculerEmpreinte());
        QVERIFY(autresOctets->calculerHashCodeFichiers() != document->calculerHashCodeFichiers());
        QVERIFY(autreNom->calculerEmpreinte() != document->calculerEmpreinte());
        QVERIFY(autreNom->estIdentique(*document));
        QVERIFY(!autresOctets->estIdentique(*document));
    }

    // A document built from a path on disk compared with itself.
    void fichierModifieJamaisIdentique()
    {
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        Document depuisChemins(m_dossier->fichier(QStringLiteral("lettre.pdf")), {}, metaDonnees());
        QVERIFY(depuisChemins.estIdentique(depuisChemins));
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789+");
        // After the file on disk gains a byte, the same object no longer counts as identical to
        // itself. estIdentique therefore depends on the file's current bytes, not only on what the
        // object holds.
        QVERIFY(!depuisChemins.estIdentique(depuisChemins));
    }

    void piecesJointesAnnonceesAuDelaDuFlux()
    {
        // Announces 3 attachments but ends cleanly after the second one.
        QByteArray image = IMAGE_AVEC_PIECES_JOINTES;
        // The search pattern pairs the count 2 with the start of the "a.txt" record (length 10,
        // then its first character), so it cannot match some other 00000002 in the image. Those
        // four bytes are then replaced by 3.
        const int compte = image.indexOf(QByteArray::fromHex("00000002"
                                                             "0000000a0061"));
        image.replace(compte, 4, QByteArray::fromHex("00000003"));
        Document lu;
        QBuffer entree;
        // A stream that ends cleanly where the third attachment should begin is not an error, and
        // the two attachments already read are kept.
        QVERIFY(!lireEnErreur(entree, image, lu));
        QCOMPARE(lu.getPiecesJointes()->size(), 2);
    }

    void fluxCoupeDansUnePieceJointe()
    {
        Document lu;
        QBuffer entree;
        // Dropping the last 3 bytes removes "22" and the last byte of b.txt's 8-byte size field.
        // The stream therefore ends inside that field, and the read fails with code 202 and the
        // Fichier message.
        auto e = lireEnErreur(entree, IMAGE_AVEC_PIECES_JOINTES.chopped(3), lu);
        QVERIFY(e);
        QCOMPARE(e->getCode(), 202);
        QCOMPARE(e->getParametres()->at(0), QStringLiteral("Erreur de désérialisation : Fichier operator >> "));
    }

    // A document with no attachment: the text form shows the "none" line, the joined names are an
    // empty QString, and the image ends with a count of four zero bytes.
    void sansPieceJointe()
    {
        Fichier courrier(QStringLiteral("lettre.pdf"), "0123456789");
        Document document(courrier, {}, metaDonnees());
        QVERIFY(document.toString().endsWith(
            QStringLiteral("\r\n--------- Pieces Jointes ---------\r\n - aucune piece jointe - \r\n")));
        QCOMPARE(document.getNomsPiecesJointes(), QString());
        const QByteArray image = ecrire(document);
        QCOMPARE(image.right(4).toHex(), QByteArray("00000000"));
    }

    // The folder already holds "lettre.pdf", "0lettre.pdf" and "a.txt". The letter skips both
    // taken names and becomes "1lettre.pdf", a.txt becomes "0a.txt", and b.txt, which is free,
    // keeps its name. Files already there keep their content, and the document's letter takes the
    // name it was extracted under.
    void extractionNommage()
    {
        QDir dossier(m_dossier->chemin());
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "ancien");
        m_dossier->ecrireFichier(QStringLiteral("0lettre.pdf"), "ancien");
        m_dossier->ecrireFichier(QStringLiteral("a.txt"), "ancien");
        auto document = documentEnMemoire();
        const QStringList noms = document->extraireCourrierEtPiecesJointes(dossier);
        QCOMPARE(noms, (QStringList{QStringLiteral("1lettre.pdf"), QStringLiteral("0a.txt"), QStringLiteral("b.txt")}));
        QCOMPARE(document->getCourrier()->getNom(), QStringLiteral("1lettre.pdf"));
        QFile extrait(dossier.filePath(QStringLiteral("1lettre.pdf")));
        QVERIFY(extrait.open(QIODevice::ReadOnly));
        QCOMPARE(extrait.readAll(), QByteArray("0123456789"));
        QFile ancien(dossier.filePath(QStringLiteral("lettre.pdf")));
        QVERIFY(ancien.open(QIODevice::ReadOnly));
        QCOMPARE(ancien.readAll(), QByteArray("ancien"));
    }

    // Extracting into a folder that does not exist throws code 300. The parameters are the
    // folder's absolute path and a message that ends with its last path element.
    void extractionDossierAbsent()
    {
        auto document = documentEnMemoire();
        const QDir absent(m_dossier->fichier(QStringLiteral("absent")));
        auto e = capturerException([&] { document->extraireCourrierEtPiecesJointes(absent); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        QCOMPARE(
            *e->getParametres(),
            (QStringList{
                absent.absolutePath(),
                QStringLiteral("Document::extraireCourrierEtPiecesJointes - Rep destination n'existe pas (absent)")}));
    }

    // Deliberate: a received name that climbs out of the folder is cut to its
    // file name, so extraction stays inside the target folder.
    void nomHostileResteDansLeDossier_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("extrait");
        QTest::newRow("remontee") << "../../evil.txt"
                                  << "evil.txt";
        // Backslashes count as separators as well, so this name is cut to "evil.txt" too.
        QTest::newRow("remontee Windows") << "..\\..\\evil.txt"
                                          << "evil.txt";
        QTest::newRow("absolu") << "/tmp/evil.txt"
                                << "evil.txt";
    }

    // The target sits two levels down, so "../../evil.txt" written from a/b/cible would land in
    // "a". That folder must hold no file afterwards, and the data folder's root must hold no
    // evil.txt. The name first goes through a write and a read, as a received document would.
    void nomHostileResteDansLeDossier()
    {
        QFETCH(QString, nom);
        QFETCH(QString, extrait);
        QVERIFY(QDir(m_dossier->chemin()).mkpath(QStringLiteral("a/b/cible")));
        const QDir cible(m_dossier->fichier(QStringLiteral("a/b/cible")));

        Fichier hostile(nom, "malveillant");
        Document envoye(hostile, {}, metaDonnees());
        const QByteArray image = ecrire(envoye);

        Document recu;
        QBuffer entree;
        QVERIFY(!lireEnErreur(entree, image, recu));
        QCOMPARE(recu.extraireCourrierEtPiecesJointes(cible), QStringList{extrait});
        QVERIFY(QFile::exists(cible.filePath(extrait)));
        QCOMPARE(QDir(m_dossier->fichier(QStringLiteral("a"))).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(m_dossier->chemin()).entryList({QStringLiteral("evil.txt")}, QDir::Files), QStringList());
    }

    // Mended fault: a symbolic link already in the folder under a letter's
    // name was followed (the test for the name looked at the link's target,
    // then the target was opened with truncation). An entry of that name,
    // link or not, makes the letter take its numbered copy's name; the link
    // and what it leads to stay untouched.
    void lienDansLeDossierNonSuivi_data()
    {
        // The link is either dangling or points to an existing file, and it takes the letter's
        // name or b.txt's name. Only the clashing name gains the "0" prefix; the other names stay
        // as they are.
        QTest::addColumn<QString>("nomLien");
        QTest::addColumn<bool>("cibleExiste");
        QTest::addColumn<QStringList>("attendus");
        QTest::newRow("lien pendant au nom de la lettre")
            << "lettre.pdf" << false << QStringList{"0lettre.pdf", "a.txt", "b.txt"};
        QTest::newRow("lien vers un fichier au nom de la lettre")
            << "lettre.pdf" << true << QStringList{"0lettre.pdf", "a.txt", "b.txt"};
        QTest::newRow("lien pendant au nom d'une piece jointe")
            << "b.txt" << false << QStringList{"lettre.pdf", "a.txt", "0b.txt"};
        QTest::newRow("lien vers un fichier au nom d'une piece jointe")
            << "b.txt" << true << QStringList{"lettre.pdf", "a.txt", "0b.txt"};
    }

    // The link sits in the extraction folder and points to cible.pdf in the sibling folder
    // "ailleurs".
    void lienDansLeDossierNonSuivi()
    {
        QFETCH(QString, nomLien);
        QFETCH(bool, cibleExiste);
        QFETCH(QStringList, attendus);
        const QString extraction = m_dossier->fichier(QStringLiteral("extraction"));
        const QString ailleurs = m_dossier->fichier(QStringLiteral("ailleurs"));
        QVERIFY(QDir().mkpath(extraction));
        QVERIFY(QDir().mkpath(ailleurs));
        const QString cible = ailleurs + QStringLiteral("/cible.pdf");
        if (cibleExiste)
            m_dossier->ecrireFichier(QStringLiteral("ailleurs/cible.pdf"), "intact");
        const QString lien = extraction + QLatin1Char('/') + nomLien;
        // QFile::link makes a symbolic link here; in the dangling rows, its target does not exist.
        QVERIFY(QFile::link(cible, lien));

        auto document = documentEnMemoire();
        QCOMPARE(document->extraireCourrierEtPiecesJointes(QDir(extraction)), attendus);

        // Afterwards the link must still be a link to the same target, and "ailleurs" must hold
        // exactly what it held before. Each extracted file, found under its expected name, must
        // hold the document's bytes.
        QVERIFY(QFileInfo(lien).isSymLink());
        QCOMPARE(QFileInfo(lien).symLinkTarget(), cible);
        QCOMPARE(entrees(ailleurs), cibleExiste ? QStringList{"cible.pdf"} : QStringList());
        if (cibleExiste)
            QCOMPARE(lire(cible), QByteArray("intact"));
        QCOMPARE(lire(extraction + QLatin1Char('/') + attendus.at(0)), QByteArray("0123456789"));
        QCOMPARE(lire(extraction + QLatin1Char('/') + attendus.at(1)), QByteArray("1"));
        QCOMPARE(lire(extraction + QLatin1Char('/') + attendus.at(2)), QByteArray("22"));
    }

    // Mended fault: a name longer than a folder entry takes (130 accented
    // letters make 260 bytes) could never be extracted, and the error (301)
    // named no file; an attachment too long was left out of a letter left
    // half-extracted. The name is shortened to 255 bytes, its extension kept,
    // also for a numbered copy.
    void nomTropLong_data()
    {
        // The long name is put either on the letter or on its single attachment.
        QTest::addColumn<bool>("pieceJointe");
        QTest::newRow("titre de la lettre") << false;
        QTest::newRow("nom de la piece jointe") << true;
    }

    void nomTropLong()
    {
        QFETCH(bool, pieceJointe);
        const QString e = QStringLiteral("é");
        // In UTF-8 "é" takes 2 bytes, so nomLong is 130 × 2 + 4 = 264 bytes. Keeping ".pdf" leaves
        // room for 125 letters (250 + 4 = 254), since 126 letters would make 256. The numbered
        // copy "0" + 125 letters + ".pdf" is exactly 255 bytes.
        const QString nomLong = e.repeated(130) + QStringLiteral(".pdf");
        const QString court = e.repeated(125) + QStringLiteral(".pdf");
        const QString copie = QStringLiteral("0") + e.repeated(125) + QStringLiteral(".pdf");
        Fichier courrier(pieceJointe ? QStringLiteral("lettre.pdf") : nomLong, "0123456789");
        Fichier piece(pieceJointe ? nomLong : QStringLiteral("a.txt"), "1");
        const QDir dossier(m_dossier->chemin());

        Document premier(courrier, {&piece}, metaDonnees());
        QCOMPARE(premier.extraireCourrierEtPiecesJointes(dossier),
                 pieceJointe ? QStringList({"lettre.pdf", court}) : QStringList({court, "a.txt"}));
        QCOMPARE(lire(dossier.filePath(court)), pieceJointe ? QByteArray("1") : QByteArray("0123456789"));

        // A second extraction into the same folder finds every name taken, so each file gets the
        // "0" prefix, and the shortened name still fits.
        Document second(courrier, {&piece}, metaDonnees());
        QCOMPARE(second.extraireCourrierEtPiecesJointes(dossier),
                 pieceJointe ? QStringList({"0lettre.pdf", copie}) : QStringList({copie, "0a.txt"}));
        QCOMPARE(lire(dossier.filePath(copie)), pieceJointe ? QByteArray("1") : QByteArray("0123456789"));
    }

    // Mended fault: an extraction that failed left what it had written (only
    // the main window cleaned up, and only after a failed write), and the
    // files kept the names they were being written under. Now the folder is
    // as it was before (what was there stays), the files have their received
    // names back, and the error names the file.
    void echecNeLaisseRien_data()
    {
        // Row columns: the kind of failure, the expected error code, and the expected first
        // parameter. "<dossier>" in a parameter is replaced by the real folder path in the check.
        QTest::addColumn<QString>("cas");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("premierParametre");
        QTest::newRow("piece jointe disparue") << "disparue" << 301 << "annexe.txt";
        QTest::newRow("nom refuse") << "refuse" << 101
                                    << "Document::extraireCourrierEtPiecesJointes - nom de fichier refusé";
        QTest::newRow("disque plein") << "plein" << 303 << "annexe.txt";
        // The folder's own path is so long that the attachment's, within the
        // 255 bytes of a name, passes what the system takes for a path.
        QTest::newRow("chemin trop long") << "long" << 301 << "<dossier>/" + QString(246, u'p') + ".txt";
    }

    void echecNeLaisseRien()
    {
        QFETCH(QString, cas);
        QFETCH(int, code);
        QFETCH(QString, premierParametre);
        QString dossier = m_dossier->fichier(QStringLiteral("extraction"));
        // In the "long" case, the folder path grows 201 characters at a time ('/' plus 200 'd')
        // until path + '/' + the 250-byte name reaches at least 4096. The attachment's path then
        // passes that length while its name stays under 255 bytes.
        if (cas == QLatin1String("long")) {
            while (dossier.size() + 1 + 250 < 4096)
                dossier += QLatin1Char('/') + QString(200, u'd');
        }
        QVERIFY(QDir().mkpath(dossier));
        // A file already in the folder, which must survive the failed extraction unchanged.
        QFile ancien(dossier + QStringLiteral("/ancien.txt"));
        QVERIFY(ancien.open(QIODevice::WriteOnly));
        ancien.write("deja la");
        ancien.close();
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        // In the "plein" case, the attachment is 256 KB, which is over the 64 KB limit set before
        // the extraction.
        m_dossier->ecrireFichier(QStringLiteral("annexe.txt"), cas == QLatin1String("plein") ? QByteArray(256 * 1024, 'x') : "abc");

        std::unique_ptr<Document> document;
        // The "refuse" and "long" cases build from in-memory files. The first uses an attachment
        // named "..", which is refused with code 101.
        if (cas == QLatin1String("refuse")) {
            Fichier courrier(QStringLiteral("lettre.pdf"), "0123456789");
            Fichier refuse(QStringLiteral(".."), "abc");
            document = std::make_unique<Document>(courrier, QList<Fichier*>{&refuse}, metaDonnees());
        } else if (cas == QLatin1String("long")) {
            Fichier courrier(QStringLiteral("lettre.pdf"), "0123456789");
            Fichier piece(QString(246, u'p') + QStringLiteral(".txt"), "abc");
            document = std::make_unique<Document>(courrier, QList<Fichier*>{&piece}, metaDonnees());
        } else {
            // The other cases build from paths on disk. For "disparue", the attachment's file is
            // removed after construction, so extraction cannot read it and fails with 301, naming
            // annexe.txt.
            document = std::make_unique<Document>(m_dossier->fichier(QStringLiteral("lettre.pdf")),
                                                  QStringList{m_dossier->fichier(QStringLiteral("annexe.txt"))},
                                                  metaDonnees());
        }
        if (cas == QLatin1String("disparue"))
            QVERIFY(QFile::remove(m_dossier->fichier(QStringLiteral("annexe.txt"))));
        // The attachment's name is taken before extraction, to check that it is restored after the
        // failure.
        const QString nomPiece = document->getPiecesJointes()->first()->getNom();

        // The size limit lives only inside this block. It is lifted before the checks read the
        // folder, and estActive confirms it took hold before extraction starts.
        std::unique_ptr<ExceptionsQuorvane> e;
        {
            // Files may not grow past 64 KB for the time of the extraction.
            std::unique_ptr<LimiteTailleFichiers> disquePlein;
            if (cas == QLatin1String("plein")) {
                disquePlein = std::make_unique<LimiteTailleFichiers>(64 * 1024);
                QVERIFY(disquePlein->estActive());
            }
            e = capturerException([&] { document->extraireCourrierEtPiecesJointes(QDir(dossier)); });
        }
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(e->getParametres()->first(), QString(premierParametre).replace(QStringLiteral("<dossier>"), dossier));
        // After the failure, the folder holds only ancien.txt with its old content, and both files
        // are back under their received names.
        QCOMPARE(entrees(dossier), QStringList{"ancien.txt"});
        QCOMPARE(lire(dossier + QStringLiteral("/ancien.txt")), QByteArray("deja la"));
        QCOMPARE(document->getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
        QCOMPARE(document->getPiecesJointes()->first()->getNom(), nomPiece);
    }

    // Mended fault: line breaks, terminal sequences and direction overrides
    // of a received name went into the file's name (a sender could disguise
    // "fdp.exe" as "exe.pdf"). Each becomes "_".
    void nomAvecCaracteresDeControle_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("extrait");
        QTest::newRow("saut de ligne") << "lettre\n.pdf" << "lettre_.pdf";
        QTest::newRow("retour chariot") << "lettre\r.pdf" << "lettre_.pdf";
        // Only the escape character itself becomes "_", while "[31m" is ordinary text and stays.
        QTest::newRow("echappement") << "\x1b[31mlettre.pdf" << "_[31mlettre.pdf";
        QTest::newRow("tabulation") << "lettre\t.pdf" << "lettre_.pdf";
        QTest::newRow("inversion droite-gauche") << QStringLiteral("facture\u202Efdp.exe") << "facture_fdp.exe";
        // Both the isolate's opening character and its closing character are replaced, which gives
        // two underscores.
        QTest::newRow("isolat droite-gauche") << QStringLiteral("facture\u2067fdp\u2069.exe") << "facture_fdp_.exe";
    }

    // The name makes a write and read round trip, as a received document would, before it is
    // extracted.
    void nomAvecCaracteresDeControle()
    {
        QFETCH(QString, nom);
        QFETCH(QString, extrait);
        Fichier recu(nom, "contenu");
        Document envoye(recu, {}, metaDonnees());
        const QByteArray image = ecrire(envoye);
        Document lu;
        QBuffer entree;
        QVERIFY(!lireEnErreur(entree, image, lu));
        // The name stays as received (it is signed); only the file differs.
        QCOMPARE(lu.getCourrier()->getNom(), nom);
        QCOMPARE(lu.extraireCourrierEtPiecesJointes(QDir(m_dossier->chemin())), QStringList{extrait});
        QCOMPARE(lire(m_dossier->fichier(extrait)), QByteArray("contenu"));
        // Exactly one .pdf or .exe file exists afterwards, under the cleaned name.
        QCOMPARE(QDir(m_dossier->chemin()).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.exe")}, QDir::Files),
                 QStringList{extrait});
    }

    // A document built from paths: getCheminsPiecesJointes returns the attachment's full path. The
    // XML carries "meta" first, then "fichiers" with "courrier" first and "piecejointe" last, and
    // that element's "nom" is the file name, not the path.
    void cheminsEtXml()
    {
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        m_dossier->ecrireFichier(QStringLiteral("annexe.txt"), "abc");
        Document document(m_dossier->fichier(QStringLiteral("lettre.pdf")),
                          {m_dossier->fichier(QStringLiteral("annexe.txt"))}, metaDonnees());
        QCOMPARE(document.getCheminsPiecesJointes(), QStringList{m_dossier->fichier(QStringLiteral("annexe.txt"))});

        QDomDocument xml;
        // Without a QDomDocument to create elements in, toXml returns a null element.
        QVERIFY(document.toXml(nullptr, QStringLiteral("document")).isNull());
        const QDomElement element = document.toXml(&xml, QStringLiteral("document"));
        QCOMPARE(element.firstChildElement().tagName(), QStringLiteral("meta"));
        const QDomElement fichiers = element.firstChildElement(QStringLiteral("fichiers"));
        QCOMPARE(fichiers.firstChildElement().tagName(), QStringLiteral("courrier"));
        QCOMPARE(fichiers.lastChildElement().tagName(), QStringLiteral("piecejointe"));
        QCOMPARE(fichiers.lastChildElement().firstChildElement(QStringLiteral("nom")).text(),
                 QStringLiteral("annexe.txt"));
    }

    // Building from a letter path that does not exist throws code 300, the same code as a missing
    // destination folder.
    void cheminAbsentRefuse()
    {
        auto e =
            capturerException([&] { Document d(m_dossier->fichier(QStringLiteral("absent.pdf")), {}, metaDonnees()); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
    }

    // After reading, chargerEnMemoire is called, and then the buffer read from is destroyed.
    // Writing afterwards must still give the full image, which shows the document no longer needs
    // that stream. unique_ptr is what lets the buffer be destroyed before the write.
    void chargerEnMemoire()
    {
        auto buffer = std::make_unique<QBuffer>();
        Document lu;
        QVERIFY(!lireEnErreur(*buffer, IMAGE_AVEC_PIECES_JOINTES, lu));
        lu.chargerEnMemoire();
        buffer.reset();
        QCOMPARE(ecrire(lu).toHex(), IMAGE_AVEC_PIECES_JOINTES.toHex());
    }
};

// A main without a GUI runs every slot of TestDocument. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_Document.moc"
