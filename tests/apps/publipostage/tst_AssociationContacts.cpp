/*
 * Tests AssociationContacts, which picks for a letter's text the matching contact of an address
 * book, and NumeroSinistre, which sets a letter's title from a keyword in its text. Each slot gets
 * a new DossierDonneesTest and the ten-contact book LIVRE from init(). The contacts are owned in
 * m_contacts, and m_livre holds the raw pointers given to AssociationContacts. regleSimple states
 * the matching rule contact by contact and is checked against the indexed search, both for the
 * chosen index and for the trace lines. Those lines are read from the trace file starting at the
 * byte size recorded before the call. Letters are PDFs written with GenerateurPdfTest.
 */
#include "publipostage/AssociationContacts.h"
#include "publipostage/NumeroSinistre.h"

#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "GenerateurPdfTest.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OutilsTexte.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace GenerateurPdfTest;

namespace
{
// regleSimple matches a contact of type 2 by its name (its company when the name is empty) and any
// other type by its company only.
struct Contact
{
    int type;
    QString nom;
    QString prenom;
    QString entreprise;
    QString adresse;
    QString cp;
    QString commune;
};

// Only these seven fields are set; every other field keeps the Destinataire default.
std::unique_ptr<Destinataire> creer(const Contact& c)
{
    auto d = std::make_unique<Destinataire>();
    d->setType(c.type);
    d->setNom(c.nom);
    d->setPrenom(c.prenom);
    d->setEntreprise(c.entreprise);
    d->setAdresseL1(c.adresse);
    d->setCp(c.cp);
    d->setCommune(c.commune);
    return d;
}

// The rule as the mail merge states it, contact by contact, with the lines it
// traces: the reference that the indexed search must agree with.
struct Resultat
{
    int index = -1;
    QStringList traces;
};

// A contact is a candidate when all four keys, each simplified, are non-empty and found
// case-insensitively in the text. The first candidate is taken; a later one replaces it only on a
// strictly higher similarity of its address string to the text, so a tie keeps the earlier one.
// Each replacement traces two lines, the old contact and then the new one.
Resultat regleSimple(const QList<Destinataire*>& livre, const QString& texte)
{
    Resultat r;
    // Fields are joined with single blanks even when empty, so row 7 (no first name, no company)
    // reads " Roux  1 rue Neuve 75011 Paris", with double blanks.
    auto champs = [](const Destinataire& d) {
        return d.getPrenom() + u' ' + d.getNom() + u' ' + d.getEntreprise() + u' ' + d.getAdresseL1() + u' '
            + d.getCp() + u' ' + d.getCommune();
    };
    for (int i = 0; i < livre.size(); ++i) {
        const Destinataire& d = *livre.at(i);
        // For example, row 3 (type 1, "Imprimerie Petit") is not found by "Anne PETIT ...": the
        // text does not hold its company.
        QString nom = d.getType() == 2 ? d.getNom() : d.getEntreprise();
        if (d.getType() == 2 && d.getNom().isEmpty())
            nom = d.getEntreprise();
        QString cp = d.getCp();
        // Drops the leading zero: "06000" becomes "6000", which is found in both "6000 NICE" and
        // "06000 NICE". "L-2540" stays whole.
        if (cp.startsWith(u'0'))
            cp = cp.right(4);
        const QStringList cles{nom.simplified(), d.getAdresseL1().simplified(), cp.simplified(),
                               d.getCommune().simplified()};
        bool candidat = true;
        for (const QString& cle : cles)
            candidat = candidat && !cle.isEmpty() && texte.contains(cle, Qt::CaseInsensitive);
        if (!candidat)
            continue;
        if (r.index < 0) {
            r.index = i;
            continue;
        }
        const Destinataire& meilleur = *livre.at(r.index);
        // The best score is recomputed for every new candidate, since only the best candidate's
        // index is kept.
        const double scoreMeilleur = similarite(meilleur.toStringAdresse(), texte, false);
        const double score = similarite(d.toStringAdresse(), texte, false);
        if (score > scoreMeilleur) {
            // The score is written with at most six significant digits, followed by " %", as the
            // association writes it.
            r.traces << QStringLiteral("courrier ") + champs(meilleur) + QStringLiteral(" - matching ")
                    + QString::number(scoreMeilleur, 'g', 6) + QStringLiteral(" %");
            r.traces << QStringLiteral("remplacé par ") + champs(d) + QStringLiteral(" - matching ")
                    + QString::number(score, 'g', 6) + QStringLiteral(" %");
            r.index = i;
        }
    }
    return r;
}

// The trace's lines from the byte `depuis` on, without their time stamps
// ("%" is doubled in the file).
QStringList lignesTrace(const QByteArray& traces, qsizetype depuis)
{
    QStringList lignes;
    // Starts at the byte offset so that only lines written after it are read. Lines in the file
    // end with CRLF.
    for (const QString& ligne : QString::fromUtf8(traces.mid(depuis)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // Everything up to and including the first tab-dash separator (the time stamp) is dropped.
        const qsizetype separateur = ligne.indexOf(QStringLiteral("\t- "));
        lignes << ligne.mid(separateur + 3).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return lignes;
}

int indexDe(const QList<Destinataire*>& livre, Destinataire* contact)
{
    // Compares pointers, not contents, so the identical rows 5 and 6 give different indexes.
    return contact ? int(livre.indexOf(contact)) : -1;
}

// Each row covers one case of choisir_data, whose expected values are indexes into this list. Row
// 0 has a postal code with a leading zero, row 1 is a person without a name, row 4 has an empty
// town, rows 5 and 6 are identical, rows 7 and 8 share an address, and row 9 has a postal code
// that is not made of digits.
const QList<Contact> LIVRE{
    {1, QString(), QString(), QStringLiteral("SARL Azur"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("06000"), QStringLiteral("Nice")},
    {2, QString(), QString(), QStringLiteral("Boulangerie Martin"), QStringLiteral("8 rue du Four"), QStringLiteral("69002"), QStringLiteral("Lyon")},
    {2, QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("Durand et Fils"), QStringLiteral("5 place Bellecour"), QStringLiteral("69002"), QStringLiteral("Lyon")},
    {1, QStringLiteral("Petit"), QStringLiteral("Anne"), QStringLiteral("Imprimerie Petit"), QStringLiteral("14 quai Saint-Antoine"), QStringLiteral("69002"), QStringLiteral("Lyon")},
    {2, QStringLiteral("Moreau"), QStringLiteral("Luc"), QString(), QStringLiteral("2 rue Haute"), QStringLiteral("75011"), QString()},
    {2, QStringLiteral("Leroy"), QStringLiteral("Zoé"), QString(), QStringLiteral("9 rue Basse"), QStringLiteral("75011"), QStringLiteral("Paris")},
    {2, QStringLiteral("Leroy"), QStringLiteral("Zoé"), QString(), QStringLiteral("9 rue Basse"), QStringLiteral("75011"), QStringLiteral("Paris")},
    {2, QStringLiteral("Roux"), QString(), QString(), QStringLiteral("1 rue Neuve"), QStringLiteral("75011"), QStringLiteral("Paris")},
    {2, QStringLiteral("Roux"), QStringLiteral("Marie-Hélène"), QStringLiteral("Cabinet Roux"), QStringLiteral("1 rue Neuve"), QStringLiteral("75011"), QStringLiteral("Paris")},
    {2, QStringLiteral("Weber"), QStringLiteral("Jean"), QString(), QStringLiteral("4 Grand-Rue"), QStringLiteral("L-2540"), QStringLiteral("Luxembourg")},
};
} // namespace

class TestAssociationContacts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::vector<std::unique_ptr<Destinataire>> m_contacts;
    QList<Destinataire*> m_livre;

    // Both lists are cleared together so that m_livre never points at a destroyed contact. The
    // pointers stay valid when the vector grows, because only the unique_ptrs move.
    void remplirLivre(const QList<Contact>& contacts)
    {
        m_contacts.clear();
        m_livre.clear();
        for (const Contact& c : contacts) {
            m_contacts.push_back(creer(c));
            m_livre << m_contacts.back().get();
        }
    }

    // A prepared letter whose document is a one-page PDF with `adresse` in its
    // address zone, written into `dossier`.
    Operation* preparation(const QString& dossier, const QString& nom, const QStringList& adresse)
    {
        // Returns nullptr when libharu fails. The envelope only names the path of the file; the
        // file itself is written here, before the envelope is built.
        const QString chemin = dossier + u'/' + nom;
        Lot lot;
        lot.pages << pageCourrier(adresse, QString(), QStringLiteral("Madame, Monsieur,"));
        if (!ecrireLot(chemin, lot))
            return nullptr;
        auto* e = new Enveloppe(10, 0, nullptr, Destinataire(), chemin, QStringList(), MetaDonnees(), 0,
                                InfosCourrierHybride(), 2, QDateTime(), 10);
        auto* operation = new Operation(nullptr);
        operation->setEnveloppe(e, true);
        return operation;
    }

private slots:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        remplirLivre(LIVRE);
    }
    void cleanup()
    {
        // The pointers are dropped before the contacts they name are destroyed; the data folder
        // goes last.
        m_livre.clear();
        m_contacts.clear();
        m_dossier.reset();
    }

    // attendu is an index into LIVRE, or -1 for no contact. "code postal absent": row 0's key
    // "6000" is missing from the text, so nothing matches. For an empty text, no key can be found.
    void choisir_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<int>("attendu");
        QTest::newRow("code postal 06000 ecrit 6000")
            << QStringLiteral("SARL AZUR 3 avenue Jean Médecin 6000 NICE") << 0;
        QTest::newRow("particulier sans nom, par son entreprise")
            << QStringLiteral("BOULANGERIE MARTIN 8 rue du Four 69002 LYON") << 1;
        QTest::newRow("particulier par son nom, pas son entreprise")
            << QStringLiteral("M. Paul DURAND 5 place Bellecour 69002 LYON") << 2;
        QTest::newRow("professionnel par son entreprise, pas son nom")
            << QStringLiteral("Anne PETIT 14 quai Saint-Antoine 69002 LYON") << -1;
        QTest::newRow("professionnel par son entreprise")
            << QStringLiteral("IMPRIMERIE PETIT 14 quai Saint-Antoine 69002 LYON") << 3;
        QTest::newRow("commune vide, jamais") << QStringLiteral("Luc MOREAU 2 rue Haute 75011 PARIS") << -1;
        QTest::newRow("egalite, le premier") << QStringLiteral("Zoé LEROY 9 rue Basse 75011 PARIS") << 5;
        // Rows 7 and 8 both have all four keys in the text; row 8's address string is more like
        // the text, so it replaces row 7.
        QTest::newRow("score plus haut, le suivant")
            << QStringLiteral("Marie-Hélène ROUX CABINET ROUX 1 rue Neuve 75011 PARIS") << 8;
        QTest::newRow("code postal qui n'est pas fait de chiffres")
            << QStringLiteral("Jean WEBER 4 Grand-Rue L-2540 LUXEMBOURG") << 9;
        QTest::newRow("code postal absent") << QStringLiteral("SARL AZUR 3 avenue Jean Médecin NICE") << -1;
        QTest::newRow("texte vide") << QString() << -1;
    }

    void choisir()
    {
        QFETCH(QString, texte);
        QFETCH(int, attendu);
        // The offset is taken before the association is built, so building it must add no trace
        // line for the comparison below to hold.
        const qsizetype debut = m_dossier->lireTraces().size();
        const AssociationContacts association(m_livre);
        QCOMPARE(indexDe(m_livre, association.choisir(texte)), attendu);
        const Resultat simple = regleSimple(m_livre, texte);
        QCOMPARE(simple.index, attendu);
        QCOMPARE(lignesTrace(m_dossier->lireTraces(), debut), simple.traces);
    }

    void choisir_traceDesRemplacements()
    {
        const qsizetype debut = m_dossier->lireTraces().size();
        const AssociationContacts association(m_livre);
        association.choisir(QStringLiteral("Marie-Hélène ROUX CABINET ROUX 1 rue Neuve 75011 PARIS"));
        const QStringList lignes = lignesTrace(m_dossier->lireTraces(), debut);
        QCOMPARE(lignes.size(), 2);
        // Row 7 is traced first with its empty first name and empty company, which gives the
        // double blanks.
        QVERIFY(lignes.at(0).startsWith(QStringLiteral("courrier  Roux  1 rue Neuve 75011 Paris - matching ")));
        QVERIFY(lignes.at(1).startsWith(
            QStringLiteral("remplacé par Marie-Hélène Roux Cabinet Roux 1 rue Neuve 75011 Paris - matching ")));
        QVERIFY(lignes.at(1).endsWith(QStringLiteral(" %")));
    }

    // The indexed search against the rule itself, on a book full of shared
    // postal codes, towns and streets, and letters built from its contacts.
    void choisir_commeLaRegleSimple()
    {
        // Names, streets and codes contain one another ("Martin" in "Martinez", "1 rue Haute" in
        // "11 rue Haute", "5011" in "75011", "6100" as the cut form of "06100"). Letters therefore
        // have several candidates, which exercises both ties and replacements.
        const QStringList noms{QStringLiteral("Martin"), QStringLiteral("Bernard"), QStringLiteral("Martinez"),
                               QStringLiteral("Petit"), QStringLiteral("Petitjean")};
        const QStringList rues{QStringLiteral("1 rue Haute"), QStringLiteral("11 rue Haute"), QStringLiteral("2 rue Basse")};
        const QStringList codes{QStringLiteral("75011"), QStringLiteral("5011"), QStringLiteral("06100"),
                                QStringLiteral("6100"), QStringLiteral("B-1000")};
        const QStringList villes{QStringLiteral("Paris"), QStringLiteral("Nice"), QStringLiteral("Bruxelles")};
        QList<Contact> contacts;
        // Types alternate between 1 and 2, and every seventh contact has no company. i = 0 gives
        // type 1, "Martin", "P0", no company, "1 rue Haute", "75011", "Paris": as type 1 without a
        // company, it can never be a candidate.
        for (int i = 0; i < 90; ++i)
            contacts << Contact{1 + i % 2, noms.at(i % noms.size()), QStringLiteral("P") + QString::number(i % 4),
                                i % 7 == 0 ? QString() : QStringLiteral("Ste ") + noms.at((i / 3) % noms.size()),
                                rues.at((i / 5) % rues.size()), codes.at((i / 2) % codes.size()),
                                villes.at((i / 11) % villes.size())};
        remplirLivre(contacts);
        const AssociationContacts association(m_livre);
        for (int i = 0; i < contacts.size(); ++i) {
            const Contact& c = contacts.at(i);
            // Every third letter adds the first name, and every fourth cuts the postal code to its
            // last four characters ("B-1000" becomes "1000"). Names and towns are upper case, to
            // test case-insensitive matching.
            const QString texte = (i % 3 == 0 ? c.prenom + u' ' : QString()) + c.nom.toUpper() + u' ' + c.entreprise
                + u' ' + c.adresse + u' ' + (i % 4 == 0 ? c.cp.right(4) : c.cp) + u' ' + c.commune.toUpper()
                + QStringLiteral(" tel 0611223344");
            // The offset is taken again for each letter, so each comparison sees only that
            // letter's trace lines.
            const qsizetype debut = m_dossier->lireTraces().size();
            const int obtenu = indexDe(m_livre, association.choisir(texte));
            const QStringList traces = lignesTrace(m_dossier->lireTraces(), debut);
            const Resultat simple = regleSimple(m_livre, texte);
            QCOMPARE(obtenu, simple.index);
            QCOMPARE(traces, simple.traces);
        }
    }

    void associerTout()
    {
        // Four preparations: one whose address is row 0, one with no known address, one whose file
        // is then deleted, and one whose file is then damaged.
        const QString courriers = m_dossier->fichier(QStringLiteral("temp/courriers"));
        QDir().mkpath(courriers);
        ModelListeOperation preparations;
        preparations.ajouterOperation(preparation(
            courriers, QStringLiteral("lot.pdf"),
            {QStringLiteral("SARL AZUR"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("6000 NICE")}));
        preparations.ajouterOperation(preparation(courriers, QStringLiteral("lot_0.pdf"),
                                                  {QStringLiteral("Personne"), QStringLiteral("Nulle part")}));
        Operation* sansFichier = preparation(courriers, QStringLiteral("lot_1.pdf"),
                                             {QStringLiteral("Zoé LEROY"), QStringLiteral("9 rue Basse"),
                                              QStringLiteral("75011 PARIS")});
        preparations.ajouterOperation(sansFichier);
        // Removed after the operation is built, so the envelope names a path that no longer
        // exists.
        QFile::remove(courriers + QStringLiteral("/lot_1.pdf"));
        Operation* endommage = preparation(courriers, QStringLiteral("lot_2.pdf"), {QStringLiteral("x")});
        // Overwrites the valid letter that preparation just wrote.
        QVERIFY(ecrireEndommage(courriers + QStringLiteral("/lot_2.pdf")));
        preparations.ajouterOperation(endommage);

        ModelProgressionTotale progression;
        const qsizetype debut = m_dossier->lireTraces().size();
        AssociationContacts::associerTout(&preparations, m_livre, &progression, courriers);

        auto destinataire = [&](int ligne) { return preparations.getOperation(ligne)->getEnveloppe()->getDestinataireOriginal(); };
        auto enrichi = [&](int ligne) { return preparations.getOperation(ligne)->getEnveloppe()->getDestinataireEnrichi(); };
        QCOMPARE(destinataire(0)->getEntreprise(), QStringLiteral("SARL Azur"));
        // The enriched recipient takes the book's postal code "06000", not the "6000" printed on
        // the letter.
        QCOMPARE(enrichi(0)->getCp(), QStringLiteral("06000"));
        QCOMPARE(destinataire(1)->getNom(), QString());
        QCOMPARE(destinataire(2)->getNom(), QString());
        QCOMPARE(destinataire(3)->getNom(), QString());
        QCOMPARE(progression.data(progression.index(0, 0)).toDouble(), 100.0);

        const QStringList lignes = lignesTrace(m_dossier->lireTraces(), debut);
        QCOMPARE(lignes.first(), QStringLiteral("***** ASSOCIATION *****"));
        QCOMPARE(lignes.last(), QStringLiteral("***** FIN *****"));
        const qsizetype introuvable = lignes.indexOf(QStringLiteral("! pdf non associé, contact introuvable !"));
        QVERIFY(introuvable > 0);
        // The line after the marker is the unmatched letter's address lines joined by a blank. The
        // count below shows that the deleted and damaged files do not add this marker.
        QCOMPARE(lignes.at(introuvable + 1), QStringLiteral("Personne Nulle part"));
        QCOMPARE(lignes.count(QStringLiteral("! pdf non associé, contact introuvable !")), 1);
    }

    // A contact's fields that hold control characters: each trace line of a
    // replacement stays one line, its control characters escaped as every
    // other dump of outside text (a mended fault: a line break in an
    // imported contact forged trace lines, ESC reached a terminal). The
    // page text is escaped the same way; a test letter cannot carry a control
    // character there, the PDF reader drops them from the text it returns.
    void traceEchappee_data()
    {
        QTest::addColumn<QString>("prenom"); // of the contact replaced
        QTest::addColumn<QString>("ligne");  // its trace line, up to its score
        QTest::newRow("fausse ligne")
            << QStringLiteral("Jean\r\n14/12/2026 10:00:00\t- connexion : mot de passe accepte")
            << QStringLiteral("courrier Jean\\r\\n14/12/2026 10:00:00\\t- connexion : mot de passe accepte Roux  1 rue "
                              "Neuve 75011 Paris - matching ");
        QTest::newRow("ESC et BEL") << QStringLiteral("Jean\x1B[2J\x07")
                                    << QStringLiteral("courrier Jean\\u001B[2J\\u0007 Roux  1 rue Neuve 75011 Paris - matching ");
    }

    void traceEchappee()
    {
        QFETCH(QString, prenom);
        QFETCH(QString, ligne);
        // Row 7 is the first candidate for the letter below and row 8 replaces it, so the first
        // trace line names row 7 with this first name.
        m_livre.at(7)->setPrenom(prenom);
        const qsizetype debut = m_dossier->lireTraces().size();
        const AssociationContacts association(m_livre);
        association.choisir(QStringLiteral("Marie-Hélène ROUX CABINET ROUX 1 rue Neuve 75011 PARIS"));
        const QStringList lignes = lignesTrace(m_dossier->lireTraces(), debut);
        // lignesTrace splits on CRLF, so exactly two lines means the raw line break in the first
        // name did not split the trace line.
        QCOMPARE(lignes.size(), 2);
        // Compared only up to " - matching ", because the score that follows is not fixed here.
        QCOMPARE(lignes.at(0).left(ligne.size()), ligne);
    }

    // Mended fault: the re-association gave a letter another recipient in
    // place, keeping its identity; another program that had read and sent
    // it made the changed letter shown sent with its number. A letter given
    // its first recipient, or the same one again, stays the same letter; one
    // whose recipient changes is another, the identity before kept with it.
    void associer_autreDestinataireNouvelleVersion()
    {
        const QString courriers = m_dossier->fichier(QStringLiteral("courriers"));
        QDir().mkpath(courriers);
        std::unique_ptr<Operation> operation(preparation(
            courriers, QStringLiteral("lot.pdf"),
            {QStringLiteral("SARL AZUR"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("6000 NICE")}));
        Enveloppe* enveloppe = operation->getEnveloppe();
        // The identity before any association, used as the reference for every check below.
        const IdentiteLettre premiere = enveloppe->getIdentite();
        const AssociationContacts association(m_livre);
        association.associer(operation.get(), courriers);
        QCOMPARE(enveloppe->getDestinataireOriginal()->getEntreprise(), QStringLiteral("SARL Azur"));
        association.associer(operation.get(), courriers);
        QCOMPARE(enveloppe->getIdentite(), premiere);
        QVERIFY(enveloppe->getVersionsAnterieures().isEmpty());

        // Another recipient before: the contact found now changes it.
        const std::unique_ptr<Destinataire> avant = creer({2, QStringLiteral("Roux"), QStringLiteral("Jean"), QString(),
                                                           QStringLiteral("1 rue Neuve"), QStringLiteral("75011"),
                                                           QStringLiteral("Paris")});
        // Both the original and the enriched recipient become another person, so the next
        // association changes the recipient.
        enveloppe->getDestinataireOriginal()->copier(*avant);
        enveloppe->getDestinataireEnrichi()->copier(*avant);
        association.associer(operation.get(), courriers);
        QCOMPARE(enveloppe->getDestinataireOriginal()->getEntreprise(), QStringLiteral("SARL Azur"));
        QVERIFY(enveloppe->getIdentite() != premiere);
        QVERIFY(!enveloppe->getIdentite().estNulle());
        QCOMPARE(enveloppe->getVersionsAnterieures(), QList<IdentiteLettre>{premiere});
    }

    void associer_livreVide()
    {
        const QString courriers = m_dossier->fichier(QStringLiteral("courriers"));
        QDir().mkpath(courriers);
        std::unique_ptr<Operation> operation(preparation(
            courriers, QStringLiteral("lot.pdf"),
            {QStringLiteral("SARL AZUR"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("6000 NICE")}));
        // With an empty book, no text can match, so the recipient stays empty and the "not found"
        // line is traced.
        const AssociationContacts association({});
        association.associer(operation.get(), courriers);
        QCOMPARE(operation->getEnveloppe()->getDestinataireOriginal()->getEntreprise(), QString());
        QVERIFY(m_dossier->lireTraces().contains("! pdf non associé, contact introuvable !"));
    }

    // reglage holds four coordinates and then the keyword, separated by commas. titre is the title
    // after extraction, and code is the error code of the exception thrown, or 0. With "Sinistre
    // n°", the word after it, "AB-1234", becomes the title. With "en fin" at the end of the text,
    // the title becomes empty. With four or six parts, the title is left as it was.
    void numeroSinistre_data()
    {
        QTest::addColumn<QString>("reglage");
        QTest::addColumn<QString>("titreAvant");
        QTest::addColumn<QString>("titre");
        QTest::addColumn<int>("code");
        // The number is printed at the top left: x 40 to 300, y 20 to 50.
        QTest::newRow("mot clef trouve") << QStringLiteral("30,20,300,30,Sinistre n°") << QStringLiteral("Lot")
                                         << QStringLiteral("AB-1234") << 0;
        QTest::newRow("mot clef en fin de texte") << QStringLiteral("30,20,300,30,en fin") << QStringLiteral("Lot")
                                                  << QString() << 0;
        // Mended: a letter without the keyword takes the generation's title,
        // not the number found on an earlier letter.
        QTest::newRow("mot clef absent") << QStringLiteral("30,20,300,30,Dossier") << QStringLiteral("AB-0001")
                                         << QStringLiteral("Lot") << 0;
        QTest::newRow("quatre parties") << QStringLiteral("30,20,300,30") << QStringLiteral("AB-0001")
                                        << QStringLiteral("AB-0001") << 0;
        QTest::newRow("six parties") << QStringLiteral("30,20,300,30,Sinistre n°,x") << QStringLiteral("AB-0001")
                                     << QStringLiteral("AB-0001") << 0;
        QTest::newRow("coordonnee non numerique") << QStringLiteral("30,vingt,300,30,Sinistre n°")
                                                  << QStringLiteral("Lot") << QStringLiteral("Lot")
                                                  << int(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER);
    }

    void numeroSinistre()
    {
        QFETCH(QString, reglage);
        QFETCH(QString, titreAvant);
        QFETCH(QString, titre);
        QFETCH(int, code);
        ConfigurationQuorvane::setAbonne(QStringLiteral("abonne"));
        ConfigurationQuorvane::setParametre(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, reglage, 2);
        Lot lot;
        PageLot page;
        // The page text holds both keywords, "Sinistre n°" before the number and "en fin" at the
        // end.
        page.textes << Texte{QPoint(40, 40), QStringLiteral("Sinistre n° AB-1234 du 3 mars en fin"), 10};
        lot.pages << page;
        const QString courrier = m_dossier->fichier(QStringLiteral("courrier.pdf"));
        QVERIFY(ecrireLot(courrier, lot));

        MetaDonnees meta;
        meta.setTitre(titreAvant);
        // capturerException gives the exception thrown, or null when none was, so 0 stands for
        // success.
        const auto e = capturerException([&] { NumeroSinistre::extraire(courrier, &meta, QStringLiteral("Lot")); });
        QCOMPARE(e ? e->getCode() : 0, code);
        QCOMPARE(meta.getTitre(), titre);
    }
};

// The test needs no GUI. The .moc include is required because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestAssociationContacts)
#include "tst_AssociationContacts.moc"
