#pragma once

// Zomek's letter generation in this process, offscreen, over a logged-in
// subscriber and a real address book: the fixture and the cases' list. The
// PDFs are written at run time. The cases live by concern:
// tst_GenerationZomek.cpp (the fixture, the input and split option panels, the
// generation wizard's checks, batches generated into preparations matched to
// their contacts, the "Générer" button and the sending),
// tst_GenerationZomekListe.cpp (the list actions over generated letters) and
// tst_GenerationZomekSansMarqueur.cpp (batches and folders where the split
// phrase or image is never found).
#include "ArretEchange.h"
#include "FluxClasseur.h"
#include "ConstructeurComposite.h"
#include "BureauPosteTest.h"
#include "EnvironnementTls.h"
#include "FifoSurveillee.h"
#include "GenerateurPdfTest.h"
#include "LecteurPdfTest.h"
#include "LectureMagasinsTest.h"
#include "MotDePasseTest.h"
#include "ServeurOperateurTest.h"
#include "PreparationTest.h"
#include "SupportEcrans.h"
#include "SupportZomek.h"

#include "DialogCarnetAdresses.h"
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

#include "publipostage/DossierTravail.h"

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
#include <QAction>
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

namespace EssaisGeneration
{
inline const QString ABONNE = QStringLiteral("abonne@exemple.fr");
inline const QString PHRASE = QStringLiteral("Objet : votre dossier");
inline const QString TITRE = QStringLiteral("Lot de juin");

inline void regler(const QString& cle, const QString& valeur)
{
    ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_ABONNE);
}

inline QString reglage(const QString& cle)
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
inline const QList<Contact> CARNET{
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
inline QList<PageLot> pagesLot(bool avecPhrase)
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
inline QString decrire(Operation* operation)
{
    const Enveloppe* enveloppe = operation->getEnveloppe();
    const Destinataire* d = enveloppe->getDestinataireEnrichi();
    return d->getEntreprise() + u'|' + d->getNom() + u'|' + d->getEmail() + u'|'
           + enveloppe->getDocument()->getMetaDonnees()->getTitre();
}

inline void decocher(QRadioButton* a, QRadioButton* b)
{
    for (QRadioButton* bouton : {a, b}) {
        bouton->setAutoExclusive(false);
        bouton->setChecked(false);
        bouton->setAutoExclusive(true);
    }
}
} // namespace EssaisGeneration

using namespace EssaisGeneration;

class TestGenerationZomek : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    EnvironnementTls m_tls;
    BacASable m_bac;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    std::unique_ptr<Fenetre> m_fenetre;
    QString m_temporaire;
    // The user's folder that a link names in the place of "courriers", and
    // how the user's things looked before the window was set up.
    QString m_courriersUtilisateur;
    QStringList m_avantUtilisateur;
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
        QDir courriers(m_fenetre->getRepertoireCourriers());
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

    // A generation made ready: the list emptied, the lot `nom` of `pages`
    // split on the phrase, at service level `niveau`.
    void preparerGeneration(const QString& nom, const QList<PageLot>& pages, int niveau)
    {
        viderPreparations();
        decouperSurPhrase(PHRASE);
        assistant()->setFichier(ecrireLotTest(nom, pages));
        pageGeneration().widgetOptionsNiveauDeService->setNiveauService(niveau);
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
    void initTestCase();
    void cleanupTestCase();
    void chargerOptions_data();
    void chargerOptions();
    void sauverOptions_data();
    void sauverOptions();
    void optionsPendantOuverture_data();
    void optionsPendantOuverture();
    void remiseOptionsOuvertes();
    void entree_data();
    void entree();
    void extraireImages_data();
    void extraireImages();
    void etape1_data();
    void etape1();
    void avertissementsEffaces_data();
    void avertissementsEffaces();
    void pieceJointes_data();
    void pieceJointes();
    void generation_data();
    void generation();
    void reassocier();
    void reassociationRefuseeParLeRegistre();
    void reassocierPartagee();
    void selectionClavier();
    void listeVidee_data();
    void listeVidee();
    void actionsEnregistrees_data();
    void actionsEnregistrees();
    void texteTraitePendantLEnregistrement();
    void passeEtListe_data();
    void passeEtListe();
    void routesPendantPasse_data();
    void routesPendantPasse();
    void remisePdfSansMarqueur_data();
    void remisePdfSansMarqueur();
    void lotSansMarqueur_data();
    void lotSansMarqueur();
    void repertoireSurPhrase();
    void repertoireAvecFifo();
    void entreeNonOrdinaire_data();
    void entreeNonOrdinaire();
    void captures();
    void boutonGenerer_data();
    void boutonGenerer();
    void assistantSansMarqueur_data();
    void assistantSansMarqueur();
    void envoi();
    void choixFige_data();
    void choixFige();
    void issueInconnueNonRenvoyee();
    void resumeSansLesDepotsDUnAutre_data();
    void resumeSansLesDepotsDUnAutre();
    void carnetDUnAutre_data();
    void carnetDUnAutre();
    // Last: it looks at what every generation of the run left.
    void dossiersDeLUtilisateur();
    // After it, as it sets the window up again: working folders that cannot
    // be made. The image extraction and the generation stop with 303 and
    // the reason, and write nowhere (mended: the paths were given anyway,
    // and the writes made the folders there, unmarked).
    void dossiersImpossibles();
    // After it too: the working folder's disk goes under the window. The
    // image extraction and the treatment of a handed text are refused in
    // words that name the folder, nothing is written beneath the mount
    // point, the text stays queued; once the disk is back (under another
    // device number) the text is treated, once.
    void dossierTravailDebranche_data();
    void dossierTravailDebranche();
};
