// Fichier: own content, slices of a stream, the stream form and the copy.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/Fichier.h"
#include "outils/FichierTenu.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <future>
#include <memory>
#include <vector>

namespace
{
// "lettre.pdf" with the ten bytes "0123456789", after a qint32 7 written first
// so that the content's offset is not the start of the stream.
const QByteArray IMAGE_LETTRE = QByteArray::fromHex(
    "00000007"                                  // a field before the file
    "00000014"                                  // nom: 20 bytes of UTF-16BE
    "006c00650074007400720065002e007000640066"  // "lettre.pdf"
    "000000000000000a"                          // taille: 10, qint64
    "30313233343536373839"                      // the content, raw
);

QByteArray ecrire(Fichier& fichier)
{
    QBuffer sortie;
    sortie.open(QIODevice::WriteOnly);
    QDataStream flux(&sortie);
    flux.setVersion(QDataStream::Qt_4_6);
    flux << qint32(7) << fichier;
    return sortie.data();
}

// Reads, from the start of `entree`, the field written before the file and
// then the file, which becomes a slice of `entree`.
void lireTranche(QIODevice& entree, Fichier& tranche)
{
    QDataStream flux(&entree);
    qint32 avant = 0;
    flux >> avant >> tranche;
}

// An image of one Fichier with the given name and size fields and content.
QByteArray image(const QString& nom, qint64 taille, const QByteArray& contenu)
{
    QByteArray octets;
    QDataStream flux(&octets, QIODevice::WriteOnly);
    flux.setVersion(QDataStream::Qt_4_6);
    flux << nom << taille;
    flux.writeRawData(contenu.constData(), int(contenu.size()));
    return octets;
}
} // namespace

class TestFichier : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString creerFichier(const QString& nom, const QByteArray& contenu)
    {
        m_dossier->ecrireFichier(nom, contenu);
        return m_dossier->fichier(nom);
    }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void imageDoreeEtRelecture()
    {
        Fichier depuisChemin(creerFichier(QStringLiteral("lettre.pdf"), "0123456789"));
        QCOMPARE(depuisChemin.getNom(), QStringLiteral("lettre.pdf"));
        QCOMPARE(depuisChemin.getTaille(), qint64(10));
        QCOMPARE(depuisChemin.getPosition(), qint64(0));
        QCOMPARE(ecrire(depuisChemin).toHex(), IMAGE_LETTRE.toHex());

        QBuffer entree;
        entree.setData(IMAGE_LETTRE);
        entree.open(QIODevice::ReadOnly);
        Fichier lu;
        lireTranche(entree, lu);
        QCOMPARE(lu.getNom(), QStringLiteral("lettre.pdf"));
        QCOMPARE(lu.getTaille(), qint64(10));
        QCOMPARE(lu.getPosition(), qint64(4 + 4 + 20 + 8));
        QVERIFY(lu.estTranche());
        QCOMPARE(entree.pos(), qint64(IMAGE_LETTRE.size()));
        QCOMPARE(lu.getPeripherique(), static_cast<QIODevice*>(&entree));
        QCOMPARE(lu.lireContenu(), QByteArray("0123456789"));
        // Written again, a slice gives the same bytes.
        QCOMPARE(ecrire(lu).toHex(), IMAGE_LETTRE.toHex());
    }

    void fichierQuiGrandit()
    {
        const QString chemin = creerFichier(QStringLiteral("lettre.pdf"), "0123456789");
        Fichier ecrit(chemin);
        Fichier copie(chemin);
        m_dossier->ecrireFichier(QStringLiteral("lettre.pdf"), "0123456789AB");

        QCOMPARE(ecrit.getTaille(), qint64(10));
        const QByteArray octets = ecrire(ecrit);
        QCOMPARE(ecrit.getTaille(), qint64(12));
        QCOMPARE(octets.mid(28, 8).toHex(), QByteArray("000000000000000c"));
        QCOMPARE(octets.mid(36), QByteArray("0123456789AB"));

        QBuffer destination;
        auto e = capturerException([&] { copie.enregistrerSous(&destination); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 500);
        QCOMPARE(*e->getParametres(),
                 QStringList{QStringLiteral("Fichier::enregistrerSous - le contenu du fichier lettre.pdf a changé "
                                            "entre la préparation et l'envoi")});
    }

    void nomLu_data()
    {
        QTest::addColumn<QString>("stocke");
        QTest::addColumn<QString>("lu");
        QTest::newRow("simple") << "lettre.pdf"
                                << "lettre.pdf";
        QTest::newRow("chemin") << "C:/dossier/lettre.pdf"
                                << "lettre.pdf";
        QTest::newRow("chemin Windows") << "C:\\dossier\\lettre.pdf"
                                        << "lettre.pdf";
        QTest::newRow("remontee") << "../../evil.txt"
                                  << "evil.txt";
        QTest::newRow("remontee Windows") << "..\\..\\evil.txt"
                                          << "evil.txt";
        QTest::newRow("absolu") << "/etc/passwd"
                                << "passwd";
        QTest::newRow("points dans le nom") << "..lettre..pdf"
                                            << "..lettre..pdf";
    }

    void nomLu()
    {
        QFETCH(QString, stocke);
        QFETCH(QString, lu);
        QBuffer entree;
        Fichier fichier;
        QVERIFY(!FluxTest::lireEnErreur(entree, image(stocke, 3, "abc"), fichier));
        QCOMPARE(fichier.getNom(), lu);
    }

    // The name a received content is written under. Names are kept as they
    // were received (they are signed); only the file name is shaped: control
    // and direction characters become "_", and a name is shortened, its
    // extension kept, to the 255 bytes a folder entry takes on Linux.
    void nomExtrait_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("prefixe");
        QTest::addColumn<QString>("attendu");
        const QString e = QStringLiteral("é");
        QTest::newRow("simple") << "lettre.pdf" << "" << "lettre.pdf";
        QTest::newRow("copie numerotee") << "lettre.pdf" << "0" << "0lettre.pdf";
        QTest::newRow("chemin") << "../../evil.txt" << "" << "evil.txt";
        QTest::newRow("refuse") << ".." << "" << "";
        QTest::newRow("saut de ligne et tabulation") << "lettre\r\n2024-03-05T14:07:09\t- faux.pdf" << ""
                                                     << "lettre__2024-03-05T14:07:09_- faux.pdf";
        QTest::newRow("echappement") << "\x1b]0;titre\x07.pdf" << "" << "_]0;titre_.pdf";
        QTest::newRow("inversion droite-gauche") << QStringLiteral("facture\u202Efdp.exe") << ""
                                                 << "facture_fdp.exe";
        // 130 accented letters take 260 bytes: 125 and ".pdf" take 254.
        QTest::newRow("titre accentue trop long") << e.repeated(130) + ".pdf" << "" << e.repeated(125) + ".pdf";
        // With the copy's number in front: "0", 125 letters and ".pdf", 255 bytes.
        QTest::newRow("copie numerotee trop longue") << e.repeated(130) + ".pdf" << "0" << "0" + e.repeated(125) + ".pdf";
        QTest::newRow("copie numero 12 trop longue") << e.repeated(130) + ".pdf" << "12" << "12" + e.repeated(124) + ".pdf";
        QTest::newRow("juste a la limite") << QString(251, u'a') + ".pdf" << "" << QString(251, u'a') + ".pdf";
        QTest::newRow("un octet de trop") << QString(252, u'a') + ".pdf" << "" << QString(251, u'a') + ".pdf";
        QTest::newRow("sans extension") << QString(300, u'a') << "" << QString(255, u'a');
        // An "extension" of 20 characters is part of the name.
        QTest::newRow("extension trop longue") << "a." + QString(300, u'x') << "" << "a." + QString(253, u'x');
        QTest::newRow("points dans le nom") << QString(300, u'a') + ".tar.gz" << "" << QString(252, u'a') + ".gz";
        // Four bytes each, never cut in half: 62 and ".txt" take 252 bytes.
        QTest::newRow("hors du plan de base") << QStringLiteral("\U0001F600").repeated(70) + ".txt" << ""
                                              << QStringLiteral("\U0001F600").repeated(62) + ".txt";
        QTest::newRow("controles et trop long") << "\n" + e.repeated(200) + ".pdf" << "" << "_" + e.repeated(125) + ".pdf";
        QTest::newRow("tres long") << QString(1000000, u'b') + ".pdf" << "" << QString(251, u'b') + ".pdf";
    }

    void nomExtrait()
    {
        QFETCH(QString, nom);
        QFETCH(QString, prefixe);
        QFETCH(QString, attendu);
        QCOMPARE(Fichier::nomExtrait(nom, prefixe), attendu);
    }

    // Deliberate: a size that cannot be right and a name that is no file name
    // are refused with 202 (received envelopes are outside input).
    void lectureRefusee_data()
    {
        QTest::addColumn<QByteArray>("octets");
        QTest::newRow("taille au-dela du reste") << image(QStringLiteral("a.txt"), 4, "abc");
        QTest::newRow("taille negative") << image(QStringLiteral("a.txt"), -5, "abc");
        QTest::newRow("taille enorme") << image(QStringLiteral("a.txt"), Q_INT64_C(0x7fffffffffffffff), "abc");
        QTest::newRow("nom vide") << image(QString(), 3, "abc");
        QTest::newRow("nom point") << image(QStringLiteral("."), 3, "abc");
        QTest::newRow("nom point point") << image(QStringLiteral(".."), 3, "abc");
        QTest::newRow("dossier/..") << image(QStringLiteral("dossier/.."), 3, "abc");
        QTest::newRow("dossier\\..") << image(QStringLiteral("dossier\\.."), 3, "abc");
        QTest::newRow("dossier seul") << image(QStringLiteral("dossier/"), 3, "abc");
        // Mended fault: the system would cut the name at the NUL, past the
        // extraction's check that it names no existing file.
        QTest::newRow("NUL dans le nom") << image(QStringLiteral("annexe.txt") + QChar(u'\0') + QStringLiteral("x"), 3, "abc");
        QTest::newRow("NUL en tete") << image(QChar(u'\0') + QStringLiteral("a.txt"), 3, "abc");
        QTest::newRow("coupe dans la taille") << image(QStringLiteral("a.txt"), 3, "abc").left(14);
    }

    void lectureRefusee()
    {
        QFETCH(QByteArray, octets);
        QBuffer entree;
        Fichier fichier;
        auto e = FluxTest::lireEnErreur(entree, octets, fichier);
        QVERIFY(e);
        QCOMPARE(e->getCode(), 202);
        QCOMPARE(e->getParametres()->size(), 3);
        QCOMPARE(e->getParametres()->at(0), QStringLiteral("Erreur de désérialisation : Fichier operator >> "));
        QVERIFY(e->getParametres()->at(1).startsWith(QStringLiteral("device: ")));
        QVERIFY(e->getParametres()->at(1).endsWith(QStringLiteral(" / %1\n").arg(octets.size())));
        QVERIFY(!entree.isOpen());
    }

    void fichierVide()
    {
        Fichier vide;
        QCOMPARE(vide.toString(), QStringLiteral("Pas de courrier.\n"));
        QCOMPARE(vide.getChemin(), QStringLiteral(""));
        QBuffer destination;
        auto e = capturerException([&] { vide.enregistrerSous(&destination); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(*e->getParametres(),
                 QStringList{QStringLiteral("Fichier::enregistrerSous - la désérialisation n'a pas été faite")});
    }

    void constructeurRefuse_data()
    {
        QTest::addColumn<bool>("creer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("test");
        QTest::newRow("absent") << false << 300 << "!(file.exists())";
        QTest::newRow("vide") << true << 312 << "file.size() == 0";
    }

    void constructeurRefuse()
    {
        QFETCH(bool, creer);
        QFETCH(int, code);
        QFETCH(QString, test);
        const QString chemin = creer ? creerFichier(QStringLiteral("vide.pdf"), QByteArray())
                                     : m_dossier->fichier(QStringLiteral("absent.pdf"));
        auto e = capturerException([&] { Fichier f(chemin); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(*e->getParametres(),
                 (QStringList{chemin, QStringLiteral("Fichier::Fichier(const QString& nom)"), test}));
    }

    void copieSurDestinationOuverte()
    {
        QBuffer entree;
        entree.setData(IMAGE_LETTRE);
        entree.open(QIODevice::ReadOnly);
        Fichier tranche;
        lireTranche(entree, tranche);

        QBuffer destination;
        destination.open(QIODevice::WriteOnly);
        destination.write("xy");
        tranche.enregistrerSous(&destination);
        QVERIFY(destination.isOpen());
        QCOMPARE(destination.data(), QByteArray("xy0123456789"));
        QVERIFY(!entree.isOpen());
        QVERIFY(m_dossier->lireTraces().contains("Fichier::enregistrerSous - Source de donnees deja ouverte"));
    }

    void destructionDUneTranche()
    {
        QBuffer entree;
        entree.setData(IMAGE_LETTRE);
        entree.open(QIODevice::ReadOnly);
        {
            Fichier tranche;
            lireTranche(entree, tranche);
        }
        QCOMPARE(entree.data(), IMAGE_LETTRE);
        QVERIFY(entree.seek(0));
    }

    void chemins()
    {
        const QString cheminEnveloppe = m_dossier->fichier(QStringLiteral("enveloppe.qvdoc"));
        QFile stockage(cheminEnveloppe);
        QVERIFY(stockage.open(QIODevice::WriteOnly));
        stockage.write(IMAGE_LETTRE);
        stockage.close();

        QVERIFY(stockage.open(QIODevice::ReadOnly));
        Fichier tranche;
        lireTranche(stockage, tranche);
        stockage.close();
        QCOMPARE(tranche.getChemin(), QFileInfo(cheminEnveloppe).absoluteFilePath());
        QVERIFY(tranche.getBuffer() == nullptr);
        QCOMPARE(tranche.toString(), QStringLiteral("Nom = lettre.pdf (10)\nSource = fichier (36 -> 46 / 46)\n"));

        Fichier enMemoire(QStringLiteral("note.txt"), "abc");
        QCOMPARE(enMemoire.getChemin(), QStringLiteral("note.txt"));
        QVERIFY(enMemoire.getBuffer() != nullptr);
        QCOMPARE(enMemoire.toString(), QStringLiteral("Nom = note.txt (3)\nSource = buffer (3)\n"));
    }

    void xml()
    {
        QDomDocument document;
        Fichier fichier(QStringLiteral("note.txt"), "abc");
        QVERIFY(fichier.toXml(nullptr, QStringLiteral("courrier")).isNull());
        document.appendChild(fichier.toXml(&document, QStringLiteral("courrier")));
        QCOMPARE(document.toString(-1), QStringLiteral("<courrier><nom>note.txt</nom><taille>3</taille></courrier>"));
    }

    // The content of a slice survives its store file being replaced once it
    // has been loaded into memory, and writes the same bytes.
    void chargerEnMemoire()
    {
        const QString chemin = m_dossier->fichier(QStringLiteral("stock.dat"));
        auto stockage = std::make_unique<QFile>(chemin);
        QVERIFY(stockage->open(QIODevice::WriteOnly));
        stockage->write(IMAGE_LETTRE);
        stockage->close();
        QVERIFY(stockage->open(QIODevice::ReadOnly));
        Fichier tranche;
        lireTranche(*stockage, tranche);

        tranche.chargerEnMemoire();
        QCOMPARE(tranche.getPosition(), qint64(0));
        QVERIFY(!tranche.estTranche());
        stockage.reset();
        QVERIFY(QFile::remove(chemin));
        m_dossier->ecrireFichier(QStringLiteral("stock.dat"), "autre chose entierement");

        QCOMPARE(tranche.lireContenu(), QByteArray("0123456789"));
        QCOMPARE(ecrire(tranche).toHex(), IMAGE_LETTRE.toHex());
    }

    // A slice read from a store file held open keeps reading the bytes that
    // file had when it was opened, from any thread, whatever its name holds
    // later (another program saves the store by renaming a new file over
    // it, or deletes it), and once the loader has let the file go. A store
    // stays held whatever the number of files held; a file never written
    // back (a received letter) is let go past them, then read by name only
    // as the very bytes read: a read fails rather than give another file's.
    void trancheDUnFichierTenu_data()
    {
        QTest::addColumn<bool>("descripteursEpuises");  // as many others held as may be
        QTest::addColumn<bool>("relachable");
        QTest::addColumn<QString>("apres");
        QTest::addColumn<bool>("tenu");
        QTest::addColumn<QByteArray>("lu");
        QTest::newRow("tenu, intact") << false << true << QString() << true << QByteArray("0123456789");
        QTest::newRow("tenu, remplace par un autre fichier")
            << false << true << QStringLiteral("remplace") << true << QByteArray("0123456789");
        QTest::newRow("tenu, supprime") << false << true << QStringLiteral("supprime") << true
                                        << QByteArray("0123456789");
        QTest::newRow("magasin au-dela, remplace par un autre fichier")
            << true << false << QStringLiteral("remplace") << true << QByteArray("0123456789");
        QTest::newRow("relache, intact") << true << true << QString() << false << QByteArray("0123456789");
        QTest::newRow("relache, remplace par un autre fichier")
            << true << true << QStringLiteral("remplace") << false << QByteArray("illisible");
    }
    void trancheDUnFichierTenu()
    {
        QFETCH(bool, descripteursEpuises);
        QFETCH(bool, relachable);
        QFETCH(QString, apres);
        QFETCH(bool, tenu);
        QFETCH(QByteArray, lu);
        std::vector<std::shared_ptr<FichierTenu>> autres;
        if (descripteursEpuises) {
            const QString autre = creerFichier(QStringLiteral("autre.dat"), "autre");
            while (int(autres.size()) < FichierTenu::MAXIMUM_TENUS)
                autres.push_back(FichierTenu::ouvrir(autre, FichierTenu::Tenue::Permanente));
        }
        const QString chemin = creerFichier(QStringLiteral("stock.dat"), IMAGE_LETTRE);
        Fichier tranche;
        {
            const std::shared_ptr<FichierTenu> stockage = FichierTenu::ouvrir(
                chemin, relachable ? FichierTenu::Tenue::Relachable : FichierTenu::Tenue::Permanente);
            QVERIFY(stockage);
            lireTranche(*stockage, tranche);
            stockage->relacher();
            QCOMPARE(stockage->estTenu(), tenu);
        }
        if (apres == QLatin1String("remplace")) {
            // Of the same size, written in the same second: only the node differs.
            const QString autre = creerFichier(QStringLiteral("stock.dat.autre"), QByteArray(IMAGE_LETTRE.size(), 'x'));
            QVERIFY(QFile::remove(chemin));
            QVERIFY(QFile::rename(autre, chemin));
        } else if (apres == QLatin1String("supprime")) {
            QVERIFY(QFile::remove(chemin));
        }
        QCOMPARE(tranche.getChemin(), QFileInfo(chemin).absoluteFilePath());
        QCOMPARE(tranche.toString(), QStringLiteral("Nom = lettre.pdf (10)\nSource = fichier (36 -> 46 / 46)\n"));
        const auto lire = [&tranche]() -> QByteArray {
            try {
                return tranche.lireContenu();
            } catch (ExceptionsQuorvane* e) {
                delete e;
                return "illisible";
            }
        };
        auto ailleurs = std::async(std::launch::async, lire);
        QCOMPARE(QList<QByteArray>({lire(), ailleurs.get()}), QList<QByteArray>({lu, lu}));
    }

    void repointer()
    {
        QBuffer ancien;
        ancien.setData(IMAGE_LETTRE);
        ancien.open(QIODevice::ReadOnly);
        Fichier tranche;
        lireTranche(ancien, tranche);

        // The same file written further into a new store.
        QBuffer nouveau;
        nouveau.setData(QByteArray("en-tete") + IMAGE_LETTRE);
        tranche.repointer(&nouveau, 7 + tranche.getPosition());
        ancien.close();
        ancien.setData("ecrase");
        QCOMPARE(tranche.lireContenu(), QByteArray("0123456789"));

        Fichier propre(QStringLiteral("note.txt"), "abc");
        auto e = capturerException([&] { propre.repointer(&nouveau, 5); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 101);
    }
};

QTEST_GUILESS_MAIN(TestFichier)
#include "tst_Fichier.moc"
