// Trel's window when the record of the letters' fate (RegistreDepots, in the
// user's settings folder, beside the stores in the default layout) cannot take
// a deletion: the disk under the settings folder full, turned read-only by an
// ext4 error, or failing with I/O errors; a third program holding the record
// past the wait. The deletion is refused at once and told in one box that
// names the folder and what to do; the rows stay as they were; no box, the
// quit's included, promises what the record did not take; once the disk is
// repaired the next start lists the letters as the user last saw them, none
// of them deleted. The record's commit runs behind "Opération en cours": the
// window's event loop turns meanwhile, and "Arrêter" cuts the wait.
// Mended faults: the rows left, the box promised that no program would list
// or send them again, the act waited in the program's memory and went with
// the quit, so the next start listed them and sent them; with the record
// held by another program, each deletion froze the window 5 s and said
// nothing.
#include "TrelTest.h"

#include "ArretEchange.h"
#include "CaptureException.h"
#include "CleUsbExt4.h"
#include "PreparationTest.h"
#include "RemplissageDisque.h"
#include "VerrouRegistre.h"

#include "TabEnvoi.h"
#include "TabReception.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/Operation.h"
#include "exchange/RegistreDepots.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>

#include <memory>
#include <utility>

#include <unistd.h>

namespace
{
const QString TITRE_REFUS = QStringLiteral("Suppression impossible");
// What no box may say while the record does not hold the deletion.
const QStringList PROMESSES{QStringLiteral("Aucun programme ne listera"), QStringLiteral("n'enverra")};

QString boites(const QList<RepondeurModal::Boite>& liste)
{
    QStringList lignes;
    for (const RepondeurModal::Boite& boite : liste)
        lignes << boite.titre + QStringLiteral(" : ") + boite.texte;
    return lignes.join(QLatin1Char('\n'));
}
} // namespace

class TestTrelActesRefuses : public TrelTest
{
    Q_OBJECT

    // The settings folder on a disk of its own for the whole program, as a
    // user's home on a removable disk: taken once, repaired by each row.
    std::unique_ptr<CleUsbExt4> m_cle;
    QString m_reglages;
    // The rows so far: each one's received letters have numbers of their own.
    int m_tour = 0;
    // The disk was made to fail: a row that stops half-way leaves it so.
    bool m_enPanne = false;

    ModelListeOperation* preparations() const { return session()->getPreparations(); }
    ModelListeOperation* receptions() const { return session()->getReceptions(); }

    // A received letter's file in the pickup folder, as a pickup writes it.
    bool ecrireRecue(qint64 numero)
    {
        Profil expediteur;
        expediteur.setNom(QStringLiteral("Dupont"));
        const std::unique_ptr<Enveloppe> enveloppe(
            PreparationTest::enveloppe(*m_dossier, &expediteur, 40, 0, PreparationTest::destinataire(QStringLiteral("Durand")),
                                       "recue " + QByteArray::number(numero)));
        enveloppe->setNumero(numero);
        enveloppe->ajouterEtat(Etat::A_VERIFIER, true);
        enveloppe->ajouterEtat(Etat::RELEVEE, true);
        QByteArray octets;
        {
            QBuffer tampon(&octets);
            tampon.open(QIODevice::WriteOnly);
            QDataStream flux(&tampon);
            flux << *enveloppe;
        }
        const QString dossier = session()->getRepertoireReleve();
        QDir().mkpath(dossier);
        // On the disk, as a pickup leaves it.
        QFile fichier(dossier + QLatin1Char('/') + enveloppe->getNomFichier());
        return fichier.open(QIODevice::WriteOnly) && fichier.write(octets) == octets.size() && fichier.flush()
               && ::fsync(fichier.handle()) == 0;
    }

    // The subscriber logged in on the default layout (the stores in the
    // settings folder), three letters to send and three received letters
    // on the disk, the window shown.
    void ouvrir()
    {
        connecter(true);
        QVERIFY2(QFileInfo(session()->getEmplacementSauvegarde()).absoluteFilePath().startsWith(m_reglages + u'/'),
                 qPrintable(session()->getEmplacementSauvegarde()));
        // Each row on letters of its own: what an earlier one left goes.
        const QString magasin = session()->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
        const QString releve = session()->getRepertoireReleve();
        session()->reinitialiser();
        QFile::remove(magasin);
        QDir(releve).removeRecursively();
        connecter(true);
        session()->setSauverPreparations(true);
        session()->setSauverReceptions(true);
        ++m_tour;
        for (qint64 numero : {1, 2, 3})
            QVERIFY(ecrireRecue(7000 + 10 * m_tour + numero));
        for (const char* contenu : {"lettre une", "lettre deux", "lettre trois"})
            session()->ajouterPreparation(PreparationTest::enveloppe(*m_dossier, session()->getProfil(),
                                                                     Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                                                     PreparationTest::eloise(), contenu),
                                          true);
        session()->sauvegarder();
        ::sync();
        // Read again as a start reads them.
        connecter(true);
        QCOMPARE(preparations()->rowCount(), 3);
        QCOMPARE(receptions()->rowCount(), 3);
        m_fenetre->initialiser();
        m_fenetre->show();
    }

    // The letters to send by identity, the received ones by number, in row order.
    QStringList lettres() const
    {
        QStringList identites;
        for (int i = 0; i < preparations()->rowCount(); ++i)
            identites << preparations()->getOperation(i)->getEnveloppe()->getIdentite().texte();
        return identites;
    }

    QList<qint64> recues() const
    {
        QList<qint64> numeros;
        for (int i = 0; i < receptions()->rowCount(); ++i)
            numeros << receptions()->getOperation(i)->getEnveloppe()->getNumero();
        return numeros;
    }

    // The deletion of the first two rows, as the user asks it: selected, the
    // tab's "Supprimer", the question answered.
    void supprimerDeux(const QString& route)
    {
        if (route == QStringLiteral("lettres")) {
            TabEnvoi* onglet = m_fenetre->getTabEnvoi();
            QItemSelectionModel* selection = onglet->getUi().tableViewEnvoi->selectionModel();
            selection->clearSelection();
            for (int ligne : {0, 1})
                selection->select(preparations()->index(ligne, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            onglet->on_SupprimerCourrier();
        } else {
            TabReception* onglet = m_fenetre->getTabReception();
            QItemSelectionModel* selection = onglet->getSelectionModel();
            selection->clearSelection();
            for (int ligne : {0, 1})
                selection->select(receptions()->index(ligne, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            onglet->on_SupprimerCourrier();
        }
    }

    // What the record holds of every listed letter: none deleted.
    void verifierRienDeSupprime()
    {
        const std::shared_ptr<RegistreDepots> registre = session()->getRegistreDepots();
        for (int i = 0; i < preparations()->rowCount(); ++i) {
            const RegistreDepots::Constat constat =
                registre->etatDe(preparations()->getOperation(i)->getEnveloppe()->getIdentite());
            QCOMPARE(int(constat.etat), int(RegistreDepots::AUCUN));
        }
        const QHash<qint64, QList<RegistreDepots::Recue>> lues = registre->recuesDe(recues());
        for (auto it = lues.cbegin(); it != lues.cend(); ++it)
            for (const RegistreDepots::Recue& recue : it.value())
                QVERIFY2(!recue.estPartie(), qPrintable(QString::number(it.key())));
    }

private Q_SLOTS:
    void init()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        m_reglages = QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
        ConfigurationQuorvane::setParametre(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("releve"),
                                            CONFIGURATION_SYSTEME);
        if (!m_cle && ::geteuid() == 0) {
            // Mounted under no open file of the session.
            session()->reinitialiser();
            m_cle = std::make_unique<CleUsbExt4>(m_reglages);
        }
    }

    void cleanup()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        // A row that failed half-way leaves the disk as it was: repaired for
        // the next one.
        if (std::exchange(m_enPanne, false) && QTest::currentTestFailed() && m_cle && m_cle->estMonte()) {
            libererDisque(m_reglages);
            m_cle->rebrancherAilleurs();
        }
        if (const std::unique_ptr<ExceptionsQuorvane> e = capturerException([this]() { session()->reinitialiser(); }))
            qWarning("cleanup : %s", qPrintable(e->getMessageTexte()));
        m_fenetre->hide();
    }

    void suppressionRefusee_data()
    {
        QTest::addColumn<QString>("panne");
        QTest::addColumn<QString>("route");
        // What the box says of the cause, and what to do.
        QTest::addColumn<QStringList>("mots");
        const QStringList plein{QStringLiteral("le disque est plein"), QStringLiteral("Libérez de la place")};
        const QStringList erreur{QStringLiteral("lecture seule"), QStringLiteral("Réparez ce disque")};
        const QStringList panne{QStringLiteral("erreur d'entrée-sortie"), QStringLiteral("Réparez ce disque")};
        for (const QString& route : {QStringLiteral("lettres"), QStringLiteral("recues")}) {
            QTest::newRow(qPrintable(route + QStringLiteral(", disque plein"))) << QStringLiteral("plein") << route << plein;
            QTest::newRow(qPrintable(route + QStringLiteral(", ext4 en lecture seule sur erreur")))
                << QStringLiteral("erreur") << route << erreur;
            QTest::newRow(qPrintable(route + QStringLiteral(", disque en panne"))) << QStringLiteral("panne") << route
                                                                                 << panne;
        }
    }

    void suppressionRefusee()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, panne);
        QFETCH(QString, route);
        QFETCH(QStringList, mots);
        if (!m_cle || !m_cle->estMonte())
            QSKIP(m_cle ? qPrintable(m_cle->raison()) : "un disque ext4 demande les droits de root");
        ouvrir();
        if (QTest::currentTestFailed())
            return;
        const QStringList lettresAvant = lettres();
        const QList<qint64> recuesAvant = recues();
        // The record's connections let go, as between two acts of a program
        // that was idle: the disk fails under none of them.
        session()->getRegistreDepots()->fermer();
        m_enPanne = true;
        if (panne == QStringLiteral("plein"))
            QVERIFY(remplirDisque(m_reglages));
        else if (panne == QStringLiteral("erreur"))
            QVERIFY2(m_cle->tomberEnErreur(), qPrintable(m_cle->raison()));
        else
            QVERIFY2(m_cle->tomberEnPanne(), qPrintable(m_cle->raison()));

        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("OK"));
        supprimerDeux(route);
        // Refused at once: the rows as they were, and why, in one box.
        QCOMPARE(lettres(), lettresAvant);
        QCOMPARE(recues(), recuesAvant);
        QCOMPARE(repondeur.boites().size(), 2);
        const RepondeurModal::Boite refus = repondeur.boites().at(1);
        QCOMPARE(refus.titre, TITRE_REFUS);
        QCOMPARE(refus.icone, QMessageBox::Warning);
        QVERIFY2(refus.texte.contains(QDir::toNativeSeparators(m_reglages)), qPrintable(refus.texte));
        for (const QString& mot : std::as_const(mots))
            QVERIFY2(refus.texte.contains(mot), qPrintable(mot + QStringLiteral(" / ") + refus.texte));
        QVERIFY2(refus.texte.contains(QStringLiteral("restent listés")), qPrintable(refus.texte));
        QVERIFY2(!refus.texte.contains(QStringLiteral("support")), qPrintable(refus.texte));

        // The quit, whatever it has to say. (A quit all the same after a
        // failed save ends every event loop of the process for good: the
        // next start is played by a login again, below.)
        {
            EnregistreurSorties sorties;
            repondeur.appuyer(QStringLiteral("Oui"));
            repondeur.appuyer(QStringLiteral("No"));
            m_fenetre->close();
        }
        for (const QString& promesse : PROMESSES)
            QVERIFY2(!boites(repondeur.boites()).contains(promesse), qPrintable(boites(repondeur.boites())));

        // Repaired; the next start lists what the user last saw, none of
        // it deleted in the record.
        if (panne == QStringLiteral("plein"))
            QVERIFY(libererDisque(m_reglages));
        else
            QVERIFY2(m_cle->rebrancherAilleurs(), qPrintable(m_cle->raison()));
        connecter(true);
        QCOMPARE(lettres(), lettresAvant);
        QCOMPARE(recues(), recuesAvant);
        verifierRienDeSupprime();
    }

    // A third program holds the record while the user deletes letters: the
    // box "Opération en cours" stands and the window's loop turns; past the
    // wait, or once "Arrêter" is pressed, the deletion is refused and told.
    void suppressionRegistreTenu_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("arreter");
        QTest::addColumn<QString>("cause");
        for (const QString& route : {QStringLiteral("lettres"), QStringLiteral("recues")}) {
            QTest::newRow(qPrintable(route + QStringLiteral(", tenu au-dela de l'attente")))
                << route << false << QStringLiteral("un autre programme");
            QTest::newRow(qPrintable(route + QStringLiteral(", Arrêter pendant l'attente")))
                << route << true << QStringLiteral("arrêté");
        }
    }

    void suppressionRegistreTenu()
    {
        if (ProcessusEnfant::estEnfant())
            return;
        QFETCH(QString, route);
        QFETCH(bool, arreter);
        QFETCH(QString, cause);
        session()->reinitialiser();
        ouvrir();
        if (QTest::currentTestFailed())
            return;
        const QStringList lettresAvant = lettres();
        const QList<qint64> recuesAvant = recues();
        const std::shared_ptr<RegistreDepots> registre = session()->getRegistreDepots();
        registre->etatDe(IdentiteLettre::nouvelle(quint32(registre->generationEnVigueur())));
        VerrouRegistre verrou(registre->cheminCourant());
        QVERIFY2(verrou.estPris(), qPrintable(verrou.raison()));

        const ArretEchange arret([arreter] { return arreter; });
        RepondeurModal repondeur;
        repondeur.appuyer(QStringLiteral("Yes"));
        repondeur.appuyer(QStringLiteral("OK"));
        supprimerDeux(route);
        verrou.rendre();
        QVERIFY2(arret.toursPendantLEchange() > 0, "la fenêtre est restée figée, sans boîte");
        QCOMPARE(arret.arrete(), arreter);
        QCOMPARE(lettres(), lettresAvant);
        QCOMPARE(recues(), recuesAvant);
        QCOMPARE(repondeur.boites().size(), 2);
        const RepondeurModal::Boite refus = repondeur.boites().at(1);
        QCOMPARE(refus.titre, TITRE_REFUS);
        QVERIFY2(refus.texte.contains(cause), qPrintable(refus.texte));
        QVERIFY2(refus.texte.contains(QDir::toNativeSeparators(m_reglages)), qPrintable(refus.texte));
        QVERIFY2(refus.texte.contains(QStringLiteral("restent listés")), qPrintable(refus.texte));
        for (const QString& promesse : PROMESSES)
            QVERIFY2(!refus.texte.contains(promesse), qPrintable(refus.texte));
        verifierRienDeSupprime();
    }
};

QTEST_MAIN(TestTrelActesRefuses)
#include "tst_TrelActesRefuses.moc"
