// The automation's parameter map (arguments and input files, the order of a
// key's values, the typed reads, the containment of the paths a file gives),
// its business parsers and the two records of its response.
#include "ArgumentLigneCommande.h"
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FichiersAutomatisation.h"
#include "InfosErreur.h"
#include "InfosOperation.h"
#include "ParserConfiguration.h"
#include "ParserMetier.h"
#include "XMLFactory.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/Trace.h"

#include <QTest>

#include <limits>
#include <memory>

using namespace ClesAutomatisation;
namespace F = FichiersAutomatisation;

namespace
{
using Paires = QList<QPair<QString, QString>>;

CarteParametres carte(const Paires& paires)
{
    CarteParametres c;
    for (const auto& [cle, valeur] : paires)
        c.insert(cle, valeur);
    return c;
}

// A recipient complete for every service level: name, address, phone, e-mail.
Paires destinataireComplet()
{
    return {{DESTINATAIRE_NOM, QStringLiteral("Martin")},
            {DESTINATAIRE_PRENOM, QStringLiteral("Éloïse")},
            {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
            {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
            {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")},
            {DESTINATAIRE_TEL_PRINCIPAL, QStringLiteral("06 12 34 56 78")},
            {DESTINATAIRE_EMAIL, QStringLiteral("eloise.martin@exemple.fr")}};
}
} // namespace

class TestParametresAutomatisation : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString chemin(const QString& relatif) const { return m_dossier->fichier(relatif); }

    // Writes the file and returns its path even when the write fails, with only a warning, so a
    // failed write surfaces later as a missing or unreadable input rather than here.
    QString ecrireEntree(const QString& relatif, const QByteArray& xml) const
    {
        const QString fichier = chemin(relatif);
        if (!F::ecrire(fichier, xml))
            qWarning("ecriture de %s impossible", qPrintable(fichier));
        return fichier;
    }

    // creerArguments hands back a map it allocated. The unique_ptr frees it once the copy is
    // returned, and nothing leaks if it throws. This is also the path that loads every xml_entree
    // file into the map.
    CarteParametres arguments(const QStringList& liste) const
    {
        const std::unique_ptr<CarteParametres> c(ArgumentLigneCommande::creerArguments(liste));
        return *c;
    }

private Q_SLOTS:
    // Each test gets a fresh data folder, so files, links and traces written by one test never
    // reach the next. A folder that fails estValide stops the test before any file is written.
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QVERIFY(m_dossier->estValide());
    }
    void cleanup() { m_dossier.reset(); }

    // --- Arguments -----------------------------------------------------------

    void argument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("cles");
        QTest::addColumn<QStringList>("valeurs");
        // Only the first '=' splits: everything after it, later '=' included, is the value.
        QTest::newRow("egal dans la valeur") << "a=b=c" << QStringList{"a"} << QStringList{"b=c"};
        // The key is trimmed and lowercased, but the value keeps the blank that followed the '=',
        // so " x" is stored, not "x".
        QTest::newRow("blancs autour du egal")
            << " Session_Service = x" << QStringList{"session_service"} << QStringList{" x"};
        // An '=' with nothing after it still stores the key, with an empty value.
        QTest::newRow("valeur vide") << "enveloppe_courrier=" << QStringList{"enveloppe_courrier"} << QStringList{""};
        // An argument with no '=' adds nothing and raises no error.
        QTest::newRow("sans egal") << "relever_abonne" << QStringList{} << QStringList{};
    }
    void argument()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, cles);
        QFETCH(QStringList, valeurs);
        CarteParametres c;
        ArgumentLigneCommande::analyserLigneCommande(c, {argument});
        // Comparing keys() and values() as whole lists checks that the map holds exactly these
        // entries and no others.
        QCOMPARE(c.keys(), cles);
        QCOMPARE(c.values(), valeurs);
    }

    void argumentCommencantParEgal()
    {
        CarteParametres c;
        c.insert(QStringLiteral("deja"), QStringLiteral("la"));
        // The bad argument sits between two good ones. The exception carries the offending
        // argument, the reason and the function, in that order, and nothing else.
        const auto e = capturerException([&] { ArgumentLigneCommande::analyserLigneCommande(c, {"a=1", "=x", "b=2"}); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 803);
        QCOMPARE(*e->getParametres(), (QStringList{"=x", "Signe égal en début d'argument",
                                                   "ArgumentLigneCommande::analyserLigneCommande"}));
        // creerArguments fails on the same input. The delete only runs if it returned, so nothing
        // is freed when it throws.
        QVERIFY(capturerException([] { delete ArgumentLigneCommande::creerArguments({"=x"}); }));
    }

    // --- Order of a key's values ---------------------------------------------

    void ordreDesValeurs_data()
    {
        QTest::addColumn<QStringList>("ligneCommande");
        QTest::addColumn<QList<QByteArray>>("fichiers");
        QTest::addColumn<QString>("simple");
        QTest::addColumn<QStringList>("liste");

        // Builds input-file XML holding meta_auteur once per value, in the order given, so a row
        // can put two values of one key in the same file.
        const auto fichier = [](const QStringList& valeurs) {
            Paires paires;
            for (const QString& v : valeurs)
                paires << qMakePair(QStringLiteral("meta_auteur"), v);
            return F::xmlEntree(paires);
        };
        // Within one source the later value comes first in values(), and valeurParametre returns
        // that first one.
        QTest::newRow("deux fois en argument")
            << QStringList{"meta_auteur=1", "meta_auteur=2"} << QList<QByteArray>{} << "2" << QStringList{"2", "1"};
        // An argument value is expected ahead of a file value for the same key, even though the
        // file is named after it on the command line.
        QTest::newRow("argument contre fichier")
            << QStringList{"meta_auteur=c"} << QList<QByteArray>{fichier({"f"})} << "c" << QStringList{"c", "f"};
        QTest::newRow("deux fois dans un fichier")
            << QStringList{} << QList<QByteArray>{fichier({"1", "2"})} << "2" << QStringList{"2", "1"};
        // Across files the later file's values come first: f2, then f1's values newest first.
        QTest::newRow("deux fichiers")
            << QStringList{} << QList<QByteArray>{fichier({"f1a", "f1b"}), fichier({"f2"})} << "f2"
            << QStringList{"f2", "f1b", "f1a"};
        // Trace of the full order: argument values lead (c2, c1), then file values (f2, f1), so
        // the single read is c2.
        QTest::newRow("arguments puis fichiers")
            << QStringList{"meta_auteur=c1", "meta_auteur=c2"} << QList<QByteArray>{fichier({"f1"}), fichier({"f2"})}
            << "c2" << QStringList{"c2", "c1", "f2", "f1"};
    }
    void ordreDesValeurs()
    {
        QFETCH(QStringList, ligneCommande);
        QFETCH(QList<QByteArray>, fichiers);
        QFETCH(QString, simple);
        QFETCH(QStringList, liste);
        // Each file is written as f1.xml, f2.xml… in row order, and appended as an xml_entree
        // argument after the row's own arguments.
        for (int i = 0; i < fichiers.size(); ++i)
            ligneCommande << QStringLiteral("xml_entree=") + ecrireEntree(QStringLiteral("f%1.xml").arg(i + 1), fichiers[i]);
        const CarteParametres c = arguments(ligneCommande);
        QCOMPARE(ParserConfiguration::valeurParametre(&c, META_AUTEUR), simple);
        QCOMPARE(c.values(META_AUTEUR), liste);
    }

    // Both input files are loaded, the first given first; "xml_entree" in a
    // file loads nothing more.
    void fichiersEntree()
    {
        const QString f3 = ecrireEntree(QStringLiteral("f3.xml"), F::xmlEntree({{"meta_titre", "trois"}}));
        const QString f1 = ecrireEntree(QStringLiteral("f1.xml"), F::xmlEntree({{"meta_titre", "un"}, {"xml_entree", f3}}));
        const QString f2 = ecrireEntree(QStringLiteral("f2.xml"), F::xmlEntree({{"meta_titre", "deux"}}));
        const CarteParametres c = arguments({"xml_entree=" + f1, "xml_entree=" + f2});
        // The path f1 names through its own xml_entree is listed first, ahead of f1 and f2,
        // although f3's title never reaches the map.
        QCOMPARE(ParserMetier::parserFichiersEntree(c), (QStringList{f3, f1, f2}));
        QCOMPARE(c.values(META_TITRE), (QStringList{"deux", "un"}));
    }

    // --- Input files ---------------------------------------------------------

    void lectureFichier_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("cles");
        QTest::addColumn<QStringList>("valeurs");
        // Element names are lowercased and joined with '_' into the key. The text loses its outer
        // blanks and newline, but keeps its inner spaces.
        QTest::newRow("noms en minuscules, valeur sans ses blancs")
            << QByteArray("<quorvane><Destinataire><Nom>  Dupont de la Tour \n</Nom></Destinataire></quorvane>")
            << QStringList{"destinataire_nom"} << QStringList{"Dupont de la Tour"};
        // The root must match RACINE_XML exactly, case included. A capitalized root yields an
        // empty map, not an error.
        QTest::newRow("racine avec une majuscule")
            << QByteArray("<Quorvane><destinataire><nom>x</nom></destinataire></Quorvane>") << QStringList{}
            << QStringList{};
        // Text directly under a first-level group, and comments, produce no entry: a parameter
        // needs an element under a group.
        QTest::newRow("groupe sans parametre")
            << QByteArray("<quorvane><destinataire>texte seul</destinataire><!-- note --></quorvane>") << QStringList{}
            << QStringList{};
        // Deeper elements do not add keys. Their text is concatenated into the second-level value,
        // then trimmed: " a" + "b" + "c" + " " gives "abc".
        QTest::newRow("texte des descendants joint")
            << QByteArray("<quorvane><meta><titre> a<b>b</b><c><d>c</d></c> </titre></meta></quorvane>")
            << QStringList{"meta_titre"} << QStringList{"abc"};
        // A CDATA section is kept literally and the entity is decoded, so the markup-like text
        // comes back as plain characters.
        QTest::newRow("section CDATA et entite")
            << QByteArray("<quorvane><meta><sujet><![CDATA[<x>]]> &amp; y</sujet></meta></quorvane>")
            << QStringList{"meta_sujet"} << QStringList{"<x> & y"};
    }
    void lectureFichier()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, cles);
        QFETCH(QStringList, valeurs);
        const CarteParametres c = XMLFactory::chargerParametres(ecrireEntree(QStringLiteral("e.xml"), xml), RACINE_XML);
        QCOMPARE(c.keys(), cles);
        QCOMPARE(c.values(), valeurs);
    }

    void fichierEnErreur_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("ligne");
        QTest::newRow("balise non fermee") << QByteArray("<quorvane>\n<a>\n<b></a>\n</quorvane>\n") << 3;
        // Text after the root is reported on its own line, 3, after the blank line.
        QTest::newRow("texte apres la racine") << QByteArray("<quorvane/>\n\nreste") << 3;
        QByteArray profond;
        for (int i = 0; i < XMLFactory::PROFONDEUR_MAX + 1; ++i)
            profond += "<a>";
        QTest::newRow("imbrication trop profonde") << profond << 1;
        QTest::newRow("entites en cascade")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE q [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n]>\n"
                          "<quorvane><meta><titre>&e;&e;&e;&e;&e;&e;&e;&e;</titre></meta></quorvane>\n")
            << 9;
    }
    // Malformed, too deep or expanding without end: 311, whose last line is
    // the parser's message, " ligne: ", the line, ", col:" and the column.
    void fichierEnErreur()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, ligne);
        const QString fichier = ecrireEntree(QStringLiteral("e.xml"), xml);
        // chargerFichierXml returns an allocated object, deleted only if the load succeeds, which
        // these rows expect never to happen.
        const auto e = capturerException([&] { delete XMLFactory::chargerFichierXml(fichier); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 311);
        const QStringList lignes = *e->getParametres();
        // Exactly three parameters: the file path, the function name, then the parser's message
        // with its position.
        QCOMPARE(lignes.size(), 3);
        QCOMPARE(lignes.mid(0, 2), (QStringList{fichier, "XMLFactory::chargerFichierXml"}));
        // Only the tail format is fixed; the parser's own wording before " ligne: " may be
        // anything non-empty. The column is matched but not compared.
        const QRegularExpressionMatch fin =
            QRegularExpression(QStringLiteral("^.+ ligne: (\\d+), col:\\d+$")).match(lignes.at(2));
        QVERIFY2(fin.hasMatch(), qPrintable(lignes.at(2)));
        QCOMPARE(fin.captured(1).toInt(), ligne);
    }

    // An external entity is never fetched: the file it names is not read.
    void entiteExterneNonLue()
    {
        // The named file really exists, so a load that fetched external entities would succeed and
        // put its content in the title.
        QVERIFY(F::ecrire(chemin(QStringLiteral("secret.txt")), "contenu-secret"));
        const QString fichier = ecrireEntree(
            QStringLiteral("e.xml"),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE quorvane [ <!ENTITY s SYSTEM \"file://"
                + chemin(QStringLiteral("secret.txt")).toUtf8() + "\"> ]>\n<quorvane><meta><titre>&s;</titre></meta></quorvane>\n");
        CarteParametres c;
        const auto e = capturerException([&] { c = XMLFactory::chargerParametres(fichier, RACINE_XML); });
        // Either outcome passes: a refusal with 311, or a map in which no value carries the secret
        // text.
        QVERIFY(e ? e->getCode() == 311 : !c.values().join(QString()).contains(QStringLiteral("contenu-secret")));
    }

    void fichierAbsentOuIlisible()
    {
        // A missing file gives 300 with exactly the path and the function.
        const QString absent = chemin(QStringLiteral("absent.xml"));
        auto e = capturerException([&] { delete XMLFactory::chargerFichierXml(absent); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        QCOMPARE(*e->getParametres(), (QStringList{absent, "XMLFactory::chargerFichierXml"}));
        // A folder exists but cannot be opened as a file.
        QVERIFY(QDir().mkpath(chemin(QStringLiteral("dossier.xml"))));
        // A folder by that name exists, so this exercises the open failure, 301, rather than the
        // missing-file code.
        e = capturerException([&] { delete XMLFactory::chargerFichierXml(chemin(QStringLiteral("dossier.xml"))); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 301);
    }

    // --- Paths given by an input file ------------------------------------------

    void cheminsDuFichier_data()
    {
        QTest::addColumn<QString>("cle");
        QTest::addColumn<QString>("valeur");
        // The expected value is the stored path relative to the input file's folder, and it is
        // joined to the canonical folder before comparing.
        QTest::addColumn<QString>("attendu");  // relative to the file's folder; empty: refused
        QTest::newRow("nom simple") << ENVELOPPE_COURRIER << "lettre.pdf" << "lettre.pdf";
        // ".." that stays inside the folder is accepted and resolved away.
        QTest::newRow("sous-dossier et retour") << ENVELOPPE_PIECEJOINTE << "pj/../lettre.pdf" << "lettre.pdf";
        // An absolute path is accepted when it lands inside the folder; '@' becomes the folder
        // path before the file is written.
        QTest::newRow("absolu dedans") << CERTIFICAT_FICHIER << "@/lettre.pdf" << "lettre.pdf";
        // A link inside the folder is replaced by its target, so the map holds lettre.pdf, not
        // lien-interne.
        QTest::newRow("lien interne") << ENVELOPPE_COURRIER << "lien-interne" << "lettre.pdf";
        // A folder that does not exist yet is accepted as written, as long as it would sit inside.
        QTest::newRow("dossier a creer") << REPERTOIRE_RELEVE << "releves/2024" << "releves/2024";
        QTest::newRow("dossier courant") << REPERTOIRE_RELEVE << "." << ".";
        // The '|' and '*' characters are removed from the path.
        QTest::newRow("caracteres interdits retires") << REPERTOIRE_PREPARATIONS << "pre|pa*" << "prepa";
        // The output file may name a subfolder that does not exist yet.
        QTest::newRow("sortie a creer") << XML_SORTIE << "reponses/sortie.xml" << "reponses/sortie.xml";
        QTest::newRow("parent") << ENVELOPPE_COURRIER << "../x.pdf" << "";
        QTest::newRow("absolu dehors") << ENVELOPPE_PIECEJOINTE << "@@/x.pdf" << "";
        // A link whose target lies outside is refused even though the link itself sits inside.
        QTest::newRow("lien vers dehors") << CERTIFICAT_FICHIER << "lien-dehors" << "";
        // Going through a link to an outside folder is refused even for a child that does not
        // exist; the test also checks that it is not created.
        QTest::newRow("a travers un lien vers dehors") << REPERTOIRE_RELEVE << "dossier-dehors/sous" << "";
        // lien-sous points to entree/sous, and the two ".." climb above entree whether the link is
        // followed first or not.
        QTest::newRow("remonte apres un lien") << ENVELOPPE_COURRIER << "lien-sous/../../x.pdf" << "";
        // A not-yet-existing folder followed by two ".." still ends above the input folder.
        QTest::newRow("dossier a creer puis remonte") << XML_SORTIE << "neuf/../../x.xml" << "";
        // A link whose target does not exist is refused rather than kept.
        QTest::newRow("lien casse") << ENVELOPPE_COURRIER << "lien-casse" << "";
        // Removing '|' turns ".|./x" into "../x", and the expected refusal shows that containment
        // is judged after the removal.
        QTest::newRow("retrait qui ferait un parent") << REPERTOIRE_RELEVE << ".|./x" << "";
    }
    // A path an input file gives is taken in that file's folder and must stay
    // there (".." and links resolved); otherwise 804 names the key and the map
    // gets nothing from the file.
    void cheminsDuFichier()
    {
        QFETCH(QString, cle);
        QFETCH(QString, valeur);
        QFETCH(QString, attendu);
        const QString entree = chemin(QStringLiteral("entree"));
        const QString dehors = chemin(QStringLiteral("dehors"));
        QVERIFY(F::ecrire(entree + QStringLiteral("/lettre.pdf"), F::lettre("dedans")));
        QVERIFY(QDir().mkpath(entree + QStringLiteral("/sous")));
        QVERIFY(F::ecrire(dehors + QStringLiteral("/x.pdf"), F::lettre("dehors")));
        // The links cover each case the rows need: inside file, outside file, outside folder,
        // inside folder, and a target that is never created.
        QVERIFY(QFile::link(entree + QStringLiteral("/lettre.pdf"), entree + QStringLiteral("/lien-interne")));
        QVERIFY(QFile::link(dehors + QStringLiteral("/x.pdf"), entree + QStringLiteral("/lien-dehors")));
        QVERIFY(QFile::link(dehors, entree + QStringLiteral("/dossier-dehors")));
        QVERIFY(QFile::link(entree + QStringLiteral("/sous"), entree + QStringLiteral("/lien-sous")));
        QVERIFY(QFile::link(entree + QStringLiteral("/rien"), entree + QStringLiteral("/lien-casse")));
        // "@@" must be replaced before "@", or the single-'@' replacement would split it into two
        // inside paths.
        valeur.replace(QStringLiteral("@@"), dehors).replace(QLatin1Char('@'), entree);

        // The input file sits in entree, whose folder is the one paths must stay in. The title is
        // there to show whether anything from the file was kept.
        const QString fichier = ecrireEntree(QStringLiteral("entree/e.xml"),
                                             F::xmlEntree({{cle, valeur}, {META_TITRE, QStringLiteral("titre")}}));
        CarteParametres c;
        const auto e = capturerException([&] { ArgumentLigneCommande::ajouterFichierXml(c, fichier); });
        if (attendu.isEmpty()) {
            QVERIFY(e);
            QCOMPARE(e->getCode(), 804);
            QCOMPARE(*e->getParametres(), (QStringList{cle, "Chemin hors du dossier du fichier XML",
                                                       "ArgumentLigneCommande::ajouterFichierXml"}));
            // The title is absent too: one refused path drops every value the file gave, not just
            // the bad key.
            QVERIFY(c.isEmpty());
            QVERIFY(!QFileInfo::exists(dehors + QStringLiteral("/sous")));
        } else {
            QVERIFY(!e);
            // The expected value uses the canonical folder because the map holds the resolved
            // absolute path. cleanPath turns "." into the folder itself, so "dossier courant"
            // expects exactly reel.
            const QString reel = QDir(entree).canonicalPath();
            QCOMPARE(c.value(cle), QDir::cleanPath(reel + QLatin1Char('/') + attendu));
        }
    }

    // Arguments are the caller's: kept as given, whatever they name.
    void cheminsEnArgument()
    {
        // These same keys are checked inside files, but as arguments a relative parent, an outside
        // absolute folder and a bare name pass through unchanged.
        const CarteParametres c = arguments({"enveloppe_courrier=../x.pdf", "repertoire_releve=/tmp/ailleurs",
                                             "xml_sortie=sortie.xml"});
        QCOMPARE(c.value(ENVELOPPE_COURRIER), QStringLiteral("../x.pdf"));
        QCOMPARE(c.value(REPERTOIRE_RELEVE), QStringLiteral("/tmp/ailleurs"));
        QCOMPARE(c.value(XML_SORTIE), QStringLiteral("sortie.xml"));
    }

    // --- Typed reads ---------------------------------------------------------

    void lectureOuiNon_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<bool>("defaut");
        QTest::addColumn<bool>("attendu");
        QTest::addColumn<bool>("erreurStricte");
        // Outer blanks and tabs are dropped and case is ignored, so "  OUI \t" reads true.
        QTest::newRow("OUI entoure de blancs") << "  OUI \t" << false << true << false;
        QTest::newRow("Non") << "Non" << true << false << false;
        // "yes" is not a recognized word: the lenient read falls back to the default (true here),
        // and the strict read throws 808.
        QTest::newRow("yes") << "yes" << true << true << true;
        // A present but empty value counts as unconvertible in strict mode, whereas an absent key
        // returns the default even in strict mode.
        QTest::newRow("vide") << "" << false << false << true;
    }
    void lectureOuiNon()
    {
        QFETCH(QString, valeur);
        QFETCH(bool, defaut);
        QFETCH(bool, attendu);
        QFETCH(bool, erreurStricte);
        const CarteParametres c = carte({{PAPIER_COULEUR, valeur}});
        QCOMPARE(ParserConfiguration::valeurParametreBool(&c, PAPIER_COULEUR, defaut, false), attendu);
        // The key is absent from the map, so even a strict read gives the default without
        // throwing.
        QCOMPARE(ParserConfiguration::valeurParametreBool(&c, PAPIER_RECTOVERSO, defaut, true), defaut);
        const auto e = capturerException([&] { ParserConfiguration::valeurParametreBool(&c, PAPIER_COULEUR, defaut, true); });
        QCOMPARE(bool(e), erreurStricte);
        if (e) {
            QCOMPARE(e->getCode(), 808);
            // Only the parameter lines from the third onward are fixed: the key and the exact raw
            // value, unquoted text included.
            QCOMPARE(e->getParametres()->mid(2),
                     (QStringList{"Paramètre: papier_couleur", "Chaîne inconvertible: \"" + valeur + '"'}));
        }
    }

    void lectureEntier_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<int>("attendu");
        QTest::addColumn<bool>("erreurStricte");
        // A space between digit groups is accepted, so "1 000" reads 1000.
        QTest::newRow("groupes de chiffres") << "1 000" << 1000 << false;
        QTest::newRow("signe") << " -12 " << -12 << false;
        // Blanks only are treated like absence: the default 7 comes back and even the strict read
        // does not throw.
        QTest::newRow("que des blancs") << "   " << 7 << false;
        QTest::newRow("chiffres et lettres") << "12a" << 7 << true;
        // 2147483648 is one past the largest 32-bit int, so it is refused rather than wrapped.
        QTest::newRow("hors 32 bits") << "2147483648" << 7 << true;
    }
    void lectureEntier()
    {
        QFETCH(QString, valeur);
        QFETCH(int, attendu);
        QFETCH(bool, erreurStricte);
        const CarteParametres c = carte({{PAPIER_DELAI, valeur}});
        QCOMPARE(ParserConfiguration::valeurParametreInt(&c, PAPIER_DELAI, 7, false), attendu);
        const auto e = capturerException([&] { ParserConfiguration::valeurParametreInt(&c, PAPIER_DELAI, 7, true); });
        QCOMPARE(bool(e), erreurStricte);
        if (e) {
            QCOMPARE(e->getCode(), 806);
            QCOMPARE(*e->getParametres(),
                     (QStringList{"ParserConfiguration::valeurParametreInt", "Echec conversion string-->int.",
                                  "Paramètre: papier_delai", "Chaîne inconvertible: \"" + valeur + '"'}));
        }
    }

    void lectureEntier64_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<quint64>("attendu");
        QTest::addColumn<bool>("erreurStricte");
        // 18446744073709551615 is 2⁶⁴ − 1, the largest value, and must come back exactly.
        QTest::newRow("plus grand") << "18446744073709551615" << std::numeric_limits<quint64>::max() << false;
        QTest::newRow("groupes") << "1 000 000 001" << quint64(1000000001) << false;
        // Unlike the 32-bit read's blanks, an empty value here is an error in strict mode.
        QTest::newRow("vide") << "" << quint64(3) << true;
        QTest::newRow("negatif") << "-5" << quint64(3) << true;
        // An explicit '+' is refused just as '-' is, so only bare digits and group spaces pass.
        QTest::newRow("signe plus") << "+5" << quint64(3) << true;
        // One past 2⁶⁴ − 1 is refused instead of wrapping to 0.
        QTest::newRow("au-dela de 64 bits") << "18446744073709551616" << quint64(3) << true;
    }
    void lectureEntier64()
    {
        QFETCH(QString, valeur);
        QFETCH(quint64, attendu);
        QFETCH(bool, erreurStricte);
        const CarteParametres c = carte({{ENVELOPPE_NUMERO, valeur}});
        QCOMPARE(ParserMetier::valeurParametreQuint64(&c, ENVELOPPE_NUMERO, 3, false), attendu);
        const auto e = capturerException([&] { ParserMetier::valeurParametreQuint64(&c, ENVELOPPE_NUMERO, 3, true); });
        QCOMPARE(bool(e), erreurStricte);
        if (e) {
            QCOMPARE(e->getCode(), 807);
            QCOMPARE(*e->getParametres(),
                     (QStringList{"ParserMetier::valeurParametreQuint64", "Echec conversion string-->uint64.",
                                  "Paramètre: enveloppe_numero", "Chaîne inconvertible: \"" + valeur + '"'}));
        }
    }

    void lectureTexteEtTelephone_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QString>("telephone");
        // The plain trimmed read keeps the double space inside. The phone read also collapses it
        // to a single space.
        QTest::newRow("mobile international")
            << "  +33 6  12 34 56 78 " << "+33 6  12 34 56 78" << "+33 6 12 34 56 78";
        QTest::newRow("fixe") << "01.23.45.67.89" << "01.23.45.67.89" << "01.23.45.67.89";
        // Text that is not a phone number gives the default from the phone read, but is returned
        // trimmed by the text read.
        QTest::newRow("mot") << " bonjour " << "bonjour" << "defaut";
        // An empty value is present, so both text reads return "" rather than the default. Only
        // the phone read falls back.
        QTest::newRow("vide present") << "" << "" << "defaut";
    }
    void lectureTexteEtTelephone()
    {
        QFETCH(QString, valeur);
        QFETCH(QString, texte);
        QFETCH(QString, telephone);
        const CarteParametres c = carte({{DESTINATAIRE_FAX, valeur}});
        // ParserConfiguration returns the raw value, blanks included. ParserMetier's text read is
        // the one that trims.
        QCOMPARE(ParserConfiguration::valeurParametre(&c, DESTINATAIRE_FAX, QStringLiteral("defaut")), valeur);
        QCOMPARE(ParserMetier::valeurParametre(&c, DESTINATAIRE_FAX, QStringLiteral("defaut")), texte);
        QCOMPARE(ParserMetier::valeurParametreNormalise(&c, DESTINATAIRE_FAX, QStringLiteral("defaut")), telephone);
    }

    // No map, or an empty one: every key reads as absent.
    void carteAbsente()
    {
        const CarteParametres vide;
        // A null pointer and an empty map must behave the same way for every typed read.
        for (const CarteParametres* c : {static_cast<const CarteParametres*>(nullptr), &vide}) {
            QCOMPARE(ParserConfiguration::valeurParametre(c, META_TITRE, QStringLiteral("d")), QStringLiteral("d"));
            // Strict mode does not turn an absent key into an error: each read returns its
            // default.
            QCOMPARE(ParserConfiguration::valeurParametreBool(c, PAPIER_ACTIVER, true, true), true);
            QCOMPARE(ParserConfiguration::valeurParametreInt(c, PAPIER_DELAI, -1, true), -1);
            QCOMPARE(ParserMetier::valeurParametreQuint64(c, ENVELOPPE_NUMERO, 9, true), quint64(9));
            QCOMPARE(ParserMetier::valeurParametreNormalise(c, DESTINATAIRE_FAX, QStringLiteral("d")), QStringLiteral("d"));
        }
    }

    // --- Business parsers ----------------------------------------------------

    void enveloppe_data()
    {
        QTest::addColumn<Paires>("paires");
        QTest::addColumn<int>("niveau");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("delai");
        // The envelope's fields are compared only for rows expecting 0; other rows stop after the
        // code check.
        QTest::addColumn<int>("code");  // 0: the envelope is made

        const Paires complet = destinataireComplet();
        // Appends the row's own pairs after the complete recipient, so the recipient never causes
        // the error under test.
        const auto avec = [&complet](const Paires& autres) { return complet + autres; };
        // With paper disabled, a delay of 0 still yields delay 2, and the expected mask is 0x20 |
        // 0x2.
        QTest::newRow("papier inhibe, delai 0")
            << avec({{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {PAPIER_ACTIVER, "non"}, {PAPIER_DELAI, "0"}}) << 10
            << (0x20 | 0x2) << 2 << 0;
        // With paper disabled, a registered letter whose recipient lacks a phone is refused with
        // 805.
        QTest::newRow("inhibe: recommande sans telephone refuse")
            << Paires{{DESTINATAIRE_NOM, "Martin"}, {DESTINATAIRE_ADRESSEL1, "1 rue A"}, {DESTINATAIRE_CODEPOSTAL, "75011"},
                      {DESTINATAIRE_COMMUNE, "Paris"}, {ENVELOPPE_NIVEAUDESERVICE, "RECOMMANDE"},
                      {PAPIER_ACTIVER, "non"}, {PAPIER_DELAI, "0"}}
            << 30 << 0 << 0 << 805;
        // Without papier_activer, the same phoneless recipient is accepted, and delay 0 gives
        // delay 2 with mask 0x10 | 0x2.
        QTest::newRow("papier force: recommande sans telephone accepte")
            << Paires{{DESTINATAIRE_NOM, "Martin"}, {DESTINATAIRE_ADRESSEL1, "1 rue A"}, {DESTINATAIRE_CODEPOSTAL, "75011"},
                      {DESTINATAIRE_COMMUNE, "Paris"}, {ENVELOPPE_NIVEAUDESERVICE, "RECOMMANDE"}, {PAPIER_DELAI, "0"}}
            << 30 << (0x10 | 0x2) << 2 << 0;
        // The level name is matched whatever its case: "prioritaire" gives 20. A missing delay
        // gives 15.
        QTest::newRow("delai absent") << avec({{ENVELOPPE_NIVEAUDESERVICE, "prioritaire"}}) << 20 << 0x2 << 15 << 0;
        // A delay of 30 is not kept: delay 15 is expected, with 0x8 added to the mask.
        QTest::newRow("delai 30") << avec({{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {PAPIER_DELAI, "30"}}) << 10
                                  << (0x8 | 0x2) << 15 << 0;
        QTest::newRow("delai non entier") << avec({{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {PAPIER_DELAI, "abc"}}) << 10
                                          << 0 << 0 << 806;
        // The recipient is checked before the delay, so the incomplete recipient's 805 is expected
        // instead of the delay's 806.
        QTest::newRow("delai non entier, destinataire incomplet d'abord")
            << Paires{{DESTINATAIRE_NOM, "Martin"}, {ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {PAPIER_DELAI, "abc"}} << 10
            << 0 << 0 << 805;
        QTest::newRow("recommande-ar en minuscules")
            << avec({{ENVELOPPE_NIVEAUDESERVICE, "recommande-ar"}}) << 40 << 0x2 << 15 << 0;
        QTest::newRow("recommande-ar exige le telephone")
            << Paires{{DESTINATAIRE_NOM, "Martin"}, {DESTINATAIRE_ADRESSEL1, "1 rue A"}, {DESTINATAIRE_CODEPOSTAL, "75011"},
                      {DESTINATAIRE_COMMUNE, "Paris"}, {ENVELOPPE_NIVEAUDESERVICE, "recommande-ar"}}
            << 40 << 0 << 0 << 805;
        // "confirme" gives level 35 and, unlike the registered levels, accepts a recipient with
        // neither phone nor e-mail.
        QTest::newRow("confirme sans telephone ni courriel")
            << Paires{{DESTINATAIRE_NOM, "Martin"}, {DESTINATAIRE_ADRESSEL1, "1 rue A"}, {DESTINATAIRE_CODEPOSTAL, "75011"},
                      {DESTINATAIRE_COMMUNE, "Paris"}, {ENVELOPPE_NIVEAUDESERVICE, "confirme"}}
            << 35 << 0x2 << 15 << 0;
        // Deliberate choice: the eIDAS bit for levels 30 and 40 only.
        QTest::newRow("qualifiee en simple") << avec({{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {ENVELOPPE_QUALIFIEE, "oui"}})
                                             << 10 << 0x2 << 15 << 0;
        QTest::newRow("qualifiee en recommande")
            << avec({{ENVELOPPE_NIVEAUDESERVICE, "RECOMMANDE"}, {ENVELOPPE_QUALIFIEE, "OUI"}}) << 30 << (0x8000 | 0x2)
            << 15 << 0;
        // An empty level is reported as missing (802), while an unknown name is reported as
        // invalid (804).
        QTest::newRow("niveau vide") << avec({{ENVELOPPE_NIVEAUDESERVICE, ""}}) << 0 << 0 << 0 << 802;
        QTest::newRow("niveau inconnu") << avec({{ENVELOPPE_NIVEAUDESERVICE, "express"}}) << 0 << 0 << 0 << 804;
    }
    void enveloppe()
    {
        QFETCH(Paires, paires);
        QFETCH(int, niveau);
        QFETCH(int, options);
        QFETCH(int, delai);
        QFETCH(int, code);
        // creerEnveloppe requires enveloppe_courrier, so every row gets a real letter file added
        // to its pairs.
        QVERIFY(F::ecrire(chemin(QStringLiteral("lettre.pdf")), F::lettre("lettre")));
        paires << qMakePair(ENVELOPPE_COURRIER, chemin(QStringLiteral("lettre.pdf")));
        Profil expediteur;
        std::unique_ptr<Enveloppe> enveloppe;
        const auto e = capturerException(
            [&] { enveloppe.reset(ParserMetier::creerEnveloppe(&expediteur, carte(paires), true)); });
        // A row expecting a code passes only if that exact code is thrown; a row expecting 0
        // passes only if nothing is thrown.
        QCOMPARE(e ? e->getCode() : 0, code);
        if (code != 0)
            return;
        QCOMPARE(enveloppe->getNiveauService(), niveau);
        QCOMPARE(enveloppe->getOptions(), options);
        QCOMPARE(enveloppe->getDelaiPapier(), delai);
        QCOMPARE(enveloppe->getNature(), 0);
        // The envelope keeps the very Profil passed in, not a copy, so expediteur must outlive it;
        // here both end with this scope.
        QCOMPARE(enveloppe->getExpediteur(), &expediteur);
        // The return level is 10 for every row accepted here, whatever the main level.
        QCOMPARE(enveloppe->getNiveauServiceRetour(), 10);
    }

    void enveloppeSansCourrier()
    {
        Profil expediteur;
        const auto e = capturerException([&] {
            // The recipient and level are complete, so the missing letter is the only error left.
            // Its parameters name the key and the function.
            delete ParserMetier::creerEnveloppe(&expediteur, carte(destinataireComplet() + Paires{{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}}), true);
        });
        QVERIFY(e);
        QCOMPARE(*e->getParametres(), (QStringList{"enveloppe_courrier", "ParserMetier::creerEnveloppe"}));
    }

    void impressionEtPiecesJointes()
    {
        QVERIFY(F::ecrire(chemin(QStringLiteral("lettre.pdf")), F::lettre("lettre")));
        QVERIFY(F::ecrire(chemin(QStringLiteral("pj.pdf")), F::lettre("piece")));
        QVERIFY(F::ecrire(chemin(QStringLiteral("pj2.pdf")), F::lettre("piece 2")));
        // Among the attachment values, the empty one and the repeated pj.pdf are expected to be
        // dropped, leaving pj.pdf then pj2.pdf.
        CarteParametres c = carte(destinataireComplet()
                                  + Paires{{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"},
                                           {PAPIER_RECTOVERSO, "oui"},
                                           {PAPIER_COULEUR, "non"},
                                           {PAPIER_ENVELOPPE, " c4 "},
                                           {ENVELOPPE_COURRIER, chemin(QStringLiteral("lettre.pdf"))},
                                           {ENVELOPPE_PIECEJOINTE, chemin(QStringLiteral("pj.pdf"))},
                                           {ENVELOPPE_PIECEJOINTE, ""},
                                           {ENVELOPPE_PIECEJOINTE, chemin(QStringLiteral("pj2.pdf"))},
                                           {ENVELOPPE_PIECEJOINTE, chemin(QStringLiteral("pj.pdf"))}});
        QCOMPARE(ParserMetier::parserPiecesJointes(c),
                 (QStringList{chemin(QStringLiteral("pj.pdf")), chemin(QStringLiteral("pj2.pdf"))}));
        Profil expediteur;
        const std::unique_ptr<Enveloppe> enveloppe(ParserMetier::creerEnveloppe(&expediteur, c, true));
        // The document carries the two deduplicated attachments, not all four values.
        QCOMPARE(enveloppe->getDocument()->getPiecesJointes()->size(), 2);
        const InfosCourrierHybride* infos = enveloppe->getInfosCourrierHybride();
        // Recto-verso "oui" gives duplex 1, colour "non" gives 0, and " c4 " with blanks and
        // lowercase gives envelope size 3.
        QCOMPARE((QList<int>{infos->getModeDuplex(), infos->getImpressionCouleur(), infos->getTailleEnveloppe()}),
                 (QList<int>{1, 0, 3}));
    }

    void destinataire_data()
    {
        QTest::addColumn<Paires>("paires");
        QTest::addColumn<QStringList>("champs");  // adresse L1, tel principal, tel secondaire, email, civilite, type
        // An empty adresseL1 falls back to destinataire_adresse, trimmed.
        QTest::newRow("adresse de repli")
            << Paires{{DESTINATAIRE_ADRESSEL1, ""}, {DESTINATAIRE_ADRESSE, "  12 rue de la Paix "}}
            << QStringList{"12 rue de la Paix", "", "", "", "0", "2"};
        // A principal phone that is not a number is dropped. The mobile then becomes the principal
        // phone and the landline the secondary one.
        QTest::newRow("mobile de repli")
            << Paires{{DESTINATAIRE_TEL_PRINCIPAL, "pas un numero"}, {DESTINATAIRE_TELMOBILE, "+33 6 12 34 56 78"},
                      {DESTINATAIRE_TELFIXE, "01 23 45 67 89"}}
            << QStringList{"", "+33 6 12 34 56 78", "01 23 45 67 89", "", "0", "2"};
        // An address with two dots in a row is refused and left empty, without an error. The
        // category "professionnel" gives type 1 instead of 2.
        QTest::newRow("courriel refuse")
            << Paires{{DESTINATAIRE_EMAIL, "a..b@exemple.fr"}, {DESTINATAIRE_CATEGORIE, "professionnel"}}
            << QStringList{"", "", "", "", "0", "1"};
        // The e-mail is trimmed, and "Madame" gives civility 2.
        QTest::newRow("courriel, civilite et nom")
            << Paires{{DESTINATAIRE_EMAIL, " eloise@exemple.fr  "}, {DESTINATAIRE_NOM, "Martin"}, {DESTINATAIRE_CIVILITE, "Madame"}}
            << QStringList{"", "", "", "eloise@exemple.fr", "2", "2"};
        // A name with no civility gives civility 4, against 0 when neither name nor civility is
        // given.
        QTest::newRow("nom sans civilite") << Paires{{DESTINATAIRE_NOM, "Martin"}}
                                           << QStringList{"", "", "", "", "4", "2"};
    }
    void destinataire()
    {
        QFETCH(Paires, paires);
        QFETCH(QStringList, champs);
        const std::unique_ptr<Destinataire> d(ParserMetier::creerDestinataire(carte(paires), false, false, false));
        QCOMPARE((QStringList{d->getAdresseL1(), d->getTelPrincipal(), d->getTelSecondaire(), d->getEmail(),
                              QString::number(d->getCivilite()), QString::number(d->getType())}),
                 champs);
        // No subscriber id is read from the map, so -1 is expected in every row.
        QCOMPARE(d->getIdAbonne(), -1);
    }

    void metaDonnees_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QDateTime>("attendue");
        QTest::newRow("ISO 8601") << "2024-03-05T10:20:30" << QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
        // Only ISO 8601 is read. Day/month/year gives an invalid QDateTime instead of an error.
        QTest::newRow("jour/mois/annee") << "05/03/2024" << QDateTime();
    }
    void metaDonnees()
    {
        QFETCH(QString, date);
        QFETCH(QDateTime, attendue);
        const std::unique_ptr<MetaDonnees> m(ParserMetier::creerMetaDonnees(
            carte({{META_DATE, date}, {META_AUTEUR, "Auteur"}, {META_TITRE, "Titre"}, {META_LANGUE, "fr"}})));
        // Both the creation and the modification date come from the single meta_date value.
        QCOMPARE(m->getDateCreation(), attendue);
        QCOMPARE(m->getDateModification(), attendue);
        QCOMPARE((QStringList{m->getAuteur(), m->getTitre(), m->getLangue()}), (QStringList{"Auteur", "Titre", "fr"}));
    }

    void document()
    {
        // Without enveloppe_courrier, the document cannot be made, and the error names the key and
        // creerDocument.
        auto e = capturerException([] { delete ParserMetier::creerDocument(carte({{META_TITRE, "t"}})); });
        QVERIFY(e);
        QCOMPARE(*e->getParametres(), (QStringList{"enveloppe_courrier", "ParserMetier::creerDocument"}));
        QVERIFY(F::ecrire(chemin(QStringLiteral("lettre.pdf")), F::lettre("lettre")));
        const std::unique_ptr<Document> d(
            ParserMetier::creerDocument(carte({{ENVELOPPE_COURRIER, chemin(QStringLiteral("lettre.pdf"))}, {META_TITRE, "t"}})));
        // The letter's name is the file name alone, without its folder.
        QCOMPARE(d->getCourrier()->getNom(), QStringLiteral("lettre.pdf"));
        QCOMPARE(d->getMetaDonnees()->getTitre(), QStringLiteral("t"));
    }

    void service_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The caught code is folded into the expected column: 804 becomes -1, 802 becomes -2, and
        // any other code becomes -3, which no row expects.
        QTest::addColumn<int>("service");  // -1: 804, -2: 802
        // The service name is matched whatever its case.
        QTest::newRow("casse differente") << QStringList{"session_service=RELEVER_Abonne"} << 1;
        QTest::newRow("interoperable") << QStringList{"session_service=signer_et_envoyer_lettre_interoperable"} << 12;
        QTest::newRow("preparation partagee") << QStringList{"session_service=ajouter_preparation_partagee"} << 10;
        // A leading blank is not trimmed from the name: it gives 804, and the raw value is
        // reported with its blank.
        QTest::newRow("blanc en tete") << QStringList{"session_service= relever_abonne"} << -1;
        QTest::newRow("absent") << QStringList{} << -2;
        // An empty name is reported as missing (802), like an absent one.
        QTest::newRow("vide") << QStringList{"session_service="} << -2;
    }
    void service()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, service);
        const CarteParametres c = this->arguments(arguments);
        int lu = 0;
        const auto e = capturerException([&] { lu = ParserMetier::parserService(c); });
        QCOMPARE(e ? (e->getCode() == 804 ? -1 : e->getCode() == 802 ? -2 : -3) : lu, service);
        if (service == -1)
            QCOMPARE(*e->getParametres(), (QStringList{" relever_abonne", "Nom de service non reconnu", "ParserMetier::parserService"}));
    }

    void nomsDesServices()
    {
        QStringList noms;
        // The loop also asks for -1 and 13, just outside the known range, and both are expected to
        // read "inconnu".
        for (int service = -1; service <= 13; ++service)
            noms << ParserMetier::nomService(service);
        // Names 0 to 12 are listed in number order, which agrees with parserService above:
        // relever_abonne is 1, ajouter_preparation_partagee 10, and the interoperable service 12.
        QCOMPARE(noms, (QStringList{"inconnu", "signer_et_envoyer", "relever_abonne", "relever_invite",
                                    "signer_recommande_abonne", "signer_lot_recommandes_abonne",
                                    "signer_recommande_invite", "refuser_recommande_abonne",
                                    "refuser_recommande_invite", "generer_empreinte_document",
                                    "envoyer_enveloppe_t_retour", "ajouter_preparation_partagee",
                                    "inscrire_destinataire", "signer_et_envoyer_lettre_interoperable", "inconnu"}));
    }

    void motDePasseSession_data()
    {
        QTest::addColumn<Paires>("paires");
        QTest::addColumn<QString>("attendu");
        // Expected digests: printf '<password>' | sha512sum
        QTest::newRow("secret") << Paires{{SESSION_MOTDEPASSE, "secret"}}
                                << "bd2b1aaf7ef4f09be9f52ce2d8d599674d81aa9d6a4421696dc4d93dd0619d68"
                                   "2ce56b4d64a9ef097761ced99e0f67265b5f76085e5b0ee7ca4696b2ad6fe2b2";
        QTest::newRow("accents en UTF-8") << Paires{{SESSION_MOTDEPASSE, "Mötdepässe1"}}
                                          << "be9a1ff7e68681667ee018027e3ec8d583ffd5e0b893cdd7ecc75b14a2998544"
                                             "3b1faf4e004134826fc8e36666bad5c49d5729f5a2b856d41acce677f17fcd91";
        // A given hash is returned exactly as written, same case, and the password beside it is
        // ignored.
        QTest::newRow("empreinte donnee") << Paires{{SESSION_MOTDEPASSE, "secret"}, {SESSION_HASHMOTDEPASSE, "ABC"}}
                                          << "ABC";
    }
    void motDePasseSession()
    {
        QFETCH(Paires, paires);
        QFETCH(QString, attendu);
        QCOMPARE(ParserMetier::parserParametresMotDePasseSession(carte(paires)), attendu);
    }

    void valeursObligatoires_data()
    {
        QTest::addColumn<int>("fonction");
        QTest::addColumn<QStringList>("lignes");
        QTest::newRow("sortie") << 0 << QStringList{"xml_sortie", "ParserMetier::parserFichierSortie"};
        QTest::newRow("numero") << 1 << QStringList{"enveloppe_numero", "ParserMetier::parserNumeroEnveloppe"};
        QTest::newRow("id releve T") << 2 << QStringList{"enveloppe_tidreleve", "ParserMetier::parserParametresTIdReleve"};
        QTest::newRow("code de validation")
            << 3 << QStringList{"enveloppe_tcodevalidation", "ParserMetier::parserParametresCodeValidation"};
        QTest::newRow("identifiant")
            << 4 << QStringList{"session_identifiant", "ParserMetier::parserParametresIdentifiantSession"};
        QTest::newRow("mot de passe")
            << 5 << QStringList{"session_motdepasse", "ParserMetier::parserParametresMotDePasseSession"};
        QTest::newRow("certificat")
            << 6 << QStringList{"session_code ou certificat_fichier", "ParserMetier::parserParametresFichierCertificat"};
        QTest::newRow("mot de passe du certificat")
            << 7 << QStringList{"certificat_motdepasse", "ParserMetier::parserParametresMotDePasseCertificat"};
        QTest::newRow("mot de passe du destinataire")
            << 8 << QStringList{"destinataire_motdepasse", "ParserMetier::parserParametresMotDePasseDestinataire"};
    }
    // Absent or empty: 802 with the key and the function.
    void valeursObligatoires()
    {
        QFETCH(int, fonction);
        QFETCH(QStringList, lignes);
        // section(' ', -1) keeps the last space-separated word of the first line: "session_code ou
        // certificat_fichier" gives certificat_fichier, and single-word keys stay as they are.
        const CarteParametres c = carte({{lignes.first().section(QLatin1Char(' '), -1), QString()}});
        // Each function is run twice, on an empty map and with the key present but empty, and both
        // must give 802 with the same two lines.
        for (const CarteParametres& lue : {CarteParametres(), c}) {
            const auto e = capturerException([&] {
                switch (fonction) {
                case 0: ParserMetier::parserFichierSortie(lue); break;
                case 1: ParserMetier::parserNumeroEnveloppe(lue); break;
                case 2: ParserMetier::parserParametresTIdReleve(lue); break;
                case 3: ParserMetier::parserParametresCodeValidation(lue); break;
                case 4: ParserMetier::parserParametresIdentifiantSession(lue); break;
                case 5: ParserMetier::parserParametresMotDePasseSession(lue); break;
                case 6: ParserMetier::parserParametresFichierCertificat(lue); break;
                case 7: ParserMetier::parserParametresMotDePasseCertificat(lue); break;
                default: ParserMetier::parserParametresMotDePasseDestinataire(lue); break;
                }
            });
            QVERIFY(e);
            QCOMPARE(e->getCode(), 802);
            QCOMPARE(*e->getParametres(), lignes);
        }
    }

    void numeroNonEntier()
    {
        // A number with a trailing letter gives 807, the unsigned 64-bit conversion code.
        const auto e = capturerException([] { ParserMetier::parserNumeroEnveloppe(carte({{ENVELOPPE_NUMERO, "12x"}})); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 807);
        // Outer blanks are dropped before parsing, so " 1000000001 " reads 1000000001.
        QCOMPARE(ParserMetier::parserParametresTIdReleve(carte({{ENVELOPPE_TIDRELEVE, " 1000000001 "}})),
                 quint64(1000000001));
    }

    // Fixed deviation: the refused password is never written out; the first
    // line of 1006 names its key, and the trace does not hold the password.
    void motDePasseDestinataire()
    {
        // An accepted password is returned exactly as given.
        QCOMPARE(ParserMetier::parserParametresMotDePasseDestinataire(carte({{DESTINATAIRE_MOTDEPASSE, "Secret123"}})),
                 QStringLiteral("Secret123"));
        const QString refuse = QStringLiteral("courtmaisunique9");
        const auto e = capturerException(
            [&] { ParserMetier::parserParametresMotDePasseDestinataire(carte({{DESTINATAIRE_MOTDEPASSE, refuse}})); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 1006);
        // The parameters name only the key and the function, never the refused value.
        QCOMPARE(*e->getParametres(),
                 (QStringList{"destinataire_motdepasse", "ParserMetier::parserParametresMotDePasseDestinataire"}));
        QVERIFY(!e->getMessage().contains(refuse));
        // The trace records the refusal by its name, while the next check makes sure the
        // password's bytes appear nowhere in it.
        QVERIFY(m_dossier->lireTraces().contains("INSCRIPTION_MOT_DE_PASSE_INVALIDE"));
        QVERIFY(!m_dossier->lireTraces().contains(refuse.toUtf8()));
    }

    void parametresFacultatifs()
    {
        const CarteParametres vide;
        // Absent optional values read as empty strings, except the statement folder, which reads
        // ".".
        QCOMPARE((QStringList{ParserMetier::parserCodeSession(vide), ParserMetier::parserPreuveOrigine(vide),
                              ParserMetier::parserPreuveReception(vide), ParserMetier::parserRepertoirePreparations(vide),
                              ParserMetier::parserRepertoireReleve(vide), ParserMetier::parserTimeout(vide)}),
                 (QStringList{"", "", "", "", ".", ""}));
        QCOMPARE(ParserMetier::parserRepertoireReleve(carte({{REPERTOIRE_RELEVE, ""}})), QStringLiteral("."));
        // The timeout is returned raw, blanks included, with no number check.
        QCOMPARE(ParserMetier::parserTimeout(carte({{SESSION_TIMEOUT, " 0 "}})), QStringLiteral(" 0 "));
        // parserTracesActiver returns Trace's current state when the key is absent or its value is
        // not understood, so each state is set in turn. Only a clear "Non" overrides it.
        for (const bool actif : {true, false}) {
            Trace::setActive(actif);
            QCOMPARE(ParserMetier::parserTracesActiver(vide), actif);
            QCOMPARE(ParserMetier::parserTracesActiver(carte({{TRACES_ACTIVER, "peut-etre"}})), actif);
            QCOMPARE(ParserMetier::parserTracesActiver(carte({{TRACES_ACTIVER, "Non"}})), false);
        }
    }

    // --- Response records ----------------------------------------------------

    void reponse_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<quint64>("numero");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("xml");
        const QString date = QStringLiteral("<date>2024-03-05T10:20:30</date>");
        // Service "inconnu" is still written out. Number 0 writes no numero element, and 802 makes
        // reussi "non".
        QTest::newRow("802 avant le service")
            << "inconnu" << quint64(0) << 802
            << "<reponse><service>inconnu</service>" + date
                   + "<reussi>non</reussi><erreur><idErreur>802</idErreur><chaine>CLIENT_ARGUMENT_MANQUANT</chaine>"
                     "<messageUtilisateur>&lt;b>message&lt;/b></messageUtilisateur></erreur></reponse>";
        // Code 5001 still counts as success, and a non-zero number is written before the error.
        QTest::newRow("5001 reussi")
            << "signer_et_envoyer" << quint64(1000000001) << 5001
            << "<reponse><service>signer_et_envoyer</service>" + date
                   + "<reussi>oui</reussi><numero>1000000001</numero><erreur><idErreur>5001</idErreur>"
                     "<chaine>SERVICE_DEPASSEMENT</chaine><messageUtilisateur>&lt;b>message&lt;/b></messageUtilisateur>"
                     "</erreur></reponse>";
        // Code 0 writes an empty erreur element and reussi "oui".
        QTest::newRow("code 0 sans numero")
            << "relever_abonne" << quint64(0) << 0
            << "<reponse><service>relever_abonne</service>" + date + "<reussi>oui</reussi><erreur/></reponse>";
        // An empty service name leaves out the service element entirely; 10300 makes reussi "non".
        QTest::newRow("statut sans service") << "" << quint64(0) << 10300
                                             << "<reponse>" + date
                                                    + "<reussi>non</reussi><erreur><idErreur>10300</idErreur>"
                                                      "<chaine>NON_RELEVEE</chaine><messageUtilisateur>&lt;b>message&lt;/b>"
                                                      "</messageUtilisateur></erreur></reponse>";
    }
    void reponse()
    {
        QFETCH(QString, service);
        QFETCH(quint64, numero);
        QFETCH(int, code);
        QFETCH(QString, xml);
        InfosOperation operation;
        operation.setServiceEtDate(service, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
        operation.setNumero(numero);
        InfosErreur erreur;
        // The error's string is the code's name from getNomCode, and the message is kept as raw
        // HTML, escaped only when written.
        if (code != 0)
            erreur.setErreur(code, ExceptionsQuorvane::getNomCode(code), QStringLiteral("<b>message</b>"));
        operation.setErreur(erreur);
        QDomDocument document;
        document.appendChild(operation.toXml(&document, QStringLiteral("reponse")));
        QCOMPARE(document.toString(-1), xml);
        // Without a document, no node can be made, so a null node comes back.
        QCOMPARE(operation.toXml(nullptr, QStringLiteral("reponse")).isNull(), true);
    }

    void copieDesErreurs()
    {
        InfosErreur a;
        a.setErreur(211, QStringLiteral("SC_LOCALISATIONS_IDENTIFICATION_ERREUR"), QStringLiteral("m"));
        InfosErreur b;
        // Assignment copies the fields: resetting a afterwards leaves b's code, string and message
        // unchanged.
        b = a;
        a.setErreur(0, QString(), QString());
        QCOMPARE((QStringList{QString::number(b.getIdErreur()), b.getChaine(), b.getMessageUtilisateur()}),
                 (QStringList{"211", "SC_LOCALISATIONS_IDENTIFICATION_ERREUR", "m"}));
        QDomDocument document;
        // Once reset to code 0, the error writes an erreur element with no children, as in the
        // "code 0 sans numero" response.
        QCOMPARE(a.toXml(&document, QStringLiteral("erreur")).hasChildNodes(), false);
        QCOMPARE(a.toXml(nullptr, QStringLiteral("erreur")).isNull(), true);
    }
};

QTEST_GUILESS_MAIN(TestParametresAutomatisation)
#include "tst_ParametresAutomatisation.moc"
