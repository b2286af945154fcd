/*
 * Checks FichierContactCSV by writing bytes to contacts.csv in a fresh per-test folder and
 * comparing the header and rows read back. Reading goes through ouvrir(), then lireEntete() for
 * the first record, then lireLigne() until estTermine() turns true; data rows are padded or cut to
 * the header's width. The rows cover quoting, separators, encodings found by byte-order mark or by
 * falling back to Windows-1252, and records split across the 1 MiB decoding blocks. Writing goes
 * through ouvrirEnEcriture(), ecrireEntete(), ecrireLigne() and then fermer() or destruction, and
 * the result is checked as raw bytes.
 */
#include "DossierDonneesTest.h"
#include "LimiteTailleFichiers.h"

#include "contacts/CodageWindows1252.h"
#include "contacts/FichierContactCSV.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

class TestFichierContactCSV : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Writes the bytes to contacts.csv in the per-test folder and returns its path; every reading
    // test uses this one name.
    QString ecrire(const QByteArray& contenu) const
    {
        m_dossier->ecrireFichier(QStringLiteral("contacts.csv"), contenu);
        return m_dossier->fichier(QStringLiteral("contacts.csv"));
    }

    // Raw bytes of a file, or an empty array if it cannot be opened, so a missing file compares
    // unequal to any non-empty expectation.
    static QByteArray lireOctets(const QString& chemin)
    {
        QFile f(chemin);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Header, then every row up to the end, as one list of rows.
    static QList<QStringList> toutLire(FichierContactCSV& fichier)
    {
        // The header is read first, and each later call to lireLigne() gives one data row until
        // estTermine() turns true.
        QList<QStringList> lignes{fichier.lireEntete()};
        while (!fichier.estTermine())
            lignes.append(fichier.lireLigne());
        return lignes;
    }

private Q_SLOTS:
    // A new folder for each test function and data row, destroyed in cleanup().
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void enregistrementLu_data()
    {
        QTest::addColumn<QString>("separateur");
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QStringList>("champs");

        // Quoted fields keep their separators, and a doubled quote inside quotes gives one quote.
        QTest::newRow("guillemets et separateur") << ";" << QByteArray("a;\"b;c\";\"d\"\"e\"\n")
                                                  << QStringList{"a", "b;c", "d\"e"};
        QTest::newRow("deux guillemets") << ";" << QByteArray("\"\"\n") << QStringList{""};
        // A quote need not start a field: it switches quoting on or off in mid-field and is itself
        // dropped, so ab"c;d"e becomes the one field abc;de.
        QTest::newRow("guillemet au milieu") << ";" << QByteArray("ab\"c;d\"e\n") << QStringList{"abc;de"};
        QTest::newRow("apres le guillemet fermant") << ";" << QByteArray("\"ab\"cd\n") << QStringList{"abcd"};
        QTest::newRow("champs vides") << ";" << QByteArray("a;;b;\n") << QStringList{"a", "", "b", ""};
        QTest::newRow("ligne vide") << ";" << QByteArray("\n") << QStringList{""};
        QTest::newRow("saut de ligne entre guillemets") << ";" << QByteArray("a;\"x\ny\";b\n")
                                                        << QStringList{"a", "x\ny", "b"};
        // Inside quotes CR LF becomes a single LF; outside quotes it ends the record.
        QTest::newRow("saut CR LF entre guillemets") << ";" << QByteArray("a;\"x\r\ny\";b\r\n")
                                                     << QStringList{"a", "x\ny", "b"};
        // An unclosed quote runs to the end of the file and keeps every line break.
        QTest::newRow("guillemet jamais ferme") << ";" << QByteArray("a;\"bc\nde\nf") << QStringList{"a", "bc\nde\nf"};
        // An empty separator splits on ';', and a separator of several characters uses only its
        // first, as the next rows show.
        QTest::newRow("separateur vide") << "" << QByteArray("a;b,c\n") << QStringList{"a", "b,c"};
        QTest::newRow("tabulation") << "\t" << QByteArray("a\tb;c\n") << QStringList{"a", "b;c"};
        QTest::newRow("premier caractere seulement") << ",;" << QByteArray("a,b;c\n") << QStringList{"a", "b;c"};
        QTest::newRow("CR LF hors guillemets") << ";" << QByteArray("a;b\r\n") << QStringList{"a", "b"};
    }

    void enregistrementLu()
    {
        QFETCH(QString, separateur);
        QFETCH(QByteArray, contenu);
        QFETCH(QStringList, champs);

        FichierContactCSV fichier(ecrire(contenu), separateur);
        QVERIFY(fichier.ouvrir());
        QCOMPARE(fichier.lireEntete(), champs);
    }

    void lignesDuFichier_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QList<QStringList>>("lignes");

        // An empty file gives one empty header and no rows.
        QTest::newRow("fichier vide") << QByteArray() << QList<QStringList>{{}};
        QTest::newRow("saut final sans ligne de plus")
            << QByteArray("Nom;Ville\nDupont;Lyon\n") << QList<QStringList>{{"Nom", "Ville"}, {"Dupont", "Lyon"}};
        // An empty line is a row of empty fields as wide as the header.
        QTest::newRow("ligne vide au milieu") << QByteArray("Nom;Ville\n\nDupont;Lyon")
                                              << QList<QStringList>{{"Nom", "Ville"}, {"", ""}, {"Dupont", "Lyon"}};
        // Data rows are cut, or padded with empty fields, to the header's field count.
        QTest::newRow("ligne trop longue coupee")
            << QByteArray("A;B\n1;2;3;4\n") << QList<QStringList>{{"A", "B"}, {"1", "2"}};
        QTest::newRow("ligne trop courte completee")
            << QByteArray("A;B;C\n1\n") << QList<QStringList>{{"A", "B", "C"}, {"1", "", ""}};
        QTest::newRow("champ sur deux lignes")
            << QByteArray("Nom;Adresse\r\nDupont;\"1 rue X\r\nBat. B\"\r\nMartin;Paris\r\n")
            << QList<QStringList>{{"Nom", "Adresse"}, {"Dupont", "1 rue X\nBat. B"}, {"Martin", "Paris"}};
        // The reader writes a field as long as the previous row's over it:
        // the rows already handed out must keep their own texts.
        QTest::newRow("champs de meme longueur que la ligne precedente")
            << QByteArray("Nom;Tel;Cp\nDupont;0102030405;69001\nMartin;0607080910;75011\nDurand;0102030405;69001\n")
            << QList<QStringList>{{"Nom", "Tel", "Cp"},
                                  {"Dupont", "0102030405", "69001"},
                                  {"Martin", "0607080910", "75011"},
                                  {"Durand", "0102030405", "69001"}};
    }

    void lignesDuFichier()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(QList<QStringList>, lignes);

        FichierContactCSV fichier(ecrire(contenu), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), lignes);
    }

    // An empty file is at its end right after opening, and its header is an empty list.
    void videTermineDEmblee()
    {
        FichierContactCSV fichier(ecrire(QByteArray()), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        QVERIFY(fichier.estTermine());
        QCOMPARE(fichier.lireEntete(), QStringList());
    }

    // Reading past the end still returns a row as wide as the header, with every field empty.
    void lectureApresLaFin()
    {
        FichierContactCSV fichier(ecrire("A;B;C\n"), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        fichier.lireEntete();
        QVERIFY(fichier.estTermine());
        QCOMPARE(fichier.lireLigne(), (QStringList{"", "", ""}));
    }

    // Calling lireEntete() again starts over: the header is read anew, and the next lireLigne()
    // returns the first data row, not the second.
    void enteteRelu()
    {
        FichierContactCSV fichier(ecrire("A;B\n1;2\n3;4\n"), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        fichier.lireEntete();
        fichier.lireLigne();
        QCOMPARE(fichier.lireEntete(), (QStringList{"A", "B"}));
        QCOMPARE(fichier.lireLigne(), (QStringList{"1", "2"}));
        QCOMPARE(fichier.getEntete(), (QStringList{"A", "B"}));
    }

    void decodage_data()
    {
        QTest::addColumn<QByteArray>("contenu");

        // One text with accents, a ligature, the euro sign and CR LF endings, encoded in every way
        // the reader should detect; each must decode to the same two rows.
        const QString texte = QStringLiteral("Prénom;Société\r\nÉloïse;Cœur & Fils 5 €\r\n");
        // The string's UTF-16 units as raw bytes; the FF FE mark is put in front below.
        QByteArray utf16le(reinterpret_cast<const char*>(texte.utf16()), texte.size() * 2);
        QByteArray utf16be;
        // Each UTF-16 unit is written high byte first, the big-endian order.
        for (QChar c : texte)
            utf16be += char(c.unicode() >> 8), utf16be += char(c.unicode() & 0xFF);
        QByteArray utf32le, utf32be;
        // Each code point is written as four bytes, low byte first for LE and high byte first for
        // BE.
        for (char32_t c : texte.toUcs4()) {
            for (int i = 0; i < 4; ++i)
                utf32le += char((c >> (8 * i)) & 0xFF);
            for (int i = 3; i >= 0; --i)
                utf32be += char((c >> (8 * i)) & 0xFF);
        }
        // Without a mark the bytes are still valid UTF-8 and must be read as UTF-8.
        QTest::newRow("UTF-8 avec marque") << QByteArray("\xEF\xBB\xBF") + texte.toUtf8();
        QTest::newRow("UTF-8 sans marque") << texte.toUtf8();
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + utf16le;
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF") + utf16be;
        // Begins like the UTF-16 LE mark: must not be read as UTF-16 with a
        // leading U+0000.
        QTest::newRow("UTF-32 LE FF FE 00 00") << QByteArray("\xFF\xFE\x00\x00", 4) + utf32le;
        QTest::newRow("UTF-32 BE") << QByteArray("\x00\x00\xFE\xFF", 4) + utf32be;
        // The same text as Windows-1252 bytes: not valid UTF-8 and without a mark, so the reader
        // must fall back.
        QTest::newRow("Windows-1252 sans marque")
            << QByteArray("Pr\xE9nom;Soci\xE9t\xE9\r\n\xC9lo\xEFse;C\x9Cur & Fils 5 \x80\r\n");
    }

    void decodage()
    {
        QFETCH(QByteArray, contenu);

        FichierContactCSV fichier(ecrire(contenu), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{QStringLiteral("Prénom"), QStringLiteral("Société")},
                                                        {QStringLiteral("Éloïse"), QStringLiteral("Cœur & Fils 5 €")}}));
    }

    // Files are decoded one block of 1 MiB at a time: characters cut by a
    // block's end, and a fallback decided far into the file, must not show.
    void grandFichier_data()
    {
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<QString>("texte");

        const qsizetype bloc = 1 << 20;
        // remplir adds 8-byte rows "ab;cdef\n" while one more fits, pads with 'x' up to exactly
        // jusqua bytes, then appends suite, so suite starts at byte jusqua.
        const auto remplir = [](const QByteArray& debut, qsizetype jusqua, const QByteArray& suite) {
            QByteArray o = debut;
            while (o.size() + 8 <= jusqua)
                o += "ab;cdef\n";
            while (o.size() < jusqua)
                o += 'x';
            return o + suite;
        };
        for (int decalage = 1; decalage <= 3; ++decalage) {
            // The three-byte euro starts 1, 2 or 3 bytes before the end of the block. With 1 or 2
            // its bytes straddle the boundary, and with 3 it ends exactly on it.
            const QByteArray octets = remplir("Nom;Ville\n", bloc - decalage, "\xE2\x82\xAC;fin\n");
            QTest::addRow("euro coupe a %d octet(s) de la fin du bloc", decalage) << octets << QString::fromUtf8(octets);
        }
        // The four-byte character starts 2 bytes before the end of the block, so it is cut in
        // half.
        const QByteArray emoji = remplir("Nom;Ville\n", bloc - 2, "\xF0\x9F\x98\x80;fin\n");
        QTest::newRow("caractere hors du plan de base coupe") << emoji << QString::fromUtf8(emoji);
        // The header's two-byte UTF-8 letter is valid in the first block; lone bytes only after 1
        // MiB break UTF-8, and the whole file, first block included, must then decode as
        // Windows-1252.
        const QByteArray windows = remplir("Pr\xC3\xA9nom;Ville\n", bloc + 5000, "\xE9t\xE9;\x80\n");
        QTest::newRow("Windows-1252 revele apres le premier bloc") << windows << CodageWindows1252::decoder(windows);
        // With the UTF-8 mark the file stays UTF-8 even though an invalid byte follows the first
        // block. That byte becomes a replacement character, and the mark is not part of the text.
        const QByteArray marque = remplir("\xEF\xBB\xBFNom;Ville\n", bloc + 10, "\xE9t\xE9;x\n");
        QTest::newRow("UTF-8 avec marque et octet invalide")
            << marque << QString::fromUtf8(marque.mid(3)).replace(QChar(0xFFFD), QChar(0xFFFD));
        // Over a million characters take more than 2 MiB in UTF-16, so the text spans several
        // blocks.
        const QString large = QString::fromUtf8(remplir("Nom;Ville\n", bloc, "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC\n"));
        QTest::newRow("UTF-16 sur plusieurs blocs")
            << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(large.utf16()), large.size() * 2) << large;
    }

    void grandFichier()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(QString, texte);

        QList<QStringList> attendues;
        // The expected rows come from splitting the decoded text on line feeds and then on
        // semicolons, which holds because these contents have no quotes and no empty lines.
        for (const QString& ligne : texte.split(u'\n', Qt::SkipEmptyParts))
            attendues.append(ligne.split(u';'));
        FichierContactCSV fichier(ecrire(contenu), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        const QList<QStringList> lues = toutLire(fichier);
        QCOMPARE(lues.size(), attendues.size());
        QCOMPARE(lues.last(), attendues.last());
        QCOMPARE(lues, attendues);
        // The static decoder must give the same whole text that the reader splits into rows.
        QCOMPARE(FichierContactCSV::decoderTexte(contenu), texte);
    }

    // A record's syntax cut by the end of a decoded block: a CR and its LF, a
    // doubled quote, a closing quote and what follows it, a separator. The
    // rows are the ones written, whatever falls on the block's last byte.
    void syntaxeACheval_data()
    {
        QTest::addColumn<QByteArray>("suite");
        QTest::addColumn<int>("dernierDuBloc"); // index in `suite` of the block's last byte
        QTest::addColumn<QList<QStringList>>("lignes");

        QTest::newRow("CR | LF") << QByteArray("a;b\r\nc;d\n") << 3
                                 << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        QTest::newRow("guillemet double coupe") << QByteArray("\"x\"\"y\";z\n") << 2
                                                << QList<QStringList>{{"x\"y", "z"}};
        QTest::newRow("guillemet fermant puis separateur") << QByteArray("\"xy\";z\n") << 3
                                                           << QList<QStringList>{{"xy", "z"}};
        QTest::newRow("guillemet fermant puis fin de ligne") << QByteArray("a;\"xy\"\nb;c\n") << 5
                                                             << QList<QStringList>{{"a", "xy"}, {"b", "c"}};
        QTest::newRow("CR | LF entre guillemets") << QByteArray("\"x\r\ny\";z\n") << 2
                                                  << QList<QStringList>{{"x\ny", "z"}};
        QTest::newRow("separateur") << QByteArray("ab;cd\n") << 2 << QList<QStringList>{{"ab", "cd"}};
        QTest::newRow("guillemet ouvrant") << QByteArray("a;\"b;c\"\n") << 2 << QList<QStringList>{{"a", "b;c"}};
        // A CR with no LF after it at the very end of the file stays in the field.
        QTest::newRow("CR au dernier octet du fichier") << QByteArray("a;b\r") << 3
                                                        << QList<QStringList>{{"a", "b\r"}};
        QTest::newRow("guillemet au dernier octet du fichier") << QByteArray("a;\"b\"") << 4
                                                               << QList<QStringList>{{"a", "b"}};
    }

    void syntaxeACheval()
    {
        QFETCH(QByteArray, suite);
        QFETCH(int, dernierDuBloc);
        QFETCH(QList<QStringList>, lignes);

        // Rows of two fields, then one line of padding, up to where `suite`
        // must start for its byte `dernierDuBloc` to end the first block.
        const qsizetype debut = (qsizetype(1) << 20) - 1 - dernierDuBloc;
        // For dernierDuBloc 3, debut is 1,048,572. The 131,070 rows end at byte 1,048,570 and the
        // padding line is x plus LF, so suite's CR lands on byte 1,048,575, the last byte of the
        // first 1 MiB block.
        QByteArray contenu("Nom;Ville\n");
        // The loop stops with 2 to 9 bytes left before debut, so the padding line below holds 1 to
        // 8 x's and its line feed.
        while (contenu.size() + 8 + 2 <= debut)
            contenu += "ab;cdef\n";
        const qsizetype remplissage = debut - contenu.size() - 1;
        contenu += QByteArray(remplissage, 'x') + '\n';
        QCOMPARE(contenu.size(), debut);
        contenu += suite;

        FichierContactCSV fichier(ecrire(contenu), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        const QList<QStringList> lues = toutLire(fichier);
        // The header and filler rows come before suite's, so there must be more rows than suite's.
        // Those rows end the list, and the padding row just before them is its x's plus an empty
        // field, padded to the header's width.
        QVERIFY(lues.size() > lignes.size());
        QCOMPARE(lues.mid(lues.size() - lignes.size()), lignes);
        QCOMPARE(lues.at(lues.size() - lignes.size() - 1), (QStringList{QString(remplissage, u'x'), QString()}));
    }

    // The header is written as c repeated to the row's width, so the row is not cut to a narrower
    // header.
    void enregistrementEcrit_data()
    {
        QTest::addColumn<QStringList>("champs");
        QTest::addColumn<QByteArray>("ligne");

        QTest::newRow("separateur et guillemets") << QStringList{"x;y", "say \"hi\""}
                                                  << QByteArray("\"x;y\";\"say \"\"hi\"\"\"\n");
        // Output is UTF-8 without a byte-order mark, with LF line endings.
        QTest::newRow("champ vide") << QStringList{"a", "", "b"} << QByteArray("a;;b\n");
        // Deliberate deviation: a field holding a line break is quoted, so that
        // the record reads back as one row.
        QTest::newRow("saut de ligne entre guillemets") << QStringList{"deux\nlignes", "z"}
                                                        << QByteArray("\"deux\nlignes\";z\n");
        QTest::newRow("UTF-8 sans marque") << QStringList{"é", "€"} << QByteArray("\xC3\xA9;\xE2\x82\xAC\n");
    }

    void enregistrementEcrit()
    {
        QFETCH(QStringList, champs);
        QFETCH(QByteArray, ligne);

        // The writer lives in its own block, so it is destroyed and its file finished before the
        // bytes are read back.
        const QString chemin = m_dossier->fichier(QStringLiteral("export.csv"));
        {
            FichierContactCSV fichier(chemin, QStringLiteral(";"));
            QVERIFY(fichier.ouvrirEnEcriture());
            fichier.ecrireEntete(QStringList(champs.size(), QStringLiteral("c")));
            fichier.ecrireLigne(champs);
        }
        const QByteArray entete = QStringList(champs.size(), QStringLiteral("c")).join(u';').toUtf8() + "\n";
        QCOMPARE(lireOctets(chemin), entete + ligne);
    }

    // Deliberate deviation: the export quotes multi-line fields, so a contact
    // with a two-line address comes back as one row, not two broken ones.
    void exportMultiligneReluEnUneLigne()
    {
        // A line break, embedded quotes and the separator inside fields must all read back
        // unchanged.
        const QString chemin = m_dossier->fichier(QStringLiteral("contactsQuorvane.csv"));
        const QList<QStringList> lignes{{"Nom", "Adresse", "Ville"},
                                        {"Dupont", "1 rue de la Paix\nBâtiment B", "Paris"},
                                        {"Martin", "2 \"grande\" rue", "Lyon; 2e"}};
        {
            FichierContactCSV fichier(chemin, QStringLiteral(";"));
            QVERIFY(fichier.ouvrirEnEcriture());
            fichier.ecrireEntete(lignes.first());
            for (qsizetype i = 1; i < lignes.size(); ++i)
                fichier.ecrireLigne(lignes.at(i));
            // getEntete() returns the header that was last written.
            QCOMPARE(fichier.getEntete(), lignes.first());
        }
        FichierContactCSV relu(chemin, QStringLiteral(";"));
        QVERIFY(relu.ouvrir());
        QCOMPARE(toutLire(relu), lignes);
    }

    void ligneEcriteAvantEntete()
    {
        const QString chemin = m_dossier->fichier(QStringLiteral("sans-entete.csv"));
        {
            FichierContactCSV fichier(chemin, QStringLiteral(";"));
            QVERIFY(fichier.ouvrirEnEcriture());
            // A row written before any header: the file gets only a line break and none of the
            // row's fields.
            fichier.ecrireLigne({"a", "b"});
        }
        QCOMPARE(lireOctets(chemin), QByteArray("\n"));
    }

    // A deliberate deviation: the writer used to write the target in place,
    // so a full disk left half a file and nothing said so. The rows go to a
    // file of their own that replaces the target only when every write
    // succeeded: the failure is reported and the earlier file stays whole.
    void ecritureEchoueeLaisseLAncienFichier()
    {
        const QString chemin = ecrire("ancien\n");
        {
            FichierContactCSV fichier(chemin, QStringLiteral(";"));
            QVERIFY(fichier.ouvrirEnEcriture());
            // disquePlein caps file writes at 8 bytes for as long as it lives, far less than the
            // header and row need; estActive() confirms the cap is in place.
            const LimiteTailleFichiers disquePlein(8);
            QVERIFY(disquePlein.estActive());
            fichier.ecrireEntete({QStringLiteral("Nom"), QStringLiteral("Prenom"), QStringLiteral("Commune")});
            fichier.ecrireLigne({QStringLiteral("Dupont"), QStringLiteral("Jean"), QStringLiteral("Lyon")});
            // fermer() reports the failed writes, and getErreurEcriture() holds a message.
            QVERIFY(!fichier.fermer());
            QVERIFY(!fichier.getErreurEcriture().isEmpty());
        }
        QCOMPARE(lireOctets(chemin), QByteArray("ancien\n"));
        // Listing hidden files as well shows that no other contacts.csv* file is left in the
        // folder, not even a partial one.
        QCOMPARE(QDir(m_dossier->chemin()).entryList({QStringLiteral("contacts.csv*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("contacts.csv")});

        // With the cap gone, the same path is written in full and its old contents are replaced.
        FichierContactCSV reussi(chemin, QStringLiteral(";"));
        QVERIFY(reussi.ouvrirEnEcriture());
        reussi.ecrireEntete({QStringLiteral("Nom")});
        QVERIFY(reussi.fermer());
        QCOMPARE(lireOctets(chemin), QByteArray("Nom\n"));
    }

    void ouvertureImpossible()
    {
        // A missing file fails to open and counts as already at its end, so a reading loop stops
        // at once.
        FichierContactCSV absent(m_dossier->fichier(QStringLiteral("absent.csv")), QStringLiteral(";"));
        QVERIFY(!absent.ouvrir());
        QVERIFY(absent.estTermine());
        // Writing into a folder that does not exist fails at opening.
        FichierContactCSV horsDossier(m_dossier->fichier(QStringLiteral("absent/export.csv")), QStringLiteral(";"));
        QVERIFY(!horsDossier.ouvrirEnEcriture());
    }

    void reouvertureRepartDuDebut()
    {
        FichierContactCSV fichier(ecrire("A\n1\n2\n"), QStringLiteral(";"));
        QVERIFY(fichier.ouvrir());
        fichier.lireEntete();
        fichier.lireLigne();
        // A second ouvrir() starts again from the first byte, dropping the earlier reading
        // position.
        QVERIFY(fichier.ouvrir());
        QCOMPARE(toutLire(fichier), (QList<QStringList>{{"A"}, {"1"}, {"2"}}));
        QCOMPARE(fichier.getNomFichier(), m_dossier->fichier(QStringLiteral("contacts.csv")));
    }
};

QTEST_GUILESS_MAIN(TestFichierContactCSV)
#include "tst_FichierContactCSV.moc"
