// The automation engine on what needs no operator: the shared preparation
// that the mail-merge window asks for, the document fingerprint, the runs that
// fail before or at the service, the answer written to its file and the
// trace switch of one run.
#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "FichiersAutomatisation.h"

#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OutilsXml.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTest>

#include <memory>

using namespace ClesAutomatisation;
namespace F = FichiersAutomatisation;

// Tests of ATrel runs that need no operator. init gives each test slot a fresh data folder and
// cleanup removes it, so no file written by one test is seen by the next.
class TestATrel : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Resolves a path under the current test's data folder. It is usable only between init and
    // cleanup, since m_dossier is null outside them.
    QString chemin(const QString& relatif) const { return m_dossier->fichier(relatif); }

    // An input file for a simple letter to Éloïse Martin, beside its letter.
    QString entreeLettre(const QString& dossier, const QList<QPair<QString, QString>>& autres = {}) const
    {
        // The letter is written first, so the "lettre.pdf" that the input names relative to its
        // own folder exists when the run reads it.
        F::ecrire(chemin(dossier + QStringLiteral("/lettre.pdf")), F::lettre("lettre"));
        // Base parameters: service level SIMPLE, the letter file, and a recipient address complete
        // enough for a simple letter.
        QList<QPair<QString, QString>> parametres{{ENVELOPPE_NIVEAUDESERVICE, QStringLiteral("SIMPLE")},
                                                  {ENVELOPPE_COURRIER, QStringLiteral("lettre.pdf")},
                                                  {DESTINATAIRE_NOM, QStringLiteral("Martin")},
                                                  {DESTINATAIRE_PRENOM, QStringLiteral("Éloïse")},
                                                  {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
                                                  {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
                                                  {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")}};
        // The caller's pairs are appended after the base ones, for keys such as PAPIER_DELAI or
        // TRACES_ACTIVER.
        parametres += autres;
        const QString fichier = chemin(dossier + QStringLiteral("/entree.xml"));
        F::ecrire(fichier, F::xmlEntree(parametres));
        // Full path of the input file, ready to follow "xml_entree=".
        return fichier;
    }

    // Builds the parameter map from "key=value" strings and returns a copy. The heap map from
    // creerArguments is freed on return, and any exception creerArguments throws reaches the
    // caller.
    static CarteParametres carte(const QStringList& arguments)
    {
        const std::unique_ptr<CarteParametres> c(ArgumentLigneCommande::creerArguments(arguments));
        return *c;
    }

    QStringList preparationsPartagees(const QString& partage) const
    {
        // Only regular files are listed. A missing "preparations" folder gives an empty list,
        // which sortieExistante relies on.
        return QDir(partage + QStringLiteral("/preparations")).entryList(QDir::Files);
    }

    // The answer file's one "reponse" element.
    QDomElement reponse(const QString& fichier) const
    {
        QDomDocument sortie;
        // The result of setContent is ignored. A missing or malformed file leaves an empty
        // document, the returned element is null, and the later comparisons fail instead of
        // crashing.
        sortie.setContent(F::lire(fichier));
        return sortie.documentElement().firstChildElement(QStringLiteral("reponse"));
    }

    static QString texte(const QDomElement& parent, const QString& nom)
    {
        // A missing child is a null element, whose text is empty.
        return parent.firstChildElement(nom).text();
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // Without a valid data folder every later path would be wrong, so the test stops here.
        QVERIFY(m_dossier->estValide());
        // A front-end is declared, as in every installation; nothing here
        // talks to it.
        m_dossier->ecrireFichier(QStringLiteral("config/serveurs.ini"),
                                 "[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:9\n");
        // Points the system configuration at the servers file written just above.
        ConfigurationQuorvane::setParametre(ClesConfiguration::SERVEURS_FICHIER_IP, QStringLiteral("serveurs.ini"),
                                            CONFIGURATION_SYSTEME);
        // XML answers are on for every test. reponsesEteintes turns them off for itself.
        setReponsesXmlActives(true);
    }
    void cleanup()
    {
        // Answers are switched off before the folder goes, so no answer state outlives the test.
        setReponsesXmlActives(false);
        m_dossier.reset();
    }

    // As the mail-merge window runs it: one new file in the share folder's
    // preparations, code 0 and no response.
    void preparationPartagee()
    {
        // The share folder is not created beforehand; the run makes "preparations" under it.
        const QString partage = chemin(QStringLiteral("partage"));
        // PAPIER_DELAI 5 is added so the read-back can check that it survives in the stored
        // envelope.
        const QString entree = entreeLettre(QStringLiteral("lot"), {{PAPIER_DELAI, QStringLiteral("5")}});
        ATrel automate;
        // The true argument selects interactive mode, where errors are thrown instead of returned,
        // as preparationSansDossier shows.
        QCOMPARE(automate.traiter(carte({"session_service=ajouter_preparation_partagee",
                                         "repertoire_preparations=" + partage, "xml_entree=" + entree}),
                                  true),
                 0);
        const QStringList fichiers = preparationsPartagees(partage);
        QCOMPARE(fichiers.size(), 1);
        // The path is relative, so it is checked in the working directory: no error answer was
        // written there either.
        QVERIFY(!QFileInfo::exists(QStringLiteral("sortieErreur.xml")));

        QFile fichier(partage + QStringLiteral("/preparations/") + fichiers.first());
        QVERIFY(fichier.open(QIODevice::ReadOnly));
        // The file is read back as one serialised Enveloppe. A stream status other than Ok would
        // mean the file is not in that form.
        QDataStream flux(&fichier);
        Enveloppe lue;
        flux >> lue;
        QCOMPARE(flux.status(), QDataStream::Ok);
        // SIMPLE in the input is stored as service level 10.
        QCOMPARE(lue.getNiveauService(), 10);
        QCOMPARE(lue.getDestinataireOriginal()->getNom(), QStringLiteral("Martin"));
        QCOMPARE(lue.getDelaiPapier(), 5);
        // The stored document holds the letter's bytes, compared here against a fresh copy of the
        // same letter.
        QCOMPARE(lue.getDocument()->getCourrier()->lireContenu(), F::lettre("lettre"));

        // A second run of the same object adds its own, once.
        QCOMPARE(automate.traiter(carte({"session_service=ajouter_preparation_partagee",
                                         "repertoire_preparations=" + partage, "xml_entree=" + entree}),
                                  true),
                 0);
        // The second run adds a file beside the first one and replaces nothing, so there are 2.
        QCOMPARE(preparationsPartagees(partage).size(), 2);
    }

    // Without a folder the login's settings name it; without a login: 802.
    void preparationSansDossier()
    {
        const QString entree = entreeLettre(QStringLiteral("lot"));
        ATrel automate;
        const QString sortie = chemin(QStringLiteral("sortie.xml"));
        // The input has neither repertoire_preparations nor session_identifiant, so the run
        // returns 802 and writes its answer to sortie.
        QCOMPARE(automate.traiter(carte({"session_service=ajouter_preparation_partagee", "xml_sortie=" + sortie,
                                         "xml_entree=" + entree}),
                                  false),
                 802);
        const QDomElement r = reponse(sortie);
        QCOMPARE(texte(r, QStringLiteral("service")), QStringLiteral("ajouter_preparation_partagee"));
        // The answer's idErreur is the returned code as text.
        QCOMPARE(texte(r.firstChildElement(QStringLiteral("erreur")), QStringLiteral("idErreur")), QStringLiteral("802"));
        QVERIFY(texte(r.firstChildElement(QStringLiteral("erreur")), QStringLiteral("messageUtilisateur"))
                    .contains(QStringLiteral("session_identifiant")));

        // In interactive mode the error goes to the caller after its trace line.
        const auto e = capturerException([&] {
            // Interactive and without xml_sortie: the 802 reaches the caller as an exception,
            // which capturerException catches.
            automate.traiter(carte({"session_service=ajouter_preparation_partagee", "xml_entree=" + entree}), true);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 802);
        // The parameters name the missing argument, then the function that found it missing.
        QCOMPARE(*e->getParametres(),
                 (QStringList{"session_identifiant", "ParserMetier::parserParametresIdentifiantSession"}));
        // The trace line is checked after the throw, which shows that traiter writes it before
        // passing the error on.
        QVERIFY(m_dossier->lireTraces().contains("ATrel::traiter - ExceptionsQuorvane"));
    }

    // Fixed deviation: a login whose settings name no share folder gets 802,
    // instead of a preparation written under the root of the file system.
    void preparationSansPartageConnu()
    {
        const QString entree = entreeLettre(QStringLiteral("lot"));
        ATrel automate;
        const auto e = capturerException([&] {
            // This login's settings name no share folder, so the missing folder is reported under
            // repertoire_preparations.
            automate.traiter(carte({"session_service=ajouter_preparation_partagee",
                                    "session_identifiant=sans-partage@exemple.fr", "xml_entree=" + entree}),
                             true);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 802);
        QCOMPARE(*e->getParametres(), (QStringList{"repertoire_preparations", "ATrel::ajouterPreparationPartagee"}));
    }

    // A path of the input file that leads out of its folder: 804 before any
    // run, and the folder it names is not created.
    void cheminHorsDuDossier()
    {
        // "../partage", taken from the input folder "lot", leads to the data folder's "partage",
        // which the test checks at the end.
        const QString entree = entreeLettre(QStringLiteral("lot"), {{REPERTOIRE_PREPARATIONS, QStringLiteral("../partage")}});
        const auto e = capturerException([&] {
            // Only creerArguments is called, so the 804 comes from parsing, before any ATrel
            // exists. The delete frees the map if a map is returned.
            delete ArgumentLigneCommande::creerArguments({"session_service=ajouter_preparation_partagee",
                                                          "xml_entree=" + entree});
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 804);
        QCOMPARE(e->getParametres()->first(), QStringLiteral("repertoire_preparations"));
        QVERIFY(!QFileInfo::exists(chemin(QStringLiteral("partage"))));
    }

    void echecAvantLeService_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("chaine");
        QTest::addColumn<QString>("debutMessage");
        // Row with no session_service at all: 802 with the missing-argument string.
        QTest::newRow("service absent") << QStringList{} << 802 << "CLIENT_ARGUMENT_MANQUANT"
                                        << "<b>Un paramètre obligatoire est manquant : <br><br> session_service</b>";
        // Row with an unknown service name: 804 with the incorrect-argument string.
        QTest::newRow("service inconnu") << QStringList{"session_service=poster"} << 804 << "CLIENT_ARGUMENT_INCORRECT"
                                         << "<b>Un paramètre est incorrect.</b>";
    }
    // The response names the service "inconnu": reussi "non", no numero.
    void echecAvantLeService()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, chaine);
        QFETCH(QString, debutMessage);
        const QString sortie = chemin(QStringLiteral("sortie.xml"));
        ATrel automate;
        // Appends xml_sortie to the fetched copy of the arguments.
        QCOMPARE(automate.traiter(carte(arguments << "xml_sortie=" + sortie), false), code);
        const QDomElement r = reponse(sortie);
        QStringList enfants;
        for (QDomElement e = r.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            enfants << e.tagName();
        // Exact child order, with no numero element.
        QCOMPARE(enfants, (QStringList{"service", "date", "reussi", "erreur"}));
        QCOMPARE(texte(r, QStringLiteral("service")), QStringLiteral("inconnu"));
        QCOMPARE(texte(r, QStringLiteral("reussi")), QStringLiteral("non"));
        // The date must parse as ISO 8601.
        QVERIFY(QDateTime::fromString(texte(r, QStringLiteral("date")), Qt::ISODate).isValid());
        const QDomElement erreur = r.firstChildElement(QStringLiteral("erreur"));
        QCOMPARE(texte(erreur, QStringLiteral("idErreur")), QString::number(code));
        QCOMPARE(texte(erreur, QStringLiteral("chaine")), chaine);
        QVERIFY2(texte(erreur, QStringLiteral("messageUtilisateur")).startsWith(debutMessage),
                 qPrintable(texte(erreur, QStringLiteral("messageUtilisateur"))));
    }

    // An output file already there: 303, nothing done, the file unchanged.
    void sortieExistante()
    {
        const QString sortie = chemin(QStringLiteral("sortie.xml"));
        // The marker content must still be in the file after the run.
        QVERIFY(F::ecrire(sortie, "<quorvane/>\n"));
        const QString partage = chemin(QStringLiteral("partage"));
        ATrel automate;
        QCOMPARE(automate.traiter(carte({"session_service=ajouter_preparation_partagee",
                                         "repertoire_preparations=" + partage, "xml_sortie=" + sortie,
                                         "xml_entree=" + entreeLettre(QStringLiteral("lot"))}),
                                  false),
                 303);
        // Bytes unchanged and no preparation made: the existing-output check comes before the
        // service runs.
        QCOMPARE(F::lire(sortie), QByteArray("<quorvane/>\n"));
        QVERIFY(preparationsPartagees(partage).isEmpty());
    }

    // With the answers off, as in the programs, nothing is written.
    void reponsesEteintes()
    {
        // Overrides init for this test only.
        setReponsesXmlActives(false);
        const QString sortie = chemin(QStringLiteral("sortie.xml"));
        ATrel automate;
        // The unknown service is still returned as 804 even though nothing is written.
        QCOMPARE(automate.traiter(carte({"session_service=poster", "xml_sortie=" + sortie}), false), 804);
        QVERIFY(!QFileInfo::exists(sortie));
    }

    // The fingerprint: SHA-512 of the document's serialised form, 128
    // lower-case hexadecimal characters, answered then traced.
    void empreinteDocument()
    {
        // The answer path is given in the input through XML_SORTIE and is relative to the input
        // folder. Its "reponses" sub-folder is made first.
        const QString sortie = chemin(QStringLiteral("lot/reponses/sortie.xml"));
        QVERIFY(QDir().mkpath(chemin(QStringLiteral("lot/reponses"))));
        F::ecrire(chemin(QStringLiteral("lot/pj.txt")), "piece jointe");
        const QString entree = entreeLettre(QStringLiteral("lot"), {{ENVELOPPE_PIECEJOINTE, QStringLiteral("pj.txt")},
                                                                    {XML_SORTIE, QStringLiteral("reponses/sortie.xml")}});
        ATrel automate;
        QCOMPARE(automate.traiter(carte({"session_service=generer_empreinte_document", "xml_entree=" + entree}), false), 0);

        // The expected value is computed independently: the same letter and attachment with empty
        // metadata, serialised by toBuffer, hashed with SHA-512. toHex yields lower case, and 64
        // bytes give 128 characters.
        Document document(chemin(QStringLiteral("lot/lettre.pdf")), {chemin(QStringLiteral("lot/pj.txt"))}, MetaDonnees());
        const std::unique_ptr<QBuffer> forme(document.toBuffer());
        const QString attendue = QString::fromLatin1(QCryptographicHash::hash(forme->data(), QCryptographicHash::Sha512).toHex());
        QDomDocument ecrite;
        QVERIFY(ecrite.setContent(F::lire(sortie)));
        const QString empreinte = ecrite.documentElement().firstChildElement(QStringLiteral("empreintedocument")).text();
        QCOMPARE(empreinte, attendue);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{128}$")).match(empreinte).hasMatch());
        // The "reponse" element comes last, after "empreintedocument".
        QCOMPARE(ecrite.documentElement().lastChildElement().tagName(), QStringLiteral("reponse"));
        QCOMPARE(texte(ecrite.documentElement().lastChildElement(), QStringLiteral("reussi")), QStringLiteral("oui"));
        QVERIFY(m_dossier->lireTraces().contains(("Empreinte du document = " + empreinte).toUtf8()));
    }

    void interrupteurDesTraces_data()
    {
        QTest::addColumn<bool>("avant");
        QTest::addColumn<QString>("demande");
        QTest::addColumn<bool>("traceDuRun");
        // Columns: trace state before the run, the traces_activer value, and whether the run's own
        // lines are expected. An empty value leaves the earlier state in force.
        QTest::newRow("non pendant le run") << true << "non" << false;
        QTest::newRow("oui pendant le run") << false << "oui" << true;
        QTest::newRow("sans avis") << true << "" << true;
    }
    // Fixed deviation: "traces_activer" holds for the run only; the switch
    // comes back as it was, on success and on a thrown error alike.
    void interrupteurDesTraces()
    {
        QFETCH(bool, avant);
        QFETCH(QString, demande);
        QFETCH(bool, traceDuRun);
        const QString partage = chemin(QStringLiteral("partage"));
        const QString entree = entreeLettre(QStringLiteral("lot"), {{TRACES_ACTIVER, demande}});
        ATrel automate;
        // Each row runs twice on one object: first a success with a share folder, then a failure
        // without one, which throws 802.
        for (const bool echec : {false, true}) {
            // A marker line is written with traces on, so the trace size marks where this pass's
            // lines begin.
            Trace::setActive(true);
            Trace::tracer("repere");
            const qsizetype taille = m_dossier->lireTraces().size();
            // The run starts from the row's earlier state.
            Trace::setActive(avant);
            QStringList arguments{"session_service=ajouter_preparation_partagee", "xml_entree=" + entree};
            if (!echec)
                arguments << "repertoire_preparations=" + partage;
            const auto e = capturerException([&] { automate.traiter(carte(arguments), true); });
            // An exception is expected only in the failing pass.
            QCOMPARE(bool(e), echec);
            // Whatever traces_activer asked for, the switch is back to its earlier value after the
            // run.
            QCOMPARE(Trace::estActive(), avant);
            // "Creation enveloppe" appears only in a successful pass with traces on during the
            // run.
            QCOMPARE(m_dossier->lireTraces().mid(taille).contains("Creation enveloppe"), traceDuRun && !echec);
        }
    }
};

// A main without a GUI application object.
QTEST_GUILESS_MAIN(TestATrel)
#include "tst_ATrel.moc"
