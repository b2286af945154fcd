// The face-to-face identification form: file names, every printed field read
// back from the written PDF at its place, and the refused proof codes.
#include "CaptureException.h"
#include "DossierDonneesTest.h"
#include "LecteurPdfTest.h"

#include "model/FicheFaceAFace.h"
#include "model/Profil.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QTest>

#include <algorithm>
#include <memory>

namespace
{
// Background pixels to page points: A4 width over the background's 1654 pixels.
const double ECHELLE = 595.276 / 1654.0;

// Where the form prints, in background pixels (baseline start, origin top-left).
const QHash<QString, QPoint> POSITIONS{
    {QStringLiteral("transmission"), {395, 385}}, {QStringLiteral("verificateur"), {905, 400}},
    {QStringLiteral("titre"), {581, 560}},        {QStringLiteral("civilite"), {434, 753}},
    {QStringLiteral("nom"), {434, 811}},          {QStringLiteral("prenom"), {434, 869}},
    {QStringLiteral("adresseL1"), {434, 927}},    {QStringLiteral("adresseL2"), {434, 985}},
    {QStringLiteral("cp"), {434, 1043}},          {QStringLiteral("commune"), {1048, 753}},
    {QStringLiteral("entreprise"), {1048, 811}},  {QStringLiteral("fonction"), {1048, 869}},
    {QStringLiteral("email"), {1048, 927}},       {QStringLiteral("telPrincipal"), {1182, 985}},
    {QStringLiteral("justificatif1"), {273, 1159}}, {QStringLiteral("justificatif7"), {953, 1257}},
    {QStringLiteral("justificatif16"), {899, 1684}}, {QStringLiteral("autre"), {1094, 1254}},
    {QStringLiteral("dateValidite"), {530, 1682}}, {QStringLiteral("nationalite"), {1331, 1682}},
    {QStringLiteral("dateFiche"), {420, 1785}},   {QStringLiteral("libre"), {281, 1959}},
    {QStringLiteral("libreVerificateur"), {1055, 1937}},
};

// These are the default inputs for FicheFaceAFace::creer. Tests change only the fields they check,
// and the texts in champsImprimes_data match these defaults.
struct Saisie
{
    // Proofs 1 and 7 are ticked and 16 is not, which champsImprimes checks at those three
    // positions.
    QList<int> justificatifs{1, 7};
    QString verificateur = QStringLiteral("Claire Martin");
    QString texteLibre = QStringLiteral("libre un");
    QString titre = QStringLiteral("Inscription d'un destinataire");
    QString autre = QStringLiteral("Validation en office");
    QString nationalite = QStringLiteral("Française");
    // Printed as 31/12/2031, so the date format is day/month/year.
    QDate dateValidite = QDate(2031, 12, 31);
    QString transmission = QStringLiteral("transmis par email\nau destinataire");
    QString texteLibreVerificateur = QStringLiteral("libre deux");
    QDate dateFiche = QDate(2026, 3, 5);
};
} // namespace

class TestFicheFaceAFace : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    // The profile lives on the test object and so survives between tests; init empties it before
    // filling it again.
    Profil m_profil;

    // Each call uses a new FicheFaceAFace in the same folder, and nomsDeFichiers relies on files
    // already there to get the "(2)" and "(3)" prefixes. It returns the full path of the written
    // PDF.
    QString creer(const Saisie& s = Saisie(), const Profil* profil = nullptr)
    {
        FicheFaceAFace fiche;
        return fiche.creer(QDir(m_dossier->chemin()), profil ? *profil : m_profil, s.justificatifs, s.verificateur,
                           s.texteLibre, s.titre, s.autre, s.nationalite, s.dateValidite, s.transmission,
                           s.texteLibreVerificateur, s.dateFiche);
    }

    // The words printed on the baseline that starts at the position (moved down
    // by `decalage` points), as one text.
    static QString texteA(const LecteurPdfTest& pdf, const QString& position, double decalage = 0.0)
    {
        // An unknown key gives QPoint(0, 0), which reads text from the top-left corner.
        const QPoint p = POSITIONS.value(position);
        // Pixels become points by ECHELLE, about 0.3599: x 434 becomes about 156.2 points.
        const double x = p.x() * ECHELLE;
        // The page is a little taller than the image: its top lies above the image's.
        const double haut = pdf.taillePage().height() - 2339 * ECHELLE;
        // y grows downward, so "nom" at 811 pixels sits about 291.9 points below haut.
        const double ligneDeBase = haut + p.y() * ECHELLE + decalage;
        QList<LecteurPdfTest::Mot> mots;
        for (const LecteurPdfTest::Mot& mot : pdf.mots()) {
            // A word is kept when its box bottom lies from 0.5 above to 4 below the baseline,
            // which allows for descenders, and it starts no more than 0.5 left of x.
            if (mot.boite.bottom() > ligneDeBase - 0.5 && mot.boite.bottom() < ligneDeBase + 4.0
                && mot.boite.left() > x - 0.5)
                mots.append(mot);
        }
        std::sort(mots.begin(), mots.end(),
                  [](const auto& a, const auto& b) { return a.boite.left() < b.boite.left(); });
        QStringList textes;
        double fin = x;
        for (const LecteurPdfTest::Mot& mot : std::as_const(mots)) {
            // Reading stops at a gap over 6 points. For example, civilite (x 434) and commune (x
            // 1048) share y 753, and commune is never read as part of civilite.
            if (mot.boite.left() - fin > 6.0)
                break;
            textes << mot.texte;
            fin = mot.boite.right();
        }
        // Words are joined by single blanks, so the spacing in the PDF is not checked. No words
        // give an empty text.
        return textes.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        // creer reads the background from rsc in the data folder, so the built image is copied
        // there before each test; fondAbsent removes it.
        QDir().mkpath(m_dossier->fichier(QStringLiteral("rsc")));
        QVERIFY(QFile::copy(qEnvironmentVariable("QUORVANE_BUILD_DIR") + QStringLiteral("/bin/rsc/face_a_face.jpg"),
                            m_dossier->fichier(QStringLiteral("rsc/face_a_face.jpg"))));
        // vider comes first, so fields set by an earlier test, such as a changed profile, don't
        // carry over.
        m_profil.vider();
        m_profil.setCivilite(Profil::MADAME);
        m_profil.setPrenom(QStringLiteral("Ab"));
        m_profil.setNom(QStringLiteral("Cd"));
        m_profil.setAdresseL1(QStringLiteral("12 rue des Lilas"));
        m_profil.setAdresseL2(QStringLiteral("Bâtiment B"));
        m_profil.setCp(QStringLiteral("75011"));
        m_profil.setCommune(QStringLiteral("Paris"));
        m_profil.setEntreprise(QStringLiteral("Étude Cd"));
        m_profil.setFonction(QStringLiteral("Notaire"));
        m_profil.setEmail(QStringLiteral("ab.cd@exemple.fr"));
        m_profil.setTelPrincipal(QStringLiteral("0102030405"));
    }

    void cleanup() { m_dossier.reset(); }

    void nomsDeFichiers()
    {
        const QString dossier = m_dossier->chemin() + QLatin1Char('/');
        // The file name is the first name and the last name in lower case. Each repeat in the same
        // folder adds the next "(n)" prefix.
        QCOMPARE(creer(), dossier + QStringLiteral("ab cd.pdf"));
        QCOMPARE(creer(), dossier + QStringLiteral("(2)ab cd.pdf"));
        QCOMPARE(creer(), dossier + QStringLiteral("(3)ab cd.pdf"));
        QVERIFY(QFile::exists(dossier + QStringLiteral("(3)ab cd.pdf")));

        Profil societe;
        societe.setEntreprise(QStringLiteral("Société Générale & Fils"));
        // With only a company set, the name comes from the company, lower-cased, without accents,
        // with "&" dropped and blanks merged.
        QCOMPARE(creer(Saisie(), &societe), dossier + QStringLiteral("societe generale fils.pdf"));
    }

    void champsImprimes_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("texte");
        // MADAME is printed as "Mme". Ticked proofs print "x".
        QTest::newRow("civilite") << QStringLiteral("civilite") << QStringLiteral("Mme");
        QTest::newRow("nom") << QStringLiteral("nom") << QStringLiteral("Cd");
        QTest::newRow("prenom") << QStringLiteral("prenom") << QStringLiteral("Ab");
        QTest::newRow("adresse 1") << QStringLiteral("adresseL1") << QStringLiteral("12 rue des Lilas");
        QTest::newRow("adresse 2") << QStringLiteral("adresseL2") << QStringLiteral("Bâtiment B");
        QTest::newRow("code postal") << QStringLiteral("cp") << QStringLiteral("75011");
        QTest::newRow("commune") << QStringLiteral("commune") << QStringLiteral("Paris");
        QTest::newRow("entreprise") << QStringLiteral("entreprise") << QStringLiteral("Étude Cd");
        QTest::newRow("fonction") << QStringLiteral("fonction") << QStringLiteral("Notaire");
        QTest::newRow("email") << QStringLiteral("email") << QStringLiteral("ab.cd@exemple.fr");
        QTest::newRow("telephone") << QStringLiteral("telPrincipal") << QStringLiteral("0102030405");
        QTest::newRow("justificatif 1") << QStringLiteral("justificatif1") << QStringLiteral("x");
        QTest::newRow("justificatif 7") << QStringLiteral("justificatif7") << QStringLiteral("x");
        QTest::newRow("justificatif 16 non coche") << QStringLiteral("justificatif16") << QString();
        QTest::newRow("autre justificatif") << QStringLiteral("autre") << QStringLiteral("Validation en office");
        QTest::newRow("nationalite") << QStringLiteral("nationalite") << QStringLiteral("Française");
        QTest::newRow("date de validite") << QStringLiteral("dateValidite") << QStringLiteral("31/12/2031");
        QTest::newRow("verificateur") << QStringLiteral("verificateur") << QStringLiteral("Claire Martin");
        QTest::newRow("date de la fiche") << QStringLiteral("dateFiche") << QStringLiteral("05/03/2026");
        QTest::newRow("texte libre") << QStringLiteral("libre") << QStringLiteral("libre un");
        QTest::newRow("texte libre 2") << QStringLiteral("libreVerificateur") << QStringLiteral("libre deux");
    }

    void champsImprimes()
    {
        QFETCH(QString, position);
        QFETCH(QString, texte);
        // Each row writes a new PDF, so rows don't depend on one another.
        const LecteurPdfTest pdf(creer());
        QCOMPARE(texteA(pdf, position), texte);
    }

    // The title is printed one point above its position and never cut.
    void titre()
    {
        Saisie s;
        s.titre = QStringLiteral("Inscription d'un destinataire par le guichet de l'office notarial");
        const LecteurPdfTest pdf(creer(s));
        // The -1.0 offset moves the baseline up one point.
        QCOMPARE(texteA(pdf, QStringLiteral("titre"), -1.0), s.titre);
    }

    void champSurDeuxLignes_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QString>("premiere");
        QTest::addColumn<QString>("seconde");
        // The verifier field is printed on two lines, the second read 10 points lower. A newline
        // splits it, and a third line is dropped.
        QTest::newRow("saut de ligne") << QStringLiteral("transmis par email\nau destinataire")
                                       << QStringLiteral("transmis par email") << QStringLiteral("au destinataire");
        QTest::newRow("au-dela du second saut ignore") << QStringLiteral("un\ndeux\ntrois") << QStringLiteral("un")
                                                       << QStringLiteral("deux");
        // 60 characters: cut to 48 and "...", then spread at blanks.
        QTest::newRow("60 caracteres")
            << QStringLiteral("Maitre Jean-Baptiste Delacroix-Fontaine clerc principal Lyon")
            << QStringLiteral("Maitre Jean-Baptiste") << QStringLiteral("Delacroix-Fontaine clerc pr...");
        // This 38-character text is split at a blank after "de la" and is not cut.
        QTest::newRow("plus de 25 caracteres") << QStringLiteral("Marie-Christine de la Roche Tarpeienne")
                                               << QStringLiteral("Marie-Christine de la")
                                               << QStringLiteral("Roche Tarpeienne");
    }

    void champSurDeuxLignes()
    {
        QFETCH(QString, texte);
        QFETCH(QString, premiere);
        QFETCH(QString, seconde);
        Saisie s;
        s.verificateur = texte;
        const LecteurPdfTest pdf(creer(s));
        // Joining with '|' puts both lines in one comparison, so a failure shows both.
        QCOMPARE(texteA(pdf, QStringLiteral("verificateur")) + QLatin1Char('|')
                     + texteA(pdf, QStringLiteral("verificateur"), 10.0),
                 premiere + QLatin1Char('|') + seconde);
    }

    void dateDeValiditeInvalide()
    {
        Saisie s;
        // An invalid date prints nothing, while the form's own date still prints.
        s.dateValidite = QDate();
        const LecteurPdfTest pdf(creer(s));
        QCOMPARE(texteA(pdf, QStringLiteral("dateValidite")), QString());
        QCOMPARE(texteA(pdf, QStringLiteral("dateFiche")), QStringLiteral("05/03/2026"));
    }

    void fondSurToutLaLargeurEnHaut()
    {
        const LecteurPdfTest pdf(creer());
        const QImage page = pdf.rendu();
        // A width of 595 means the page is rendered at one pixel per point.
        QCOMPARE(page.width(), 595);
        // The background's frame: along the top edge and both sides.
        for (const QPoint& p : {QPoint(300, 1), QPoint(1, 400), QPoint(page.width() - 2, 400)})
            QVERIFY2(qGray(page.pixel(p)) < 200, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    // Deliberate: a code outside 1-16 has no place in the table and is refused.
    void justificatifHorsTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("0") << 0;
        QTest::newRow("17") << 17;
        QTest::newRow("-1") << -1;
    }

    void justificatifHorsTable()
    {
        // Code 1 is valid, so the refusal comes from the second code alone.
        QFETCH(int, code);
        Saisie s;
        s.justificatifs = {1, code};
        // capturerException returns the exception creer threw, owned by the caller, or null if
        // none was thrown.
        const std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] { creer(s); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CLIENT_ARGUMENT_INCORRECT));
        QCOMPARE(*e->getParametres(), (QStringList{QStringLiteral("FicheFaceAFace::creer"),
                                                   QStringLiteral("Code de justificatif hors de 1 a 16 : ")
                                                       + QString::number(code)}));
        // A refused form leaves no PDF in the folder.
        QCOMPARE(QFile::exists(m_dossier->fichier(QStringLiteral("ab cd.pdf"))), false);
    }

    void justificatif5HorsDeLaPage()
    {
        // Proof 5 is accepted without error, but no "x" is printed anywhere on the page.
        Saisie s;
        s.justificatifs = {5};
        const LecteurPdfTest pdf(creer(s));
        for (const LecteurPdfTest::Mot& mot : pdf.mots())
            QVERIFY(mot.texte != QLatin1String("x"));
    }

    void fondAbsent()
    {
        // Without the background, creer throws CRITIQUE, and its second parameter carries the
        // error number shown.
        QFile::remove(m_dossier->fichier(QStringLiteral("rsc/face_a_face.jpg")));
        const std::unique_ptr<ExceptionsQuorvane> e = capturerException([&] { creer(); });
        QVERIFY(e);
        QCOMPARE(e->getCode(), int(CodeErreur::CRITIQUE));
        QCOMPARE(e->getParametres()->at(1), QStringLiteral("error_no=1017"));
    }
};

QTEST_GUILESS_MAIN(TestFicheFaceAFace)
#include "tst_FicheFaceAFace.moc"
