// The update manifest (reading, writing, variables) and the install actions,
// on real files, without any network.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "LimiteMemoire.h"
#include "ProcessusEnfant.h"

#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/RegistreWindows.h"
#include "services/MajAction.h"
#include "services/MajTelechargement.h"
#include "services/MiseAJour.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QSignalSpy>

#include <memory>

#include <sys/stat.h>

namespace
{
// Installed version handed to every MiseAJour and used as the default current version in action().
// Per the applicabilite rows, an action without "applicable" is due only when the current version
// is older than the update's. With the update at "2.4.6", this value makes such actions due.
const QString VERSION_COURANTE = QStringLiteral("2.4.5.36");
// Manifest address set with setUrl and given to every MajTelechargement built here.
// variablesEtSourceRelative shows that relative download sources resolve against its folder: a
// plain name stays in that folder, and a leading "../" moves to the sibling folder.
const QString URL_MANIFESTE = QStringLiteral("https://maj.exemple.fr/trel/maj.xml");

// Gives an empty array when the file cannot be opened, so a missing file and an empty file read
// the same. Tests that need to tell them apart use QFileInfo::exists.
QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// Makes the parent folders first, so paths under folders that do not exist yet can be written.
// Returns true only if the open succeeds and every byte is written. Truncate makes a rewrite
// replace old content rather than overlay it.
bool ecrire(const QString& chemin, const QByteArray& contenu)
{
    QDir().mkpath(QFileInfo(chemin).absolutePath());
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly | QIODevice::Truncate) && fichier.write(contenu) == contenu.size();
}

// QByteArray::toHex gives lowercase hex. The "hash en capitales" row uppercases this result to get
// a digest that the download check refuses.
QString sha512(const QByteArray& contenu)
{
    return QString::fromLatin1(QCryptographicHash::hash(contenu, QCryptographicHash::Sha512).toHex());
}

// A manifest of version `version` whose "maj" holds `corps`.
QByteArray manifeste(const QByteArray& corps, const QByteArray& version = "2.4.6")
{
    // Inserts `corps` and `version` raw, without escaping, so callers must pass well-formed
    // fragments. The default version "2.4.6" is newer than VERSION_COURANTE.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvane><maj version=\"" + version + "\">" + corps
           + "</maj></quorvane>\n";
}

// Returns null when the bytes are not well-formed XML, so each test checks the pointer with
// QVERIFY before dereferencing it.
std::unique_ptr<QDomDocument> parser(const QByteArray& contenu)
{
    auto document = std::make_unique<QDomDocument>();
    return document->setContent(contenu) ? std::move(document) : nullptr;
}

// The element `nom` under <maj> of a written file.
QDomElement elementMaj(const QDomDocument& document, const QString& nom)
{
    // If either level is missing, the result is a null QDomElement. Its attribute() returns the
    // given default and its text() is empty, so a missing element makes the later comparison fail
    // rather than crash.
    return document.documentElement().firstChildElement(QStringLiteral("maj")).firstChildElement(nom);
}
} // namespace

// QtTest calls init before and cleanup after every private slot. Each test therefore gets its own
// DossierDonneesTest, held in m_dossier, and files from one test never reach the next.
class TestMiseAJourHorsLigne : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Valid only between init and cleanup, because m_dossier is reset after each test.
    QString fichier(const QString& relatif) const { return m_dossier->fichier(relatif); }

    // An action built from one element's attributes, as the manager builds it.
    std::unique_ptr<MajAction> action(const QMap<QString, QString>& attributs,
                                      const QString& versionCourante = VERSION_COURANTE,
                                      const QString& versionMiseAJour = QStringLiteral("2.4.6"),
                                      const QList<MajTelechargement*>* telechargements = nullptr)
    {
        // Builds a detached element holding only the given attributes and passes it to MajAction
        // the way a loaded manifest would. The optional `telechargements` pointer lets a run
        // action see this update's downloads; programmeTelecharge relies on that.
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("action"));
        // QMap walks its keys in sorted order, so the attributes are set alphabetically whatever
        // order the initializer list uses.
        for (auto it = attributs.cbegin(); it != attributs.cend(); ++it)
            element.setAttribute(it.key(), it.value());
        return std::make_unique<MajAction>(versionCourante, versionMiseAJour, element, nullptr, telechargements);
    }

    std::unique_ptr<MajTelechargement> telechargement(const QMap<QString, QString>& attributs)
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("telechargement"));
        for (auto it = attributs.cbegin(); it != attributs.cend(); ++it)
            element.setAttribute(it.key(), it.value());
        // Built against URL_MANIFESTE so that relative sources resolve as they would for a loaded
        // manifest. The tests give absolute destinations, so no variable is needed there.
        return std::make_unique<MajTelechargement>(element, URL_MANIFESTE, nullptr);
    }

    // A script that writes its arguments, one a line, into `marque`.
    QString script(const QString& chemin, const QString& marque, bool executable = true)
    {
        // The redirect covers the whole loop, so the marker file appears only when the script
        // actually runs. Each argument lands on its own line, which shows how the parameter string
        // was split. The marker path sits raw inside single quotes, so it must not contain a
        // single quote.
        ecrire(chemin, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + marque.toUtf8() + "'\n");
        // Without the flag the file keeps whatever permissions it was created with.
        // programmeNonLancable then strips it further to owner read and write only.
        if (executable)
            QFile::setPermissions(chemin, QFile::permissions(chemin) | QFileDevice::ExeOwner);
        return chemin;
    }

private Q_SLOTS:
    void init()
    {
        // A data folder that fails to set up stops the test here instead of failing later on file
        // paths.
        m_dossier = std::make_unique<DossierDonneesTest>();
        QVERIFY(m_dossier->estValide());
    }

    void cleanup() { m_dossier.reset(); }

    // --- Reading -----------------------------------------------------------

    void lectureRefusee_data()
    {
        // Each row gives the bytes to write (empty means no file at all), the expected exception
        // code and its parameter list. 302 covers load and format failures of the manifest. 802
        // covers mandatory attributes missing from an action or a download.
        QTest::addColumn<QByteArray>("contenu");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("parametres"); // "%f" stands for the file

        const QStringList impossible{QStringLiteral("%f"), QStringLiteral("Impossible de charger le fichier"),
                                     QStringLiteral("MiseAJour::chargerXml")};
        // An empty content skips the write in lectureRefusee, so this row loads a path that does
        // not exist and gets the same error as unparsable XML.
        QTest::newRow("fichier absent") << QByteArray() << 302 << impossible;
        QTest::newRow("mal formé") << QByteArray("<quorvane><maj version=\"1\">") << 302 << impossible;
        // A top-level maj is refused even though it is well formed and carries a version, because
        // the root must be the expected envelope.
        QTest::newRow("sans enveloppe quorvane")
            << QByteArray("<maj version=\"2.4.6\"/>") << 302
            << QStringList{QStringLiteral("%f"),
                           QStringLiteral("Format non reconnu : le noeud principale n'est pas \"quorvane\""),
                           QStringLiteral("MiseAJour::chargerXml")};
        QTest::newRow("pas de maj") << QByteArray("<quorvane><autre version=\"2\"/></quorvane>") << 302
                                    << QStringList{QStringLiteral("%f"),
                                                   QStringLiteral("Format non reconnu : pas de noeud MAJ"),
                                                   QStringLiteral("MiseAJour::chargerXml")};
        QTest::newRow("maj sans version")
            << QByteArray("<quorvane><maj><options/></maj></quorvane>") << 302
            << QStringList{QStringLiteral("%f"),
                           QStringLiteral("Format non reconnu : version de la mise à jour manquante"),
                           QStringLiteral("MiseAJour::chargerXml")};
        // A missing type is reported by the constructor itself, naming only "type". The per-type
        // mandatory check is never reached.
        QTest::newRow("action sans type")
            << manifeste("<actions><action source=\"a\"/></actions>") << 802
            << QStringList{QStringLiteral("type"), QStringLiteral("MajAction::MajAction(QDomElement)")};
        QTest::newRow("copie sans destination")
            << manifeste("<actions><action type=\"copy\" source=\"a\"/></actions>") << 802
            << QStringList{QStringLiteral("destination"), QStringLiteral("MajAction::verifierAttributsObligatoires")};
        // When several attributes are missing, they are named in one parameter, space-separated:
        // "racine" and "clef" here, "source destination" for an empty download.
        QTest::newRow("registre sans rien")
            << manifeste("<actions><action type=\"registre\"/></actions>") << 802
            << QStringList{QStringLiteral("racine clef"), QStringLiteral("MajAction::verifierAttributsObligatoires")};
        QTest::newRow("téléchargement sans destination")
            << manifeste("<telechargements><telechargement source=\"a.bin\"/></telechargements>") << 802
            << QStringList{QStringLiteral("destination"),
                           QStringLiteral("MajTelechargement::verifierAttributsObligatoires")};
        QTest::newRow("téléchargement vide")
            << manifeste("<telechargements><telechargement/></telechargements>") << 802
            << QStringList{QStringLiteral("source destination"),
                           QStringLiteral("MajTelechargement::verifierAttributsObligatoires")};
    }

    void lectureRefusee()
    {
        QFETCH(QByteArray, contenu);
        QFETCH(int, code);
        QFETCH(QStringList, parametres);
        const QString chemin = fichier(QStringLiteral("entree/maj.xml"));
        if (!contenu.isEmpty())
            QVERIFY(ecrire(chemin, contenu));
        // Messages carry the full path of the manifest, so "%f" in the expected list is replaced
        // with that path before comparing.
        parametres.replaceInStrings(QStringLiteral("%f"), chemin);

        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        // capturerException runs the lambda and returns what it caught. The tests read a null
        // result as "nothing thrown", so QVERIFY(e) asserts that loading failed.
        const auto e = capturerException([&]() { miseAJour.chargerXml(chemin); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), code);
        QCOMPARE(*e->getParametres(), parametres);
    }

    // Rows whose root differs from the lowercase envelope only by case. Both must load and yield
    // the version, which shows the root name is compared without case.
    void racineSansCasse_data()
    {
        QTest::addColumn<QByteArray>("racine");
        QTest::newRow("capitales") << QByteArray("QUORVANE");
        QTest::newRow("initiale") << QByteArray("Quorvane");
    }

    void racineSansCasse()
    {
        QFETCH(QByteArray, racine);
        const QString chemin = fichier(QStringLiteral("entree/maj.xml"));
        // The closing tag uses the same case as the opening one, so the XML stays well formed and
        // only the case rule is under test.
        QVERIFY(ecrire(chemin, "<" + racine + "><maj version=\"3.0\"/></" + racine + ">"));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(chemin);
        QCOMPARE(miseAJour.getVersion(), QStringLiteral("3.0"));
    }

    // A manifest holding only a version loads with an empty option map, message, download list and
    // action list. Saving it still writes all four containers, in the order checked below.
    void manifesteMinimalEcrit()
    {
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, "<quorvane><maj version=\"2.4.6\"/></quorvane>"));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        // The URL set here is what the options element carries as "source" when saved.
        miseAJour.setUrl(URL_MANIFESTE);
        miseAJour.chargerXml(entree);
        QVERIFY(miseAJour.getOptions().isEmpty());
        QVERIFY(miseAJour.getMessage().isEmpty());
        QVERIFY(miseAJour.getTelechargements().isEmpty());
        QVERIFY(miseAJour.getActions().isEmpty());

        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        miseAJour.sauverXml(sortie);
        // UTF-8 without a byte-order mark, one blank per level.
        QCOMPARE(lire(sortie), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<quorvane>\n"
                                          " <maj version=\"2.4.6\">\n"
                                          "  <options source=\"https://maj.exemple.fr/trel/maj.xml\"/>\n"
                                          "  <message/>\n"
                                          "  <telechargements/>\n"
                                          "  <actions/>\n"
                                          " </maj>\n"
                                          "</quorvane>\n"));
    }

    // An option "NePlusProposer" alone makes estRefusee true. The other options come back as read,
    // unsubstituted. The manifest's own "source" is not kept.
    void optionsEtSource()
    {
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<options NePlusProposer=\"2024-03-01T10:00:00\" canal=\"%maj%\" "
                                         "source=\"https://ancienne/maj.xml\"/>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(entree);
        QVERIFY(miseAJour.estRefusee());
        // Options are not substituted.
        QCOMPARE(miseAJour.getOptions().value(QStringLiteral("canal")), QStringLiteral("%maj%"));

        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        miseAJour.sauverXml(sortie);
        const auto document = parser(lire(sortie));
        QVERIFY(document);
        const QDomElement options = elementMaj(*document, QStringLiteral("options"));
        // No URL set: "source" is written empty, in place of the read value.
        QCOMPARE(options.attribute(QStringLiteral("source"), QStringLiteral("absent")), QString());
        QCOMPARE(options.attribute(QStringLiteral("NePlusProposer")), QStringLiteral("2024-03-01T10:00:00"));
        QCOMPARE(options.attribute(QStringLiteral("canal")), QStringLiteral("%maj%"));
    }

    // Message content made of XHTML elements comes back from getMessage as the same markup text.
    // It survives a save followed by a reload in a second manager, and "%maj%" inside it stays
    // unsubstituted.
    void notesXhtmlConservees()
    {
        const QByteArray notes = "<p xmlns=\"http://www.w3.org/1999/xhtml\">Nouveautés : <b>envoi</b> groupé</p>"
                                 "<p xmlns=\"http://www.w3.org/1999/xhtml\">%maj% reste tel quel</p>";
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<message>" + notes + "</message>")));
        MiseAJour premiere(m_dossier->chemin(), VERSION_COURANTE);
        premiere.chargerXml(entree);
        QCOMPARE(premiere.getMessage(), QString::fromUtf8(notes));

        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        premiere.sauverXml(sortie);
        MiseAJour seconde(m_dossier->chemin(), VERSION_COURANTE);
        seconde.chargerXml(sortie);
        QCOMPARE(seconde.getMessage(), QString::fromUtf8(notes));
    }

    // An escaped character in the message is returned as written, "a &lt; b". Once saved and
    // parsed again, the element's text is the unescaped "a < b", so the message is written as
    // text.
    void notesMalFormeesEcritesVides()
    {
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<message>a &lt; b</message>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(entree);
        QCOMPARE(miseAJour.getMessage(), QStringLiteral("a &lt; b"));
        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        miseAJour.sauverXml(sortie);
        const auto document = parser(lire(sortie));
        QVERIFY(document);
        QCOMPARE(elementMaj(*document, QStringLiteral("message")).text(), QStringLiteral("a < b"));
    }

    // Each row gives the type and "quand" read, the type and "quand" written back, and the moment
    // getMoment reports. A null string means the attribute is left out, on input or on output.
    void actionEcriteTelleQue_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("quand"); // null: no attribute
        QTest::addColumn<QString>("typeEcrit");
        QTest::addColumn<QString>("quandEcrit"); // null: no attribute
        QTest::addColumn<int>("moment");

        // The type is matched without case and written lowercase. With no "quand", the moment is 0
        // and nothing is written.
        QTest::newRow("copy en capitales sans quand")
            << QStringLiteral("COPY") << QString() << QStringLiteral("copy") << QString() << 0;
        QTest::newRow("prete en capitales")
            << QStringLiteral("delete") << QStringLiteral("PRETE") << QStringLiteral("delete") << QStringLiteral("prete")
            << 2;
        // Any "quand" other than "prete" gives moment 1 and is written as "redemarrage". Here
        // "demain" becomes "redemarrage".
        QTest::newRow("autre moment") << QStringLiteral("Delete") << QStringLiteral("demain")
                                      << QStringLiteral("delete") << QStringLiteral("redemarrage") << 1;
        // An unknown type still loads, since type, source and destination are all present. It is
        // written back under the invalid-action name, not as read.
        QTest::newRow("type inconnu") << QStringLiteral("formater") << QStringLiteral("redemarrage")
                                      << QStringLiteral("ACTION_INVALIDE") << QStringLiteral("redemarrage") << 1;
    }

    void actionEcriteTelleQue()
    {
        QFETCH(QString, type);
        QFETCH(QString, quand);
        QFETCH(QString, typeEcrit);
        QFETCH(QString, quandEcrit);
        QFETCH(int, moment);

        // Source and destination are always given, so the copy rows pass the mandatory check and
        // only type and "quand" vary.
        QByteArray element = "<action type=\"" + type.toUtf8() + "\" source=\"x\" destination=\"y\"";
        if (!quand.isNull())
            element += " quand=\"" + quand.toUtf8() + "\"";
        element += "/>";
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<actions>" + element + "</actions>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(entree);
        QCOMPARE(miseAJour.getActions().size(), 1);
        QCOMPARE(miseAJour.getActions().first()->getMoment(), moment);

        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        miseAJour.sauverXml(sortie);
        const auto document = parser(lire(sortie));
        QVERIFY(document);
        const QDomElement ecrite =
            elementMaj(*document, QStringLiteral("actions")).firstChildElement(QStringLiteral("action"));
        QCOMPARE(ecrite.attribute(QStringLiteral("type")), typeEcrit);
        // hasAttribute checks that "quand" is really absent when a null is expected. attribute()
        // alone returns an empty string either way.
        QCOMPARE(ecrite.hasAttribute(QStringLiteral("quand")), !quandEcrit.isNull());
        QCOMPARE(ecrite.attribute(QStringLiteral("quand")), quandEcrit);
        QCOMPARE(ecrite.attribute(QStringLiteral("source")), QStringLiteral("x"));
    }

    // Rows for typeToString. Codes 0 to 6 have names. 7 and -1 both give the same fallback text.
    void typesNommes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nom");
        QTest::newRow("0") << 0 << QStringLiteral("ACTION_INVALIDE");
        QTest::newRow("1") << 1 << QStringLiteral("run");
        QTest::newRow("2") << 2 << QStringLiteral("copy");
        QTest::newRow("3") << 3 << QStringLiteral("delete");
        QTest::newRow("4") << 4 << QStringLiteral("rename");
        QTest::newRow("5") << 5 << QStringLiteral("ini");
        QTest::newRow("6") << 6 << QStringLiteral("registre");
        QTest::newRow("7") << 7 << QStringLiteral("non répertorié");
        QTest::newRow("-1") << -1 << QStringLiteral("non répertorié");
    }

    void typesNommes()
    {
        QFETCH(int, type);
        QFETCH(QString, nom);
        QCOMPARE(MajAction::typeToString(type), nom);
    }

    // Checks variable substitution and source resolution while loading. %MAJ% and %Maj% both
    // expand like %maj%, so names are matched without case. Substitution also reaches an attribute
    // the code does not use, "perso". An empty "hash" is accepted. An absolute source with a query
    // string is kept unchanged.
    void variablesEtSourceRelative()
    {
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree,
                       manifeste("<telechargements>"
                                 "<telechargement source=\"a.bin\" destination=\"%MAJ%/a.bin\" hash=\"\"/>"
                                 "<telechargement source=\"../commun/b.bin\" destination=\"%Maj%/b.bin\"/>"
                                 "<telechargement source=\"https://autre.exemple.fr/c.bin?v=1\" "
                                 "destination=\"%rep_config_user%/c.bin\" perso=\"%clientcommonappdata%\"/>"
                                 "</telechargements>"
                                 "<actions><action type=\"ini\" source=\"%REP_COURANT%/x.ini\" clef=\"a/b\" "
                                 "valeur=\"%args%\"/></actions>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.setUrl(URL_MANIFESTE);
        miseAJour.chargerXml(entree);

        // cleanPath gives the normal form the manager reports, for example with no doubled slash
        // if the data path ends with one.
        const QString maj = QDir::cleanPath(m_dossier->chemin() + QStringLiteral("/maj"));
        QCOMPARE(miseAJour.getVariables().value(QStringLiteral("%maj%")), maj);
        // The state file of the manager lives in the same maj folder that %maj% names.
        QCOMPARE(miseAJour.getCheminXml(), maj + QStringLiteral("/maj.xml"));
        const QList<MajTelechargement*>& t = miseAJour.getTelechargements();
        QCOMPARE(t.size(), 3);
        QCOMPARE(t.at(0)->getAttributs().value(QStringLiteral("source")),
                 QStringLiteral("https://maj.exemple.fr/trel/a.bin"));
        QCOMPARE(t.at(0)->getDestination(), maj + QStringLiteral("/a.bin"));
        QCOMPARE(t.at(1)->getAttributs().value(QStringLiteral("source")),
                 QStringLiteral("https://maj.exemple.fr/commun/b.bin"));
        QCOMPARE(t.at(1)->getDestination(), maj + QStringLiteral("/b.bin"));
        QCOMPARE(t.at(2)->getAttributs().value(QStringLiteral("source")),
                 QStringLiteral("https://autre.exemple.fr/c.bin?v=1"));
        QCOMPARE(t.at(2)->getDestination(), ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)
                                                + QStringLiteral("/c.bin"));
        // %clientcommonappdata% expands to the data folder given to the constructor itself, not to
        // a subfolder.
        QCOMPARE(t.at(2)->getAttributs().value(QStringLiteral("perso")), m_dossier->chemin());
        const MajAction* ini = miseAJour.getActions().value(0);
        QVERIFY(ini);
        // %REP_COURANT% expands to the process's current directory at load time.
        QCOMPARE(ini->getAttributs().value(QStringLiteral("source")), QDir::currentPath() + QStringLiteral("/x.ini"));
        // Expected %args% value: each program argument in double quotes, joined by single spaces.
        // For arguments `prog` and `-v`, it is "prog" "-v" with the quotes.
        QStringList arguments;
        for (const QString& a : QCoreApplication::arguments())
            arguments << QLatin1Char('"') + a + QLatin1Char('"');
        QCOMPARE(ini->getAttributs().value(QStringLiteral("valeur")), arguments.join(QLatin1Char(' ')));

        // Written files hold the substituted and resolved values.
        const QString sortie = fichier(QStringLiteral("sortie/maj.xml"));
        miseAJour.sauverXml(sortie);
        // The saved file holds the resolved absolute source and the expanded destination, not the
        // relative or variable forms read.
        QVERIFY(lire(sortie).contains("source=\"https://maj.exemple.fr/commun/b.bin\""));
        QVERIFY(lire(sortie).contains(("destination=\"" + maj + "/b.bin\"").toUtf8()));
    }

    // Loading again does not clear what was loaded. The same file twice gives two downloads and
    // two actions, with no duplicate removal. Options merge by key, so the later file's a=3
    // replaces a=1 and adds b=2.
    void lectureDoubleCumule()
    {
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<options a=\"1\"/><telechargements><telechargement source=\"a\" "
                                         "destination=\"a\"/></telechargements><actions><action type=\"delete\" "
                                         "source=\"z\"/></actions>")));
        const QString autre = fichier(QStringLiteral("entree/autre.xml"));
        QVERIFY(ecrire(autre, manifeste("<options b=\"2\" a=\"3\"/>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(entree);
        miseAJour.chargerXml(entree);
        miseAJour.chargerXml(autre);
        QCOMPARE(miseAJour.getTelechargements().size(), 2);
        QCOMPARE(miseAJour.getActions().size(), 2);
        QCOMPARE(miseAJour.getOptions(), (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("3")},
                                                                 {QStringLiteral("b"), QStringLiteral("2")}}));
    }

    // Deliberate: the state file's folder is created (the refusal and the
    // "faite" marks would be lost otherwise), and a failed write is traced.
    void etatSauveDossierAbsent()
    {
        // The fresh data folder has no maj folder, so refuserMiseAJour must create it to save the
        // refusal.
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        QVERIFY(!QFileInfo::exists(fichier(QStringLiteral("maj"))));
        miseAJour.refuserMiseAJour(true);
        MiseAJour relu(m_dossier->chemin(), VERSION_COURANTE);
        // An empty path makes charger read the manager's own state file, the one refuserMiseAJour
        // wrote.
        relu.charger(QString());
        QVERIFY(relu.estRefusee());
        // The refusal is saved as a NePlusProposer option whose value lireDateMiseAJour parses as
        // a valid date-time.
        QVERIFY(lireDateMiseAJour(relu.getOptions().value(QStringLiteral("NePlusProposer"))).isValid());
    }

    // A regular file named "maj" stands where the state folder should be, so the save cannot
    // happen. refuserMiseAJour does not throw. It leaves a trace naming getCheminXml.
    void etatNonEcrivableTrace()
    {
        QVERIFY(ecrire(fichier(QStringLiteral("maj")), "un fichier à la place du dossier"));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.refuserMiseAJour(true);
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, écriture impossible de " + miseAJour.getCheminXml().toUtf8()));
    }

    // --- Downloads, offline part ---------------------------------------------

    void telechargementDejaEnPlace_data()
    {
        // A file already at the destination counts as downloaded when its digest matches "hash" or
        // when there is no "hash". A wrong digest, or the right one in capitals, is refused and
        // traced. The comparison is therefore case-sensitive against lowercase hex.
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("marque");
        QTest::addColumn<bool>("traceHashFaux");
        const QByteArray contenu("contenu du fichier");
        QTest::newRow("bon hash") << sha512(contenu) << true << false;
        QTest::newRow("sans hash") << QString() << true << false;
        QTest::newRow("hash faux") << sha512("autre chose") << false << true;
        QTest::newRow("hash en capitales") << sha512(contenu).toUpper() << false << true;
    }

    void telechargementDejaEnPlace()
    {
        QFETCH(QString, hash);
        QFETCH(bool, marque);
        QFETCH(bool, traceHashFaux);
        const QString destination = fichier(QStringLiteral("maj/a.bin"));
        // These bytes must equal the string hashed in the data rows, or the "bon hash" row would
        // fail.
        QVERIFY(ecrire(destination, "contenu du fichier"));
        QMap<QString, QString> attributs{{QStringLiteral("source"), QStringLiteral("a.bin")},
                                         {QStringLiteral("destination"), destination}};
        if (!hash.isNull())
            attributs.insert(QStringLiteral("hash"), hash);
        const auto t = telechargement(attributs);
        // estTelecharge and verifier agree in every row, so both rest on the same digest check of
        // the file on disk.
        QCOMPARE(t->estTelecharge(), marque);
        QCOMPARE(t->verifier(), marque);
        QCOMPARE(m_dossier->lireTraces().contains("Mise à jour, Mauvais hash du fichier téléchargé "
                                                  + destination.toUtf8()),
                 traceHashFaux);
    }

    // Mended: a destination that is no regular file (a FIFO, /dev/zero) is
    // never digested; reading the manifest used to wait for ever on the FIFO
    // and to read /dev/zero until the memory ran out. The file is refused as
    // a digest that cannot be computed. Run in a child process, so that a
    // read that blocks cannot hold the test run.
    void destinationNonOrdinaire()
    {
        // In the parent, the same test slot is launched again in a child process. `termine` is
        // false when the child did not finish in time. The child's output becomes the failure
        // message when it exits abnormally or with a nonzero code.
        if (!ProcessusEnfant::estEnfant()) {
            const ResultatEnfant r = ProcessusEnfant::lancer(QStringLiteral("destinationNonOrdinaire"));
            QVERIFY2(r.termine, "la lecture du manifeste ne rend pas la main");
            QVERIFY2(r.statut == QProcess::NormalExit && r.code == 0, r.sortie.constData());
            return;
        }
        // Held for the rest of the child's test. The limit is an rlim_t byte count, 2 << 30 =
        // 2147483648, so an unbounded read fails inside the child.
        const LimiteMemoire limite(rlim_t(2) << 30);
        const QString tube = fichier(QStringLiteral("maj/tube.bin"));
        QVERIFY(QDir().mkpath(QFileInfo(tube).absolutePath()));
        // Mode 0600 gives the owner read and write. No process ever opens the pipe for writing.
        QVERIFY(::mkfifo(QFile::encodeName(tube).constData(), 0600) == 0);
        // Digest of arbitrary bytes. Its only role is that both entries carry a "hash", so both
        // destinations go through the digest check.
        const QString hash = sha512("contenu attendu");
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        QVERIFY(ecrire(entree, manifeste("<telechargements>"
                                         "<telechargement source=\"tube.bin\" destination=\"" + tube.toUtf8()
                                         + "\" hash=\"" + hash.toLatin1() + "\"/>"
                                         "<telechargement source=\"zero.bin\" destination=\"/dev/zero\" hash=\""
                                         + hash.toLatin1() + "\"/></telechargements>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.setUrl(URL_MANIFESTE);
        // charger, unlike the chargerXml calls elsewhere, also sets the status. It must end with
        // MAJ_DISPONIBLE even though both downloads are refused, and return at all.
        miseAJour.charger(entree);
        QCOMPARE(miseAJour.getStatut(), int(MAJ_DISPONIBLE));
        const QList<MajTelechargement*>& telechargements = miseAJour.getTelechargements();
        QCOMPARE(telechargements.size(), 2);
        for (MajTelechargement* t : telechargements)
            QVERIFY(!t->estTelecharge());
        const QByteArray traces = m_dossier->lireTraces();
        for (const QString& destination : {tube, QStringLiteral("/dev/zero")})
            QVERIFY2(traces.contains("Mise à jour, Le hash du fichier " + destination.toUtf8() + " n'a pas pas pu être calculé"),
                     traces.constData());
    }

    // With "source_locale" set, lancer copies that local file to the destination and creates the
    // missing "sous" folder. The checks run straight after lancer without waiting, so termine and
    // progression are emitted before lancer returns.
    void sourceLocaleCopiee()
    {
        const QByteArray contenu("programme local");
        const QString locale = fichier(QStringLiteral("cd/setup.bin"));
        QVERIFY(ecrire(locale, contenu));
        const QString destination = fichier(QStringLiteral("maj/sous/setup.bin"));
        const auto t = telechargement({{QStringLiteral("source"), QStringLiteral("setup.bin")},
                                       {QStringLiteral("destination"), destination},
                                       {QStringLiteral("source_locale"), locale},
                                       {QStringLiteral("hash"), sha512(contenu)}});
        QVERIFY(!t->estTelecharge());
        QSignalSpy termine(t.get(), &MajTelechargement::termine);
        QSignalSpy progression(t.get(), &MajTelechargement::progression);
        t->lancer();
        QCOMPARE(termine.size(), 1);
        QCOMPARE(progression.size(), 1);
        // The second argument of progression is the byte count copied: "programme local" is 15
        // bytes.
        QCOMPARE(progression.first().at(1).toLongLong(), qint64(contenu.size()));
        QVERIFY(t->estTelecharge());
        QCOMPARE(lire(destination), contenu);
    }

    // --- Actions -------------------------------------------------------------

    void applicabilite_data()
    {
        // Each row gives the current version, the update version, the "applicable" value (null
        // means left out), whether the action is already done, and the expected estApplicable.
        QTest::addColumn<QString>("courante");
        QTest::addColumn<QString>("miseAJour");
        QTest::addColumn<QString>("applicable"); // null: no attribute
        QTest::addColumn<bool>("faite");
        QTest::addColumn<bool>("attendu");

        QTest::newRow("sans attribut, plus ancienne") << "2.4.5.36" << "2.4.6" << QString() << false << true;
        QTest::newRow("sans attribut, égale") << "2.4.6" << "2.4.6" << QString() << false << false;
        QTest::newRow("sans attribut, plus récente") << "2.5" << "2.4.6" << QString() << false << false;
        QTest::newRow("ancienne explicite") << "2.4.5" << "2.4.6" << "version_ancienne" << false << true;
        QTest::newRow("toutes, plus récente") << "3.0" << "2.4.6" << "version_toutes" << false << true;
        QTest::newRow("toutes mais faite") << "3.0" << "2.4.6" << "version_toutes" << true << false;
        // "version_a_jour" needs the current version to equal the update version. The next row,
        // "2.4.06" against "2.4.6", is refused, so the two are compared as text, not as numbers.
        QTest::newRow("à jour, même texte") << "2.4.6" << "2.4.6" << "version_a_jour" << false << true;
        QTest::newRow("à jour, zéro de tête") << "2.4.06" << "2.4.6" << "version_a_jour" << false << false;
        QTest::newRow("à jour, plus ancienne") << "2.4.5" << "2.4.6" << "version_a_jour" << false << false;
        // The attribute value must be lowercase. The capitalized form is not recognised and gives
        // false, even where "version_toutes" would give true.
        QTest::newRow("casse comptée") << "3.0" << "2.4.6" << "VERSION_TOUTES" << false << false;
    }

    void applicabilite()
    {
        QFETCH(QString, courante);
        QFETCH(QString, miseAJour);
        QFETCH(QString, applicable);
        QFETCH(bool, faite);
        QFETCH(bool, attendu);
        QMap<QString, QString> attributs{{QStringLiteral("type"), QStringLiteral("delete")},
                                         {QStringLiteral("source"), QString()}};
        if (!applicable.isNull())
            attributs.insert(QStringLiteral("applicable"), applicable);
        const auto a = action(attributs, courante, miseAJour);
        // setFaite stamps the action done. Per the "toutes mais faite" row, that stops it being
        // applicable even when every version qualifies.
        if (faite)
            a->setFaite(true, QDateTime::currentDateTime());
        QCOMPARE(a->estApplicable(), attendu);
    }

    // estAFaire takes a moment number. A "prete" action is due at moments 2 and 1. An action
    // without "quand" is due at 1 and 0 but not 2.
    void estAFaire()
    {
        const auto prete = action({{QStringLiteral("type"), QStringLiteral("delete")},
                                   {QStringLiteral("source"), QString()},
                                   {QStringLiteral("quand"), QStringLiteral("prete")}});
        const auto sansMoment =
            action({{QStringLiteral("type"), QStringLiteral("delete")}, {QStringLiteral("source"), QString()}});
        QVERIFY(prete->estAFaire(2));
        QVERIFY(prete->estAFaire(1));
        QVERIFY(!sansMoment->estAFaire(2));
        QVERIFY(sansMoment->estAFaire(1));
        QVERIFY(sansMoment->estAFaire(0));
    }

    void identiqueEtDescription()
    {
        // a and b differ only in the case of type, in "quand" versus "valeur", and in the done
        // stamp set on a. c differs from a only by its source.
        const auto a = action({{QStringLiteral("type"), QStringLiteral("ini")},
                               {QStringLiteral("source"), QStringLiteral("f.ini")},
                               {QStringLiteral("clef"), QStringLiteral("g/k")},
                               {QStringLiteral("quand"), QStringLiteral("prete")}});
        const auto b = action({{QStringLiteral("type"), QStringLiteral("INI")},
                               {QStringLiteral("source"), QStringLiteral("f.ini")},
                               {QStringLiteral("clef"), QStringLiteral("g/k")},
                               {QStringLiteral("valeur"), QStringLiteral("v")}});
        const auto c = action({{QStringLiteral("type"), QStringLiteral("ini")},
                               {QStringLiteral("source"), QStringLiteral("autre.ini")},
                               {QStringLiteral("clef"), QStringLiteral("g/k")}});
        a->setFaite(true, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QVERIFY(a->estIdentique(b.get()));  // "faite" and the moment are not compared
        QVERIFY(!b->estIdentique(a.get())); // "valeur" is missing from a
        QVERIFY(!a->estIdentique(c.get()));
        // The description starts with type, then lists clef, faite and source in that order. It
        // leaves out "quand" and shows the done time as an ISO date-time without milliseconds.
        QCOMPARE(a->getDescription(), QStringLiteral("type=ini, clef=g/k, faite=2024-05-06T07:08:09, source=f.ini"));
        QCOMPARE(a->getFaite(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    }

    void ini_data()
    {
        // A null value leaves "valeur" out of the action, which removes the key. An empty but
        // non-null value writes the key with an empty value.
        QTest::addColumn<QString>("valeur"); // null: no attribute
        QTest::addColumn<bool>("presente");
        QTest::newRow("avec valeur") << QStringLiteral("nouvelle") << true;
        // Wrapping an empty QLatin1String gives a string that is empty but not null, unlike
        // QString(), so `valeur` is still inserted.
        QTest::newRow("valeur vide") << QString(QLatin1String("")) << true;
        QTest::newRow("sans valeur") << QString() << false;
    }

    void ini()
    {
        QFETCH(QString, valeur);
        QFETCH(bool, presente);
        const QString chemin = fichier(QStringLiteral("config/Trel.ini"));
        // The second key in the same group shows that the action touches only the key it names.
        QVERIFY(ecrire(chemin, "[Reseau]\nServeur=ancien\nAutre=garde\n"));
        QMap<QString, QString> attributs{{QStringLiteral("type"), QStringLiteral("ini")},
                                         {QStringLiteral("source"), chemin},
                                         {QStringLiteral("clef"), QStringLiteral("Reseau/Serveur")}};
        if (!valeur.isNull())
            attributs.insert(QStringLiteral("valeur"), valeur);
        const auto a = action(attributs);
        a->faire();
        QVERIFY(a->estFaite());
        const QSettings relu(chemin, QSettings::IniFormat);
        QCOMPARE(relu.contains(QStringLiteral("Reseau/Serveur")), presente);
        QCOMPARE(relu.value(QStringLiteral("Reseau/Serveur")).toString(), presente ? valeur : QString());
        QCOMPARE(relu.value(QStringLiteral("Reseau/Autre")).toString(), QStringLiteral("garde"));
        // Each action run is traced as "faire" followed by its description.
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, faire type=ini, clef=Reseau/Serveur"));
    }

    void registre()
    {
        // This local `ecrire` hides the file-writing helper for the rest of the function. Here it
        // is the action that sets the value.
        const auto ecrire = action({{QStringLiteral("type"), QStringLiteral("registre")},
                                    {QStringLiteral("racine"), QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Trel")},
                                    {QStringLiteral("clef"), QStringLiteral("Version")},
                                    {QStringLiteral("valeur"), QStringLiteral("2.4.6")}});
        ecrire->faire();
        QVERIFY(ecrire->estFaite());
        // Registry actions write to an INI file under the user configuration folder, one file per
        // root, named after the full root name.
        const QString fichierRegistre = ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)
                                        + QStringLiteral("/registre/HKEY_CURRENT_USER.ini");
        QVERIFY(QFileInfo::exists(fichierRegistre));
        {
            const QSettings relu(fichierRegistre, QSettings::IniFormat);
            QCOMPARE(relu.value(QStringLiteral("Software/Quorvane/Trel/Version")).toString(), QStringLiteral("2.4.6"));
        }
        // Nothing lands where a native registry path would make a file.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Trel"))));

        // The abbreviated root "hkcu", written with slashes, reaches the same HKEY_CURRENT_USER
        // file. Leaving out "valeur" removes the key.
        const auto supprimer = action({{QStringLiteral("type"), QStringLiteral("registre")},
                                       {QStringLiteral("racine"), QStringLiteral("hkcu/Software/Quorvane/Trel")},
                                       {QStringLiteral("clef"), QStringLiteral("Version")}});
        supprimer->faire();
        QVERIFY(supprimer->estFaite());
        const QSettings relu(fichierRegistre, QSettings::IniFormat);
        QVERIFY(!relu.contains(QStringLiteral("Software/Quorvane/Trel/Version")));
        // Neither action may create a file for another root as a side effect.
        QVERIFY(!QFileInfo::exists(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)
                                   + QStringLiteral("/registre/HKEY_LOCAL_MACHINE.ini")));
    }

    // RegistreWindows used directly. A known root is valid: it writes, reads the value back with
    // the `present` flag, and deletes. An unknown root is not valid, refuses writes, and creates
    // no INI file in RegistreWindows::dossier().
    void registreStandIn()
    {
        RegistreWindows machine(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zomek.exe"));
        QVERIFY(machine.estValide());
        QVERIFY(machine.ecrire(QStringLiteral("Path"), QStringLiteral("C:\\Programmes\\Zomek")));
        bool present = false;
        QCOMPARE(machine.lire(QStringLiteral("Path"), &present), QStringLiteral("C:\\Programmes\\Zomek"));
        QVERIFY(present);
        QCOMPARE(QFileInfo(machine.getFichier()).fileName(), QStringLiteral("HKEY_LOCAL_MACHINE.ini"));
        QVERIFY(machine.supprimer(QStringLiteral("Path")));
        // After the deletion, only the `present` flag shows the key is gone. The returned value is
        // not checked.
        machine.lire(QStringLiteral("Path"), &present);
        QVERIFY(!present);

        RegistreWindows inconnue(QStringLiteral("HKEY_CLASSES_ROOT\\.qvl"));
        QVERIFY(!inconnue.estValide());
        QVERIFY(!inconnue.ecrire(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(!QFileInfo::exists(RegistreWindows::dossier() + QStringLiteral("/HKEY_CLASSES_ROOT.ini")));
    }

    // Deliberate: a registry or INI write that fails stays pending.
    void ecritureEchoueeNonFaite_data()
    {
        // Two writes that cannot succeed: a root the registry code does not know, and an INI path
        // whose parent "bloque" is a regular file written by the test.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("operande");
        QTest::newRow("registre racine inconnue") << QStringLiteral("registre") << QStringLiteral("HKEY_USERS\\S-1");
        QTest::newRow("ini sous un fichier") << QStringLiteral("ini") << QStringLiteral("bloque/x.ini");
    }

    void ecritureEchoueeNonFaite()
    {
        QFETCH(QString, type);
        QFETCH(QString, operande);
        QVERIFY(ecrire(fichier(QStringLiteral("bloque")), "un fichier"));
        // An ini action takes its file from "source", made absolute inside the data folder. A
        // registry action takes "racine", as given.
        const QString cle = type == QLatin1String("ini") ? QStringLiteral("source") : QStringLiteral("racine");
        const QString valeurOperande = type == QLatin1String("ini") ? fichier(operande) : operande;
        const auto a = action({{QStringLiteral("type"), type},
                               {cle, valeurOperande},
                               {QStringLiteral("clef"), QStringLiteral("a/b")},
                               {QStringLiteral("valeur"), QStringLiteral("v")}});
        // faire does not throw for these. The action stays not done, ready for a later attempt,
        // and a trace records it.
        a->faire();
        QVERIFY(!a->estFaite());
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, action non faite ("));
    }

    void copieEtRenommage_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("copy") << QStringLiteral("copy");
        QTest::newRow("rename") << QStringLiteral("rename");
    }

    // Both types replace an existing destination. Copy keeps the source and rename removes it.
    void copieEtRenommage()
    {
        QFETCH(QString, type);
        const QString source = fichier(QStringLiteral("maj/nouveau.dll"));
        const QString destination = fichier(QStringLiteral("programme/plugins/module.dll"));
        QVERIFY(ecrire(source, "nouveau"));
        QVERIFY(ecrire(destination, "ancien"));
        const auto a = action({{QStringLiteral("type"), type},
                               {QStringLiteral("source"), source},
                               {QStringLiteral("destination"), destination}});
        a->faire();
        QVERIFY(a->estFaite());
        QCOMPARE(lire(destination), QByteArray("nouveau"));
        QCOMPARE(QFileInfo::exists(source), type == QLatin1String("copy"));
        // Nothing is left beside the destination.
        QCOMPARE(QDir(QFileInfo(destination).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("module.dll")});
    }

    // Deliberate: the destination is kept until the new file is in place; a
    // copy or rename that fails is traced and stays pending.
    void copieEchoueeGardeDestination_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        // Rows where the action cannot complete: a missing source for each type, and a destination
        // whose folder cannot be made because "bloque" is a regular file.
        QTest::newRow("copy, source absente") << QStringLiteral("copy") << QStringLiteral("maj/absent.dll")
                                              << QStringLiteral("programme/module.dll");
        QTest::newRow("rename, source absente") << QStringLiteral("rename") << QStringLiteral("maj/absent.dll")
                                                << QStringLiteral("programme/module.dll");
        QTest::newRow("copy, dossier impossible") << QStringLiteral("copy") << QStringLiteral("maj/nouveau.dll")
                                                  << QStringLiteral("bloque/module.dll");
    }

    void copieEchoueeGardeDestination()
    {
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QVERIFY(ecrire(fichier(QStringLiteral("maj/nouveau.dll")), "nouveau"));
        QVERIFY(ecrire(fichier(QStringLiteral("programme/module.dll")), "ancien"));
        // "bloque" holds known bytes so the test can check it was neither replaced nor turned into
        // a folder.
        QVERIFY(ecrire(fichier(QStringLiteral("bloque")), "ancien"));
        const auto a = action({{QStringLiteral("type"), type},
                               {QStringLiteral("source"), fichier(source)},
                               {QStringLiteral("destination"), fichier(destination)}});
        a->faire();
        QVERIFY(!a->estFaite());
        // The failed action is still applicable, so a later pass can retry it.
        QVERIFY(a->estApplicable());
        QCOMPARE(lire(fichier(QStringLiteral("programme/module.dll"))), QByteArray("ancien"));
        QCOMPARE(lire(fichier(QStringLiteral("bloque"))), QByteArray("ancien"));
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, action non faite ("));
    }

    void copieSansDestinationFaite()
    {
        QVERIFY(ecrire(fichier(QStringLiteral("maj/nouveau.dll")), "nouveau"));
        // The destination attribute is present but empty, which passes the mandatory check. faire
        // then reports the action done without throwing.
        const auto a = action({{QStringLiteral("type"), QStringLiteral("copy")},
                               {QStringLiteral("source"), fichier(QStringLiteral("maj/nouveau.dll"))},
                               {QStringLiteral("destination"), QString()}});
        a->faire();
        QVERIFY(a->estFaite());
    }

    void suppressionEtInvalide()
    {
        const QString cible = fichier(QStringLiteral("programme/vieux.txt"));
        QVERIFY(ecrire(cible, "x"));
        const auto supprimer =
            action({{QStringLiteral("type"), QStringLiteral("delete")}, {QStringLiteral("source"), cible}});
        supprimer->faire();
        QVERIFY(supprimer->estFaite());
        QVERIFY(!QFileInfo::exists(cible));

        // An unknown type is also marked done by faire, traced under the invalid-action name.
        const auto invalide = action({{QStringLiteral("type"), QStringLiteral("formater")},
                                      {QStringLiteral("source"), fichier(QStringLiteral("maj"))}});
        invalide->faire();
        QVERIFY(invalide->estFaite());
        QVERIFY(m_dossier->lireTraces().contains("Mise à jour, faire type=ACTION_INVALIDE"));
    }

    // The parameter string is split into arguments: the double space collapses, and both the
    // double-quoted folder and the single-quoted "x y" stay whole. The working folder holds
    // spaces. The process runs on its own, so QTRY polls until the marker shows up with the
    // expected lines.
    void lancementAvecDossierEntreGuillemets()
    {
        const QString marque = fichier(QStringLiteral("marque.txt"));
        const QString programme = script(fichier(QStringLiteral("outils/installer.sh")), marque);
        const QString dossier = fichier(QStringLiteral("Mes Programmes/Trel 2"));
        QVERIFY(QDir().mkpath(dossier));
        const auto a = action({{QStringLiteral("type"), QStringLiteral("run")},
                               {QStringLiteral("source"), programme},
                               {QStringLiteral("parametres"), QStringLiteral("/S  \"") + dossier + QStringLiteral("\" 'x y'")},
                               {QStringLiteral("repertoire"), dossier}});
        a->faire();
        QTRY_VERIFY(QFileInfo::exists(marque));
        QTRY_COMPARE(lire(marque), QByteArray("/S\n" + dossier.toUtf8() + "\nx y\n"));
        // A run action stays pending.
        QVERIFY(!a->estFaite());
    }

    // A missing program throws code 300, with the path and "MajAction::doRun" as parameters,
    // instead of being skipped.
    void programmeAbsent()
    {
        const QString absent = fichier(QStringLiteral("outils/absent.sh"));
        const auto a = action({{QStringLiteral("type"), QStringLiteral("run")}, {QStringLiteral("source"), absent}});
        const auto e = capturerException([&]() { a->faire(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        QCOMPARE(*e->getParametres(), (QStringList{absent, QStringLiteral("MajAction::doRun")}));
    }

    void programmeNonLancable()
    {
        const QString marque = fichier(QStringLiteral("marque.txt"));
        const QString programme = script(fichier(QStringLiteral("outils/installer.sh")), marque, false);
        // Sets exactly owner read and write, which removes every execute bit, so the start itself
        // fails.
        QFile::setPermissions(programme, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto a = action({{QStringLiteral("type"), QStringLiteral("run")},
                               {QStringLiteral("source"), programme},
                               {QStringLiteral("parametres"), QStringLiteral("a")}});
        const auto e = capturerException([&]() { a->faire(); });
        QVERIFY(e);
        // Code 101 carries a message built from the program path and its parameter string.
        QCOMPARE(e->getCode(), 101);
        QCOMPARE(e->getParametres()->value(0),
                 QStringLiteral("La commande ") + programme + QStringLiteral(" a n'a pas pu se lancer correctement."));
    }

    // Deliberate: a program that this update fetched runs only when its
    // download has a "hash" and the file matches it right before the start.
    void programmeTelecharge_data()
    {
        // "%bon" is replaced in the test by the digest of the script as actually written, since
        // the marker path inside it depends on the data folder.
        QTest::addColumn<QString>("hash"); // "%bon" stands for the file's digest
        QTest::addColumn<bool>("lance");
        QTest::newRow("hash vérifié") << QStringLiteral("%bon") << true;
        QTest::newRow("sans hash") << QString() << false;
        QTest::newRow("fichier modifié") << sha512("le fichier publié") << false;
    }

    void programmeTelecharge()
    {
        QFETCH(QString, hash);
        QFETCH(bool, lance);
        const QString marque = fichier(QStringLiteral("marque.txt"));
        // Executable already when it must not run: only the check can stop it.
        const QString programme = script(fichier(QStringLiteral("maj/setup.sh")), marque, !lance);
        // The digest is taken after `script` has written the file, so it matches the file's bytes
        // exactly.
        if (hash == QLatin1String("%bon"))
            hash = sha512(lire(programme));
        QMap<QString, QString> attributs{{QStringLiteral("source"), QStringLiteral("setup.sh")},
                                         {QStringLiteral("destination"), programme}};
        if (!hash.isNull())
            attributs.insert(QStringLiteral("hash"), hash);
        const auto t = telechargement(attributs);
        // The action keeps a pointer to this list. Locals are destroyed in reverse order, so `a`
        // goes before `liste` and `t`, and the pointer stays valid for the action's life.
        QList<MajTelechargement*> liste{t.get()};
        // Named another way than the download's destination: the same file all the same.
        const auto a = action({{QStringLiteral("type"), QStringLiteral("run")},
                               {QStringLiteral("source"), fichier(QStringLiteral("maj/../maj/setup.sh"))},
                               {QStringLiteral("parametres"), QStringLiteral("ok")}},
                              VERSION_COURANTE, QStringLiteral("2.4.6"), &liste);
        // A refused run throws code 101 and leaves a trace. The marker never appears, which shows
        // the script did not run even though it was executable.
        const auto e = capturerException([&]() { a->faire(); });
        if (lance) {
            QVERIFY(!e);
            // The execute bit is given just before the start.
            QVERIFY(QFile::permissions(programme) & QFileDevice::ExeOwner);
            QTRY_COMPARE(lire(marque), QByteArray("ok\n"));
        } else {
            QVERIFY(e);
            QCOMPARE(e->getCode(), 101);
            QVERIFY(m_dossier->lireTraces().contains("Mise à jour, programme téléchargé non lancé ("));
            QVERIFY(!QFileInfo::exists(marque));
        }
    }

    void faireActionsSauveCeQuiEstFait()
    {
        // The second action fails: the first one's mark is saved all the same.
        const QString ini = fichier(QStringLiteral("config/Trel.ini"));
        const QString entree = fichier(QStringLiteral("entree/maj.xml"));
        // The ini action writes a key and can succeed. The run action names a program that does
        // not exist, so faireActions throws code 300 once it reaches it.
        QVERIFY(ecrire(entree, manifeste("<actions><action type=\"ini\" source=\"" + ini.toUtf8()
                                         + "\" clef=\"a/b\" valeur=\"1\"/><action type=\"run\" source=\""
                                         + fichier(QStringLiteral("absent.sh")).toUtf8() + "\"/></actions>")));
        MiseAJour miseAJour(m_dossier->chemin(), VERSION_COURANTE);
        miseAJour.chargerXml(entree);
        // Moment 1 covers both actions, since neither has a "quand".
        const auto e = capturerException([&]() { miseAJour.faireActions(1); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 300);
        MiseAJour relu(m_dossier->chemin(), VERSION_COURANTE);
        // A new manager reads the state file through an empty path. It holds both actions, with
        // only the first marked done, so the done mark was saved before the exception left
        // faireActions.
        relu.chargerXml(QString());
        QCOMPARE(relu.getActions().size(), 2);
        QVERIFY(relu.getActions().at(0)->estFaite());
        QVERIFY(!relu.getActions().at(1)->estFaite());
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included here. The macro creates a
// QCoreApplication, which QCoreApplication::arguments and the QTRY event loop rely on.
QTEST_GUILESS_MAIN(TestMiseAJourHorsLigne)
#include "tst_MiseAJourHorsLigne.moc"
