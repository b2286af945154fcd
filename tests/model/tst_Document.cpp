// Document: stream form, fingerprints, signing list and extraction.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FluxTest.h"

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

const QByteArray NOMS_POUR_SIGNATURE = QByteArray::fromHex(
    "00000030"  // one QString of 48 bytes: "lettre.pdf\r\na.txt\r\nb.txt"
    "006c00650074007400720065002e007000640066000d000a0061002e007400780074"
    "000d000a0062002e007400780074");

MetaDonnees metaDonnees()
{
    return MetaDonnees(QStringLiteral("Jean Dupont"), QStringLiteral("1.0"),
                       QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC), QDateTime(), QStringLiteral("Facture"),
                       QStringLiteral("Relance"), QStringLiteral("fr"), QString());
}

std::unique_ptr<Document> documentEnMemoire(const QByteArray& lettre = "0123456789",
                                            const QString& nomLettre = QStringLiteral("lettre.pdf"))
{
    Fichier courrier(nomLettre, lettre);
    Fichier a(QStringLiteral("a.txt"), "1");
    Fichier b(QStringLiteral("b.txt"), "22");
    return std::make_unique<Document>(courrier, QList<Fichier*>{&a, &b}, metaDonnees());
}

using FluxTest::ecrire;
using FluxTest::lireEnErreur;
} // namespace

class TestDocument : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void imageDoreeAvecPiecesJointes()
    {
        auto document = documentEnMemoire();
        QCOMPARE(ecrire(*document).toHex(), IMAGE_AVEC_PIECES_JOINTES.toHex());

        QBuffer entree;
        Document lu;
        QVERIFY(!lireEnErreur(entree, IMAGE_AVEC_PIECES_JOINTES, lu));
        QVERIFY(!lu.estDetache());
        QCOMPARE(lu.getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
        QVERIFY(lu.getCourrier()->estTranche());
        QCOMPARE(lu.getMetaDonnees()->getTitre(), QStringLiteral("Facture"));
        QCOMPARE(lu.getMetaDonnees()->getDateCreation(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
        QCOMPARE(lu.getPiecesJointes()->size(), 2);
        QCOMPARE(lu.getNomsPiecesJointes(), QStringLiteral("a.txt, b.txt"));
        QCOMPARE(lu.getPiecesJointes()->at(1)->lireContenu(), QByteArray("22"));
        QCOMPARE(ecrire(lu).toHex(), IMAGE_AVEC_PIECES_JOINTES.toHex());
    }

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
        QCOMPARE(ecrire(*document).toHex(), IMAGE_DETACHE.toHex());
    }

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
        auto e = capturerException([&] {
            switch (operation) {
            case 0:
                document.calculerHashCodeFichiers();
                break;
            case 1:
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

    void nomsPourSignature()
    {
        auto document = documentEnMemoire();
        std::unique_ptr<QBuffer> noms(document->toBuffer());
        QVERIFY(!noms->isOpen());
        QCOMPARE(noms->data().toHex(), NOMS_POUR_SIGNATURE.toHex());
    }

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
        QCOMPARE(autresOctets->calculerEmpreinte(), document->calculerEmpreinte());
        QVERIFY(autresOctets->calculerHashCodeFichiers() != document->calculerHashCodeFichiers());
        QVERIFY(autreNom->calculerEmpreinte() != document->calculerEmpreinte());
        QVERIFY(autreNom->estIdentique(*document));
        QVERIFY(!autresOctets->estIdentique(*document));
    }

    void fichierModifieJamaisIdentique()
    {
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        Document depuisChemins(m_dossier->fichier(QStringLiteral("lettre.pdf")), {}, metaDonnees());
        QVERIFY(depuisChemins.estIdentique(depuisChemins));
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789+");
        QVERIFY(!depuisChemins.estIdentique(depuisChemins));
    }

    void piecesJointesAnnonceesAuDelaDuFlux()
    {
        // Announces 3 attachments but ends cleanly after the second one.
        QByteArray image = IMAGE_AVEC_PIECES_JOINTES;
        const int compte = image.indexOf(QByteArray::fromHex("00000002"
                                                             "0000000a0061"));
        image.replace(compte, 4, QByteArray::fromHex("00000003"));
        Document lu;
        QBuffer entree;
        QVERIFY(!lireEnErreur(entree, image, lu));
        QCOMPARE(lu.getPiecesJointes()->size(), 2);
    }

    void fluxCoupeDansUnePieceJointe()
    {
        Document lu;
        QBuffer entree;
        auto e = lireEnErreur(entree, IMAGE_AVEC_PIECES_JOINTES.chopped(3), lu);
        QVERIFY(e);
        QCOMPARE(e->getCode(), 202);
        QCOMPARE(e->getParametres()->at(0), QStringLiteral("Erreur de désérialisation : Fichier operator >> "));
    }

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
        QTest::newRow("remontee Windows") << "..\\..\\evil.txt"
                                          << "evil.txt";
        QTest::newRow("absolu") << "/tmp/evil.txt"
                                << "evil.txt";
    }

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

    void cheminsEtXml()
    {
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789");
        m_dossier->ecrireFichier(QStringLiteral("annexe.txt"), "abc");
        Document document(m_dossier->fichier(QStringLiteral("lettre.pdf")),
                          {m_dossier->fichier(QStringLiteral("annexe.txt"))}, metaDonnees());
        QCOMPARE(document.getCheminsPiecesJointes(), QStringList{m_dossier->fichier(QStringLiteral("annexe.txt"))});

        QDomDocument xml;
        QVERIFY(document.toXml(nullptr, QStringLiteral("document")).isNull());
        const QDomElement element = document.toXml(&xml, QStringLiteral("document"));
        QCOMPARE(element.firstChildElement().tagName(), QStringLiteral("meta"));
        const QDomElement fichiers = element.firstChildElement(QStringLiteral("fichiers"));
        QCOMPARE(fichiers.firstChildElement().tagName(), QStringLiteral("courrier"));
        QCOMPARE(fichiers.lastChildElement().tagName(), QStringLiteral("piecejointe"));
        QCOMPARE(fichiers.lastChildElement().firstChildElement(QStringLiteral("nom")).text(),
                 QStringLiteral("annexe.txt"));
    }

    void cheminAbsentRefuse()
    {
        auto e =
            capturerException([&] { Document d(m_dossier->fichier(QStringLiteral("absent.pdf")), {}, metaDonnees()); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
    }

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

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_Document.moc"
