// The envelope panel: the letter view, the failed-transfer view (a row in
// doubt or refused in its own words) and the deposited letter; title, sender
// and recipient rules; the stamps by level and nature; the printer and eIDAS
// marks; texts from other people never shown as markup.
#include "SupportApercus.h"
#include "SupportEcrans.h"

#include "PkiTest.h"
#include "panelEnveloppe.h"

#include "exchange/Operation.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/OpenSSLFactory.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimeZone>
#include <QTest>

#include <memory>

using namespace SupportApercus;

namespace
{
// ABONNE and NOM_COMPLET are written into the configuration once, in initTestCase; NOM_COMPLET is
// also the sender text the panel must fall back to when the profile has neither a usable name nor
// a company (last row of expediteur_data).
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
const QString NOM_COMPLET = QStringLiteral("Cabinet Martin & Associés");
// A colour that none of the panel's own pictures holds.
const QColor COULEUR_MARQUE(1, 254, 3);

// Defaults describe a registered letter with title, author, description and two attachments; tests
// change fields one by one or with designated initializers, and a field left out keeps its
// default, so Lettre{.niveau = 99} still carries both attachments.
struct Lettre
{
    int niveau = Enveloppe::RECOMMANDE;
    int nature = Enveloppe::LETTRE;
    int options = 0;
    int niveauRetour = Enveloppe::SIMPLE;
    QString titre = QStringLiteral("Mise en demeure");
    QString auteur = QStringLiteral("Éloïse Martin");
    QString description = QStringLiteral("Relance du contrat de bail.");
    QStringList piecesJointes{QStringLiteral("annexe.txt"), QStringLiteral("plan.txt")};
};

// Tests pass a default Destinataire() instead of this one to get the "not found in the contacts"
// text; vueNormale compares against this object's own toStringAdresse, so the expected address
// follows whatever that method builds.
Destinataire destinataireComplet()
{
    Destinataire d;
    d.setNom(QStringLiteral("Durand"));
    d.setPrenom(QStringLiteral("Paul"));
    d.setAdresseL1(QStringLiteral("3 rue des Lilas"));
    d.setCp(QStringLiteral("75011"));
    d.setCommune(QStringLiteral("Paris"));
    return d;
}

// Writes the content under the test folder's "lettres/" subfolder and returns the full path; calls
// with the same name yield the same path, so every operation built in one test points at the same
// lettre.pdf.
QString ecrireFichier(const QString& nom, const QByteArray& contenu)
{
    dossier().ecrireFichier(QStringLiteral("lettres/") + nom, contenu);
    return dossier().fichier(QStringLiteral("lettres/") + nom);
}

// A prepared letter (state A_ENVOYER) in an operation that owns it.
std::unique_ptr<Operation> operation(Profil* expediteur, const Lettre& lettre = Lettre(),
                                     const Destinataire& pour = destinataireComplet())
{
    // Each attachment name becomes a real file so the envelope gets existing paths; vueNormale
    // expects the panel to show only the names, joined by ", ".
    QStringList chemins;
    for (const QString& nom : lettre.piecesJointes)
        chemins << ecrireFichier(nom, "piece");
    // Both timestamps are the same fixed moment, so the "Edité ... le ... à ..." line can be
    // compared to a constant string; author, title and description come from the Lettre.
    const MetaDonnees meta(lettre.auteur, QStringLiteral("1"), QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                           QDateTime(QDate(2024, 3, 5), QTime(14, 7)), lettre.titre, QString(), QString(),
                           lettre.description);
    // The envelope is created with new and passed to setEnveloppe with true; the return level goes
    // last, which is what lettreT varies.
    auto* enveloppe = new Enveloppe(lettre.niveau, lettre.nature, expediteur, pour,
                                    ecrireFichier(QStringLiteral("lettre.pdf"), "lettre"), chemins, meta,
                                    lettre.options, InfosCourrierHybride(), 2, QDateTime(), lettre.niveauRetour);
    // The operation has no parent and is held by the returned unique_ptr, so it is destroyed when
    // the test's local goes out of scope; the panel only receives a raw pointer through
    // setOperation.
    auto resultat = std::make_unique<Operation>(nullptr);
    resultat->setEnveloppe(enveloppe, true);
    return resultat;
}

// Converting to RGB32 lets a label's pixmap compare pixel for pixel with imageInstallee, whatever
// format each was loaded in; a label without a pixmap yields a null image.
QImage image(const QLabel* etiquette)
{
    return etiquette->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Same RGB32 conversion as image(); a missing file gives a null image, which timbres rejects
// before comparing.
QImage imageInstallee(const QString& relatif)
{
    return QImage(dossier().dossierImages() + QLatin1Char('/') + relatif).convertToFormat(QImage::Format_RGB32);
}

// The time of the test PKI's token as openssl reads it, in local time.
QDateTime dateJetonOpenssl()
{
    // Computes the expected deposit time independently of the panel: openssl first turns the PEM
    // PKCS7 into DER inside a temporary folder, then prints the token as text; any step that fails
    // to finish within 30 seconds or exits non-zero yields an invalid QDateTime, which vueDeposee
    // reports through QVERIFY2.
    QTemporaryDir travail;
    const QString der = travail.filePath(QStringLiteral("jeton.der"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkcs7"), QStringLiteral("-in"),
                                              PkiTest::chemin(QStringLiteral("horodatage/jeton.pem")),
                                              QStringLiteral("-outform"), QStringLiteral("DER"),
                                              QStringLiteral("-out"), der});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return QDateTime();
    // The same QProcess is started again only after the first run has finished; -token_in makes
    // openssl read the bare token rather than a full reply.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("ts"), QStringLiteral("-reply"), QStringLiteral("-in"),
                                              der, QStringLiteral("-token_in"), QStringLiteral("-text")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return QDateTime();
    const QString sortie = QString::fromUtf8(openssl.readAllStandardOutput());
    // Captures, in order, the month abbreviation, day, hours, minutes, seconds and year; " +"
    // accepts several spaces after the month, so a single-digit day padded with a space still
    // matches, and any fractional seconds are skipped.
    const QRegularExpressionMatch trouve =
        QRegularExpression(QStringLiteral("Time stamp: (\\w{3}) +(\\d+) (\\d+):(\\d+):(\\d+)(?:\\.\\d+)? (\\d+) GMT"))
            .match(sortie);
    if (!trouve.hasMatch())
        return QDateTime();
    static const QStringList mois{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // indexOf gives 0 to 11 and the +1 turns it into the month number 1 to 12; an abbreviation
    // missing from the list gives -1 + 1 = 0, an invalid QDate, and so an invalid result.
    const QDate jour(trouve.captured(6).toInt(), int(mois.indexOf(trouve.captured(1))) + 1, trouve.captured(2).toInt());
    const QTime heure(trouve.captured(3).toInt(), trouve.captured(4).toInt(), trouve.captured(5).toInt());
    // The printed time is in GMT; converting to local time matches the local clock time the panel
    // is expected to show in vueDeposee.
    return QDateTime(jour, heure, Qt::UTC).toLocalTime();
}

// Parses the same PEM file that dateJetonOpenssl reads into a new PKCS7 on each call, so the shown
// date and the expected date come from one token.
PKCS7* jeton()
{
    const QByteArray pem = PkiTest::lire(QStringLiteral("horodatage/jeton.pem"));
    return OpenSSLFactory::PKCS7FromChar(pem.constData(), int(pem.size()));
}
} // namespace

// init builds a fresh sender and panel before every slot and cleanup drops them, panel first, so
// no view state carries over between tests; ui gives direct access to the panel's labels.
class TestPanelEnveloppe : public QObject
{
    Q_OBJECT

private:
    // Default sender used by most tests; released after the panel in cleanup.
    std::unique_ptr<Profil> m_expediteur;
    std::unique_ptr<panelEnveloppe> m_panel;
    // Copied from the panel in init; its members point at the panel's live widgets, so reads
    // through ui see what setOperation last wrote.
    Ui::panelEnveloppeClass ui;

private Q_SLOTS:
    // Runs once before every slot; the subscriber and full account name it sets are what the "ni
    // nom ni entreprise" sender row expects to see.
    void initTestCase()
    {
        ConfigurationQuorvane::setAbonne(ABONNE);
        ConfigurationQuorvane::setParametre(ClesConfiguration::COMPTE_NOM_COMPLET, NOM_COMPLET, CONFIGURATION_ABONNE);
    }

    void init()
    {
        m_expediteur = std::make_unique<Profil>();
        m_expediteur->setNom(QStringLiteral("Dupont"));
        m_expediteur->setPrenom(QStringLiteral("Jean"));
        m_panel = std::make_unique<panelEnveloppe>();
        // 600 wide is well above the 220 that hauteurDescription later shrinks to, so the long
        // description first fits without its height growing.
        m_panel->resize(600, 900);
        ui = m_panel->getUi();
    }

    void cleanup()
    {
        m_panel.reset();
        m_expediteur.reset();
    }

    // The cream window colour is reused as the description's inactive base so the text area blends
    // into the panel, and its vertical scrollbar is always off, which is why hauteurDescription
    // checks that the editor grows to fit instead.
    void formulaire()
    {
        QCOMPARE(m_panel->objectName(), QStringLiteral("panelEnveloppeClass"));
        QCOMPARE(ui.pushButtonVisualiserContenu->text(), QStringLiteral("Visualiser le contenu"));
        QCOMPARE(m_panel->palette().color(QPalette::Window), QColor(255, 248, 220));
        QCOMPARE(ui.labelDescription->palette().color(QPalette::Inactive, QPalette::Base), QColor(255, 248, 220));
        QCOMPARE(ui.labelDescription->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // setOperation alone makes the panel visible, with no show() call; sansOperation checks the
    // reverse.
    void vueNormale()
    {
        const auto lettre = operation(m_expediteur.get());
        m_panel->setOperation(lettre.get());

        QVERIFY(m_panel->isVisible());
        QCOMPARE(ui.labelFixeExpediteur->text(), QStringLiteral("de :"));
        QCOMPARE(ui.labelFixeDestinataire->text(), QStringLiteral("pour :"));
        QCOMPARE(ui.labelFixePJ->text(), QStringLiteral("Pièces-jointes :"));
        QCOMPARE(ui.labelExpediteur->text(), QStringLiteral("Jean Dupont"));
        QCOMPARE(ui.labelDestinataire->text(), destinataireComplet().toStringAdresse());
        // Not deposited yet: no date.
        QCOMPARE(ui.labelDateCourrier->text(), QString());
        QCOMPARE(ui.labelLettreT->text(), QString());
        QCOMPARE(ui.labelPJ->text(), QStringLiteral("annexe.txt, plan.txt"));
        QVERIFY(ui.labelPJ->isVisible());
        QVERIFY(ui.labelFixePJ->isVisible());
        // The title is wrapped in double quotes and followed by a newline.
        QCOMPARE(ui.labelTitreEnveloppe->text(), QStringLiteral("\"Mise en demeure\"\n"));
        QCOMPARE(ui.labelDescription->toPlainText(), QStringLiteral("Relance du contrat de bail."));
        QCOMPARE(ui.labelMetadata->text(), QStringLiteral("Edité par Éloïse Martin le 05-03-2024 à 14:07"));
        QVERIFY(ui.labelTypeCourrier->isVisible());
        QCOMPARE(image(ui.labelTypeCourrier), imageInstallee(QStringLiteral("timbres/timbre-qv-reco.bmp")));
        // Default options are 0, so neither the printer nor the eIDAS mark is set.
        QVERIFY(ui.labelNiveauEidas->pixmap().isNull());
        QCOMPARE(ui.labelTitreEnveloppe->font().pointSize(), 14);
        QVERIFY(ui.labelTitreEnveloppe->font().italic());
        QCOMPARE(ui.labelExpediteur->font().pointSize(), 10);
        capturer(m_panel.get(), QStringLiteral("panel-enveloppe"));
    }

    // An empty author drops the "par ..." part of the metadata line, and an empty attachment list
    // hides both the list and its caption rather than showing them empty.
    void sansAuteurNiPiecesJointes()
    {
        Lettre sans;
        sans.auteur.clear();
        sans.piecesJointes.clear();
        const auto lettre = operation(m_expediteur.get(), sans);
        m_panel->setOperation(lettre.get());
        QCOMPARE(ui.labelMetadata->text(), QStringLiteral("Edité le 05-03-2024 à 14:07"));
        QVERIFY(!ui.labelPJ->isVisible());
        QVERIFY(!ui.labelFixePJ->isVisible());
    }

    // A 30-character title is kept whole; at 31 it is cut to its first 30 characters plus "..."
    // inside the quotes; a blank or empty title gives an empty label with no quotes at all; tags
    // stay literal text.
    void titre_data()
    {
        QTest::addColumn<QString>("titre");
        QTest::addColumn<QString>("affiche");
        const QString trente = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("30 caracteres, entier") << trente << QLatin1Char('"') + trente + QStringLiteral("\"\n");
        QTest::newRow("31 caracteres, coupe")
            << trente + QLatin1Char('4') << QLatin1Char('"') + trente + QStringLiteral("...\"\n");
        // Whitespace-only counts as no title, so the title is trimmed before the emptiness check.
        QTest::newRow("blanc") << QStringLiteral("  \t ") << QString();
        QTest::newRow("vide") << QString() << QString();
        QTest::newRow("balises gardees telles quelles")
            << QStringLiteral("<b>Urgent</b>") << QStringLiteral("\"<b>Urgent</b>\"\n");
    }

    void titre()
    {
        QFETCH(QString, titre);
        QFETCH(QString, affiche);
        Lettre avecTitre;
        avecTitre.titre = titre;
        const auto lettre = operation(m_expediteur.get(), avecTitre);
        m_panel->setOperation(lettre.get());
        QCOMPARE(ui.labelTitreEnveloppe->text(), affiche);
    }

    // Order of choice: first name, a space, then name; if the name is a single letter or empty,
    // company and function joined by one space, leaving a trailing space when the function is
    // empty ("ACME "); with neither name nor company, the configured full account name.
    void expediteur_data()
    {
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<QString>("entreprise");
        QTest::addColumn<QString>("fonction");
        QTest::addColumn<QString>("affiche");
        QTest::newRow("nom et prenom") << "Dupont" << "Jean" << "ACME" << "Achats" << "Jean Dupont";
        QTest::newRow("nom d'une lettre") << "D" << "Jean" << "ACME" << "Achats" << "ACME Achats";
        QTest::newRow("sans nom") << "" << "" << "ACME" << "" << "ACME ";
        QTest::newRow("ni nom ni entreprise") << "" << "Jean" << "" << "" << NOM_COMPLET;
    }

    void expediteur()
    {
        QFETCH(QString, nom);
        QFETCH(QString, prenom);
        QFETCH(QString, entreprise);
        QFETCH(QString, fonction);
        QFETCH(QString, affiche);
        Profil profil;
        profil.setNom(nom);
        profil.setPrenom(prenom);
        profil.setEntreprise(entreprise);
        profil.setFonction(fonction);
        const auto lettre = operation(&profil);
        m_panel->setOperation(lettre.get());
        QCOMPARE(ui.labelExpediteur->text(), affiche);
    }

    // A default Destinataire() stands for a recipient missing from the contacts; the message ends
    // with two newlines.
    void destinataireIntrouvable()
    {
        const auto lettre = operation(m_expediteur.get(), Lettre(), Destinataire());
        m_panel->setOperation(lettre.get());
        QCOMPARE(ui.labelDestinataire->text(),
                 QStringLiteral("Destinataire introuvable dans le fichier de contacts.\n\n"));
    }

    // The panel's texts show whole at the narrowest the tabs give it (the
    // receiving tab's group of 350 less its margins, the sending tab's group)
    // and at its form's width: the prepaid-return line did not wrap and
    // pushed the recipient ("dans le fichie") and the stamp past the border.
    void textesEntiers_data()
    {
        // largeur is the panel width in pixels; trouve picks a known or missing recipient;
        // qualifieRetour switches to the longest letter variant.
        QTest::addColumn<int>("largeur");
        QTest::addColumn<bool>("trouve");
        QTest::addColumn<bool>("qualifieRetour");
        QTest::newRow("onglet reception, introuvable") << 332 << false << false;
        QTest::newRow("onglet envoi, introuvable") << 350 << false << false;
        QTest::newRow("formulaire, introuvable") << 356 << false << false;
        QTest::newRow("onglet reception") << 332 << true << false;
        QTest::newRow("onglet reception, qualifie, retour prepaye, introuvable") << 332 << false << true;
        QTest::newRow("onglet envoi, qualifie, retour prepaye") << 350 << true << true;
    }

    void textesEntiers()
    {
        QFETCH(int, largeur);
        QFETCH(bool, trouve);
        QFETCH(bool, qualifieRetour);
        Lettre courrier;
        if (qualifieRetour)
            courrier = Lettre{.niveau = 40, .nature = 10, .options = 0x8000, .niveauRetour = 35};
        const auto lettre = operation(m_expediteur.get(), courrier, trouve ? destinataireComplet() : Destinataire());
        m_panel->setOperation(lettre.get());
        // Resized after setOperation so the layout is measured with the final texts.
        m_panel->resize(largeur, 370);
        m_panel->show();
        // Waiting for exposure makes the layout run before texts are measured; on an unshown panel
        // the geometry may not be final.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // textesCoupes lists the texts it finds cut; an empty list means every text shows whole at
        // this width.
        QCOMPARE(ControleEcran::textesCoupes(m_panel.get()), QStringList());
        // Nothing hides beyond the panel's right border either.
        QCOMPARE(ui.scrollArea->horizontalScrollBar()->maximum(), 0);
    }

    // 5 levels times 4 natures gives 20 rows; natures 10 and 11 use the "-t" stamp variant of
    // their level, while 0 and 12 use the plain one.
    void timbres_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<int>("nature");
        QTest::addColumn<QString>("fichier");
        const QList<std::pair<int, QString>> niveaux{{10, "simple"}, {20, "prioritaire"}, {30, "reco"},
                                                     {35, "confirme"}, {40, "reco-ar"}};
        for (const auto& [niveau, nom] : niveaux) {
            const QString base = QStringLiteral("timbres/timbre-qv-") + nom;
            QTest::addRow("%d lettre", niveau) << niveau << 0 << base + QStringLiteral(".bmp");
            QTest::addRow("%d lettre T aller", niveau) << niveau << 10 << base + QStringLiteral("-t.bmp");
            QTest::addRow("%d lettre T retour", niveau) << niveau << 11 << base + QStringLiteral("-t.bmp");
            QTest::addRow("%d interoperable", niveau) << niveau << 12 << base + QStringLiteral(".bmp");
        }
    }

    void timbres()
    {
        QFETCH(int, niveau);
        QFETCH(int, nature);
        QFETCH(QString, fichier);
        Lettre timbree;
        timbree.niveau = niveau;
        timbree.nature = nature;
        const auto lettre = operation(m_expediteur.get(), timbree);
        m_panel->setOperation(lettre.get());
        const QImage attendue = imageInstallee(fichier);
        // Without this check a label that lost its pixmap would compare a null image with a null
        // image and pass.
        QVERIFY(!attendue.isNull());
        QCOMPARE(image(ui.labelTypeCourrier), attendue);
    }

    // Level 99 matches no stamp, so the panel leaves the label as it was; showing a level-10
    // letter first gives it a stamp to keep.
    void niveauHorsListeGardeLeTimbre()
    {
        const auto simple = operation(m_expediteur.get(), Lettre{.niveau = 10});
        m_panel->setOperation(simple.get());
        const auto inconnu = operation(m_expediteur.get(), Lettre{.niveau = 99});
        m_panel->setOperation(inconnu.get());
        QCOMPARE(image(ui.labelTypeCourrier), imageInstallee(QStringLiteral("timbres/timbre-qv-simple.bmp")));
    }

    // With both flags set the printer wins; 0x8 is neither of the two flags and gives no picture.
    void imprimanteEtEidas_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("fichier");
        QTest::newRow("papier force et qualifiee: l'imprimante") << (0x10 | 0x8000) << "printer.png";
        QTest::newRow("papier force") << 0x10 << "printer.png";
        QTest::newRow("qualifiee") << 0x8000 << "eidas.png";
        QTest::newRow("ni l'un ni l'autre") << 0x8 << "";
    }

    void imprimanteEtEidas()
    {
        QFETCH(int, options);
        QFETCH(QString, fichier);
        // A qualified letter is shown first so the mark label already holds the eIDAS picture; the
        // empty row then proves the second letter clears it rather than merely not setting one.
        const auto qualifiee = operation(m_expediteur.get(), Lettre{.options = 0x8000});
        m_panel->setOperation(qualifiee.get());
        const auto lettre = operation(m_expediteur.get(), Lettre{.options = options});
        m_panel->setOperation(lettre.get());
        if (fichier.isEmpty())
            QVERIFY(ui.labelNiveauEidas->pixmap().isNull());
        else
            QCOMPARE(image(ui.labelNiveauEidas), imageInstallee(fichier));
    }

    // Nature 10 shows its return level in words, an unlisted level (7) gives "inconnu", and nature
    // 11, the return letter itself, shows no prepaid-return line at all.
    void lettreT_data()
    {
        QTest::addColumn<int>("nature");
        QTest::addColumn<int>("retour");
        QTest::addColumn<QString>("texte");
        QTest::newRow("retour simple") << 10 << 10 << "Avec retour prépayé simple";
        QTest::newRow("retour prioritaire") << 10 << 20 << "Avec retour prépayé prioritaire";
        QTest::newRow("retour recommande") << 10 << 30 << "Avec retour prépayé recommandé";
        QTest::newRow("retour confirme") << 10 << 35 << "Avec retour prépayé confirmé";
        QTest::newRow("retour AR") << 10 << 40 << "Avec retour prépayé recommandé + AR";
        QTest::newRow("retour inconnu") << 10 << 7 << "Avec retour prépayé inconnu";
        QTest::newRow("lettre retour elle-meme") << 11 << 35 << "";
    }

    void lettreT()
    {
        QFETCH(int, nature);
        QFETCH(int, retour);
        QFETCH(QString, texte);
        const auto lettre = operation(m_expediteur.get(), Lettre{.nature = nature, .niveauRetour = retour});
        m_panel->setOperation(lettre.get());
        QCOMPARE(ui.labelLettreT->text(), texte);
    }

    // Three phases reuse one panel, so each later phase also checks that the date written by the
    // one before is removed.
    void vueDeposee()
    {
        // The expected date comes from openssl, not from the panel's own reading of the token.
        const QDateTime depot = dateJetonOpenssl();
        QVERIFY2(depot.isValid(), "openssl ne lit pas le jeton de la PKI de test");
        const auto lettre = operation(m_expediteur.get());
        lettre->getEnveloppe()->ajouterEtat(Etat::A_DECOMPTER, true);
        lettre->getEnveloppe()->ajouterPreuve(Preuve::DEPOT, jeton());
        m_panel->setOperation(lettre.get());
        // Format is day/month/year, a dash, then hours, a literal "h" and minutes.
        QCOMPARE(ui.labelDateCourrier->text(), depot.toString(QStringLiteral("dd/MM/yyyy - hh'h'mm")));
        capturer(m_panel.get(), QStringLiteral("panel-enveloppe-deposee"));

        // Past A_VERIFIER without a deposit proof: no date, the former one
        // gone, and nothing traced (mended fault: an internal error 101 was
        // traced at each selection).
        const auto sansPreuve = operation(m_expediteur.get());
        sansPreuve->getEnveloppe()->ajouterEtat(Etat::A_DECOMPTER, true);
        // The trace log is read just before setOperation and compared just after, so any line the
        // panel writes on selection fails the test.
        const QByteArray traces = dossier().lireTraces();
        m_panel->setOperation(sansPreuve.get());
        QCOMPARE(ui.labelDateCourrier->text(), QString());
        QCOMPARE(dossier().lireTraces(), traces);

        // A_VERIFIER itself is not deposited, whatever proofs it holds.
        const auto aVerifier = operation(m_expediteur.get());
        // Holding a deposit proof is not enough: in this state the date stays empty.
        aVerifier->getEnveloppe()->ajouterEtat(Etat::A_VERIFIER, true);
        aVerifier->getEnveloppe()->ajouterPreuve(Preuve::DEPOT, jeton());
        m_panel->setOperation(aVerifier.get());
        QCOMPARE(ui.labelDateCourrier->text(), QString());
    }

    // The error's first line, the file path, is inserted into the code's message shown as the
    // title.
    void vueEchec()
    {
        const auto lettre = operation(m_expediteur.get());
        const QStringList lignes{QStringLiteral("/tmp/courrier.pdf"), QStringLiteral("Fichier::Fichier")};
        auto* erreur = new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, lignes);
        lettre->setErreur(erreur);
        lettre->setEtat(Operation::ECHEC);
        m_panel->setOperation(lettre.get());

        QVERIFY(m_panel->isVisible());
        // In the failure view the sender caption shows a 24 by 24 icon in place of "de :".
        QVERIFY(!ui.labelFixeExpediteur->pixmap().isNull());
        QCOMPARE(ui.labelFixeExpediteur->pixmap().size(), QSize(24, 24));
        // What the list calls the row, then its own words; the error's lines
        // stay in the trace log.
        QCOMPARE(ui.labelExpediteur->text(), QStringLiteral("Echec"));
        // The title is markup here, centred, which is why balisesDeLErreurEchappees checks that
        // the inserted lines are escaped.
        QCOMPARE(ui.labelTitreEnveloppe->text(),
                 QStringLiteral("<center>Impossible d'ouvrir le fichier : /tmp/courrier.pdf</center>"));
        QCOMPARE(ui.labelMetadata->text(), QString());
        QVERIFY(!ui.labelTypeCourrier->isVisible());
        QVERIFY(!ui.labelNiveauEidas->isVisible());
        // All four captions and values are emptied, not only hidden.
        for (QLabel* legende : {ui.labelFixeDestinataire, ui.labelFixePJ, ui.labelDestinataire, ui.labelDateCourrier})
            QCOMPARE(legende->text(), QString());
        QVERIFY(ui.labelTitreEnveloppe->font().bold());
        QCOMPARE(ui.labelMetadata->font().pointSize(), 8);
        capturer(m_panel.get(), QStringLiteral("panel-enveloppe-echec"));

        // Nothing tells what went wrong: the support is the way out.
        const QString support = ConfigurationQuorvane::getParametre(QStringLiteral("SUPPORT"), CONFIGURATION_MESSAGES);
        QVERIFY(!support.isEmpty());
        // ECHEC with no error set falls back to generic header and title, with the support text in
        // the metadata line.
        const auto sansErreur = operation(m_expediteur.get());
        sansErreur->setEtat(Operation::ECHEC);
        m_panel->setOperation(sansErreur.get());
        QCOMPARE(ui.labelExpediteur->text(), QStringLiteral("Une erreur est survenue"));
        QCOMPARE(ui.labelTitreEnveloppe->text(), QStringLiteral("<center>Une erreur de transfert est survenue</center>"));
        QCOMPARE(ui.labelMetadata->text(), support);
    }

    // A row in doubt, or one whose sending was refused, shows its own words
    // and nothing of the program's insides: no function, no library's reply,
    // no support frame (mended: "Une erreur est survenue", the support's
    // text, then "Session::appliquerConstat" or "unable to open database
    // file" above the row's words).
    void echecEnDouteOuRefuse_data()
    {
        // code and lignes build the error, doute feeds setIssueInconnue, entete is the expected
        // sender line and mots the words expected in the title.
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("lignes");
        QTest::addColumn<bool>("doute");
        QTest::addColumn<QString>("entete");
        QTest::addColumn<QString>("mots");

        // These texts play the row's own words: for a doubtful row the panel must show the last
        // line of the error and drop the function name before it.
        const QString coupe = QStringLiteral(
            "Issue inconnue : l'envoi a été interrompu avant la réponse de l'opérateur. Cette lettre a peut-être été "
            "déposée et ne sera pas renvoyée ; vérifiez-la avant de l'envoyer à nouveau.");
        const QString illisible = QStringLiteral(
            "Issue inconnue : le registre des dépôts ne peut pas être lu ; cette lettre a peut-être déjà été déposée. "
            "Elle n'est pas renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
        const QString endommage = QStringLiteral(
            "Issue inconnue : le registre des dépôts a été endommagé, supprimé ou remplacé depuis que cette lettre a "
            "été faite, et ne sait plus si elle a été déposée. Elle n'est pas renvoyée sans confirmation ; "
            "vérifiez-la avant de l'envoyer à nouveau.");
        const QString magasin = QStringLiteral(
            "Issue inconnue : le fichier de vos courriers en préparation était endommagé, et la marque d'une lettre "
            "peut-être déjà déposée a pu se perdre avec lui. Elle n'est pas renvoyée sans confirmation ; "
            "vérifiez-la avant de l'envoyer à nouveau.");
        const QString registre = QStringLiteral(
            "Issue inconnue : le registre des dépôts indique que cette lettre a peut-être déjà été déposée. Elle "
            "n'est pas renvoyée sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
        const QString autre = QStringLiteral(
            "Issue inconnue : un autre programme envoyait cette lettre au même moment, et l'a peut-être déposée. "
            "Elle n'est pas renvoyée d'ici sans confirmation ; vérifiez-la avant de l'envoyer à nouveau.");
        const QString dossierRegistre =
            QStringLiteral("registre des dépôts, dans le dossier /home/abonne/.config/Quorvane/Trel : ce dossier "
                           "n'est pas accessible en écriture");
        const QString inconnue = QStringLiteral(
            "L'issue du dépôt est inconnue : la lettre a peut-être été déposée. Elle n'est pas renvoyée ; "
            "vérifiez-la avant de l'envoyer à nouveau.");

        // Every row built with this code is in doubt and headed "Issue inconnue".
        const int doute = CodeErreur::DEPOT_ISSUE_INCONNUE;
        const QString enDoute = QStringLiteral("Issue inconnue");
        QTest::newRow("coupée, relue") << doute << QStringList{QStringLiteral("Session::appliquerConstat"), coupe}
                                       << true << enDoute << coupe;
        QTest::newRow("registre illisible à la connexion")
            << doute << QStringList{QStringLiteral("Session::appliquerConstat"), illisible} << true << enDoute
            << illisible;
        QTest::newRow("registre endommagé depuis")
            << doute << QStringList{QStringLiteral("Session::appliquerConstat"), endommage} << true << enDoute
            << endommage;
        QTest::newRow("magasin endommagé")
            << doute << QStringList{QStringLiteral("Session::chargerPreparations"), magasin} << true << enDoute
            << magasin;
        QTest::newRow("refusée par le registre")
            << doute << QStringList{QStringLiteral("Session::deposer"), registre} << true << enDoute << registre;
        QTest::newRow("refusée, un autre programme l'envoie")
            << doute << QStringList{QStringLiteral("Session::deposer"), autre} << true << enDoute << autre;
        // With only a function name and no words of its own, the panel falls back to the general
        // unknown-outcome text.
        QTest::newRow("refusée, sans raison") << doute << QStringList{QStringLiteral("Session::deposer")} << true
                                             << enDoute << inconnue;
        // A different code, with the library's reply between the function and the words; only the
        // last line is shown.
        QTest::newRow("coupée pendant l'envoi")
            << int(CodeErreur::SERVICE_COUPURE)
            << QStringList{QStringLiteral("ConnexionClient::recevoir"), QStringLiteral("Connection reset by peer"),
                           coupe}
            << true << enDoute << coupe;
        // In doubt only the header changes: the words come from the code's own message plus the
        // first line, and the two lines after it stay hidden.
        QTest::newRow("registre impossible à ouvrir, en doute")
            << int(CodeErreur::FICHIER_ECRIRE)
            << QStringList{dossierRegistre, QStringLiteral("RegistreDepots::etatsDe"),
                           QStringLiteral("unable to open database file")}
            << true << enDoute << QStringLiteral("Impossible d'écrire dans le fichier : ") + dossierRegistre;
        QTest::newRow("registre impossible à ouvrir")
            << int(CodeErreur::FICHIER_ECRIRE)
            << QStringList{dossierRegistre, QStringLiteral("RegistreDepots::etatsDe"),
                           QStringLiteral("unable to open database file")}
            << false << QStringLiteral("Echec") << QStringLiteral("Impossible d'écrire dans le fichier : ") + dossierRegistre;
        // An operator refusal shows the code's own message; the operator's reply code line never
        // appears.
        QTest::newRow("refusée par l'opérateur")
            << int(CodeErreur::COMPTE_CREDIT_INSUFFISANT)
            << QStringList{QStringLiteral("Session::run"), QStringLiteral("CS_ENVELOPPE_KO 10406")} << false
            << QStringLiteral("Echec") << QStringLiteral("Votre crédit est insuffisant pour envoyer ces courriers.");
    }

    void echecEnDouteOuRefuse()
    {
        QFETCH(int, code);
        QFETCH(QStringList, lignes);
        QFETCH(bool, doute);
        QFETCH(QString, entete);
        QFETCH(QString, mots);

        const auto lettre = operation(m_expediteur.get());
        // The error, the doubt flag and the state are all set before the panel is given the
        // operation.
        lettre->setErreur(new ExceptionsQuorvane(code, lignes));
        lettre->setIssueInconnue(doute);
        lettre->setEtat(Operation::ECHEC);
        m_panel->setOperation(lettre.get());

        QVERIFY(m_panel->isVisible());
        QCOMPARE(ui.labelExpediteur->text(), entete);
        // The expected title escapes mots the way the panel must, so an &, < or > in the words
        // stays text inside the centred markup.
        QCOMPARE(ui.labelTitreEnveloppe->text(),
                 QStringLiteral("<center>") + mots.toHtmlEscaped() + QStringLiteral("</center>"));
        QCOMPARE(ui.labelMetadata->text(), QString());
        // Every text the panel shows, as the user reads it.
        QStringList textes;
        // isVisibleTo(panel) keeps labels that would show once the panel is shown; rich-text
        // labels are reduced to plain text through QTextDocument, so tags do not hide or fake a
        // match.
        for (const QLabel* etiquette : m_panel->findChildren<QLabel*>()) {
            if (!etiquette->isVisibleTo(m_panel.get()))
                continue;
            QTextDocument document;
            document.setHtml(etiquette->text());
            textes << (etiquette->textFormat() == Qt::RichText ? document.toPlainText() : etiquette->text());
        }
        const QString tout = textes.join(QLatin1Char('\n'));
        // On failure QVERIFY2 prints every collected text.
        QVERIFY2(tout.contains(mots), qPrintable(tout));
        // "::" catches any qualified function name; the other fragments catch the library replies,
        // the support frame and the generic header that a doubtful or refused row must not show.
        for (const QString& interne : {QStringLiteral("::"), QStringLiteral("unable to open"),
                                       QStringLiteral("Connection reset"), QStringLiteral("CS_ENVELOPPE_KO"),
                                       QStringLiteral("contactez le support"), QStringLiteral("traces.log"),
                                       QStringLiteral("Une erreur est survenue")})
            QVERIFY2(!tout.contains(interne), qPrintable(tout));
    }

    // After a failure view, a normal letter must undo everything that view changed: stamps shown
    // again, icon gone, captions back, title back to plain text.
    void echecPuisLettre()
    {
        const auto echec = operation(m_expediteur.get());
        echec->setEtat(Operation::ECHEC);
        m_panel->setOperation(echec.get());
        const auto lettre = operation(m_expediteur.get(), Lettre{.niveau = 40, .options = 0x8000});
        m_panel->setOperation(lettre.get());
        QVERIFY(ui.labelTypeCourrier->isVisible());
        QVERIFY(ui.labelNiveauEidas->isVisible());
        QCOMPARE(image(ui.labelTypeCourrier), imageInstallee(QStringLiteral("timbres/timbre-qv-reco-ar.bmp")));
        QCOMPARE(image(ui.labelNiveauEidas), imageInstallee(QStringLiteral("eidas.png")));
        QVERIFY(ui.labelFixeExpediteur->pixmap().isNull());
        QCOMPARE(ui.labelFixeExpediteur->text(), QStringLiteral("de :"));
        QCOMPARE(ui.labelFixeDestinataire->text(), QStringLiteral("pour :"));
        QCOMPARE(ui.labelTitreEnveloppe->text(), QStringLiteral("\"Mise en demeure\"\n"));
        QCOMPARE(ui.labelTitreEnveloppe->textFormat(), Qt::PlainText);
    }

    // A null operation hides the panel, and so does an operation without an envelope, even right
    // after a letter was shown.
    void sansOperation()
    {
        const auto lettre = operation(m_expediteur.get());
        m_panel->setOperation(lettre.get());
        QVERIFY(m_panel->isVisible());
        m_panel->setOperation(nullptr);
        QVERIFY(!m_panel->isVisible());

        m_panel->setOperation(lettre.get());
        // An operation with no parent and no envelope ever set.
        Operation sansEnveloppe(nullptr);
        m_panel->setOperation(&sansEnveloppe);
        QVERIFY(!m_panel->isVisible());
    }

    // 55 times "mot " is 220 characters: one short block at width 600, several wrapped lines at
    // width 220.
    void hauteurDescription()
    {
        Lettre longue;
        longue.description = QStringLiteral("mot ").repeated(55);
        const auto lettre = operation(m_expediteur.get(), longue);
        m_panel->setOperation(lettre.get());
        QTextEdit* description = ui.labelDescription;
        const int large = description->height();
        QCOMPARE(description->verticalScrollBar()->maximum(), 0);

        m_panel->resize(220, 900);
        // QTRY_VERIFY polls, since the new height arrives through resize and layout events rather
        // than at once.
        QTRY_VERIFY(description->height() > large);
        // The editor must be exactly as tall as its document, and the scrollbar range stays 0, so
        // no line is left hidden with the scrollbar turned off.
        QCOMPARE(description->height(), int(description->document()->size().height()));
        QCOMPARE(description->verticalScrollBar()->maximum(), 0);
    }

    // Texts from other people (a received letter's title, description,
    // author, names, address, attachment names) are shown as plain text: one
    // starting with a tag neither renders as markup nor loads an image.
    void balisesCommeTexte()
    {
        // A 40 by 40 square, 1600 pixels of a colour found nowhere else in the panel, so any count
        // above zero means the file was drawn.
        const QString marque = dossier().fichier(QStringLiteral("marque.png"));
        QImage carre(40, 40, QImage::Format_RGB32);
        carre.fill(COULEUR_MARQUE);
        QVERIFY(carre.save(marque));
        const QString balise = QStringLiteral("<img src=\"%1\"><b>x</b>").arg(marque);

        // The control: the same text as markup does show the image.
        QLabel temoin;
        temoin.setTextFormat(Qt::RichText);
        temoin.setText(balise);
        temoin.resize(200, 100);
        // Above 100 pixels proves that the same text rendered as markup really loads the file, so
        // the zero count later is meaningful.
        QVERIFY(compterPixels(temoin.grab().toImage(), COULEUR_MARQUE) > 100);

        Profil expediteur;
        expediteur.setNom(balise);
        Destinataire pour = destinataireComplet();
        pour.setNom(balise);
        Lettre lettre;
        lettre.titre = balise;
        lettre.auteur = balise;
        lettre.description = balise;
        // Even an attachment name can be a tag.
        lettre.piecesJointes = QStringList{QStringLiteral("<img src=x>.txt")};
        const auto recue = operation(&expediteur, lettre, pour);
        m_panel->setOperation(recue.get());

        for (QLabel* etiquette : {ui.labelExpediteur, ui.labelDestinataire, ui.labelTitreEnveloppe, ui.labelPJ,
                                  ui.labelMetadata}) {
            QCOMPARE(etiquette->textFormat(), Qt::PlainText);
            // The '<' survives, so the text is neither stripped nor rendered.
            QVERIFY2(etiquette->text().contains(QLatin1Char('<')), qPrintable(etiquette->objectName()));
        }
        // The profile has a name but an empty first name, so the sender reads as first name,
        // space, name: a leading space and then the tag.
        QCOMPARE(ui.labelExpediteur->text(), QStringLiteral(" ") + balise);
        QCOMPARE(ui.labelDescription->toPlainText(), balise);
        // The whole panel is grabbed and must hold no pixel of the marker colour.
        QCOMPARE(compterPixels(m_panel->grab().toImage(), COULEUR_MARQUE), 0);
        capturer(m_panel.get(), QStringLiteral("panel-enveloppe-balises"));
    }

    // The same for an error's message and lines: escaped inside the markup.
    void balisesDeLErreurEchappees()
    {
        // Relies on balisesCommeTexte, declared earlier and so run earlier, having written
        // marque.png; run alone, this check fails at once.
        const QString marque = dossier().fichier(QStringLiteral("marque.png"));
        QVERIFY(QFileInfo::exists(marque));
        const QString balise = QStringLiteral("<img src=\"%1\">").arg(marque);
        const auto lettre = operation(m_expediteur.get());
        lettre->setErreur(new ExceptionsQuorvane(CodeErreur::FICHIER_OUVRIR, QStringList{balise, balise}));
        lettre->setEtat(Operation::ECHEC);
        m_panel->setOperation(lettre.get());

        // The title holds the escaped form and never the raw one, and the raw tag does not reach
        // the metadata line either.
        QVERIFY(ui.labelTitreEnveloppe->text().contains(balise.toHtmlEscaped()));
        QVERIFY(!ui.labelTitreEnveloppe->text().contains(balise));
        QVERIFY(!ui.labelMetadata->text().contains(balise));
        QCOMPARE(compterPixels(m_panel->grab().toImage(), COULEUR_MARQUE), 0);

        // A row in doubt's words likewise.
        const auto enDoute = operation(m_expediteur.get());
        // The doubtful row's last line holds the tag; it must be shown escaped in the title.
        enDoute->setErreur(new ExceptionsQuorvane(CodeErreur::DEPOT_ISSUE_INCONNUE,
                                                  QStringList{balise, QStringLiteral("Issue inconnue : ") + balise}));
        enDoute->setIssueInconnue(true);
        enDoute->setEtat(Operation::ECHEC);
        m_panel->setOperation(enDoute.get());
        QVERIFY(ui.labelTitreEnveloppe->text().contains(balise.toHtmlEscaped()));
        QVERIFY(!ui.labelTitreEnveloppe->text().contains(balise));
        QCOMPARE(compterPixels(m_panel->grab().toImage(), COULEUR_MARQUE), 0);
    }

    // The panel at the size of its form, as the tabs first show it.
    void captures()
    {
        // Skipped unless the environment variable is set.
        if (qEnvironmentVariableIsEmpty("QUORVANE_CAPTURES"))
            QSKIP("QUORVANE_CAPTURES non defini");
        // 356 by 370 is the form size that textesEntiers also checks.
        m_panel->resize(356, 370);
        Lettre lettre{.niveau = 40, .nature = 10, .options = 0x8000, .niveauRetour = 35};
        lettre.description = QStringLiteral("Relance du contrat de bail signé le 2 février, avec le plan des lieux.");
        const auto recommandee = operation(m_expediteur.get(), lettre);
        m_panel->setOperation(recommandee.get());
        capturer(m_panel.get(), QStringLiteral("panel-enveloppe-taille-formulaire"));
    }
};

// qExec runs every private slot in declaration order and returns 0 only when all pass.
int testerPanelEnveloppe(int argc, char** argv)
{
    TestPanelEnveloppe test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panelEnveloppe.moc"
