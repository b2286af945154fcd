// Zomek's letter generation in this process, offscreen, over a logged-in
// subscriber and a real address book: the input and split option panels, the
// generation wizard's checks, and batches generated into preparations matched
// to their contacts. The PDFs are written at run time.
#include "FluxClasseur.h"
#include "ConstructeurComposite.h"
#include "EnvironnementTls.h"
#include "FifoSurveillee.h"
#include "GenerateurPdfTest.h"
#include "LecteurPdfTest.h"
#include "MotDePasseTest.h"
#include "ServeurOperateurTest.h"
#include "PreparationTest.h"
#include "SupportEcrans.h"
#include "SupportZomek.h"

#include "DialogPreferences.h"
#include "Fenetre.h"
#include "Images.h"
#include "PageComposition.h"
#include "PanelGeneration.h"
#include "PanelGenerationOptions.h"
#include "TabEnvoi.h"
#include "Trel.h"
#include "WidgetApercuDocument.h"
#include "WizardGenerer.h"
#include "WizardGenererPageGeneration.h"
#include "panelEnveloppe.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeFichier.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/Session.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/MetaDonnees.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace GenerateurPdfTest;

namespace
{
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
const QString PHRASE = QStringLiteral("Objet : votre dossier");
const QString TITRE = QStringLiteral("Lot de juin");

void regler(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

QString reglage(const QString& cle)
{
    return ConfigurationQuorvane::getParametre(cle, CONFIGURATION_ABONNE);
}

struct Contact
{
    int type;
    QString nom;
    QString entreprise;
    QString adresse;
    QString cp;
    QString commune;
    QString email;
};

// The address book: "06000" printed "6000", an individual known by its
// company only, a contact without town (never matched), two equal contacts
// (the first wins), a company whose e-mail comes from the company workbook.
const QList<Contact> CARNET{
    {1, QString(), QStringLiteral("SARL Azur"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("06000"),
     QStringLiteral("Nice"), QStringLiteral("azur@exemple.fr")},
    {2, QString(), QStringLiteral("Boulangerie Martin"), QStringLiteral("8 rue du Four"), QStringLiteral("69002"),
     QStringLiteral("Lyon"), QStringLiteral("four@exemple.fr")},
    {2, QStringLiteral("Moreau"), QString(), QStringLiteral("2 rue Haute"), QStringLiteral("75011"), QString(),
     QStringLiteral("moreau@exemple.fr")},
    {2, QStringLiteral("Leroy"), QString(), QStringLiteral("9 rue Basse"), QStringLiteral("75011"), QStringLiteral("Paris"),
     QStringLiteral("premier@exemple.fr")},
    {2, QStringLiteral("Leroy"), QString(), QStringLiteral("9 rue Basse"), QStringLiteral("75011"), QStringLiteral("Paris"),
     QStringLiteral("second@exemple.fr")},
    {1, QString(), QStringLiteral("Société Héloïse"), QStringLiteral("5 place Bellecour"), QStringLiteral("69002"),
     QStringLiteral("Lyon"), QString()},
};

// One page per letter, the phrase on each; "Sinistre : <n>" on some.
QList<PageLot> pagesLot(bool avecPhrase)
{
    const QString phrase = avecPhrase ? PHRASE : QString();
    return {pageCourrier({QStringLiteral("SARL Azur"), QStringLiteral("3 avenue Jean Médecin"), QStringLiteral("6000 Nice")},
                         phrase, QStringLiteral("Sinistre : S-0001")),
            pageCourrier({QStringLiteral("Boulangerie Martin"), QStringLiteral("8 rue du Four"), QStringLiteral("69002 Lyon")},
                         phrase, QStringLiteral("Madame, Monsieur,")),
            pageCourrier({QStringLiteral("Luc Moreau"), QStringLiteral("2 rue Haute"), QStringLiteral("75011 Paris")},
                         phrase, QStringLiteral("Sinistre : S-0003")),
            pageCourrier({QStringLiteral("Zoé Leroy"), QStringLiteral("9 rue Basse"), QStringLiteral("75011 Paris")},
                         phrase, QStringLiteral("Madame,")),
            pageCourrier({QStringLiteral("Société Héloïse"), QStringLiteral("5 place Bellecour"), QStringLiteral("69002 Lyon")},
                         phrase, QStringLiteral("Messieurs,"))};
}

// What a preparation shows of its letter: recipient's company, name and
// e-mail, and the letter's title.
QString decrire(Operation* operation)
{
    const Enveloppe* enveloppe = operation->getEnveloppe();
    const Destinataire* d = enveloppe->getDestinataireEnrichi();
    return d->getEntreprise() + u'|' + d->getNom() + u'|' + d->getEmail() + u'|'
           + enveloppe->getDocument()->getMetaDonnees()->getTitre();
}

void decocher(QRadioButton* a, QRadioButton* b)
{
    for (QRadioButton* bouton : {a, b}) {
        bouton->setAutoExclusive(false);
        bouton->setChecked(false);
        bouton->setAutoExclusive(true);
    }
}
} // namespace

class TestGenerationZomek : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    BacASable m_bac;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    std::unique_ptr<Fenetre> m_fenetre;
    QString m_temporaire;
    qsizetype m_tracesLues = 0;

    Session* session() { return Trel::getSession(); }
    ModelListeOperation* preparations() { return session()->getPreparations(); }
    WizardGenerer* assistant() { return m_fenetre->getWizardGenerer(); }
    Ui::WizardGenererPageGenerationClass pageGeneration() { return assistant()->getPageGeneration()->getUi(); }
    Ui::PanelGenerationOptionsClass options() { return m_fenetre->getPanelGenerationOptions()->getUi(); }
    Ui::dialogPreferencesClass preferences() { return Trel::instance()->getDialogPreferences()->getUi(); }

    QString nouvellesTraces()
    {
        const QByteArray tout = m_dossier->lireTraces();
        const QString nouvelles = QString::fromUtf8(tout.mid(m_tracesLues));
        m_tracesLues = tout.size();
        return nouvelles;
    }

    void viderPreparations()
    {
        for (int i = preparations()->rowCount() - 1; i >= 0; --i)
            session()->supprimerPreparation(preparations()->getOperation(i));
        QDir courriers(m_temporaire + QStringLiteral("/courriers"));
        for (const QString& nom : courriers.entryList(QDir::Files))
            courriers.remove(nom);
        // Taken out behind the window's back: its counter follows.
        m_fenetre->classerEtLister();
    }

    QString dossierTest(const QString& nom) { return dossierVide(*m_dossier, nom); }

    QString ecrireLotTest(const QString& nom, const QList<PageLot>& pages, const QList<ImageRgb>& images = {})
    {
        const QString chemin = m_dossier->home() + QLatin1Char('/') + nom;
        Lot lot;
        lot.images = images;
        lot.pages = pages;
        if (!ecrireLot(chemin, lot))
            qFatal("lot non écrit : %s", qPrintable(chemin));
        return chemin;
    }

    // The split on the phrase, on each letter's first page.
    void decouperSurPhrase(const QString& phrase)
    {
        options().lineEditPhrase->setText(phrase);
        options().radioButtonPhrase->setChecked(true);
        options().radioButtonPremierePage->setChecked(true);
    }

    // Step 1 as the preferences give it, for one run of the wizard.
    void preparerAssistant(int niveau, const QString& identificationForte, int routage)
    {
        regler(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, identificationForte);
        const Ui::dialogPreferencesClass p = preferences();
        QRadioButton* bouton = niveau == 10   ? p.radioButtonSimple
                               : niveau == 20 ? p.radioButtonPrioritaire
                               : niveau == 30 ? p.radioButtonRecommande
                               : niveau == 35 ? p.radioButtonConfirme
                               : niveau == 40 ? p.radioButtonRecommandeAR
                                              : p.radioButtonAucun;
        bouton->setChecked(true);
        p.widgetModeEnvoiPapier->setModeEnvoiPapier(routage, 5);
        // Each run starts from no level, so that the preferences' level
        // changes the checked button.
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(-1);
        decocher(pageGeneration().radioButtonQualifie, pageGeneration().radioButtonNonQualifie);
        assistant()->preparer();
        assistant()->restart();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierEcrans>();
        QVERIFY(ouvrirSansOperateur(*m_dossier, ABONNE));
        // The sandbox operator, for the sending: the session's only front-end.
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        EnvironnementTls::reglerDelaisSession(60);
        m_serveur = m_tls.demarrerBacASable(m_bac);
        QVERIFY(m_serveur);
        session()->init();
        m_temporaire = dossierTest(QStringLiteral("temporaire"));
        regler(ClesConfiguration::PUBLIPOSTAGE_REPERTOIRE_TEMPORAIRE, m_temporaire);

        for (const Contact& c : CARNET) {
            auto* d = new Destinataire;
            d->setType(c.type);
            d->setNom(c.nom);
            d->setEntreprise(c.entreprise);
            d->setAdresseL1(c.adresse);
            d->setCp(c.cp);
            d->setCommune(c.commune);
            d->setEmail(c.email);
            d->setTelPrincipal(QStringLiteral("0102030405"));
            session()->getContacts()->ajouterContact(d);
        }
        // The company workbook, in the program's (current) folder, its texts
        // 8-bit Windows-1252 cells.
        using F = FluxClasseur;
        const QByteArray cellules = F::label(0, 0, "Soci\xE9t\xE9 H\xE9lo\xEF" "se") + F::label(0, 1, "contact@heloise.fr")
                                    + F::label(1, 0, "Inconnue") + F::label(1, 1, "");
        ConstructeurComposite composite;
        composite.ajouterFlux(QStringLiteral("Workbook"),
                              F::classeur(F::sst({}), {F::corpsFeuille(2, 2, cellules, {0, 1})}));
        m_dossier->ecrireFichier(QStringLiteral("entreprises_emails.xls"), composite.construire());

        m_fenetre = std::make_unique<Fenetre>();
        RepondeurModal repondeur;
        m_fenetre->initialiser();
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        QCOMPARE(m_fenetre->getEmailsEntreprises().value(QStringLiteral("Société Héloïse")),
                 QStringLiteral("contact@heloise.fr"));
        // The options panel is a tab of the preferences.
        const QTabWidget* onglets = preferences().tabWidgetPreferences;
        QCOMPARE(onglets->tabText(onglets->indexOf(m_fenetre->getPanelGenerationOptions())),
                 QStringLiteral("Options de publipostage"));
        QCOMPARE(assistant()->windowTitle(), QStringLiteral("Assistant de publipostage"));
        QCOMPARE(assistant()->objectName(), QStringLiteral("WizardGenererClass"));
        nouvellesTraces();
    }

    void cleanupTestCase()
    {
        viderPreparations();
        m_fenetre.reset();
        m_serveur.reset();
    }

    // --- Input and split options --------------------------------------------------

    void chargerOptions_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("vider");
        QTest::addColumn<bool>("surPhrase");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<bool>("derniere");
        QTest::addColumn<bool>("coche");
        QTest::newRow("phrase, premiere, oui") << PHRASE << QStringLiteral("image_1.dump") << QStringLiteral("premiere")
                                               << QStringLiteral("oui") << true << QStringList() << false << true;
        QTest::newRow("Dernière accentuée, OUI") << PHRASE << QString() << QStringLiteral("Dernière")
                                                 << QStringLiteral("OUI") << true << QStringList() << true << true;
        QTest::newRow("vider true") << PHRASE << QString() << QStringLiteral(" derniere ") << QStringLiteral("true")
                                    << true << QStringList() << true << false;
        QTest::newRow("image sauvée") << QString() << QStringLiteral("image_3.dump") << QStringLiteral("autre")
                                      << QString() << false << QStringList{QStringLiteral("image_3.dump")} << false
                                      << false;
        QTest::newRow("ni phrase ni image") << QString() << QString() << QString() << QStringLiteral("non") << false
                                            << QStringList() << false << false;
    }

    // The saved keys as the tab shows them.
    void chargerOptions()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, image);
        QFETCH(QString, page);
        QFETCH(QString, vider);
        QFETCH(bool, surPhrase);
        QFETCH(QStringList, images);
        QFETCH(bool, derniere);
        QFETCH(bool, coche);
        regler(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE, phrase);
        regler(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE, image);
        regler(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE, page);
        regler(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS, vider);
        options().listWidgetImages->clear();
        m_fenetre->getPanelGenerationOptions()->charger();
        QCOMPARE(options().lineEditPhrase->text(), phrase);
        QCOMPARE(options().radioButtonPhrase->isChecked(), surPhrase);
        QCOMPARE(options().radioButtonImage->isChecked(), !surPhrase);
        QStringList lues;
        for (int i = 0; i < options().listWidgetImages->count(); ++i)
            lues << options().listWidgetImages->item(i)->text();
        QCOMPARE(lues, images);
        QCOMPARE(m_fenetre->getPanelGenerationOptions()->getImage(), images.value(0));
        QCOMPARE(options().radioButtonDernierePage->isChecked(), derniere);
        QCOMPARE(options().checkBoxViderPreparations->isChecked(), coche);
        QCOMPARE(assistant()->estDecoupeSurPhrase(), surPhrase);
        QCOMPARE(assistant()->estDecoupePremierePage(), !derniere);
        QCOMPARE(assistant()->estViderPreparations(), coche);
    }

    void sauverOptions_data()
    {
        QTest::addColumn<bool>("surImage");
        QTest::addColumn<int>("courante");
        QTest::addColumn<bool>("derniere");
        QTest::addColumn<bool>("vider");
        QTest::addColumn<QStringList>("cles"); // phrase, image, page, vider
        QTest::newRow("phrase") << false << -1 << false << true
                                << QStringList{PHRASE, QStringLiteral("avant.dump"), QStringLiteral("premiere"),
                                               QStringLiteral("oui")};
        QTest::newRow("image courante, derniere page")
            << true << 1 << true << false
            << QStringList{QString(), QStringLiteral("image_2.dump"), QStringLiteral("derniere"), QStringLiteral("non")};
        QTest::newRow("image sans courante")
            << true << -1 << false << false
            << QStringList{QString(), QString(), QStringLiteral("premiere"), QStringLiteral("non")};
    }

    // Saved, then loaded again: an image split saves no phrase, so the next
    // load selects the image split with only the saved name.
    void sauverOptions()
    {
        QFETCH(bool, surImage);
        QFETCH(int, courante);
        QFETCH(bool, derniere);
        QFETCH(bool, vider);
        QFETCH(QStringList, cles);
        regler(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE, QStringLiteral("avant.dump"));
        options().lineEditPhrase->setText(PHRASE);
        options().listWidgetImages->clear();
        options().listWidgetImages->addItems({QStringLiteral("image_1.dump"), QStringLiteral("image_2.dump")});
        options().listWidgetImages->setCurrentRow(courante);
        (surImage ? options().radioButtonImage : options().radioButtonPhrase)->setChecked(true);
        (derniere ? options().radioButtonDernierePage : options().radioButtonPremierePage)->setChecked(true);
        options().checkBoxViderPreparations->setChecked(vider);
        m_fenetre->getPanelGenerationOptions()->sauver();
        QCOMPARE((QStringList{reglage(ClesConfiguration::PUBLIPOSTAGE_CHAINE_DE_DECOUPE),
                              reglage(ClesConfiguration::PUBLIPOSTAGE_IMAGE_DE_DECOUPE),
                              reglage(ClesConfiguration::PUBLIPOSTAGE_DECOUPE_PAGE),
                              reglage(ClesConfiguration::PUBLIPOSTAGE_VIDER_PREPARATIONS)}),
                 cles);
        m_fenetre->getPanelGenerationOptions()->charger();
        QCOMPARE(options().radioButtonImage->isChecked(), surImage);
        if (surImage)
            QCOMPARE(options().listWidgetImages->count(), cles.at(1).isEmpty() ? 0 : 1);
    }

    void entree_data()
    {
        QTest::addColumn<QString>("sauve");
        QTest::addColumn<bool>("repertoire");
        QTest::newRow("dossier existant") << QStringLiteral("dossier") << true;
        QTest::newRow("fichier") << QStringLiteral("lot.pdf") << false;
        QTest::newRow("absent") << QStringLiteral("absent.pdf") << false;
    }

    // The remembered input: an existing folder selects the folder choice with
    // only the folder selector and the disabled sub-folder box; a file or a
    // missing path, the file choice with that path. Saved with the folder
    // choice, the key ends with the folder.
    void entree()
    {
        QFETCH(QString, sauve);
        QFETCH(bool, repertoire);
        const QString dossier = dossierTest(QStringLiteral("dossier"));
        m_dossier->ecrireFichier(QStringLiteral("lot.pdf"), "%PDF");
        const QString chemin = m_dossier->home() + QLatin1Char('/') + sauve;
        QFile::copy(m_dossier->fichier(QStringLiteral("lot.pdf")), m_dossier->home() + QStringLiteral("/lot.pdf"));
        regler(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER, chemin);
        PanelGeneration panel;
        panel.charger();
        const Ui::PanelGenerationClass ui = panel.getUi();
        QCOMPARE(ui.radioButtonRepertoire->isChecked(), repertoire);
        QCOMPARE(ui.widgetSelecteurRepertoire->isVisibleTo(&panel), repertoire);
        QCOMPARE(ui.checkBoxSousRepertoires->isVisibleTo(&panel), repertoire);
        QCOMPARE(ui.widgetSelecteurCourrier->isVisibleTo(&panel), !repertoire);
        QVERIFY(!ui.checkBoxSousRepertoires->isEnabled());
        QVERIFY(!ui.checkBoxSousRepertoires->isChecked());
        QCOMPARE(panel.getChemin(), chemin);

        ui.widgetSelecteurCourrier->setChemin(m_dossier->home() + QStringLiteral("/lot.pdf"));
        panel.sauver();
        QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER),
                 repertoire ? dossier : m_dossier->home() + QStringLiteral("/lot.pdf"));
    }

    void extraireImages_data()
    {
        QTest::addColumn<QString>("fichier"); // "": cancelled
        QTest::addColumn<QString>("titre");
        QTest::addColumn<bool>("trouvees");
        QTest::newRow("annulée") << QString() << QStringLiteral("Erreur") << false;
        QTest::newRow("sans image") << QStringLiteral("texte.pdf") << QStringLiteral("Aucune image trouvée") << false;
        QTest::newRow("avec images") << QStringLiteral("images.pdf") << QString() << true;
    }

    // The image button: cancelled or finding nothing, its box, the list kept
    // and the phrase split selected; otherwise the images folder emptied and
    // listed, the image split kept.
    void extraireImages()
    {
        QFETCH(QString, fichier);
        QFETCH(QString, titre);
        QFETCH(bool, trouvees);
        const QString images = m_fenetre->getRepertoireImages();
        QFile ancien(images + QStringLiteral("/ancien.dump"));
        QVERIFY(ancien.open(QIODevice::WriteOnly));
        ancien.close();
        options().listWidgetImages->clear();
        options().listWidgetImages->addItem(QStringLiteral("ancien.dump"));
        options().radioButtonPhrase->setChecked(true);
        QString chemin;
        if (fichier == QStringLiteral("texte.pdf"))
            chemin = ecrireLotTest(fichier, pagesLot(true).mid(0, 1));
        else if (!fichier.isEmpty())
            chemin = ecrireLotTest(fichier, {pageCourrier({QStringLiteral("A")}, PHRASE, QString(), {0}),
                                             pageCourrier({QStringLiteral("B")}, PHRASE, QString(), {1})},
                                   {image(1), image(2)});

        RepondeurModal repondeur;
        repondeur.ignorer(QStringLiteral("QProgressDialog"));
        repondeur.repondreFichier(chemin);
        options().pushButtonExtraireImages->click();

        QStringList lues;
        for (int i = 0; i < options().listWidgetImages->count(); ++i)
            lues << options().listWidgetImages->item(i)->text();
        lues.sort();
        if (trouvees) {
            QCOMPARE(repondeur.boites().size(), 1); // the file dialog
            QStringList dumps = QDir(images).entryList({QStringLiteral("*.dump")}, QDir::Files);
            QVERIFY(!dumps.contains(QStringLiteral("ancien.dump")));
            QVERIFY(dumps.size() >= 2);
            QCOMPARE(lues, dumps);
            QVERIFY(options().radioButtonImage->isChecked());
            return;
        }
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).titre, titre);
        QCOMPARE(repondeur.boites().at(1).texte, fichier.isEmpty() ? QStringLiteral("Le fichier sélectionné n'est pas valide.")
                                                                   : QStringLiteral("Aucune image n'a été trouvée."));
        QCOMPARE(lues, QStringList{QStringLiteral("ancien.dump")});
        QVERIFY(options().radioButtonPhrase->isChecked());
    }

    // --- The wizard -----------------------------------------------------------------

    void etape1_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("identificationForte");
        QTest::addColumn<int>("routage");
        QTest::addColumn<QString>("eidas");
        QTest::addColumn<QString>("entree"); // "lot", "dossier" or "absent"
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("avertissement");
        QTest::addColumn<bool>("groupeEidas");
        QTest::addColumn<int>("options");
        QTest::newRow("niveau -1") << -1 << QString() << 0 << QString() << QStringLiteral("lot") << 0
                                   << QStringLiteral("labelAvertissementNiveauService") << false << 0;
        QTest::newRow("niveau 30, true, sans choix") << 30 << QStringLiteral("true") << 0 << QString() << QStringLiteral("lot") << 0
                                                     << QStringLiteral("labelAvertissementNiveauEidas") << true << 0;
        QTest::newRow("niveau 30, true, qualifié") << 30 << QStringLiteral("true") << 8 << QStringLiteral("radioButtonQualifie") << QStringLiteral("lot") << 1
                                                   << QString() << true << 0x8008;
        QTest::newRow("niveau 40, true, garanti") << 40 << QStringLiteral("true") << 0 << QStringLiteral("radioButtonNonQualifie") << QStringLiteral("lot") << 1
                                                  << QString() << true << 0;
        QTest::newRow("niveau 30, True") << 30 << QStringLiteral("True") << 0 << QString() << QStringLiteral("lot") << 1 << QString() << false << 0;
        QTest::newRow("niveau 30, vide") << 30 << QString() << 0 << QString() << QStringLiteral("lot") << 1 << QString() << false << 0;
        // An eIDAS group hidden by forced printing asks for no choice.
        QTest::newRow("niveau 40, true, impression forcée") << 40 << QStringLiteral("true") << 16 << QString() << QStringLiteral("lot") << 1
                                                            << QString() << false << 0x10;
        QTest::newRow("niveau 35, qualifié") << 35 << QStringLiteral("true") << 32 << QStringLiteral("radioButtonQualifie") << QStringLiteral("lot") << 1 << QString()
                                             << false << 0x20;
        QTest::newRow("dossier existant") << 10 << QString() << 0 << QString() << QStringLiteral("dossier") << 1 << QString() << false
                                          << 0;
        QTest::newRow("entrée absente") << 10 << QString() << 0 << QString() << QStringLiteral("absent") << 0 << QString() << false
                                        << 0;
    }

    // Next on step 1: the level, then the eIDAS choice, then the input's
    // existence; the input remembered and given to step 2.
    void etape1()
    {
        QFETCH(int, niveau);
        QFETCH(QString, identificationForte);
        QFETCH(int, routage);
        QFETCH(QString, eidas);
        QFETCH(QString, entree);
        QFETCH(int, page);
        QFETCH(QString, avertissement);
        QFETCH(bool, groupeEidas);
        QFETCH(int, options);
        const QString chemin = entree == QStringLiteral("lot")       ? ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true))
                               : entree == QStringLiteral("dossier") ? dossierTest(QStringLiteral("entree"))
                                                                     : m_dossier->home() + QStringLiteral("/absent.pdf");
        preparerAssistant(niveau, identificationForte, routage);
        const Ui::WizardGenererPageGenerationClass ui = pageGeneration();
        QWidget* page0 = assistant()->getPageGeneration();
        QCOMPARE(ui.groupBoxNiveauEidas->isVisibleTo(page0), groupeEidas);
        if (!eidas.isEmpty())
            page0->findChild<QRadioButton*>(eidas)->setChecked(true);
        const Ui::PanelGenerationClass panel = ui.widgetPanelGeneration->getUi();
        if (entree == QStringLiteral("dossier")) {
            panel.radioButtonRepertoire->setChecked(true);
            panel.widgetSelecteurRepertoire->setChemin(chemin);
        } else {
            assistant()->setFichier(chemin);
        }

        RepondeurModal repondeur;
        assistant()->next();
        QCOMPARE(assistant()->currentId(), page);
        QCOMPARE(ui.labelAvertissementNiveauService->isVisibleTo(page0),
                 avertissement == QStringLiteral("labelAvertissementNiveauService"));
        QCOMPARE(ui.labelAvertissementNiveauEidas->isVisibleTo(page0),
                 avertissement == QStringLiteral("labelAvertissementNiveauEidas"));
        QCOMPARE(assistant()->getOptions(), options);
        if (niveau == -1)
            QCOMPARE(assistant()->getNiveauService(), 10);
        if (entree == QStringLiteral("absent")) {
            QCOMPARE(repondeur.boites().size(), 1);
            QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Erreur"));
            QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Le fichier défini comme document principal n'existe pas."));
            return;
        }
        QVERIFY(repondeur.boites().isEmpty());
        if (page == 1) {
            QCOMPARE(reglage(ClesConfiguration::PUBLIPOSTAGE_FICHIER_OU_DOSSIER), chemin);
            QCOMPARE(assistant()->getPageComposition()->getCheminDocumentPrincipal(), chemin);
        }
    }

    void pieceJointes_data()
    {
        QTest::addColumn<QString>("limite");
        QTest::addColumn<QList<qint64>>("tailles"); // -1: missing file
        QTest::addColumn<QString>("titre");
        QTest::newRow("limite 1000, total 1000") << QStringLiteral("1000") << QList<qint64>{600, 400} << QString();
        QTest::newRow("limite 1000, un octet de plus") << QStringLiteral("1000") << QList<qint64>{600, 401}
                                                       << QStringLiteral("Problème de taille");
        QTest::newRow("limite 0, 240 Mio") << QStringLiteral("0") << QList<qint64>{251658240} << QString();
        QTest::newRow("limite 0, un octet de plus") << QStringLiteral("0") << QList<qint64>{251658240, 1}
                                                    << QStringLiteral("Problème de taille");
        QTest::newRow("pièce jointe absente") << QString() << QList<qint64>{10, -1, -1} << QStringLiteral("Erreur");
    }

    // Finish on step 2: the first missing attachment named, then the total
    // of the attachments against the limit. Deliberate: the batch, larger
    // than the limit here, is no letter and is not counted.
    void pieceJointes()
    {
        QFETCH(QString, limite);
        QFETCH(QList<qint64>, tailles);
        QFETCH(QString, titre);
        const QString dossier = dossierTest(QStringLiteral("pj"));
        // The batch alone is over the limit of 1000 bytes.
        const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
        QVERIFY(QFileInfo(lot).size() > 1000);
        preparerAssistant(10, QString(), 0);
        assistant()->setFichier(lot);
        QStringList chemins;
        for (int i = 0; i < tailles.size(); ++i) {
            const QString chemin = dossier + QStringLiteral("/pj%1.bin").arg(i);
            QFile fichier(chemin);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.resize(tailles.at(i) < 0 ? 1 : tailles.at(i)); // sparse
            fichier.close();
            chemins << chemin;
        }
        ModelListeFichier* modele =
            assistant()->getPageComposition()->getUi().widgetSelecteurPiecesJointes->getModele();
        modele->ajouterFichiers(chemins);
        for (int i = 0; i < tailles.size(); ++i)
            if (tailles.at(i) < 0)
                QFile::remove(chemins.at(i));
        regler(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, limite);

        RepondeurModal repondeur;
        assistant()->next();
        QCOMPARE(assistant()->currentId(), 1);
        QVERIFY(assistant()->validateCurrentPage() == titre.isEmpty());
        QCOMPARE(repondeur.boites().size(), titre.isEmpty() ? 0 : 1);
        if (titre == QStringLiteral("Erreur"))
            QCOMPARE(repondeur.boites().first().texte,
                     QStringLiteral("La pièce jointe ") + chemins.at(1)
                         + QStringLiteral(" n'existe pas.\n\nPour continuer, veuillez la supprimer de la liste des "
                                          "pièces jointes."));
        else if (!titre.isEmpty())
            QCOMPARE(repondeur.boites().first().titre, titre);
        regler(ClesConfiguration::COMPTE_TAILLE_MAX_DOCUMENT_OCTETS, QString());
        modele->vider();
    }

    // --- Generation -----------------------------------------------------------------

    void generation_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("sinistre");
        QTest::addColumn<QStringList>("lettres");
        QTest::addColumn<QString>("compteur");
        // Incomplete recipients first (the letter without a contact, the
        // individual without a last name), each group in batch order; the
        // titles: the claim number, or the wizard's title for a letter
        // without one, never an earlier letter's number (mended: a letter
        // without the keyword used to keep the previous letter's number).
        const QStringList lettres{
            QStringLiteral("Boulangerie Martin||four@exemple.fr|") + TITRE,
            QStringLiteral("|||S-0003"),
            QStringLiteral("SARL Azur||azur@exemple.fr|S-0001"),
            QStringLiteral("|Leroy|premier@exemple.fr|") + TITRE,
            QStringLiteral("Société Héloïse||contact@heloise.fr|") + TITRE,
        };
        const QString rouge =
            QStringLiteral("5 courriers générés.<br><font color=red>dont 2 avec un destinataire introuvable.</font>");
        QTest::newRow("niveau 20") << 20 << QStringLiteral("0,0,0,0,Sinistre :") << lettres << rouge;
        QTest::newRow("niveau 30") << 30 << QStringLiteral("0,0,0,0,Sinistre :") << lettres << rouge;
        QTest::newRow("reglage non numerique") << 20 << QStringLiteral("x,0,0,0,Sinistre :") << QStringList()
                                               << QStringLiteral("0 courriers générés.");
    }

    // A batch and the address book: one preparation per letter, each matched
    // by its address zone, the claim number per letter, bit 0x2 above level 20.
    void generation()
    {
        QFETCH(int, niveau);
        QFETCH(QString, sinistre);
        QFETCH(QStringList, lettres);
        QFETCH(QString, compteur);
        viderPreparations();
        const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
        regler(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, sinistre);
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(niveau);
        pageGeneration().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 5);
        assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
        nouvellesTraces();

        RepondeurModal repondeur;
        m_fenetre->generer();
        QTRY_COMPARE(m_fenetre->getUi().labelCompteurCourriers->text(), compteur);
        const QString traces = nouvellesTraces();
        QStringList lues;
        for (int i = 0; i < preparations()->rowCount(); ++i) {
            Operation* operation = preparations()->getOperation(i);
            lues << decrire(operation);
            QCOMPARE(bool(operation->getEnveloppe()->getOptions() & 0x2), niveau > 20);
            QCOMPARE(operation->getEnveloppe()->getNiveauService(), niveau);
        }
        QCOMPARE(lues, lettres);
        QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
        QVERIFY(m_fenetre->getUi().groupBoxListe->isEnabled());
        // Equal contacts: the earlier one, without a trace.
        QVERIFY(!traces.contains(QStringLiteral("remplacé par")));
        if (lettres.isEmpty()) {
            const QString message = ExceptionsQuorvane(CodeErreur::CLIENT_CONVERSION_CHAINE_ENTIER).getMessage();
            QCOMPARE(repondeur.boites().size(), 5);
            for (const RepondeurModal::Boite& boite : repondeur.boites())
                QCOMPARE(boite.texte, message);
        } else {
            QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
            QVERIFY(traces.contains(QStringLiteral("Numéro de sinistre trouvé :S-0001")));
        }
        regler(ClesConfiguration::METADONNEES_PELK_NUMERO_DE_SINISTRE, QString());
    }

    // "Réassocier" matches every letter again against the address book as it
    // now stands: a contact completed since the generation is found, the
    // counter and the order follow, the progress ends full.
    void reassocier()
    {
        viderPreparations();
        const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(20);
        assistant()->getPageComposition()->getModuleMetaDonnees()->setTitre(TITRE);
        RepondeurModal repondeur;
        m_fenetre->generer();
        QLabel* compteur = m_fenetre->getUi().labelCompteurCourriers;
        QCOMPARE(compteur->text(),
                 QStringLiteral("5 courriers générés.<br><font color=red>dont 2 avec un destinataire introuvable.</font>"));

        // Moreau gets the town his contact lacked.
        Destinataire* moreau = nullptr;
        for (int i = 0; i < session()->getContacts()->rowCount(); ++i)
            if (session()->getContacts()->getContact(i)->getNom() == QStringLiteral("Moreau"))
                moreau = session()->getContacts()->getContact(i);
        QVERIFY(moreau);
        moreau->setCommune(QStringLiteral("Paris"));
        nouvellesTraces();
        m_fenetre->getUi().pushButtonReassocier->click();
        moreau->setCommune(QString());

        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        QTRY_COMPARE(compteur->text(),
                     QStringLiteral("5 courriers générés.<br><font color=red>dont 1 avec un destinataire introuvable.</font>"));
        QStringList lues;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            lues << decrire(preparations()->getOperation(i));
        QCOMPARE(lues.first(), QStringLiteral("Boulangerie Martin||four@exemple.fr|") + TITRE);
        QVERIFY2(lues.contains(QStringLiteral("|Moreau|moreau@exemple.fr|") + TITRE), qPrintable(lues.join(u'\n')));
        const QString traces = nouvellesTraces();
        const qsizetype debut = traces.indexOf(QStringLiteral("***** REASSOCIATION *****"));
        QVERIFY(debut >= 0);
        QVERIFY(traces.indexOf(QStringLiteral("***** FIN *****"), debut) > debut);
        ModelProgressionTotale* progression = session()->getProgressionTotale();
        QCOMPARE(qRound(progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble()), 100);
    }

    // The preview and the envelope panel follow the current row however it
    // moves: a click, then the arrow keys (mended: the preview kept the
    // letter last clicked). An empty row hides the panel and leaves the
    // preview as it was.
    void selectionClavier()
    {
        viderPreparations();
        // Three letters of 1, 2 and 3 pages, each matched to a complete contact.
        const QList<PageLot> lettres = pagesLot(true);
        const PageLot suite = pageCourrier({}, QString(), QStringLiteral("Suite du courrier"));
        const QString lot = ecrireLotTest(QStringLiteral("lot-pages.pdf"),
                                          {lettres.at(0), lettres.at(3), suite, lettres.at(4), suite, suite});
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
        RepondeurModal repondeur;
        m_fenetre->generer();
        QCOMPARE(preparations()->rowCount(), 3);

        QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
        const Ui::WidgetApercuDocumentClass apercu = m_fenetre->getUi().widgetApercuDocument->getUi();
        const panelEnveloppe* panneau = Trel::instance()->getTabEnvoi()->getUi().widgetEnveloppe;
        // Row by row: its letter's page count as Poppler reads the file, and its recipient.
        const auto attendu = [&](int ligne) {
            const Enveloppe* enveloppe = preparations()->getOperation(ligne)->getEnveloppe();
            return QStringLiteral(" sur %1|%2")
                .arg(LecteurPdfTest(enveloppe->getDocument()->getCourrier()->getChemin()).nombrePages())
                .arg(enveloppe->getDestinataireOriginal()->toStringAdresse());
        };
        const auto montre = [&] { return apercu.labelNbePages->text() + u'|' + panneau->getUi().labelDestinataire->text(); };
        QStringList pages;
        for (int ligne = 0; ligne < 3; ++ligne)
            pages << attendu(ligne).section(u'|', 0, 0);
        std::sort(pages.begin(), pages.end());
        QCOMPARE(pages, (QStringList{QStringLiteral(" sur 1"), QStringLiteral(" sur 2"), QStringLiteral(" sur 3")}));

        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(preparations()->index(0, 1)).center());
        QTRY_COMPARE(montre(), attendu(0));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QTRY_COMPARE(montre(), attendu(1));
        QTest::keyClick(table, Qt::Key_Down);
        QTRY_COMPARE(montre(), attendu(2));
        QTest::keyClick(table, Qt::Key_Up);
        QTRY_COMPARE(montre(), attendu(1));
        QVERIFY(Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());

        m_fenetre->selectionner(preparations()->index(7, 1));
        QVERIFY(!Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
        QCOMPARE(apercu.labelNbePages->text(), attendu(1).section(u'|', 0, 0));
    }

    void listeVidee_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::newRow("Tout supprimer") << QStringLiteral("pushButtonToutSupprimer");
        QTest::newRow("Vider") << QStringLiteral("pushButtonVider");
        QTest::newRow("Supprimer la dernière") << QStringLiteral("pushButtonContactsSupprimer");
    }

    // Emptied by its buttons, the list shows "0 courriers générés." and an
    // empty preview (mended: an empty list sent no dataChanged, and the
    // counter and the preview kept the deleted letter).
    void listeVidee()
    {
        QFETCH(QString, bouton);
        viderPreparations();
        const QString lot = ecrireLotTest(QStringLiteral("un.pdf"), pagesLot(true).mid(3, 1));
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
        RepondeurModal repondeur;
        m_fenetre->generer();
        QLabel* compteur = m_fenetre->getUi().labelCompteurCourriers;
        QCOMPARE(compteur->text(), QStringLiteral("1 courriers générés."));
        // Sent, for "Vider"; selected and shown, for all.
        preparations()->getOperation(0)->setEtat(-98);
        QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
        table->selectRow(0);
        m_fenetre->selectionner(preparations()->index(0, 1));
        const Ui::WidgetApercuDocumentClass apercu = m_fenetre->getUi().widgetApercuDocument->getUi();
        QCOMPARE(apercu.labelNbePages->text(), QStringLiteral(" sur 1"));

        repondeur.appuyer(QStringLiteral("Yes"));
        m_fenetre->findChild<QPushButton*>(bouton)->click();
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(preparations()->rowCount(), 0);
        QTRY_COMPARE(compteur->text(), QStringLiteral("0 courriers générés."));
        QCOMPARE(apercu.labelNbePages->text(), QString());
        QCOMPARE(apercu.comboBox->count(), 0);
        QVERIFY(!Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
    }

    void passeEtListe_data()
    {
        QTest::addColumn<QString>("bouton");
        QTest::newRow("Tout supprimer") << QStringLiteral("pushButtonToutSupprimer");
        QTest::newRow("Vider") << QStringLiteral("pushButtonVider");
        QTest::newRow("Supprimer") << QStringLiteral("pushButtonContactsSupprimer");
        QTest::newRow("Modifier") << QStringLiteral("pushButtonContactsModifier");
        QTest::newRow("Générer") << QStringLiteral("pushButtonAssistantGeneration");
        QTest::newRow("Signer et envoyer") << QStringLiteral("pushButtonSignerEtEnvoyer");
    }

    // A list action pressed while "Réassocier" walks the preparations is
    // refused with its box and changes nothing; a text handed over meanwhile
    // waits for the end of the pass (mended: "Tout supprimer" freed the
    // preparations the pass was walking, a use after free that the
    // sanitizers report).
    void passeEtListe()
    {
        QFETCH(QString, bouton);
        viderPreparations();
        const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
        {
            RepondeurModal generation;
            m_fenetre->generer();
        }
        QCOMPARE(preparations()->rowCount(), 5);
        for (int i = 0; i < preparations()->rowCount(); ++i)
            preparations()->getOperation(i)->setEtat(-98);
        QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
        table->setCurrentIndex(preparations()->index(0, 1));
        table->selectRow(0);

        // Pressed once, at the pass's first step.
        bool presse = false;
        ModelProgressionTotale* progression = session()->getProgressionTotale();
        QMetaObject::Connection pendant = connect(progression, &QAbstractItemModel::dataChanged, this, [&] {
            if (presse)
                return;
            presse = true;
            m_fenetre->messageRecu(QStringLiteral("vandril;/absent/pendant.csv"));
            m_fenetre->findChild<QPushButton*>(bouton)->click();
        });
        RepondeurModal repondeur;
        // Whatever box comes, the answer that would go on with the action.
        for (int i = 0; i < 3; ++i)
            repondeur.agir([](QWidget* fenetre) {
                if (!RepondeurModal::appuyerSur(fenetre, QStringLiteral("Yes"))
                    && !RepondeurModal::appuyerSur(fenetre, QStringLiteral("OK")))
                    QTest::keyClick(fenetre, Qt::Key_Escape);
            });
        nouvellesTraces();
        m_fenetre->getUi().pushButtonReassocier->click();
        disconnect(pendant);

        QVERIFY(presse);
        QVERIFY(!repondeur.boites().isEmpty());
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Traitement en cours"));
        QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Veuillez attendre la fin du traitement en cours."));
        QCOMPARE(preparations()->rowCount(), 5);
        const QString traces = nouvellesTraces();
        const qsizetype fin = traces.indexOf(QStringLiteral("***** FIN *****"));
        const qsizetype lotRecu = traces.indexOf(QStringLiteral("/absent/pendant.csv\tFenetre::Vandril_importerLot"));
        QVERIFY2(fin >= 0 && lotRecu > fin, qPrintable(traces));
        // Then the list actions work again.
        QVERIFY(!m_fenetre->estOccupe());
        RepondeurModal apres;
        apres.appuyer(QStringLiteral("Yes"));
        QCOMPARE(m_fenetre->toutSupprimer(), QMessageBox::Yes);
        QCOMPARE(preparations()->rowCount(), 0);
    }

    void remisePdfSansMarqueur_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<int>("preparations");
        QTest::newRow("Continuer") << QStringLiteral("Continuer") << 1;
        QTest::newRow("Annuler") << QStringLiteral("Annuler") << 0;
    }

    // A PDF handed to the program is generated with the wizard's last state;
    // without any marker the user is asked first (mended: the whole batch
    // silently became one letter), then the whole batch is the one letter, or
    // nothing is made.
    void remisePdfSansMarqueur()
    {
        QFETCH(QString, reponse);
        QFETCH(int, preparations);
        viderPreparations();
        const QString lot = ecrireLotTest(QStringLiteral("sans-marqueur.pdf"), pagesLot(false));
        decouperSurPhrase(PHRASE);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
        RepondeurModal repondeur;
        repondeur.appuyer(reponse);
        m_fenetre->messageRecu(lot);
        QCOMPARE(repondeur.boites().size(), 1);
        QCOMPARE(repondeur.boites().first().texte,
                 QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier"));
        QCOMPARE(this->preparations()->rowCount(), preparations);
        QVERIFY(!m_fenetre->estOccupe());
        const QDir courriers(m_temporaire + QStringLiteral("/courriers"));
        if (preparations == 0) {
            QCOMPARE(courriers.entryList(QDir::Files), QStringList());
            return;
        }
        const QString courrier =
            this->preparations()->getOperation(0)->getEnveloppe()->getDocument()->getCourrier()->getChemin();
        QCOMPARE(QFileInfo(courrier).fileName(), QStringLiteral("sans-marqueur.pdf"));
        QCOMPARE(QFileInfo(courrier).absolutePath(), QFileInfo(m_temporaire + QStringLiteral("/courriers")).absoluteFilePath());
        QFile copie(courrier);
        QFile source(lot);
        QVERIFY(copie.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QCOMPARE(copie.readAll(), source.readAll());
    }

    void lotSansMarqueur_data()
    {
        QTest::addColumn<bool>("repertoire");
        QTest::addColumn<bool>("surImage");
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QList<int>>("pages"); // of each letter made, in list order
        const QString phraseLot = QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier");
        const QString imageLot = QStringLiteral("image de découpage introuvable : le lot entier forme un seul courrier");
        const QString phraseDossier =
            QStringLiteral("phrase de découpage introuvable : chaque fichier du répertoire forme un seul courrier");
        QTest::newRow("fichier, phrase, Continuer") << false << false << QStringLiteral("Continuer") << phraseLot
                                                    << QList<int>{5};
        QTest::newRow("fichier, phrase, Annuler") << false << false << QStringLiteral("Annuler") << phraseLot
                                                  << QList<int>{};
        QTest::newRow("fichier, phrase, Echap") << false << false << QString() << phraseLot << QList<int>{};
        QTest::newRow("fichier, image, Continuer") << false << true << QStringLiteral("Continuer") << imageLot
                                                   << QList<int>{5};
        QTest::newRow("fichier, image, Annuler") << false << true << QStringLiteral("Annuler") << imageLot
                                                 << QList<int>{};
        QTest::newRow("répertoire, phrase, Continuer") << true << false << QStringLiteral("Continuer") << phraseDossier
                                                       << QList<int>{2, 3};
        QTest::newRow("répertoire, phrase, Annuler") << true << false << QStringLiteral("Annuler") << phraseDossier
                                                     << QList<int>{};
        // Nothing to make, nothing to ask.
        QTest::newRow("répertoire sans PDF") << true << false << QString() << QString() << QList<int>{};
    }

    // Three customers' letters without the phrase (or the image) used to
    // become one letter for the first of them without a word (mended): the
    // user is asked before anything is made; Continue keeps the one letter
    // per batch file, Cancel (or Escape) makes nothing at all.
    void lotSansMarqueur()
    {
        QFETCH(bool, repertoire);
        QFETCH(bool, surImage);
        QFETCH(QString, reponse);
        QFETCH(QString, question);
        QFETCH(QList<int>, pages);
        viderPreparations();
        const QList<PageLot> sansPhrase = pagesLot(false);
        QString entree;
        if (repertoire) {
            entree = dossierTest(QStringLiteral("sans-marqueur"));
            if (!question.isEmpty()) {
                ecrireLotTest(QStringLiteral("sans-marqueur/a.pdf"), sansPhrase.mid(0, 2));
                ecrireLotTest(QStringLiteral("sans-marqueur/b.pdf"), sansPhrase.mid(2, 3));
            }
        } else {
            entree = ecrireLotTest(QStringLiteral("sans-marqueur.pdf"), sansPhrase);
        }
        decouperSurPhrase(PHRASE);
        if (surImage) {
            // An image the batch never draws (its pages draw none).
            options().listWidgetImages->clear();
            options().listWidgetImages->addItem(QStringLiteral("image_absente.dump"));
            options().listWidgetImages->setCurrentRow(0);
            options().radioButtonImage->setChecked(true);
        }
        const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
        if (repertoire) {
            panel.radioButtonRepertoire->setChecked(true);
            panel.widgetSelecteurRepertoire->setChemin(entree);
        } else {
            assistant()->setFichier(entree);
        }
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);

        RepondeurModal repondeur;
        if (!reponse.isEmpty())
            repondeur.appuyer(reponse);
        m_fenetre->generer();
        panel.radioButtonFichier->setChecked(true);
        options().radioButtonPhrase->setChecked(true);
        QCOMPARE(repondeur.boites().size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            const RepondeurModal::Boite& boite = repondeur.boites().first();
            QCOMPARE(boite.texte, question);
            QStringList boutons = boite.boutons;
            boutons.sort();
            QCOMPARE(boutons, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Continuer")}));
            QCOMPARE(boite.icone, QMessageBox::Warning);
        }
        QList<int> lues;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            lues << LecteurPdfTest(preparations()->getOperation(i)->getEnveloppe()->getDocument()->getCourrier()->getChemin())
                        .nombrePages();
        std::sort(lues.begin(), lues.end());
        QCOMPARE(lues, pages);
        QCOMPARE(QDir(m_temporaire + QStringLiteral("/courriers")).entryList(QDir::Files).size(), pages.size());
        QVERIFY(m_fenetre->getUi().groupBoxToolbar->isEnabled());
        QVERIFY(m_fenetre->getUi().groupBoxListe->isEnabled());
    }

    // A folder follows the phrase split as a file does, even with an image
    // left in the options' list (mended: it used to split on that image).
    void repertoireSurPhrase()
    {
        viderPreparations();
        const QString dossier = dossierTest(QStringLiteral("lots"));
        const QList<PageLot> pages = pagesLot(true);
        ecrireLotTest(QStringLiteral("lots/a.pdf"), pages.mid(0, 2));
        ecrireLotTest(QStringLiteral("lots/B.PDF"), pages.mid(2, 3));
        options().listWidgetImages->clear();
        options().listWidgetImages->addItem(QStringLiteral("image_1.dump"));
        options().listWidgetImages->setCurrentRow(0);
        decouperSurPhrase(PHRASE);
        const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
        panel.radioButtonRepertoire->setChecked(true);
        panel.widgetSelecteurRepertoire->setChemin(dossier);
        RepondeurModal repondeur;
        m_fenetre->generer();
        QVERIFY(repondeur.boites().isEmpty());
        QCOMPARE(preparations()->rowCount(), 5);
        panel.radioButtonFichier->setChecked(true);
    }

    // Mended: a FIFO named "*.pdf" in the folder, or a link to one, is left
    // out without being opened (it used to hold the generation for ever).
    void repertoireAvecFifo()
    {
        viderPreparations();
        const QString dossier = dossierTest(QStringLiteral("lots-fifo"));
        const QList<PageLot> pages = pagesLot(true);
        ecrireLotTest(QStringLiteral("lots-fifo/a.pdf"), pages.mid(0, 2));
        const FifoSurveillee fifo(dossier + QStringLiteral("/b.pdf"));
        QVERIFY(fifo.estCreee());
        const FifoSurveillee fifoLiee(dossierTest(QStringLiteral("ailleurs")) + QStringLiteral("/tube"));
        QVERIFY(fifoLiee.estCreee());
        QVERIFY(QFile::link(m_dossier->home() + QStringLiteral("/ailleurs/tube"), dossier + QStringLiteral("/c.pdf")));
        decouperSurPhrase(PHRASE);
        const Ui::PanelGenerationClass panel = pageGeneration().widgetPanelGeneration->getUi();
        panel.radioButtonRepertoire->setChecked(true);
        panel.widgetSelecteurRepertoire->setChemin(dossier);
        RepondeurModal repondeur;
        m_fenetre->generer();
        panel.radioButtonFichier->setChecked(true);
        QVERIFY2(repondeur.boites().isEmpty(), qPrintable(repondeur.boites().value(0).texte));
        QCOMPARE(preparations()->rowCount(), 2);
        QVERIFY(!fifo.aDuDebloquer());
        QVERIFY(!fifoLiee.aDuDebloquer());
    }

    // Pictures of both wizard steps and of the options tab, for a person to
    // look at: QUORVANE_CAPTURES=<folder>.
    void captures()
    {
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        if (dossier.isEmpty())
            QSKIP("QUORVANE_CAPTURES not set");
        QDir().mkpath(dossier);
        preparerAssistant(30, QStringLiteral("true"), 0);
        assistant()->setFichier(ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true)));
        assistant()->setWindowModality(Qt::NonModal);
        assistant()->show();
        QVERIFY(QTest::qWaitForWindowExposed(assistant()));
        QVERIFY(assistant()->grab().save(dossier + QStringLiteral("/WizardGenerer-1.png")));
        pageGeneration().radioButtonQualifie->setChecked(true);
        assistant()->next();
        QCOMPARE(assistant()->currentId(), 1);
        QVERIFY(assistant()->grab().save(dossier + QStringLiteral("/WizardGenerer-2.png")));
        assistant()->hide();
        assistant()->setWindowModality(Qt::ApplicationModal);
        PanelGenerationOptions* panel = m_fenetre->getPanelGenerationOptions();
        QVERIFY(panel->grab().save(dossier + QStringLiteral("/PanelGenerationOptions.png")));
    }

    // --- The "Générer" button -------------------------------------------------------

    void boutonGenerer_data()
    {
        QTest::addColumn<bool>("echap");
        QTest::addColumn<bool>("vider");
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<int>("preparations");
        QTest::newRow("assistant annulé") << true << false << QString() << 1;
        QTest::newRow("sans vider") << false << false << QString() << 6;
        QTest::newRow("vider, Oui") << false << true << QStringLiteral("Yes") << 5;
        QTest::newRow("vider, Annuler") << false << true << QStringLiteral("Cancel") << 1;
    }

    // The button runs the wizard; accepted, the generation (after emptying
    // the list when asked); a text received meanwhile waits for the end.
    void boutonGenerer()
    {
        QFETCH(bool, echap);
        QFETCH(bool, vider);
        QFETCH(QString, reponse);
        QFETCH(int, preparations);
        viderPreparations();
        session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                                                 PreparationTest::destinataire(QStringLiteral("Avant"))),
                                      true);
        const QString lot = ecrireLotTest(QStringLiteral("lot.pdf"), pagesLot(true));
        decouperSurPhrase(PHRASE);
        options().checkBoxViderPreparations->setChecked(vider);
        preferences().radioButtonSimple->setChecked(true);
        regler(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QString());
        nouvellesTraces();

        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* fenetre) {
            auto* wizard = qobject_cast<WizardGenerer*>(fenetre);
            QVERIFY(wizard);
            m_fenetre->messageRecu(QStringLiteral("vandril;/absent/lot.csv"));
            if (echap) {
                wizard->reject();
                return;
            }
            wizard->setFichier(lot);
            wizard->button(QWizard::NextButton)->click();
            wizard->button(QWizard::FinishButton)->click();
        });
        if (vider)
            repondeur.appuyer(reponse);
        m_fenetre->getUi().pushButtonAssistantGeneration->click();

        QCOMPARE(repondeur.boites().first().classe, QStringLiteral("WizardGenerer"));
        QCOMPARE(this->preparations()->rowCount(), preparations);
        // The queued text, after the wizard and the generation.
        const QString traces = nouvellesTraces();
        QVERIFY(traces.contains(QStringLiteral("/absent/lot.csv\tFenetre::Vandril_importerLot")));
        if (!echap)
            QVERIFY(traces.indexOf(QStringLiteral("***** FIN *****")) < traces.indexOf(QStringLiteral("/absent/lot.csv\t"))
                    || reponse == QStringLiteral("Cancel"));
        QVERIFY(!m_fenetre->estOccupe());
    }
    void assistantSansMarqueur_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<int>("preparations");
        QTest::newRow("Annuler") << QStringLiteral("Annuler") << 1;
        QTest::newRow("Continuer") << QStringLiteral("Continuer") << 2;
    }

    // Through the wizard too, a batch without the phrase asks before its one
    // letter is made; Cancel leaves the list as it was.
    void assistantSansMarqueur()
    {
        QFETCH(QString, reponse);
        QFETCH(int, preparations);
        viderPreparations();
        session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(), 10, 0,
                                                                 PreparationTest::destinataire(QStringLiteral("Avant"))),
                                      true);
        const QString lot = ecrireLotTest(QStringLiteral("sans-phrase.pdf"), pagesLot(false));
        decouperSurPhrase(PHRASE);
        options().checkBoxViderPreparations->setChecked(false);
        preferences().radioButtonSimple->setChecked(true);
        regler(ClesConfiguration::COMPTE_IDENTIFICATION_FORTE, QString());
        RepondeurModal repondeur;
        repondeur.agir([&](QWidget* fenetre) {
            auto* wizard = qobject_cast<WizardGenerer*>(fenetre);
            QVERIFY(wizard);
            wizard->setFichier(lot);
            wizard->button(QWizard::NextButton)->click();
            wizard->button(QWizard::FinishButton)->click();
        });
        repondeur.appuyer(reponse);
        m_fenetre->getUi().pushButtonAssistantGeneration->click();
        QCOMPARE(repondeur.boites().size(), 2);
        QCOMPARE(repondeur.boites().at(1).texte,
                 QStringLiteral("phrase de découpage introuvable : le lot entier forme un seul courrier"));
        QCOMPARE(this->preparations()->rowCount(), preparations);
        QVERIFY(!m_fenetre->estOccupe());
    }

    // The whole road on the sandbox operator: 20 letters generated and
    // matched; "Signer et envoyer tous les courriers" shows the summary, then
    // sends; while the letters go (the operator holds the sixth deposit) the
    // total progress is a bar and every list action is refused with
    // "Envoi en cours"; in the end every letter is sent and the summary after
    // sending shown. Pictures of the window after the generation and during
    // the sending go to QUORVANE_CAPTURES=<folder> when it is set.
    void envoi()
    {
        viderPreparations();
        ModelListeContact* carnet = session()->getContacts();
        const int avant = carnet->rowCount();
        QList<PageLot> pages;
        for (int i = 1; i <= 20; ++i) {
            const QString numero = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            auto* client = new Destinataire;
            client->setType(1);
            client->setEntreprise(QStringLiteral("Cabinet Client ") + numero);
            client->setAdresseL1(QStringLiteral("%1 rue des Lilas").arg(i));
            client->setCp(QStringLiteral("750") + numero);
            client->setCommune(QStringLiteral("Paris"));
            client->setEmail(QStringLiteral("client%1@exemple.fr").arg(numero));
            client->setTelPrincipal(QStringLiteral("0102030405"));
            pages << pageCourrier({client->getEntreprise(), client->getAdresseL1(), client->getCp() + QStringLiteral(" Paris")},
                                  PHRASE, QStringLiteral("Madame, Monsieur,"));
            carnet->ajouterContact(client);
        }
        const QString lot = ecrireLotTest(QStringLiteral("lot-20.pdf"), pages);
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(lot);
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(10);
        pageGeneration().widgetModeEnvoiPapier->setModeEnvoiPapier(0, 5);
        const Ui::FenetreClass ui = m_fenetre->getUi();
        {
            RepondeurModal generation;
            m_fenetre->generer();
            QVERIFY(generation.boites().isEmpty());
        }
        QCOMPARE(ui.labelCompteurCourriers->text(), QStringLiteral("20 courriers générés."));

        const QString captures = qEnvironmentVariable("QUORVANE_CAPTURES");
        const auto capturer = [&](const QString& nom) {
            if (captures.isEmpty())
                return;
            QDir().mkpath(captures);
            // The layouts the last events asked for, as a person would see them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            QVERIFY(m_fenetre->grab().save(captures + QLatin1Char('/') + nom));
        };
        if (!captures.isEmpty()) {
            m_fenetre->showNormal();
            m_fenetre->resize(1366, 768);
            QVERIFY(QTest::qWaitForWindowExposed(m_fenetre.get()));
        }
        QTableView* table = Trel::instance()->getTabEnvoi()->getUi().tableViewEnvoi;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(preparations()->index(0, 1)).center());
        QTRY_VERIFY(Trel::instance()->getTabEnvoi()->getUi().groupBoxApercu->isVisible());
        if (!captures.isEmpty()) {
            // The letter's page drawn, taller than the preview.
            QTRY_VERIFY(m_fenetre->getUi().widgetApercuDocument->getUi().scrollArea->verticalScrollBar()->maximum() > 0);
        }
        capturer(QStringLiteral("Zomek-20-courriers.png"));

        // The operator holds the sixth deposit until the checks below are done.
        QSemaphore liberation;
        std::atomic<int> depots{0};
        m_serveur->viderJournal();
        m_serveur->setObservateur([&](const TrameJournalisee& trame) {
            if (trame.type == 105 && ++depots == 6)
                liberation.tryAcquire(1, 30000);
        });
        session()->setMethodeSignature(SIGNATURE_CODE_UNIQUE);
        EnregistreurNotifications bulles;
        RepondeurModal repondeur;
        ui.pushButtonSignerEtEnvoyer->click();
        QVERIFY(!repondeur.boites().isEmpty());
        QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Résumé des préparations avant envoi"));
        QVERIFY(repondeur.boites().first().texte.contains(QStringLiteral("20 préparation(s) en attente d'envoi")));
        QTRY_COMPARE_WITH_TIMEOUT(depots.load(), 6, 30000);
        QVERIFY(session()->isRunning());

        // Five sent of twenty: the bar stands at a quarter.
        ModelProgressionTotale* progression = session()->getProgressionTotale();
        QTRY_COMPARE(qRound(progression->data(progression->index(0, 0), Qt::DisplayRole).toDouble()), 25);
        capturer(QStringLiteral("Zomek-envoi.png"));

        const qsizetype avantRefus = repondeur.boites().size();
        const QList<QPushButton*> actions{ui.pushButtonToutSupprimer, ui.pushButtonVider, ui.pushButtonContactsSupprimer,
                                          ui.pushButtonContactsModifier, ui.pushButtonReassocier,
                                          ui.pushButtonSignerEtEnvoyer};
        for (QPushButton* action : actions)
            action->click();
        QCOMPARE(repondeur.boites().size(), avantRefus + actions.size());
        for (qsizetype i = avantRefus; i < repondeur.boites().size(); ++i) {
            QCOMPARE(repondeur.boites().at(i).titre, QStringLiteral("Envoi en cours"));
            QCOMPARE(repondeur.boites().at(i).texte, QStringLiteral("Veuillez attendre la fin de l'envoi."));
        }
        QCOMPARE(preparations()->rowCount(), 20);
        QVERIFY(session()->isRunning());

        liberation.release();
        QVERIFY(session()->wait(60000));
        m_serveur->setObservateur({});
        QTRY_COMPARE(repondeur.boites().last().titre, QStringLiteral("Résumé des préparations envoyées"));
        QVERIFY(repondeur.boites().last().texte.contains(QStringLiteral("20 envoi(s) réussi(s)")));
        QCOMPARE(depots.load(), 20);
        for (int i = 0; i < preparations()->rowCount(); ++i)
            QCOMPARE(int(preparations()->getOperation(i)->getProgression()), -98);
        QTRY_COMPARE(bulles.notifications().size(), 1);
        QCOMPARE(bulles.notifications().first().texte, QStringLiteral("20 courriers envoyés"));

        if (!captures.isEmpty())
            m_fenetre->showMaximized();
        for (int i = carnet->rowCount() - 1; i >= avant; --i)
            carnet->detruireContact(i);
    }
};

QTEST_MAIN(TestGenerationZomek)
#include "tst_GenerationZomek.moc"
