// The test operator as a small post office: boxes, letters, locations, guest
// identity checks, registrations and the pickup role's reports.
#include "BureauPosteTest.h"
#include "ChargeOperateur.h"
#include "DossierDonneesTest.h"
#include "MotDePasseTest.h"
#include "RoleAuthentification.h"
#include "RoleInscription.h"
#include "RoleLocalisation.h"
#include "RoleReleveBureau.h"

#include "model/Destinataire.h"
#include "model/Fichier.h"
#include "model/Profil.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

namespace
{
const QString ADRESSE = QStringLiteral("127.0.0.1:7000");

QByteArray ecrire(const std::function<void(QDataStream&)>& ecrivain)
{
    return ChargeOperateur::ecrire(ecrivain);
}

qint32 premierEntier(const QByteArray& octets)
{
    return ChargeOperateur::premier<qint32>(octets);
}

QList<QStringList> lireLocalisations(const QByteArray& octets)
{
    return ChargeOperateur::premier<QList<QStringList>>(octets);
}

void remplir(Profil& profil, const QString& nom, const QString& prenom, const QString& cp, const QString& courriel)
{
    profil.setNom(nom);
    profil.setPrenom(prenom);
    profil.setCp(cp);
    profil.setEmail(courriel);
}

// The bytes a pickup receives: enough to tell the letter, its state and, for
// a sender's copy, what it copies and the proof it carries apart.
BureauPosteTest::Facteur facteur(const QByteArray& marque)
{
    return [marque](const BureauPosteTest::Remise& r) {
        QByteArray octets = marque + '-' + QByteArray::number(r.numero) + '-' + QByteArray::number(r.etat);
        if (r.nature >= 0)
            octets += "-copie-" + QByteArray::number(r.numeroParent) + '-' + QByteArray::number(r.nature) + '-'
                      + QByteArray::number(r.typePreuve) + '-' + r.preuve;
        return octets;
    };
}

ContexteConnexion contexte(int numero)
{
    ContexteConnexion c;
    c.numero = numero;
    c.adresseServeur = ADRESSE;
    return c;
}

QByteArray demandeReleve(qint64 numero, qint32 etat)
{
    return ecrire([&](QDataStream& f) { f << numero << etat << BureauPosteTest::texteOpaque(numero); });
}
} // namespace

class TestBureauPosteTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    std::shared_ptr<BureauPosteTest> m_bureau;
    std::shared_ptr<RoleReleveBureau> m_releve;
    std::shared_ptr<RoleAuthentification> m_authentification;
    std::unique_ptr<RoleLocalisation> m_localisation;
    std::unique_ptr<RoleInscription> m_inscription;

    qint64 deposer(const QString& courriel, int niveau, const QByteArray& marque)
    {
        Destinataire destinataire;
        remplir(destinataire, QStringLiteral("Martin"), QStringLiteral("Éloïse"), QStringLiteral("75011"), courriel);
        BureauPosteTest::Depot depot;
        depot.expediteur = QStringLiteral("abonne@exemple.fr");
        depot.niveauService = niveau;
        return m_bureau->deposer(depot, destinataire, facteur(marque));
    }

    ReponseProgrammee localiserAbonne(const QString& login, const char* motDePasse)
    {
        const QByteArray charge = ecrire([&](QDataStream& f) { f << qint32(4712) << login << motDePasse; });
        return m_localisation->traiter(TrameOperateur(111, charge), contexte(1));
    }

    ReponseProgrammee localiserInvite(qint64 numero, const QString& nom, const QString& prenom, const QString& cp)
    {
        Profil identite;
        remplir(identite, nom, prenom, cp, QString());
        const QByteArray charge = ecrire([&](QDataStream& f) { f << numero << identite; });
        return m_localisation->traiter(TrameOperateur(112, charge), contexte(1));
    }

private Q_SLOTS:
    void init()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        m_bureau = std::make_shared<BureauPosteTest>(500);
        m_releve = std::make_shared<RoleReleveBureau>(m_bureau);
        m_authentification = std::make_shared<RoleAuthentification>();
        m_bureau->relier(m_releve, m_authentification);
        m_bureau->ouvrirBoite(
            {QStringLiteral("abonne@exemple.fr"), MotDePasseTest::SECRET, 4711, QStringLiteral("abonne@exemple.fr"), false});
        m_bureau->ouvrirBoite({QStringLiteral("eloise"), MotDePasseTest::empreinte(QStringLiteral("motdepasse")), 4712,
                               QStringLiteral("eloise.martin@exemple.fr"), false});
        m_localisation = std::make_unique<RoleLocalisation>(m_bureau);
        m_inscription = std::make_unique<RoleInscription>(m_bureau);
    }
    void cleanup()
    {
        m_inscription.reset();
        m_localisation.reset();
        m_bureau.reset();
        m_releve.reset();
        m_dossier.reset();
    }

    // A post office that keeps its numbering in its folder never gives a
    // number again after it is started anew on that folder, whatever it
    // gave before (fewer letters than a block, more than one, copies for a
    // sender): the sandbox numbered from its first number at every start,
    // and the clients took a new letter for the one of the same number the
    // user had deleted.
    void numerosConserves_data()
    {
        QTest::addColumn<int>("lettres");
        QTest::addColumn<int>("redemarrages");
        QTest::newRow("trois lettres, un redemarrage") << 3 << 1;
        QTest::newRow("plus d'un bloc, deux redemarrages") << int(BureauPosteTest::BLOC_NUMEROS) + 2 << 2;
        QTest::newRow("aucune lettre, trois redemarrages") << 0 << 3;
    }
    void numerosConserves()
    {
        QFETCH(int, lettres);
        QFETCH(int, redemarrages);
        const QString dossier = m_dossier->fichier(QStringLiteral("bureau"));
        QSet<qint64> donnes;
        qint64 plusGrand = 0;
        for (int lancement = 0; lancement <= redemarrages; ++lancement) {
            // Each run as the sandbox program makes it: the same first number.
            m_bureau = std::make_shared<BureauPosteTest>(500);
            m_bureau->ouvrirBoite({QStringLiteral("eloise"), MotDePasseTest::empreinte(QStringLiteral("motdepasse")),
                                   4712, QStringLiteral("eloise.martin@exemple.fr"), false});
            QString erreur;
            QVERIFY2(m_bureau->conserverNumeros(dossier, &erreur), qPrintable(erreur));
            for (int i = 0; i < std::max(lettres, 1); ++i) {
                const qint64 numero = deposer(QStringLiteral("eloise.martin@exemple.fr"), 10, "x");
                QVERIFY2(!donnes.contains(numero), qPrintable(QString::number(numero)));
                QVERIFY(numero > plusGrand);
                donnes.insert(numero);
                plusGrand = numero;
                if (lettres == 0)
                    break;
            }
            // The file names a first number that no run gave yet.
            QFile fichier(QDir(dossier).filePath(QStringLiteral("numeros")));
            QVERIFY(fichier.open(QIODevice::ReadOnly));
            QVERIFY(fichier.readAll().trimmed().toLongLong() > plusGrand);
        }
    }

    // A numbering the folder cannot keep is refused at the start, rather
    // than numbering from the first number again.
    void numerosIllisibles()
    {
        const QString dossier = m_dossier->fichier(QStringLiteral("bureau-abime"));
        QVERIFY(QDir().mkpath(dossier));
        QFile fichier(QDir(dossier).filePath(QStringLiteral("numeros")));
        QVERIFY(fichier.open(QIODevice::WriteOnly));
        fichier.write("pas un nombre\n");
        fichier.close();
        QString erreur;
        QVERIFY(!m_bureau->conserverNumeros(dossier, &erreur));
        QVERIFY2(erreur.contains(QStringLiteral("numeros illisibles")), qPrintable(erreur));
    }

    // Letters are numbered in deposit order and land in the box whose e-mail
    // is the recipient's; a letter for nobody known stays for guests only.
    void depotsNumerotesEtRanges()
    {
        QCOMPARE(deposer(QStringLiteral("Eloise.Martin@exemple.fr"), 10, "a"), 500);
        QCOMPARE(deposer(QStringLiteral("inconnu@exemple.fr"), 20, "b"), 501);
        QCOMPARE(deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "c"), 502);
        QStringList boites;
        for (const auto& lettre : m_bureau->lettres())
            boites << lettre.boite;
        QCOMPARE(boites, QStringList({"eloise", "", "eloise"}));
    }

    void localisationsAbonne_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("motDePasse");
        QTest::addColumn<int>("typeReponse");
        QTest::addColumn<QList<QStringList>>("localisations");

        const QList<QStringList> deux = {{"500", ADRESSE, "70", "bureau-500"}, {"502", ADRESSE, "70", "bureau-502"}};
        const QByteArray motDePasse = MotDePasseTest::empreinte(QStringLiteral("motdepasse"));
        QTest::newRow("destinataire") << "eloise" << motDePasse << 209 << deux;
        QTest::newRow("boite vide") << "abonne@exemple.fr" << MotDePasseTest::SECRET << 209 << QList<QStringList>();
        QTest::newRow("mauvais mot de passe") << "eloise" << MotDePasseTest::empreinte("faux") << 210
                                              << QList<QStringList>();
        QTest::newRow("mot de passe en clair") << "eloise" << QByteArray("motdepasse") << 210 << QList<QStringList>();
        QTest::newRow("compte inconnu") << "personne" << motDePasse << 210 << QList<QStringList>();
    }
    void localisationsAbonne()
    {
        QFETCH(QString, login);
        QFETCH(QByteArray, motDePasse);
        QFETCH(int, typeReponse);
        QFETCH(QList<QStringList>, localisations);

        deposer(QStringLiteral("eloise.martin@exemple.fr"), 10, "a");
        deposer(QStringLiteral("inconnu@exemple.fr"), 10, "b");
        deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "c");
        const ReponseProgrammee reponse = localiserAbonne(login, motDePasse.constData());
        const QByteArray charge = reponse.trame.charge.value_or(QByteArray());
        QCOMPARE(QVariantList({reponse.trame.type, QVariant::fromValue(typeReponse == 209 ? lireLocalisations(charge)
                                                                                           : QList<QStringList>()),
                               typeReponse == 209 ? 0 : premierEntier(charge)}),
                 QVariantList({typeReponse, QVariant::fromValue(localisations), typeReponse == 209 ? 0 : 405}));
    }

    // Golden bytes of a 209 reply with one location: Qt's list of string lists.
    void chargeLocalisationsDoree()
    {
        const QByteArray attendu = QByteArray::fromHex("00000001"
                                                       "00000004"
                                                       "00000002" "0031"
                                                       "00000002" "0068"
                                                       "00000004" "00360030"
                                                       "00000002" "0074");
        QCOMPARE(RoleLocalisation::chargeLocalisations({{"1", "h", "60", "t"}}).toHex(), attendu.toHex());
    }

    // Every letter waits in 70. A plain letter is handed out in 80 and leaves
    // the list once its pickup is confirmed (107 on the connection that
    // received it); a registered letter with acknowledgement is handed out in
    // 60 and stays listed in 60 until it is signed (80) or refused (560).
    // Mended fault: the sandbox handed a plain letter out in 70 and listed a
    // registered one in 60 before anybody had picked it up.
    void etatsSuivantLeReleve()
    {
        const qint64 simple = deposer(QStringLiteral("eloise.martin@exemple.fr"), 10, "s");
        const qint64 signee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "r");
        const qint64 refusee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "x");
        QCOMPARE(m_bureau->localisations(QStringLiteral("eloise"), ADRESSE),
                 (QList<QStringList>{{"500", ADRESSE, "70", "bureau-500"},
                                     {"501", ADRESSE, "70", "bureau-501"},
                                     {"502", ADRESSE, "70", "bureau-502"}}));

        const ReponseProgrammee remise = m_releve->traiter(TrameOperateur(101, demandeReleve(simple, 70)), contexte(3));
        QCOMPARE(remise.trame.charge.value_or(QByteArray()), QByteArray("s-500-80"));
        QCOMPARE(m_bureau->lettre(simple)->etat, 70);
        m_releve->traiter(TrameOperateur(107), contexte(3));

        const ReponseProgrammee premier = m_releve->traiter(TrameOperateur(101, demandeReleve(signee, 70)), contexte(4));
        QCOMPARE(premier.trame.charge.value_or(QByteArray()), QByteArray("r-501-60"));
        m_releve->traiter(TrameOperateur(107), contexte(4));
        m_releve->traiter(TrameOperateur(101, demandeReleve(refusee, 70)), contexte(7));
        m_releve->traiter(TrameOperateur(107), contexte(7));
        QCOMPARE(m_bureau->localisations(QStringLiteral("eloise"), ADRESSE),
                 (QList<QStringList>{{"501", ADRESSE, "60", "bureau-501"}, {"502", ADRESSE, "60", "bureau-502"}}));

        const QByteArray accuse = ecrire([&](QDataStream& f) {
            f << signee << qint32(60) << BureauPosteTest::texteOpaque(signee) << qint32(3);
            f.writeRawData("PEM", 3);
            f << QStringLiteral("jeton");
        });
        const ReponseProgrammee apres = m_releve->traiter(TrameOperateur(106, accuse), contexte(5));
        QCOMPARE(apres.trame.charge.value_or(QByteArray()), QByteArray("r-501-80"));
        QCOMPARE(m_releve->traiter(TrameOperateur(113, demandeReleve(refusee, 60)), contexte(6)).trame.type, 213);

        QCOMPARE(QList<int>({m_bureau->lettre(simple)->etat, m_bureau->lettre(signee)->etat,
                             m_bureau->lettre(refusee)->etat}),
                 QList<int>({80, 80, 560}));
        // Listed in its new state until the client confirms it holds the
        // reply: the connections left without a word (the replies lost).
        m_releve->connexionTerminee(contexte(5), 106);
        m_releve->connexionTerminee(contexte(6), 113);
        QCOMPARE(m_bureau->localisations(QStringLiteral("eloise"), ADRESSE),
                 (QList<QStringList>{{"501", ADRESSE, "80", "bureau-501"}, {"502", ADRESSE, "560", "bureau-502"}}));
        // A pickup hands each out so: 107 confirms the signed one; the
        // refusal answered again, the goodbye right after it confirms it.
        const ReponseProgrammee signeeRemise =
            m_releve->traiter(TrameOperateur(101, demandeReleve(signee, 80)), contexte(8));
        QCOMPARE(signeeRemise.trame.charge.value_or(QByteArray()), QByteArray("r-501-80"));
        m_releve->traiter(TrameOperateur(107), contexte(8));
        QCOMPARE(m_releve->traiter(TrameOperateur(113, demandeReleve(refusee, 60)), contexte(9)).trame.type, 213);
        m_releve->connexionTerminee(contexte(9), 110);
        QCOMPARE(m_bureau->localisations(QStringLiteral("eloise"), ADRESSE), QList<QStringList>());
    }

    // Once a registered letter is signed or refused, its sender's box holds a
    // copy: an acknowledgement (nature 2) carrying the recipient's signed
    // acknowledgement as proof type 3, or a refusal notice (nature 6) carrying
    // the operator's refusal proof, over the letter's number, as type 7.
    void copiesPourLExpediteur()
    {
        m_bureau->setSignataire([](const QByteArray& donnees) { return "signe:" + donnees; });
        const qint64 signee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "r");
        const qint64 refusee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "x");
        for (const qint64 numero : {signee, refusee}) {
            m_releve->traiter(TrameOperateur(101, demandeReleve(numero, 70)), contexte(int(numero)));
            m_releve->traiter(TrameOperateur(107), contexte(int(numero)));
        }
        const QByteArray accuse = ecrire([&](QDataStream& f) {
            f << signee << qint32(60) << BureauPosteTest::texteOpaque(signee) << qint32(7);
            f.writeRawData("AR-PEM!", 7);
            f << QStringLiteral("jeton");
        });
        m_releve->traiter(TrameOperateur(106, accuse), contexte(8));
        m_releve->traiter(TrameOperateur(113, demandeReleve(refusee, 60)), contexte(9));

        QCOMPARE(m_bureau->localisations(QStringLiteral("abonne@exemple.fr"), ADRESSE),
                 (QList<QStringList>{{"502", ADRESSE, "70", "bureau-502"}, {"503", ADRESSE, "70", "bureau-503"}}));
        QCOMPARE(QList<qint64>({m_bureau->lettre(502)->numeroParent, m_bureau->lettre(503)->numeroParent}),
                 QList<qint64>({signee, refusee}));
        QCOMPARE(m_releve->traiter(TrameOperateur(101, demandeReleve(502, 70)), contexte(10)).trame.charge.value(),
                 QByteArray("r-502-80-copie-500-2-3-AR-PEM!"));
        QCOMPARE(m_releve->traiter(TrameOperateur(101, demandeReleve(503, 70)), contexte(11)).trame.charge.value(),
                 QByteArray("x-503-80-copie-501-6-7-signe:501"));
        // A copy is picked up like a plain letter.
        m_releve->traiter(TrameOperateur(107), contexte(11));
        QCOMPARE(m_bureau->lettre(503)->etat, 80);
    }

    // A registered letter signed is not refused after, nor one refused
    // signed: the other act is answered with the operator's own refusal of
    // it (204 or 214 carrying 10204), the letter and its sender's single
    // copy as they were; the same act again is answered as the first was.
    // Mended fault: a refusal of a letter already signed (its signature's
    // reply lost, the user refusing instead of picking up) was answered 213,
    // and the client dropped a letter the operator held signed.
    void autreActeApresAccuse()
    {
        const qint64 signee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "r");
        const qint64 refusee = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "x");
        for (const qint64 numero : {signee, refusee}) {
            m_releve->traiter(TrameOperateur(101, demandeReleve(numero, 70)), contexte(int(numero)));
            m_releve->traiter(TrameOperateur(107), contexte(int(numero)));
        }
        const auto accuse = [](qint64 numero) {
            return ecrire([&](QDataStream& f) {
                f << numero << qint32(60) << BureauPosteTest::texteOpaque(numero) << qint32(3);
                f.writeRawData("PEM", 3);
                f << QStringLiteral("jeton");
            });
        };
        m_releve->traiter(TrameOperateur(106, accuse(signee)), contexte(8));
        m_releve->traiter(TrameOperateur(113, demandeReleve(refusee, 60)), contexte(9));
        // What a reply carries: its type, then the code or the letter's state.
        const auto resume = [](const ReponseProgrammee& reponse) {
            QDataStream flux(reponse.trame.charge.value_or(QByteArray()));
            qint32 code = 0;
            flux >> code;
            return QStringLiteral("%1:%2").arg(reponse.trame.type).arg(reponse.trame.type == 200 ? 0 : code);
        };
        const QStringList reponses{
            resume(m_releve->traiter(TrameOperateur(113, demandeReleve(signee, 60)), contexte(10))),
            resume(m_releve->traiter(TrameOperateur(106, accuse(refusee)), contexte(11))),
            resume(m_releve->traiter(TrameOperateur(106, accuse(signee)), contexte(12))),
            resume(m_releve->traiter(TrameOperateur(113, demandeReleve(refusee, 60)), contexte(13)))};
        int copies = 0;
        for (const BureauPosteTest::Lettre& lettre : m_bureau->lettres())
            copies += lettre.numeroParent == signee || lettre.numeroParent == refusee ? 1 : 0;
        QCOMPARE((QStringList{reponses.join(u','), QString::number(m_bureau->lettre(signee)->etat),
                              QString::number(m_bureau->lettre(refusee)->etat), QString::number(copies)}),
                 (QStringList{"214:10204,204:10204,200:0,213:0", "80", "560", "2"}));
    }

    // Every letter gets the operator's deposit proof when it is numbered,
    // over what the deposit names (the proof of origin's stream form) and the
    // number; each hand-out carries it, the sender's copy the letter's own.
    // Without a signer, none.
    void preuveDeDepot()
    {
        QList<QByteArray> preuves;
        const auto noter = [&preuves](const BureauPosteTest::Remise& r) {
            preuves << r.preuveDepot;
            return QByteArray::number(r.numero);
        };
        Destinataire destinataire;
        remplir(destinataire, QStringLiteral("Martin"), QStringLiteral("Éloïse"), QStringLiteral("75011"),
                QStringLiteral("eloise.martin@exemple.fr"));
        BureauPosteTest::Depot depot;
        depot.expediteur = QStringLiteral("abonne@exemple.fr");
        depot.niveauService = 40;
        depot.donneesDepot = "origine|";
        const qint64 sansSignataire = m_bureau->deposer(depot, destinataire, noter);
        m_bureau->setSignataire([](const QByteArray& donnees) { return "signe:" + donnees; });
        const qint64 numero = m_bureau->deposer(depot, destinataire, noter);
        QCOMPARE(m_bureau->lettre(numero)->preuveDepot, "signe:origine|" + QByteArray::number(numero));

        for (const qint64 n : {sansSignataire, numero}) {
            m_releve->traiter(TrameOperateur(101, demandeReleve(n, 70)), contexte(int(n)));
            m_releve->traiter(TrameOperateur(107), contexte(int(n)));
        }
        m_releve->traiter(TrameOperateur(113, demandeReleve(numero, 60)), contexte(3));
        const qint64 copie = m_bureau->localisations(QStringLiteral("abonne@exemple.fr"), ADRESSE).value(0).value(0).toLongLong();
        QCOMPARE(m_bureau->lettre(copie)->numeroParent, numero);
        m_releve->traiter(TrameOperateur(101, demandeReleve(copie, 70)), contexte(4));
        QCOMPARE(preuves, (QList<QByteArray>{QByteArray(), "signe:origine|" + QByteArray::number(numero),
                                              "signe:origine|" + QByteArray::number(numero)}));
    }

    // Mended fault: a signature or a refusal of a registered letter whose
    // pickup the operator never had confirmed (still "to pick up", 70) was
    // answered OK and recorded nothing; the operator's protocol refuses it
    // with the code 10300 (NON_RELEVEE), and the letter stays as it was,
    // with no copy for its sender.
    void accuseDUneLettreARelever_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("reponse");
        QTest::newRow("signature") << 106 << 204;
        QTest::newRow("refus") << 113 << 214;
    }
    void accuseDUneLettreARelever()
    {
        QFETCH(int, type);
        QFETCH(int, reponse);
        const qint64 numero = deposer(QStringLiteral("eloise.martin@exemple.fr"), 40, "r");
        // Handed out, its confirmation lost on another connection.
        m_releve->traiter(TrameOperateur(101, demandeReleve(numero, 70)), contexte(3));
        m_releve->traiter(TrameOperateur(107), contexte(9));
        const QByteArray charge = type == 106 ? ecrire([&](QDataStream& f) {
            f << numero << qint32(60) << BureauPosteTest::texteOpaque(numero) << qint32(3);
            f.writeRawData("PEM", 3);
            f << QStringLiteral("jeton");
        })
                                              : demandeReleve(numero, 60);
        const ReponseProgrammee refus = m_releve->traiter(TrameOperateur(type, charge), contexte(5));
        QCOMPARE(refus.trame.type, reponse);
        QCOMPARE(refus.trame.charge.value_or(QByteArray()), QByteArray::fromHex("0000283c"));
        QCOMPARE(m_bureau->lettre(numero)->etat, 70);
        QCOMPARE(m_bureau->lettres().size(), 1);
    }

    // A 107 on another connection than the one that received the letter
    // changes nothing.
    void confirmationSurUneAutreConnexion()
    {
        const qint64 numero = deposer(QStringLiteral("eloise.martin@exemple.fr"), 10, "s");
        m_releve->traiter(TrameOperateur(101, demandeReleve(numero, 70)), contexte(3));
        m_releve->traiter(TrameOperateur(107), contexte(9));
        QCOMPARE(m_bureau->lettre(numero)->etat, 70);
    }

    void invite_data()
    {
        QTest::addColumn<qint64>("numero");
        QTest::addColumn<QString>("nom");
        QTest::addColumn<QString>("prenom");
        QTest::addColumn<QString>("cp");
        QTest::addColumn<int>("typeReponse");
        QTest::addColumn<QStringList>("champs");

        QTest::newRow("identite reconnue sans casse ni accents")
            << qint64(500) << "MARTIN" << "eloise" << "75011" << 209 << QStringList({"500", ADRESSE, "70", "bureau-500"});
        QTest::newRow("numero inconnu") << qint64(999) << "Martin" << "Éloïse" << "75011" << 212 << QStringList();
        QTest::newRow("prenom et code postal faux")
            << qint64(500) << "Martin" << "Louise" << "13001" << 211
            << QStringList({"Martin", Profil::ERREUR_COMPARAISON_CHAMP, Profil::ERREUR_COMPARAISON_CHAMP.left(20),
                            "L'identité ne correspond pas au destinataire du pli."});
    }
    void invite()
    {
        QFETCH(qint64, numero);
        QFETCH(QString, nom);
        QFETCH(QString, prenom);
        QFETCH(QString, cp);
        QFETCH(int, typeReponse);
        QFETCH(QStringList, champs);

        deposer(QStringLiteral("invite@exemple.fr"), 10, "a");
        const ReponseProgrammee reponse = localiserInvite(numero, nom, prenom, cp);
        QStringList lus;
        const QByteArray charge = reponse.trame.charge.value_or(QByteArray());
        if (reponse.trame.type == 209) {
            const QList<QStringList> liste = lireLocalisations(charge);
            lus = liste.value(0);
        } else if (reponse.trame.type == 211) {
            QDataStream flux(charge);
            flux.setVersion(12);
            Profil identite;
            QString message;
            flux >> identite >> message;
            lus << identite.getNom() << identite.getPrenom() << identite.getCp() << message;
        }
        QCOMPARE(QVariantList({reponse.trame.type, lus}), QVariantList({typeReponse, champs}));
    }

    // Once picked up, a guest's letter no longer waits: 209 with an empty list.
    void inviteApresReleve()
    {
        const qint64 numero = deposer(QStringLiteral("invite@exemple.fr"), 10, "a");
        m_bureau->marquerRelevee(numero);
        const ReponseProgrammee reponse = localiserInvite(numero, "Martin", "Eloise", "75011");
        QCOMPARE(lireLocalisations(reponse.trame.charge.value_or(QByteArray())), QList<QStringList>());
    }

    void inscription_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("jetonValide");
        QTest::addColumn<QString>("courriel");
        QTest::addColumn<int>("typeReponse");
        QTest::addColumn<int>("code");

        QTest::newRow("inscrit") << "abonne@exemple.fr" << true << "nouveau@exemple.fr" << 221 << 90001;
        QTest::newRow("deja inscrit") << "abonne@exemple.fr" << true << "eloise.martin@exemple.fr" << 222 << 1008;
        QTest::newRow("jeton inconnu") << "abonne@exemple.fr" << false << "nouveau@exemple.fr" << 222 << 410;
        QTest::newRow("abonne inconnu") << "personne" << true << "nouveau@exemple.fr" << 222 << 405;
    }
    void inscription()
    {
        QFETCH(QString, login);
        QFETCH(bool, jetonValide);
        QFETCH(QString, courriel);
        QFETCH(int, typeReponse);
        QFETCH(int, code);

        QString jeton = QStringLiteral("jeton-invente");
        if (jetonValide) {
            m_authentification->ajouterCompte(RoleAuthentification::compteExemple(4711));
            const QByteArray otp = ecrire([](QDataStream& f) { f << qint32(4711) << QStringLiteral("123456"); });
            const ReponseProgrammee r = m_authentification->traiter(TrameOperateur(119, otp), ContexteConnexion());
            QDataStream flux(r.trame.charge.value_or(QByteArray()));
            flux >> jeton;
        }
        Profil abonne;
        Destinataire destinataire;
        remplir(destinataire, QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("33000"), courriel);
        Fichier fiche(QStringLiteral("fiche.pdf"), QByteArray("%PDF-1.4 fiche"));
        const QByteArray charge = ecrire([&](QDataStream& f) {
            f << abonne << login << MotDePasseTest::SECRET.constData() << jeton << destinataire << QStringLiteral("mdp-destinataire") << fiche
              << qint8(0) << QDate() << QList<int>({1, 3});
        });
        const ReponseProgrammee reponse = m_inscription->traiter(TrameOperateur(123, charge), contexte(1));
        int lu = 0;
        if (reponse.trame.type == 221) {
            QDataStream flux(reponse.trame.charge.value_or(QByteArray()));
            flux.setVersion(12);
            Destinataire inscrit;
            flux >> inscrit;
            lu = inscrit.getIdAbonne();
        } else {
            lu = premierEntier(reponse.trame.charge.value_or(QByteArray()));
        }
        QCOMPARE(QList<int>({reponse.trame.type, lu}), QList<int>({typeReponse, code}));
    }

    // The registered recipient gets a box: letters for him are listed to him,
    // and his account logs in (type 10: may receive, not send).
    void inscritRecoitEtSeConnecte()
    {
        Destinataire destinataire;
        remplir(destinataire, QStringLiteral("Durand"), QStringLiteral("Paul"), QString(), QStringLiteral("paul@exemple.fr"));
        int id = 0;
        QCOMPARE(m_bureau->inscrire(destinataire, QStringLiteral("mdp"), id), 0);
        const qint64 numero = deposer(QStringLiteral("paul@exemple.fr"), 10, "p");
        QCOMPARE(m_bureau->localisations(QStringLiteral("paul@exemple.fr"), ADRESSE).value(0).value(0),
                 QString::number(numero));
        // The password chosen at registration travels as typed; the new
        // account then expects its digest, as any login dialog sends it.
        const auto login = [this](const QByteArray& motDePasse) {
            const QByteArray charge = ecrire([&](QDataStream& f) {
                f << QStringLiteral("paul@exemple.fr") << motDePasse.constData() << QStringLiteral("2.4.5.36");
            });
            return m_authentification->traiter(TrameOperateur(100, charge), ContexteConnexion()).trame.type;
        };
        QCOMPARE(QList<int>({login(MotDePasseTest::empreinte(QStringLiteral("mdp"))), login("mdp")}),
                 QList<int>({201, 202}));
    }

    void decodage()
    {
        const QByteArray charge = ecrire([](QDataStream& f) {
            f << qint32(4712) << QStringLiteral("eloise") << MotDePasseTest::empreinte(QStringLiteral("motdepasse")).constData();
        });
        QCOMPARE(m_localisation->decoder(111, charge), QStringList({"4712", "eloise", "mot de passe: 128 octets"}));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_localisation->decoder(111, QByteArray("\x01", 1)));
    }
};

QTEST_GUILESS_MAIN(TestBureauPosteTest)
#include "tst_BureauPosteTest.moc"
