/*
 * Checks CompoundFileReader against compound files that ConstructeurComposite builds in memory,
 * writes into a fresh per-test folder and hands to LoadContainer by path. Each test adds streams
 * with recognisable pattern bytes and may damage the built bytes at known offsets. It then drives
 * ReadStream, FindEntry, CollectChain, ChainSize, ReadBlock and ChangeDirectory and compares what
 * comes back with the bytes written. Damage rows pass the bytes and the builder to a Degat
 * callback, so the callback can ask where a stream's sectors, FAT, mini FAT or directory entries
 * sit. Read-only access is checked through Linux's /proc/self/fd and fdinfo.
 */
#include "ConstructeurComposite.h"
#include "DossierDonneesTest.h"

#include "contacts/CompoundFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QTest>

#include <fcntl.h>

#include <functional>
#include <memory>

using YExcel::CompoundFileReader;

namespace
{
// Deterministic filler whose byte i is (i*7 + graine*13 + i/251) mod 256. The i/251 term stops the
// pattern from repeating every 256 bytes, so a sector read from the wrong place does not compare
// equal: with graine 1, byte 0 is 13 and byte 256 is 14. Different seeds keep two streams of one
// file apart.
QByteArray motif(qsizetype taille, int graine = 1)
{
    QByteArray o(taille, '\0');
    for (qsizetype i = 0; i < taille; ++i)
        o[i] = char((i * 7 + graine * 13 + i / 251) % 256);
    return o;
}

// Writes a 32-bit little-endian value, the byte order of the compound file format, at a byte
// offset; the caller must keep position+4 within the array.
void poser32(QByteArray& octets, qint64 position, quint32 valeur)
{
    qToLittleEndian<quint32>(valeur, octets.data() + position);
}

// Gives the std::vector<char> type that ReadStream fills, so QCOMPARE can compare the two
// directly.
std::vector<char> vecteur(const QByteArray& o)
{
    return std::vector<char>(o.begin(), o.end());
}

// The access mode with which this process holds `chemin` open, or -1.
int modeOuverture(const QString& chemin)
{
    // The canonical path matches the fully resolved targets of the fd links; it is empty for a
    // file that no longer exists, which then matches no open descriptor.
    const QString cible = QFileInfo(chemin).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry is a symlink named by a descriptor number that points at what the descriptor
    // holds open.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() != cible)
            continue;
        // fdinfo for the same descriptor has a 'flags:' line written in octal; its O_ACCMODE bits
        // give O_RDONLY, O_WRONLY or O_RDWR.
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& ligne : info.readAll().split('\n'))
            if (ligne.startsWith("flags:"))
                return int(ligne.mid(6).trimmed().toUInt(nullptr, 8) & O_ACCMODE);
    }
    // No descriptor of this process points at the file.
    return -1;
}
} // namespace

using Degat = std::function<void(QByteArray&, const ConstructeurComposite&)>;
// Registers the callback type with Qt's meta-type system so that it can be a QTest data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(Degat)

class TestCompoundFileReader : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Writes the bytes under the given name in the per-test folder and returns the full path to
    // load.
    QString ecrire(const QByteArray& contenu, const QString& nom = QStringLiteral("contacts.xls")) const
    {
        m_dossier->ecrireFichier(nom, contenu);
        return m_dossier->fichier(nom);
    }

    // LoadContainer takes an 8-bit path, so the QString is converted with the local 8-bit
    // encoding.
    static QByteArray chemin8(const QString& chemin) { return chemin.toLocal8Bit(); }

private Q_SLOTS:
    // A new folder for each test function and each data row, destroyed in cleanup(), so files
    // never carry over from one row to the next.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    // Sizes around the cutoff the row names give: up to 4095 bytes the stream is read through the
    // mini stream in 64-byte mini sectors, and from 4096 bytes through regular sectors and the
    // FAT. Size 0 checks an empty stream, and 20000 with inverses checks a chain whose sectors are
    // not in file order.
    void fluxLu_data()
    {
        QTest::addColumn<int>("taille");
        QTest::addColumn<bool>("inverses");

        QTest::newRow("vide") << 0 << false;
        QTest::newRow("un mini secteur") << 64 << false;
        QTest::newRow("4095 octets par le mini flux") << 4095 << false;
        QTest::newRow("4096 octets par la FAT") << 4096 << false;
        QTest::newRow("4097 octets") << 4097 << false;
        QTest::newRow("secteurs dans le desordre") << 20000 << true;
    }

    void fluxLu()
    {
        QFETCH(int, taille);
        QFETCH(bool, inverses);

        ConstructeurComposite composite;
        // The other stream is added first so that Workbook's data follows another stream's instead
        // of opening the area.
        composite.ajouterFlux(QStringLiteral("Autre"), motif(300, 2));
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(taille));
        // With inverses true the builder is asked to lay the sectors out in reverse, so only
        // following the chain, not reading sectors in file order, gives the right bytes.
        composite.setSecteursInverses(inverses);
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        std::vector<char> flux;
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        QCOMPARE(flux, vecteur(motif(taille)));
    }

    // Small streams live in 64-byte mini sectors of the root's own stream.
    void miniSecteurs9Et10()
    {
        ConstructeurComposite composite;
        // 9 × 64 = 576 bytes fill mini sectors 0 to 8, so Workbook's 128 bytes take mini sectors 9
        // and 10, as premierSecteur and CollectChain confirm below.
        composite.ajouterFlux(QStringLiteral("Devant"), motif(9 * 64, 3));
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(128, 4));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        QCOMPARE(composite.premierSecteur(QStringLiteral("Workbook")), 9);
        std::vector<qint32> chaine;
        // Here false selects the mini FAT: the chain from mini sector 9 is 9 and then 10.
        QVERIFY(lecteur.CollectChain(9, false, chaine));
        QCOMPARE(chaine, (std::vector<qint32>{9, 10}));
        std::vector<char> racine, flux;
        QCOMPARE(lecteur.ReadStream(u"\\", racine), int(CompoundFileReader::StreamRead));
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        QCOMPARE(flux, std::vector<char>(racine.begin() + 576, racine.begin() + 704));
        QCOMPARE(flux, vecteur(motif(128, 4)));
    }

    // Deliberate deviation: entries are numbered by their true place in the
    // directory, so free slots before the used ones shift nothing.
    void entreesLibresAvantLesUtilisees_data()
    {
        // Free directory entries placed before the first used one. The row with 5 passes a whole
        // directory sector, which holds four 128-byte entries.
        QTest::addColumn<int>("libresAvant");
        QTest::newRow("une") << 1;
        QTest::newRow("deux, dont une au milieu d'un secteur") << 2;
        QTest::newRow("un secteur entier et plus") << 5;
    }

    void entreesLibresAvantLesUtilisees()
    {
        QFETCH(int, libresAvant);

        ConstructeurComposite composite;
        for (int i = 0; i < libresAvant; ++i)
            composite.ajouterEntreeLibre();
        composite.ajouterFlux(QStringLiteral("SummaryInformation"), motif(200, 5));
        // A further free entry between the two streams, so that the numbering is also checked
        // after a gap.
        composite.ajouterEntreeLibre();
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(5000, 6));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        const YExcel::DirectoryEntry* entree = lecteur.FindEntry(u"Workbook");
        QVERIFY(entree);
        // The returned pointer's offset into Entries() is the entry's index, and it must equal the
        // place the builder gave Workbook in the directory.
        QCOMPARE(entree - lecteur.Entries().data(), qsizetype(composite.numeroEntree(QStringLiteral("Workbook"))));
        std::vector<char> flux;
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        QCOMPARE(flux, vecteur(motif(5000, 6)));
        QCOMPARE(lecteur.ReadStream(u"SummaryInformation", flux), int(CompoundFileReader::StreamRead));
        QCOMPARE(flux, vecteur(motif(200, 5)));
    }

    // Names the reader must not take for Workbook: another case, a different name, and a longer
    // name sharing the prefix.
    void nomExactSeulement_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::newRow("casse differente") << QStringLiteral("workbook");
        QTest::newRow("ancien format") << QStringLiteral("Book");
        QTest::newRow("nom prolonge") << QStringLiteral("Workbook2");
    }

    void nomExactSeulement()
    {
        QFETCH(QString, nom);

        ConstructeurComposite composite;
        composite.ajouterFlux(nom, motif(100));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        std::vector<char> flux;
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamMissing));
        QVERIFY(!lecteur.FindEntry(u"Workbook"));
    }

    void cheminsDuRepertoire()
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(100));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        // A leading backslash starts the path at the root, so \\Workbook finds the root's stream,
        // while a path through a storage that does not exist finds nothing.
        QVERIFY(lecteur.FindEntry(u"\\Workbook"));
        QVERIFY(!lecteur.FindEntry(u"Dossier\\Workbook"));
        QCOMPARE(lecteur.ChangeDirectory(u"Dossier"), -2);
        QCOMPARE(lecteur.ChangeDirectory(u".."), 1);
        QCOMPARE(lecteur.ChangeDirectory(u"\\"), 1);
        QVERIFY(lecteur.FindEntry(u"Workbook"));
    }

    void fichierTexteNommeXls()
    {
        CompoundFileReader lecteur;
        // Plain text, an empty file, a missing file and a directory must each fail to load; the
        // same reader is reused for all four.
        QVERIFY(!lecteur.LoadContainer(chemin8(ecrire("Nom;Prenom\nDupont;Jean\n"))));
        QVERIFY(!lecteur.LoadContainer(chemin8(ecrire(QByteArray()))));
        QVERIFY(!lecteur.LoadContainer(chemin8(m_dossier->fichier(QStringLiteral("absent.xls")))));
        QVERIFY(!lecteur.LoadContainer(chemin8(m_dossier->chemin())));
    }

    // Deliberate deviation: the file is opened for reading only, so a
    // read-only .xls loads.
    void fichierEnLectureSeule()
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(5000));
        const QString chemin = ecrire(composite.construire());
        // Removing every write permission makes a read-write open fail for a normal user.
        QVERIFY(QFile::setPermissions(chemin, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(chemin)));
        // Also as root, who may write anyway: the file is held read-only.
        QCOMPARE(modeOuverture(chemin), O_RDONLY);
        std::vector<char> flux;
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        // Clear() must release the descriptor, so that afterwards no descriptor of the process
        // points at the file.
        lecteur.Clear();
        QCOMPARE(modeOuverture(chemin), -1);
        // Gives the owner read and write permission on the file again before the folder is
        // destroyed.
        QFile::setPermissions(chemin, QFile::ReadOwner | QFile::WriteOwner);
    }

    // A FAT longer than the header's 109 entries can name continues in DIFAT
    // sectors.
    void grandFichierAvecDifat()
    {
        ConstructeurComposite composite;
        // At 512 bytes a sector, 7,500,000 bytes make 14,649 sectors. At 128 entries per FAT
        // sector that needs more than 114 FAT sectors, past the 109 the header can list, so DIFAT
        // sectors are required.
        const QByteArray grand = motif(7'500'000, 7);
        composite.ajouterFlux(QStringLiteral("Workbook"), grand);
        const QByteArray octets = composite.construire();
        QVERIFY(composite.nombreSecteursDifat() > 0);
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(octets))));
        std::vector<char> flux;
        QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamRead));
        QVERIFY(flux == vecteur(grand));

        QByteArray boucle = octets;
        // Byte offset of the sector numbered just after the FAT sectors, taken as the first DIFAT
        // sector. Its last 4 bytes, at +508 in a 512-byte sector, name the next DIFAT sector, and
        // below they are set to that sector's own number.
        const qint64 difat = composite.positionSecteur(composite.nombreSecteursFat());
        // A DIFAT chain that loops back onto itself while the header asks for
        // more table sectors than it names.
        poser32(boucle, difat + 508, quint32(composite.nombreSecteursFat()));
        // Header offset 44 holds the count of FAT sectors. Asking for 400 more than exist sends
        // the reader round the looping chain, and LoadContainer must still return false.
        poser32(boucle, 44, quint32(composite.nombreSecteursFat() + 400));
        QVERIFY(!lecteur.LoadContainer(chemin8(ecrire(boucle))));
    }

    void fichierEndommage_data()
    {
        QTest::addColumn<int>("taille");
        QTest::addColumn<Degat>("degat");
        QTest::addColumn<bool>("conteneurLu");

        // Wraps a damage that needs Workbook's first sector: the callback looks it up on the
        // builder when the row runs. The taille argument is not used.
        const auto fat = [](int taille, std::function<void(QByteArray&, const ConstructeurComposite&, qint32)> f) {
            Q_UNUSED(taille);
            return Degat([f](QByteArray& o, const ConstructeurComposite& c) {
                f(o, c, c.premierSecteur(QStringLiteral("Workbook")));
            });
        };
        // 5000 bytes take 10 sectors of 512 (5000/512 rounds up), numbered from s as these rows
        // assume, so entry s+9 is the chain's last; pointing it back at s closes a loop. With
        // conteneurLu true the container loads and the damage shows only when the stream is read.
        QTest::newRow("chaine en boucle") << 5000 << fat(5000, [](QByteArray& o, const ConstructeurComposite& c, qint32 s) {
            poser32(o, c.positionEntreeFat(s + 9), quint32(s));
        }) << true;
        QTest::newRow("chaine qui boucle sur elle-meme") << 5000 << fat(5000, [](QByteArray& o, const ConstructeurComposite& c, qint32 s) {
            poser32(o, c.positionEntreeFat(s), quint32(s));
        }) << true;
        QTest::newRow("chaine hors de la table") << 5000 << fat(5000, [](QByteArray& o, const ConstructeurComposite& c, qint32 s) {
            // 0x7FFFFFF0 lies far past the end of the FAT, so following it would look outside the
            // table.
            poser32(o, c.positionEntreeFat(s + 3), 0x7FFFFFF0u);
        }) << true;
        QTest::newRow("chaine sur un secteur libre") << 5000 << fat(5000, [](QByteArray& o, const ConstructeurComposite& c, qint32 s) {
            // 0xFFFFFFFF marks a free sector in the format, and a chain must not pass through one.
            poser32(o, c.positionEntreeFat(s + 3), 0xFFFFFFFFu);
        }) << true;
        QTest::newRow("secteur au-dela du fichier") << 5000 << fat(5000, [](QByteArray& o, const ConstructeurComposite& c, qint32 s) {
            // Sector 100 lies past the end of this short file yet has a FAT entry, here marked end
            // of chain, so only a check against the file length can catch it.
            poser32(o, c.positionEntreeFat(s + 8), 100);
            poser32(o, c.positionEntreeFat(100), 0xFFFFFFFEu);
        }) << true;
        QTest::newRow("taille plus grande que la chaine") << 5000 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // Offset 120 of a directory entry is the stream size; 50000 asks for far more than the
            // 10 sectors (5120 bytes) the chain holds.
            poser32(o, c.positionEntreeRepertoire(c.numeroEntree(QStringLiteral("Workbook"))) + 120, 50000);
        }) << true;
        QTest::newRow("mini chaine en boucle") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            const qint32 s = c.premierSecteur(QStringLiteral("Workbook"));
            // 300 bytes take 5 mini sectors (300/64 rounds up), so entry s+2 pointing back at s
            // loops inside the chain.
            poser32(o, c.positionEntreeMiniFat(s + 2), quint32(s));
        }) << true;
        QTest::newRow("mini secteur hors du mini flux") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            const qint32 s = c.premierSecteur(QStringLiteral("Workbook"));
            // Mini sector 60 would start at byte 3840 of the mini stream, which holds only these 5
            // mini sectors, 320 bytes.
            poser32(o, c.positionEntreeMiniFat(s + 3), 60);
            poser32(o, c.positionEntreeMiniFat(60), 0xFFFFFFFEu);
        }) << true;
        QTest::newRow("mini flux plus grand que sa chaine") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // Entry 0 is the root, whose size is the mini stream's size; 100000 bytes is more than
            // its regular chain holds.
            poser32(o, c.positionEntreeRepertoire(0) + 120, 100000);
        }) << true;
        QTest::newRow("frere qui pointe sur lui-meme") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            const int n = c.numeroEntree(QStringLiteral("Workbook"));
            // From here conteneurLu is false, so LoadContainer itself must reject the directory.
            // The right-sibling link at offset 72 naming the entry itself would make a tree walk
            // loop.
            poser32(o, c.positionEntreeRepertoire(n) + 72, quint32(n));
        }) << false;
        QTest::newRow("enfant qui remonte a la racine") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // Offset 68 is the left-sibling link; 0 points back at the root and makes a cycle
            // through the tree.
            poser32(o, c.positionEntreeRepertoire(c.numeroEntree(QStringLiteral("Workbook"))) + 68, 0);
        }) << false;
        QTest::newRow("lien hors du repertoire") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // Offset 76 of the root is its child link; 0x00100000 is far beyond the directory's
            // entries.
            poser32(o, c.positionEntreeRepertoire(0) + 76, 0x00100000u);
        }) << false;
        QTest::newRow("lien vers une entree libre") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // Entry 3 is taken as a free slot of the directory sector, and a tree link must not
            // reach one.
            poser32(o, c.positionEntreeRepertoire(c.numeroEntree(QStringLiteral("Workbook"))) + 68, 3);
        }) << false;
        QTest::newRow("premiere entree qui n'est pas la racine") << 300 << Degat([](QByteArray& o, const ConstructeurComposite& c) {
            // The byte at offset 66 is the object type; 2 marks a stream, so entry 0 is no longer
            // a root.
            o[c.positionEntreeRepertoire(0) + 66] = 2;
        }) << false;
        QTest::newRow("nombre de secteurs FAT demesure") << 300 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // Header offset 44 is the FAT sector count; 0x7FFFFFFF must be refused before anything
            // is sized from it.
            poser32(o, 44, 0x7FFFFFFFu);
        }) << false;
        QTest::newRow("secteur FAT hors du fichier") << 300 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // Header offset 76 is the first DIFAT entry, the number of the first FAT sector, here
            // far beyond the file.
            poser32(o, 76, 0x00FFFFFFu);
        }) << false;
        QTest::newRow("repertoire hors de la table") << 300 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // Header offset 48 holds the number of the first directory sector.
            poser32(o, 48, 0x00FFFFFFu);
        }) << false;
        QTest::newRow("taille de secteur inconnue") << 300 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // Header offset 30 holds the sector shift; 10 is a size the reader must reject.
            o[30] = 10;
        }) << false;
        QTest::newRow("fichier tronque") << 20000 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // The row expects the halved file still to load, but its stream to read as damaged.
            o.truncate(o.size() / 2);
        }) << true;
        QTest::newRow("en-tete seul") << 300 << Degat([](QByteArray& o, const ConstructeurComposite&) {
            // 100 bytes do not even hold the 512-byte header.
            o.truncate(100);
        }) << false;
    }

    // Damaged files end in a failure, never in a crash, a hang or a read
    // outside the file (the sanitizer build checks the last).
    void fichierEndommage()
    {
        QFETCH(int, taille);
        QFETCH(Degat, degat);
        QFETCH(bool, conteneurLu);

        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(taille));
        QByteArray octets = composite.construire();
        // The damage is applied after construire(), so the builder's offsets still describe the
        // undamaged layout.
        degat(octets, composite);
        CompoundFileReader lecteur;
        const bool lu = lecteur.LoadContainer(chemin8(ecrire(octets)));
        QCOMPARE(lu, conteneurLu);
        if (lu) {
            std::vector<char> flux;
            // A damaged stream must be reported as StreamDamaged and must leave the output vector
            // empty, not partly filled.
            QCOMPARE(lecteur.ReadStream(u"Workbook", flux), int(CompoundFileReader::StreamDamaged));
            QVERIFY(flux.empty());
        }
    }

    void blocHorsDuFichier()
    {
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"), motif(100));
        CompoundFileReader lecteur;
        QVERIFY(lecteur.LoadContainer(chemin8(ecrire(composite.construire()))));
        std::vector<char> bloc(512);
        // Block 0 exists in any loaded file, while block 1000 lies past the end of this small
        // file.
        QVERIFY(lecteur.ReadBlock(0, bloc.data()));
        QVERIFY(!lecteur.ReadBlock(1000, bloc.data()));
        // A 100-byte stream in the mini chain rounds up to two mini sectors: 2 × 64 = 128.
        QCOMPARE(lecteur.ChainSize(composite.premierSecteur(QStringLiteral("Workbook")), false), qint64(128));
        lecteur.Close();
        // After Close() no block can be read, not even block 0.
        QVERIFY(!lecteur.ReadBlock(0, bloc.data()));
    }
};

QTEST_GUILESS_MAIN(TestCompoundFileReader)
#include "tst_CompoundFileReader.moc"
