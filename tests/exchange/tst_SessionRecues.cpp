// A received letter's fate in the user's record, end to end on the sandbox
// operator: what the record holds that this release does not understand, and
// an operator that gives a letter's number again (started anew, as the
// sandbox was by each run of scripts/run.sh).
#include "SessionDepotTest.h"

#include "BureauPosteTest.h"
#include "RoleDepot.h"
#include "ShellSqlite.h"

#include "exchange/ModelListeOperation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/SuiviOperation.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Etat.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

namespace
{
QByteArray lireFichier(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}

// The letters' files of a pickup folder, by name, with their bytes.
QMap<QString, QByteArray> fichiersDe(const QString& dossier)
{
    QMap<QString, QByteArray> fichiers;
    for (const QFileInfo& info : QDir(dossier).entryInfoList(QDir::Files))
        fichiers.insert(info.fileName(), lireFichier(info.absoluteFilePath()));
    return fichiers;
}

// Each listed letter: its number and its letter's name, in the list's order.
QStringList lettresListees(Session& session)
{
    QStringList lettres;
    for (int ligne = 0; ligne < session.getReceptions()->rowCount(); ++ligne) {
        const Enveloppe* enveloppe = session.getReceptions()->getOperation(ligne)->getEnveloppe();
        lettres << (enveloppe ? QString::number(enveloppe->getNumero()) + QLatin1Char(' ')
                                    + enveloppe->getDocument()->getCourrier()->getNom()
                              : QStringLiteral("(vide)"));
    }
    std::sort(lettres.begin(), lettres.end());
    return lettres;
}
} // namespace

class TestSessionRecues : public SessionDepotTest
{
    Q_OBJECT

    Profil m_expediteur;
    quint16 m_port = 0;

    // A letter of one file named `nom` for the recipient's box, put straight
    // into the operator's post office: its number. Its bytes name it.
    qint64 deposer(int niveau, const QString& nom)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setCp(QStringLiteral("75011"));
        destinataire.setCommune(QStringLiteral("Paris"));
        destinataire.setEmail(DESTINATAIRE);
        m_expediteur.setNom(QStringLiteral("Dupont"));
        return RoleDepot::deposerDirectement(*m_bac.bureau, m_expediteur, EXPEDITEUR, niveau, destinataire,
                                             {{nom, QByteArray("%PDF-1.4 ") + nom.toUtf8()}});
    }

    // The operator stopped and started anew on the same address, knowing
    // nothing of what it gave before, and numbering from `premier` again.
    void redemarrerOperateur(qint64 premier)
    {
        const quint16 port = m_serveur->port();
        arreterOperateur();
        m_serveur = std::make_unique<ServeurOperateurTest>(m_tls.configurationServeur(EnvironnementTls::CertificatServeur::Valide));
        m_bac = BacASable::installer(*m_serveur, expediteurEtDestinataire(100));
        m_bac.bureau->numeroterDepuis(premier);
        QVERIFY2(m_serveur->demarrer(port), qPrintable(m_serveur->erreur()));
    }

    // A subscriber pickup of everything the operator lists, waited for.
    static void relever(Session& session)
    {
        QList<QStringList> localisations;
        try {
            localisations = session.demanderLocalisationsAbonne();
        } catch (ExceptionsQuorvane* e) {
            const int code = e->getCode();
            delete e;
            QCOMPARE(code, 5000);
            return;
        }
        session.lancerReleve(localisations);
        QTRY_VERIFY(termine(session));
    }

    static QString registre(Session& session) { return session.getRegistreDepots()->cheminCourant(); }

private Q_SLOTS:
    // A fate of a received letter that this release does not know (a later
    // release's, a field damaged by another writer): the letter already
    // picked up stays listed at the next login, its file kept; one still
    // waiting at the operator is picked up, written and listed by the next
    // pickup, never acknowledged unseen (a mended fault: both read as
    // deleted).
    void sortInconnu_data()
    {
        QTest::addColumn<QString>("valeur");
        QTest::addColumn<bool>("dejaRelevee");
        const QList<QPair<const char*, const char*>> valeurs{{"nombre au-dela des sorts connus", "7"},
                                                             {"nombre negatif", "-3"},
                                                             {"texte", "'archivee'"},
                                                             {"reel", "2.5"},
                                                             {"octets", "x'02'"},
                                                             {"nul, la colonne laissee sans contrainte", "NULL"}};
        for (const auto& [nom, valeur] : valeurs) {
            QTest::newRow(qPrintable(QStringLiteral("%1, deja relevee").arg(QLatin1String(nom))))
                << QString::fromLatin1(valeur) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, en attente chez l'operateur").arg(QLatin1String(nom))))
                << QString::fromLatin1(valeur) << false;
        }
    }
    void sortInconnu()
    {
        QFETCH(QString, valeur);
        QFETCH(bool, dejaRelevee);
        const qint64 numero = deposer(Enveloppe::SIMPLE, QStringLiteral("inconnu.pdf"));
        auto destinataire = ouvrirSession(DESTINATAIRE);
        // The operator never hears the pickup's acknowledgement: it lists
        // the letter waiting still.
        if (!dejaRelevee)
            m_serveur->programmerReponse(107, ReponseProgrammee::rien());
        relever(*destinataire);
        QCOMPARE(lettresListees(*destinataire), QStringList{QString::number(numero) + QStringLiteral(" inconnu.pdf")});
        const QString releve = destinataire->getRepertoireReleve();
        const QMap<QString, QByteArray> fichiers = fichiersDe(releve);
        QCOMPARE(fichiers.size(), 1);
        if (!dejaRelevee) {
            destinataire->supprimerReceptions({destinataire->getReceptions()->getOperation(0)});
            QCOMPARE(destinataire->getReceptions()->rowCount(), 0);
            QCOMPARE(fichiersDe(releve).size(), 0);
        }
        // A field emptied: only a layout that is not this release's holds
        // one, as another writer may leave it (its constraint dropped).
        const QString disposition =
            valeur == QStringLiteral("NULL")
                ? QStringLiteral("PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                                 "'sort INTEGER NOT NULL', 'sort INTEGER') WHERE name = 'recues'; "
                                 "PRAGMA writable_schema=OFF; PRAGMA schema_version = %1; ")
                      .arg(shellSqlite(registre(*destinataire), QStringLiteral("PRAGMA schema_version")).value(0).toInt()
                           + 1)
                : QString();
        QCOMPARE(shellSqlite(registre(*destinataire),
                             disposition
                                 + QStringLiteral("UPDATE recues SET sort = %1 WHERE numero = %2; SELECT changes()")
                                       .arg(valeur)
                                       .arg(numero)),
                 QStringList{QStringLiteral("1")});
        destinataire.reset();

        auto suivante = sessionAbonne(DESTINATAIRE);
        QCOMPARE(suivante->getRepertoireReleve(), releve);
        if (dejaRelevee) {
            QCOMPARE(lettresListees(*suivante), QStringList{QString::number(numero) + QStringLiteral(" inconnu.pdf")});
            QCOMPARE(fichiersDe(releve), fichiers);
            // Kept through the session's end too.
            suivante->sauvegarder();
            suivante.reset();
            QCOMPARE(fichiersDe(releve), fichiers);
            return;
        }
        relever(*suivante);
        QCOMPARE(lettresListees(*suivante), QStringList{QString::number(numero) + QStringLiteral(" inconnu.pdf")});
        QCOMPARE(fichiersDe(releve).keys(), fichiers.keys());
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    }

    // The very letter the user deleted or extracted, handed out again
    // because the operator never heard its pickup's acknowledgement: told
    // taken, unseen, and neither written nor listed, in this session and the
    // next (what the digest must keep working, the same letter being made
    // anew by each hand-out).
    void memeLettreAccuseeSansEtreListee_data()
    {
        QTest::addColumn<bool>("extraite");
        QTest::addColumn<bool>("autreSession");
        QTest::newRow("supprimee, meme session") << false << false;
        QTest::newRow("supprimee, session suivante") << false << true;
        QTest::newRow("extraite, session suivante") << true << true;
    }
    void memeLettreAccuseeSansEtreListee()
    {
        QFETCH(bool, extraite);
        QFETCH(bool, autreSession);
        const qint64 numero = deposer(Enveloppe::RECOMMANDE_AR, QStringLiteral("deja-partie.pdf"));
        auto destinataire = ouvrirSession(DESTINATAIRE);
        m_serveur->programmerReponse(107, ReponseProgrammee::rien());
        relever(*destinataire);
        QCOMPARE(destinataire->getReceptions()->rowCount(), 1);
        QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
        Operation* recue = destinataire->getReceptions()->getOperation(0);
        if (extraite)
            QVERIFY(!destinataire
                         ->extraireCourrierEtPiecesJointes(
                             recue, m_dossier->fichier(QStringLiteral("extraite-%1").arg(m_sessions)))
                         .isEmpty());
        else
            destinataire->supprimerReceptions({recue});
        const QString releve = destinataire->getRepertoireReleve();
        QCOMPARE(fichiersDe(releve).size(), 0);
        if (autreSession) {
            destinataire->sauvegarder();
            destinataire = sessionAbonne(DESTINATAIRE);
            QCOMPARE(destinataire->getRepertoireReleve(), releve);
        }
        relever(*destinataire);
        QCOMPARE(destinataire->getReceptions()->rowCount(), 0);
        QCOMPARE(fichiersDe(releve).size(), 0);
        QTRY_COMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_SIGNER));
    }

    // The operator started anew between two runs of the same user numbers
    // its letters from the same first number again: the second run's letters
    // under the numbers of letters the user deleted or extracted are new
    // letters, picked up, written and listed, and the operator is told each
    // was taken (a mended fault: taken for the letters of those numbers,
    // they were acknowledged unseen; a registered one was never shown and
    // waited to be signed for ever).
    void operateurRedemarre_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<bool>("extraites");
        QTest::newRow("lettres simples supprimees") << int(Enveloppe::SIMPLE) << false;
        QTest::newRow("lettres simples extraites") << int(Enveloppe::SIMPLE) << true;
        QTest::newRow("recommandees avec accuse supprimees") << int(Enveloppe::RECOMMANDE_AR) << false;
    }
    void operateurRedemarre()
    {
        QFETCH(int, niveau);
        QFETCH(bool, extraites);
        QList<qint64> numeros;
        for (int i = 0; i < 3; ++i)
            numeros << deposer(niveau, QStringLiteral("premiere-%1.pdf").arg(i));
        auto destinataire = ouvrirSession(DESTINATAIRE);
        relever(*destinataire);
        QCOMPARE(destinataire->getReceptions()->rowCount(), 3);
        QList<Operation*> recues;
        for (int ligne = 0; ligne < 3; ++ligne)
            recues << destinataire->getReceptions()->getOperation(ligne);
        if (extraites) {
            const QString cible = m_dossier->fichier(QStringLiteral("extraites-%1").arg(m_sessions));
            for (Operation* recue : std::as_const(recues))
                QVERIFY(!destinataire->extraireCourrierEtPiecesJointes(recue, cible).isEmpty());
        } else {
            destinataire->supprimerReceptions(recues);
        }
        QCOMPARE(destinataire->getReceptions()->rowCount(), 0);
        const QString releve = destinataire->getRepertoireReleve();
        QCOMPARE(fichiersDe(releve).size(), 0);
        destinataire->sauvegarder();
        destinataire.reset();

        redemarrerOperateur(numeros.first());
        QList<qint64> nouveaux;
        for (int i = 0; i < 3; ++i)
            nouveaux << deposer(niveau, QStringLiteral("seconde-%1.pdf").arg(i));
        QCOMPARE(nouveaux, numeros);

        auto suivante = sessionAbonne(DESTINATAIRE);
        QCOMPARE(suivante->getRepertoireReleve(), releve);
        QCOMPARE(suivante->getReceptions()->rowCount(), 0);
        relever(*suivante);
        QStringList attendues;
        for (int i = 0; i < 3; ++i)
            attendues << QString::number(nouveaux.at(i)) + QStringLiteral(" seconde-%1.pdf").arg(i);
        QCOMPARE(lettresListees(*suivante), attendues);
        QCOMPARE(fichiersDe(releve).size(), 3);
        for (int ligne = 0; ligne < 3; ++ligne)
            QCOMPARE(int(suivante->getReceptions()->getOperation(ligne)->getProgression()), int(Operation::REUSSI));
        // A registered letter waits to be signed, shown; a plain one is
        // picked up at the operator.
        for (const qint64 numero : std::as_const(nouveaux))
            QCOMPARE(m_bac.bureau->lettre(numero)->etat,
                     niveau == Enveloppe::RECOMMANDE_AR ? int(BureauPosteTest::ETAT_A_SIGNER)
                                                        : int(BureauPosteTest::ETAT_RELEVEE));
        // And the next login lists them as this one does.
        suivante->sauvegarder();
        suivante.reset();
        auto derniere = sessionAbonne(DESTINATAIRE);
        QCOMPARE(lettresListees(*derniere), attendues);
    }

    // A letter still listed whose number the operator, started anew, gives
    // to another letter: the listed letter keeps its row and its file byte
    // for byte, and the other is picked up, written beside it and listed
    // too, at this login and the next (a mended fault: the other replaced
    // the listed one and its file).
    void lettreListeeGardee_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::newRow("recommandee avec accuse, a signer") << int(Enveloppe::RECOMMANDE_AR);
        QTest::newRow("lettre simple") << int(Enveloppe::SIMPLE);
    }
    void lettreListeeGardee()
    {
        QFETCH(int, niveau);
        const qint64 numero = deposer(niveau, QStringLiteral("listee.pdf"));
        auto destinataire = ouvrirSession(DESTINATAIRE);
        relever(*destinataire);
        QCOMPARE(lettresListees(*destinataire), QStringList{QString::number(numero) + QStringLiteral(" listee.pdf")});
        const QString releve = destinataire->getRepertoireReleve();
        const QMap<QString, QByteArray> avant = fichiersDe(releve);
        QCOMPARE(avant.size(), 1);

        redemarrerOperateur(numero);
        QCOMPARE(deposer(niveau, QStringLiteral("autre-sous-le-meme-numero.pdf")), numero);
        // What the window's pickup waits for says it is a new letter.
        QList<QStringList> localisations = destinataire->demanderLocalisationsAbonne();
        QList<std::shared_ptr<SuiviOperation>> suivis;
        destinataire->lancerReleve(localisations, &suivis);
        QTRY_VERIFY(termine(*destinataire));
        QCOMPARE(suivis.size(), 1);
        QVERIFY(suivis.first()->estReussi());
        QVERIFY(!suivis.first()->estDejaListee());
        const QStringList attendues{QString::number(numero) + QStringLiteral(" autre-sous-le-meme-numero.pdf"),
                                    QString::number(numero) + QStringLiteral(" listee.pdf")};
        QCOMPARE(lettresListees(*destinataire), attendues);
        const QMap<QString, QByteArray> apres = fichiersDe(releve);
        QCOMPARE(apres.size(), 2);
        QCOMPARE(apres.value(avant.firstKey()), avant.first());
        destinataire->sauvegarder();
        destinataire.reset();

        auto suivante = sessionAbonne(DESTINATAIRE);
        QCOMPARE(lettresListees(*suivante), attendues);
        QCOMPARE(fichiersDe(releve), apres);
    }
};

QTEST_GUILESS_MAIN(TestSessionRecues)
#include "tst_SessionRecues.moc"
