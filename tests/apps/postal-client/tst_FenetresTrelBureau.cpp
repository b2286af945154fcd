// Trel's windows opened on a desktop as a user opens them: the real binary
// on an X server of its own (Xvfb) under a window manager (openbox), logged
// in to the sandbox operator, the window opened in each fresh process by its
// shortcut (the address book by Ctrl+R, the preferences by Ctrl+P) or its
// menu's action. Once the window manager and the program are
// done placing it, the window's frame, as the X server has it (not as the
// program believes it), lies wholly on the screen, and none of the window's
// widgets reaches outside it.
#include "Bureau.h"
#include "ProgrammesBacASable.h"
#include "SupportEcrans.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ProgrammesBacASable;

namespace
{
const QString PILOTE = QStringLiteral(QUORVANE_PILOTE);
const QString SCRIPTS = QStringLiteral(QUORVANE_SCRIPTS);
const QString CONSTRUCTION = QStringLiteral(QUORVANE_CONSTRUCTION);
const QString ABONNE = QStringLiteral("abonne@exemple.fr");
// Fresh processes per screen and route: the fault showed in about half of them.
constexpr int PROCESSUS = 4;

// A window's frame as the X server has it: its inside's place on the screen
// and the frame's extents that the window manager set; empty while the
// window is not shown or not framed yet. `interieur`, when given, gets the
// inside.
QRect cadreX(const QString& affichage, const QString& fenetre, QRect* interieur = nullptr)
{
    const QString info = Bureau::sortieX(affichage, QStringLiteral("xwininfo"), {QStringLiteral("-id"), fenetre});
    const QString extents = Bureau::sortieX(affichage, QStringLiteral("xprop"),
                                    {QStringLiteral("-id"), fenetre, QStringLiteral("_NET_FRAME_EXTENTS")});
    const auto valeur = [&](const char* nom) {
        const QRegularExpressionMatch trouve =
            QRegularExpression(QString::fromLatin1(nom) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return trouve.hasMatch() ? trouve.captured(1).toInt() : 0;
    };
    const QRegularExpressionMatch marges =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    if (!info.contains(QLatin1String("IsViewable")) || !marges.hasMatch())
        return QRect();
    const int gauche = marges.captured(1).toInt();
    const int droite = marges.captured(2).toInt();
    const int haut = marges.captured(3).toInt();
    const int bas = marges.captured(4).toInt();
    if (interieur)
        *interieur = QRect(valeur("Absolute upper-left X"), valeur("Absolute upper-left Y"), valeur("Width"), valeur("Height"));
    return QRect(valeur("Absolute upper-left X") - gauche, valeur("Absolute upper-left Y") - haut,
                 valeur("Width") + gauche + droite, valeur("Height") + haut + bas);
}

// The pilot's "geometrie" line for `objet`, split; empty until written.
QStringList ligneGeometrie(const QString& journal, const QString& objet)
{
    for (const QString& ligne : QString::fromUtf8(lire(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList champs = ligne.split(QLatin1Char('\t'));
        if (champs.size() >= 6 && champs.at(0) == QLatin1String("geometrie") && champs.at(1) == objet)
            return champs;
    }
    return {};
}
} // namespace

class TestFenetresTrelBureau : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierEcrans> m_dossier;
    QTemporaryDir m_programmes;
    std::unique_ptr<Operateur> m_operateur;
    QString m_programme;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(PILOTE));
        for (const char* outil : {"Xvfb", "openbox", "xwininfo", "xprop"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(outil)).isEmpty(), outil);
        m_dossier = std::make_unique<DossierEcrans>();
        m_operateur = std::make_unique<Operateur>(SCRIPTS, CONSTRUCTION);
        QByteArray sortie;
        QVERIFY2(m_operateur->demarrer(&sortie), sortie.constData());
        m_programme = preparerProgramme(SCRIPTS, CONSTRUCTION, m_programmes.filePath(QStringLiteral("bureau")),
                                        m_operateur->port(), QStringLiteral("Trel"));
        QVERIFY(!m_programme.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_operateur)
            QVERIFY(m_operateur->arreter());
    }

    void premiereOuverture_data()
    {
        QTest::addColumn<QSize>("ecran");
        QTest::addColumn<QString>("verbe");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("objet");
        QTest::addColumn<int>("horsEcran");
        const QString carnet = QStringLiteral("DialogCarnetAdressesClass");
        for (const QSize& ecran : {QSize(1366, 768), QSize(800, 600)}) {
            const QByteArray taille = QByteArray::number(ecran.width()) + 'x' + QByteArray::number(ecran.height());
            QTest::newRow(taille + ", carnet par Ctrl+R") << ecran << QStringLiteral("raccourci") << QStringLiteral("Ctrl+R") << carnet << 0;
            QTest::newRow(taille + ", carnet par le menu")
                << ecran << QStringLiteral("appuyer") << QStringLiteral("actionContacts") << carnet << 0;
            QTest::newRow(taille + ", préférences par Ctrl+P")
                << ecran << QStringLiteral("raccourci") << QStringLiteral("Ctrl+P") << QStringLiteral("dialogPreferencesClass") << 0;
            // The window manager moving the window once it has framed it, its
            // frame's extents unchanged: at 800 x 600 openbox left the address
            // book's frame 4 px below the screen now and then.
            QTest::newRow(taille + ", carnet par Ctrl+R, poussé sous l'écran par le gestionnaire")
                << ecran << QStringLiteral("raccourci") << QStringLiteral("Ctrl+R") << carnet << 4;
        }
    }

    // A window opened at once after the login, in fresh processes. The
    // address book opened by Ctrl+R had its title bar above the screen in
    // about half of them at 1366 x 768, and at 800 x 600 its scroll bar cut.
    void premiereOuverture()
    {
        QFETCH(QSize, ecran);
        QFETCH(QString, verbe);
        QFETCH(QString, argument);
        QFETCH(QString, objet);
        QFETCH(int, horsEcran);
        Bureau bureau;
        const QString echec = bureau.demarrer(ecran);
        // The machine's window manager, not the program, failed: nothing to
        // judge here.
        if (echec.startsWith(Bureau::GESTIONNAIRE_ABSENT))
            QSKIP(qPrintable(echec));
        QVERIFY2(echec.isEmpty(), qPrintable(echec));
        for (int essai = 0; essai < PROCESSUS; ++essai) {
            QTemporaryDir travail;
            const QString pret = travail.filePath(QStringLiteral("place"));
            QStringList script = connexion(ABONNE)
                                 + QStringList{action(QStringLiteral("TrelClass"), verbe, {argument}),
                                               action(objet, QStringLiteral("geometrie"))};
            if (horsEcran > 0)
                script << action(objet, QStringLiteral("deplacer-hors-ecran"), {QString::number(horsEcran)});
            script += QStringList{action(QStringLiteral("attendre"), pret),
                                                     action(objet, QStringLiteral("capture"),
                                                            {QStringLiteral("tst_FenetresTrelBureau ")
                                                             + QString::fromUtf8(QTest::currentDataTag())}),
                                                     action(objet, QStringLiteral("geometrie"))};
            QString journal;
            QProcessEnvironment environnement = environnementPilote(PILOTE, travail.path(), script, &journal, true);
            environnement.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environnement.insert(QStringLiteral("DISPLAY"), bureau.affichage());
            environnement.insert(QStringLiteral("XDG_CONFIG_HOME"), m_programme + QStringLiteral("/utilisateur"));
            QProcess trel;
            trel.setProcessEnvironment(environnement);
            trel.setWorkingDirectory(travail.path());
            trel.setProcessChannelMode(QProcess::MergedChannels);
            trel.start(m_programme + QStringLiteral("/Trel"));
            const auto arret = qScopeGuard([&] {
                trel.terminate();
                if (!trel.waitForFinished(20000))
                    trel.kill();
                trel.waitForFinished();
            });

            QVERIFY2(QTest::qWaitFor([&] { return !ligneGeometrie(journal, objet).isEmpty(); }, 60000),
                     trel.readAll().constData());
            const QString fenetre = ligneGeometrie(journal, objet).at(2);
            if (horsEcran > 0)
                QVERIFY2(QTest::qWaitFor([&] { return lire(journal).contains("\ndeplacee\t"); }, 30000),
                         "the window manager was never asked to move the window");
            // Placed once the frame has stayed where it is for a second: the
            // window manager and the program have both done.
            QRect cadre;
            QRect interieur;
            int stable = 0;
            QElapsedTimer attente;
            attente.start();
            while (stable < 10 && attente.elapsed() < 20000) {
                const QRect lu = cadreX(bureau.affichage(), fenetre, &interieur);
                stable = (!lu.isEmpty() && lu == cadre) ? stable + 1 : 0;
                cadre = lu;
                QTest::qWait(100);
            }
            QVERIFY2(stable >= 10, qPrintable(QStringLiteral("never placed for good")));
            ecrire(pret, QByteArray());
            const auto lignes = [&] {
                QList<QStringList> resultat;
                for (const QString& ligne : QString::fromUtf8(lire(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    if (ligne.startsWith(QLatin1String("geometrie\t")))
                        resultat << ligne.split(QLatin1Char('\t'));
                return resultat;
            };
            QVERIFY(QTest::qWaitFor([&] { return lignes().size() >= 2; }, 20000));
            const QStringList derniere = lignes().last();
            const QString detail = QStringLiteral("process %1: frame %2,%3 %4x%5 on %6x%7; as the program knows it %8")
                                       .arg(essai)
                                       .arg(cadre.x())
                                       .arg(cadre.y())
                                       .arg(cadre.width())
                                       .arg(cadre.height())
                                       .arg(ecran.width())
                                       .arg(ecran.height())
                                       .arg(derniere.mid(3).join(QLatin1Char(' ')));
            QVERIFY2(QRect(QPoint(0, 0), ecran).contains(cadre), qPrintable(detail));
            QVERIFY2(derniere.size() >= 6 && derniere.at(5).isEmpty(), qPrintable(detail));
            // Laid out for the window it has: a window manager granting
            // another size than the one asked for went unheard, and the
            // address book kept its layout for 798 px in a window of 770.
            QVERIFY2(derniere.at(4)
                         == QStringLiteral("%1,%2,%3,%4")
                                .arg(interieur.x())
                                .arg(interieur.y())
                                .arg(interieur.width())
                                .arg(interieur.height()),
                     qPrintable(detail));
        }
    }
};

QTEST_MAIN(TestFenetresTrelBureau)
#include "tst_FenetresTrelBureau.moc"
