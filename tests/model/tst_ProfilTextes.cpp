// Parsers, text forms and XML forms of a profile.
#include "DossierDonneesTest.h"

#include "model/OptionsEnveloppe.h"
#include "model/Profil.h"

#include <QTest>

#include <memory>

namespace {

// Fills every field through setValeurs. The expected texts below show the order: id 42, type, nom,
// prenom, commune, CP, two address lines, fonction, entreprise, email, three phones, civility,
// birth date, country, options 0x12, the "Normalisee" flag, name complement, address complement,
// then login.
void remplir(Profil& p)
{
    p.setValeurs(42, Profil::PARTICULIER, "Durand", "Léa", "Lyon", "69001", "1 rue A", "Bât B", "DG", "ACME & Cie",
                 "lea@x.fr", "0102030405", "0600000000", "0499999999", Profil::MADAME,
                 QDateTime::fromString("17-05-1990", "dd-MM-yyyy"), "France", 0x12, true, "Pour X", "Esc 2", "lea");
}

// Reaches the fields without the setters' limits, as the contact clean-up
// of a recipient does.
class ProfilBrut : public Profil
{
public:
    // Writes the protected members directly, so the toStringBSS and getPrenomNom rows can hold
    // values as given, such as 300-character strings or a lone blank, without passing through the
    // setters.
    void forcer(const QString& e, const QString& p, const QString& n, const QString& f)
    {
        entreprise = e;
        prenom = p;
        nom = n;
        fonction = f;
    }
};

} // namespace

class TestProfilTextes : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

private Q_SLOTS:
    // A fresh DossierDonneesTest is built before every test function, so the traces read in
    // toStringBSSTropLong come from the object made for that test alone.
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    // Dropping the object after each test means the next init never sees a previous test's
    // instance.
    void cleanup() { m_dossier.reset(); }

    // Code 1 is professional and 2 is particulier. Blanks and dots are ignored ("  professionnel
    // ", "P.R.O"), and "PROF" counts as professional. "Professionnelle", "Profession libérale" and
    // the empty string all give 2, so text not recognised as professional falls back to
    // particulier.
    void typeFromString_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("type");
        QTest::newRow("Pro") << "Pro" << 1;
        QTest::newRow("professionnel entoure de blancs") << "  professionnel " << 1;
        QTest::newRow("P.R.O") << "P.R.O" << 1;
        QTest::newRow("PROF") << "PROF" << 1;
        QTest::newRow("Particulier") << "Particulier" << 2;
        QTest::newRow("Professionnelle") << "Professionnelle" << 2;
        QTest::newRow("Profession liberale") << "Profession libérale" << 2;
        QTest::newRow("vide") << "" << 2;
    }

    void typeFromString()
    {
        QFETCH(QString, texte);
        QFETCH(int, type);
        QCOMPARE(Profil::typeFromString(texte), type);
    }

    // Code 2 covers the Madame forms, 1 the Monsieur forms (also Maître, Me and "Tom"), 3 the
    // Mademoiselle forms, and 4 any couple form, even "Madame M Durand". "Dr" and empty text give
    // 0.
    void civiliteFromString_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("civilite");
        QTest::newRow("Madame") << "Madame" << 2;
        QTest::newRow("MME") << "MME" << 2;
        QTest::newRow("Mme") << "Mme" << 2;
        QTest::newRow("Mesdames") << "Mesdames" << 2;
        QTest::newRow("Monsieur") << "Monsieur" << 1;
        QTest::newRow("M.") << "M." << 1;
        QTest::newRow("Mr") << "Mr" << 1;
        QTest::newRow("Mlle") << "Mlle" << 3;
        QTest::newRow("Melle") << "Melle" << 3;
        QTest::newRow("Mademoiselle") << "Mademoiselle" << 3;
        QTest::newRow("Monsieur et Madame") << "Monsieur et Madame" << 4;
        QTest::newRow("M. ou Mme") << "M. ou Mme" << 4;
        QTest::newRow("Mme et M") << "Mme et M" << 4;
        QTest::newRow("Madame M blanc") << "Madame M Durand" << 4;
        QTest::newRow("Maitre") << "Maître" << 1;
        QTest::newRow("Me") << "Me" << 1;
        QTest::newRow("une lettre M") << "Tom" << 1;
        QTest::newRow("Dr") << "Dr" << 0;
        QTest::newRow("vide") << "" << 0;
    }

    void civiliteFromString()
    {
        QFETCH(QString, texte);
        QFETCH(int, civilite);
        QCOMPARE(Profil::civiliteFromString(texte), civilite);
    }

    // This is the reverse mapping. Code 0 gives an empty string, 1 to 4 give their short forms,
    // and values outside 0..4 on either side (5, -1) give the same unknown marker text.
    void civiliteToString_data()
    {
        QTest::addColumn<int>("civilite");
        QTest::addColumn<QString>("texte");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "M.";
        QTest::newRow("2") << 2 << "Mme";
        QTest::newRow("3") << 3 << "Mlle";
        QTest::newRow("4") << 4 << "M. ou Mme";
        QTest::newRow("5") << 5 << "!!! civilite inconnue !!!";
        QTest::newRow("-1") << -1 << "!!! civilite inconnue !!!";
    }

    void civiliteToString()
    {
        QFETCH(int, civilite);
        QFETCH(QString, texte);
        QCOMPARE(Profil::civiliteToString(civilite), texte);
    }

    // A password must have at least eight characters (seven fails, eight passes), with an
    // uppercase letter, a lowercase letter and a digit. Blanks and signs are allowed alongside
    // them.
    void verifierMotDePasse_data()
    {
        QTest::addColumn<QString>("motDePasse");
        QTest::addColumn<bool>("valide");
        QTest::newRow("sept caracteres") << "Abcdef1" << false;
        QTest::newRow("huit caracteres") << "Abcdefg1" << true;
        QTest::newRow("sans majuscule") << "abcdefg1" << false;
        QTest::newRow("sans minuscule") << "ABCDEFG1" << false;
        QTest::newRow("sans chiffre") << "Abcdefgh" << false;
        QTest::newRow("long avec signes") << "x-Y_z 9 !!" << true;
        QTest::newRow("vide") << "" << false;
    }

    void verifierMotDePasse()
    {
        QFETCH(QString, motDePasse);
        QFETCH(bool, valide);
        QCOMPARE(Profil::verifierMotDePasse(motDePasse), valide);
    }

    // There are sixteen headings; toStringList must give one value per heading in this same order.
    void entetesColonnes()
    {
        const QStringList attendu = {"Particulier / Professionnel",
                                     "Civilite",
                                     "Nom",
                                     "Prenom",
                                     "Complement Nom",
                                     "Adresse",
                                     "Adresse L2",
                                     "Complement Adresse",
                                     "Commune",
                                     "CP",
                                     "Entreprise / Organisation",
                                     "Fonction / Service",
                                     "Tel Principal",
                                     "Tel Secondaire",
                                     "Fax",
                                     "Email"};
        QCOMPARE(Profil::getEntetesColonnes(), attendu);
    }

    // The first line is the type label. Then come "Label:\tvalue" lines ending in CRLF, with the
    // date as dd-MM-yyyy and the boolean flag as "oui"/"non". The "Autorisations:" line ends with
    // a bare LF, followed by the options text and a final CRLF.
    void toStringRempli()
    {
        Profil p;
        remplir(p);
        const QString attendu = QStringLiteral("Particulier\r\n"
                                               "IdAbonne:\t42\r\n"
                                               "Login:\tlea\r\n"
                                               "Civilite:\tMme\r\n"
                                               "Nom:\tDurand\r\n"
                                               "Prenom:\tLéa\r\n"
                                               "Date de naissance:\t17-05-1990\r\n"
                                               "Adresse L1:\t1 rue A\r\n"
                                               "Adresse L2:\tBât B\r\n"
                                               "Complement d'adresse:\tEsc 2\r\n"
                                               "Complement de nom:\tPour X\r\n"
                                               "CP:\t69001\r\n"
                                               "Commune:\tLyon\r\n"
                                               "Pays:\tFrance\r\n"
                                               "Normalisee:\toui\r\n"
                                               "Entreprise:\tACME & Cie\r\n"
                                               "Fonction:\tDG\r\n"
                                               "Telephone principal:\t0102030405\r\n"
                                               "Telephone secondaire:\t0600000000\r\n"
                                               "Fax:\t0499999999\r\n"
                                               "Email:\tlea@x.fr\r\n"
                                               "Autorisations:\n")
                                + OptionsEnveloppe::optionsToString(0x12) + QStringLiteral("\r\n");
        QCOMPARE(p.toString(), attendu);
    }

    // The dump goes to the trace: a field from outside (an imported row)
    // carrying line breaks, tabs or other controls is written escaped and
    // cannot start a line of its own (a mended fault: it was written raw).
    void toStringEchappeLesChampsExterieurs()
    {
        Profil p;
        p.setNom(QStringLiteral("Dupont\r\nLogin:\tpirate"));
        p.setCommune(QStringLiteral("Lyon\u202e\x1b[2J"));
        const QString texte = p.toString();
        // CR, LF and tab inside a value become the two-character sequences \r, \n and \t, so the
        // value stays on its own "Nom:" line.
        QVERIFY2(texte.contains(QStringLiteral("\r\nNom:\tDupont\\r\\nLogin:\\tpirate\r\n")), qPrintable(texte));
        QVERIFY2(texte.contains(QStringLiteral("\r\nCommune:\tLyon\\u202E\\u001B[2J\r\n")), qPrintable(texte));
        // Only the real Login line holds a literal tab after "Login:". The copy inside the escaped
        // name reads "Login:\\t", so it adds none.
        QCOMPARE(texte.count(QStringLiteral("Login:\t")), 1);
    }

    void toStringNeuf()
    {
        Profil p;
        p.setType(7);
        const QString texte = p.toString();
        // A new profile prints IdAbonne -1, an empty login and an empty civility.
        QVERIFY(texte.startsWith(QStringLiteral("Professionnel\r\nIdAbonne:\t-1\r\nLogin:\t\r\nCivilite:\t\r\n")));
        // A null date prints as an empty value, not as a formatted string.
        QVERIFY(texte.contains(QStringLiteral("\r\nDate de naissance:\t\r\n")));
        QVERIFY(texte.contains(QStringLiteral("\r\nNormalisee:\tnon\r\n")));
    }

    // The block starts with a name line (civility, prenom, NOM in capitals, fonction), then the
    // entreprise, the address lines, "CP COMMUNE" and the country, all in capitals. A blank line
    // follows, then email and phones. Empty lines are left out. An empty fonction still leaves its
    // separating blank, as in "DUPONT ". Runs of blanks collapse and blank-only fields vanish. An
    // empty profile yields only the separating newline.
    void toStringAdresse_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("rempli") << "rempli"
                                << "Mme Léa DURAND DG\nACME & CIE\n1 rue A\nBât B\n69001 LYON\nFRANCE\n\n"
                                   "lea@x.fr\n0102030405\n0600000000\n0499999999\n";
        QTest::newRow("particulier simple") << "particulier" << "M. Jean DUPONT \n75001 PARIS\n\nj@x.fr\n";
        QTest::newRow("blancs simplifies") << "blancs" << "ACME SA\n\n";
        QTest::newRow("vide") << "vide" << "\n";
    }

    void toStringAdresse()
    {
        QFETCH(QString, cas);
        QFETCH(QString, attendu);
        Profil p;
        if (cas == "rempli") {
            remplir(p);
        } else if (cas == "particulier") {
            p.setType(2);
            p.setCivilite(1);
            p.setPrenom("Jean");
            p.setNom("Dupont");
            p.setCommune("Paris");
            p.setCp("75001");
            p.setEmail("j@x.fr");
        } else if (cas == "blancs") {
            p.setEntreprise("  acme   sa ");
            p.setAdresseL1("   ");
        }
        QCOMPARE(p.toStringAdresse(), attendu);
    }

    // For type 1, the non-empty parts are joined with "<br>": entreprise, "prenom nom", fonction.
    // The name part is skipped only when both names are empty, so "Dupont" alone gives " Dupont".
    // Blank text is not trimmed. Type 2 gives only "prenom nom". An unknown type gives just the
    // joining blank.
    void toStringBSS_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("champs"); // entreprise, prenom, nom, fonction
        QTest::addColumn<QString>("attendu");
        QTest::newRow("pro entreprise et fonction") << 1 << QStringList{"ACME", "", "", "DG"} << "ACME<br>DG";
        QTest::newRow("pro noms seuls") << 1 << QStringList{"", "Jean", "Dupont", ""} << "Jean Dupont";
        QTest::newRow("pro complet") << 1 << QStringList{"ACME", "Jean", "Dupont", "DG"} << "ACME<br>Jean Dupont<br>DG";
        QTest::newRow("pro entreprise seule") << 1 << QStringList{"ACME", "", "", ""} << "ACME";
        QTest::newRow("pro nom seul") << 1 << QStringList{"", "", "Dupont", ""} << " Dupont";
        QTest::newRow("pro blancs non coupes") << 1 << QStringList{" ", "", "", ""} << " ";
        QTest::newRow("particulier avec entreprise") << 2 << QStringList{"ACME", "Jean", "Dupont", "DG"}
                                                     << "Jean Dupont";
        QTest::newRow("type inconnu") << 9 << QStringList{"ACME", "", "", ""} << " ";
    }

    void toStringBSS()
    {
        QFETCH(int, type);
        QFETCH(QStringList, champs);
        QFETCH(QString, attendu);
        ProfilBrut p;
        p.setType(type);
        p.forcer(champs[0], champs[1], champs[2], champs[3]);
        QCOMPARE(p.toStringBSS(), attendu);
    }

    // 300 + 4 + 300 = 604 characters, so the text is cut to its first 500 and the overflow is
    // written to the trace.
    void toStringBSSTropLong()
    {
        ProfilBrut p;
        p.forcer(QString(300, 'e'), "", "", QString(300, 'f'));
        const QString texte = p.toStringBSS();
        QCOMPARE(texte, (QString(300, 'e') + "<br>" + QString(300, 'f')).left(500));
        QVERIFY(m_dossier->lireTraces().contains(
            "Profil::toStringBSS - les infos destinataire depassent la taille limite du champ ( max=500 ) !"));
    }

    // With only an entreprise the result is "Société X" plus a newline. With names it reads
    // "prenom nom fonction de la société X". The second line joins address, CP, commune and
    // country with blanks, and an empty profile gives just the newline.
    void getNomComplet_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("entreprise seule") << "entreprise" << "Société ACME\n";
        QTest::newRow("noms et entreprise") << "complet" << "Jean Dupont DG de la société ACME\n1 rue A 75001 Paris France";
        QTest::newRow("vide") << "vide" << "\n";
    }

    void getNomComplet()
    {
        QFETCH(QString, cas);
        QFETCH(QString, attendu);
        Profil p;
        if (cas == "entreprise") {
            p.setEntreprise("ACME");
        } else if (cas == "complet") {
            p.setValeurs(1, 1, "Dupont", "Jean", "Paris", "75001", "1 rue A", "", "DG", "ACME", "", "", "", "", 0,
                         QDateTime(), "France", 0, false, "", "", "");
        }
        QCOMPARE(p.getNomComplet(), attendu);
    }

    // The values are in the order of getEntetesColonnes, with the type label first and civility as
    // its short form.
    void toStringList()
    {
        Profil p;
        remplir(p);
        const QStringList attendu = {"Particulier", "Mme",        "Durand", "Léa",        "Pour X",     "1 rue A",
                                     "Bât B",       "Esc 2",      "Lyon",   "69001",      "ACME & Cie", "DG",
                                     "0102030405",  "0600000000", "0499999999", "lea@x.fr"};
        QCOMPARE(p.toStringList(), attendu);
        Profil neuf;
        QCOMPARE(neuf.toStringList().first(), QStringLiteral("Professionnel"));
        QCOMPARE(neuf.toStringList().size(), Profil::getEntetesColonnes().size());
    }

    // A refused postal code comes back as the whole marker; other fields
    // holding the marker are written as they are.
    void toXmlAvecMarqueur()
    {
        Profil p;
        remplir(p);
        p.setCp(Profil::ERREUR_COMPARAISON_CHAMP);
        p.setNom(Profil::ERREUR_COMPARAISON_CHAMP);
        // The postal code reads back cut to 20 characters, "ERREUR_COMPARAISON_C". The XML below
        // still shows the full marker for codepostal, while nom, set the same way, is written
        // unchanged.
        QCOMPARE(p.getCp(), QStringLiteral("ERREUR_COMPARAISON_C"));

        const QDomDocument document = p.toXmlDocument(QStringLiteral("profil"));
        // toString(-1) gives the text with no indentation or newlines. The "&" in the entreprise
        // comes out as "&amp;". Only the first address line appears.
        QCOMPARE(document.toString(-1),
                 QStringLiteral("<profil><categorie>particulier</categorie><civilite>Mme</civilite>"
                                "<nom>ERREUR_COMPARAISON_CHAMP</nom><prenom>Léa</prenom>"
                                "<entreprise>ACME &amp; Cie</entreprise><fonction>DG</fonction>"
                                "<adresse>1 rue A</adresse><codepostal>ERREUR_COMPARAISON_CHAMP</codepostal>"
                                "<commune>Lyon</commune><pays>France</pays><email>lea@x.fr</email>"
                                "<tel_principal>0102030405</tel_principal><tel_secondaire>0600000000</tel_secondaire>"
                                "<fax>0499999999</fax></profil>"));
    }

    // Type 1 gives "professionnel", 2 gives "particulier", and any other value gives the
    // unknown-category marker.
    void toXmlCategories_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("categorie");
        QTest::newRow("1") << 1 << "professionnel";
        QTest::newRow("2") << 2 << "particulier";
        QTest::newRow("3") << 3 << "!!! categorie inconnue !!!";
    }

    void toXmlCategories()
    {
        QFETCH(int, type);
        QFETCH(QString, categorie);
        Profil p;
        p.setType(type);
        QDomDocument document;
        const QDomElement element = p.toXml(&document, QStringLiteral("p"));
        QCOMPARE(element.firstChildElement(QStringLiteral("categorie")).text(), categorie);
        // There are always 14 child elements whatever the type, because empty fields still get
        // their element.
        QCOMPARE(element.childNodes().size(), 14);
        // Not attached to the document.
        QVERIFY(document.documentElement().isNull());
    }

    // Beyond the 14 elements of toXml there are three more, in this order: id-abonne, prenom-nom
    // and login-abonne.
    void toXmlAbonne()
    {
        Profil p;
        remplir(p);
        QDomDocument document;
        const QDomElement element = p.toXmlAbonne(&document, QStringLiteral("abonne"));
        QCOMPARE(element.childNodes().size(), 17);
        QDomNode enfant = element.lastChild();
        QCOMPARE(enfant.toElement().tagName(), QStringLiteral("login-abonne"));
        QCOMPARE(enfant.toElement().text(), QStringLiteral("lea"));
        enfant = enfant.previousSibling();
        QCOMPARE(enfant.toElement().tagName(), QStringLiteral("prenom-nom"));
        // This particulier text is prenom, nom, fonction, entreprise, all in capitals without
        // accents, with "&" replaced by a lowercase "et".
        QCOMPARE(enfant.toElement().text(), QStringLiteral("LEA DURAND DG ACME et CIE"));
        enfant = enfant.previousSibling();
        QCOMPARE(enfant.toElement().tagName(), QStringLiteral("id-abonne"));
        QCOMPARE(enfant.toElement().text(), QStringLiteral("42"));
    }

    void xmlSansDocument()
    {
        Profil p;
        // With no document to create nodes from, both methods return a null element instead of
        // building one.
        QVERIFY(p.toXml(nullptr, QStringLiteral("p")).isNull());
        QVERIFY(p.toXmlAbonne(nullptr, QStringLiteral("p")).isNull());
    }

    // Accents are removed. A particulier reads prenom, nom, fonction, entreprise; a professional
    // reads entreprise, prenom, nom, fonction. When the text is longer than the limit, parts are
    // shortened in steps. For example, 27+1+13+1+13+1+9 = 65 > 50, so prenom becomes its initial
    // and fonction is dropped, giving 44 characters. With limit 10, "Jean Dupont" (11) becomes "J.
    // Dupont" (9). With limit 9, only "Dupontel" (8) fits. A 60-character entreprise is cut to 49
    // characters plus "." to make exactly 50.
    void getPrenomNom_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("champs"); // entreprise, prenom, nom, fonction
        QTest::addColumn<int>("longueur");
        QTest::addColumn<QString>("attendu");
        QTest::newRow("pro sans entreprise") << 1 << QStringList{"", "Jean", "Dupont", ""} << 50 << "Jean Dupont";
        QTest::newRow("accents") << 2 << QStringList{"", "Élodie", "Lefèvre", ""} << 50 << "Elodie Lefevre";
        QTest::newRow("particulier ordre") << 2 << QStringList{"ACME", "Jean", "Dupont", "DG"} << 50
                                           << "Jean Dupont DG ACME";
        QTest::newRow("pro ordre") << 1 << QStringList{"ACME", "Jean", "Dupont", "DG"} << 50 << "ACME Jean Dupont DG";
        QTest::newRow("initiale puis sans fonction")
            << 1 << QStringList{"Compagnie Generale des Eaux", "Jean-Baptiste", "Dupont-Lajoie", "Directeur"} << 50
            << "Compagnie Generale des Eaux J. Dupont-Lajoie";
        QTest::newRow("entreprise de 60") << 1 << QStringList{QString(60, 'E'), "", "", ""} << 50
                                          << QString(49, 'E') + ".";
        QTest::newRow("particulier court") << 2 << QStringList{"", "Jean", "Dupont", ""} << 10 << "J. Dupont";
        QTest::newRow("particulier nom seul") << 2 << QStringList{"ACME", "Jean", "Dupontel", ""} << 9 << "Dupontel";
    }

    void getPrenomNom()
    {
        QFETCH(int, type);
        QFETCH(QStringList, champs);
        QFETCH(int, longueur);
        QFETCH(QString, attendu);
        ProfilBrut p;
        p.setType(type);
        p.forcer(champs[0], champs[1], champs[2], champs[3]);
        QCOMPARE(p.getPrenomNom(longueur), attendu);
    }
};

// The tests run without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProfilTextes)
#include "tst_ProfilTextes.moc"
