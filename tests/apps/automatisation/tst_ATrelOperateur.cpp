// The automation's services against the sandbox operator over real TLS on
// loopback: sending (certificate file, one-time code, supplied proof, short
// credits, interoperable and prepaid return letters, an answer that cannot be
// written, a record of the deposits that cannot be written), subscriber and
// guest pickups with and without acknowledgement, refusals, registration; and
// the isolation of the automation's session from the logged-in user's state.
#include "ATrel.h"
#include "ArgumentLigneCommande.h"
#include "BacASable.h"
#include "BureauPosteTest.h"
#include "CaptureErreurStandard.h"
#include "CaptureException.h"
#include "ChargeOperateur.h"
#include "DossierDonneesTest.h"
#include "DossierLectureSeule.h"
#include "EnvironnementTls.h"
#include "FichiersAutomatisation.h"
#include "MotDePasseTest.h"
#include "PkiTest.h"
#include "RoleAuthentification.h"
#include "RoleDepot.h"
#include "RoleLocalisation.h"
#include "ServeurOperateurTest.h"
#include "SystemeFichiersPlein.h"

#include "exchange/CoffreIdentifiants.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/OpenSSLFactory.h"
#include "outils/OutilsXml.h"
#include "outils/Trace.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTest>

#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace ClesAutomatisation;
namespace F = FichiersAutomatisation;

namespace
{
// The sandbox reads a program's last frame, which has no answer, after the
// program may have ended: on a machine at load 30 that can take longer than
// QTRY's five seconds.
constexpr int ATTENTE_BUREAU = 30000;

using Paires = QList<QPair<QString, QString>>;

const QString ABONNE = QStringLiteral("abonne@exemple.fr");
const QString DESTINATAIRE = QStringLiteral("destinataire@exemple.fr");
const QString DEPASSEMENT = QStringLiteral("depassement@exemple.fr");
// The sandbox's accounts (which take the password's digest only, as the
// operator does), the senders with the test PKI's certificate under a pass
// phrase registered as their own, and a sender without the overrun right.
QList<RoleAuthentification::Compte> comptes()
{
    QList<RoleAuthentification::Compte> liste = BacASable::comptesExemple();
    for (RoleAuthentification::Compte& compte : liste) {
        if (compte.login != DESTINATAIRE)
            BacASable::lierCertificat(compte, PkiTest::chemin(QStringLiteral("utilisateurs/chiffre.pem")));
    }
    RoleAuthentification::Compte sansDepassement = liste.at(2);
    sansDepassement.login = QStringLiteral("sans-depassement@exemple.fr");
    sansDepassement.profil = std::make_shared<Profil>();
    sansDepassement.profil->copier(*liste.at(2).profil);
    sansDepassement.profil->setIdAbonne(4714);
    sansDepassement.droits = 0;
    liste << sansDepassement;
    return liste;
}

// The recipient fields of an input file: Éloïse Martin, complete for every level.
Paires eloise(const QString& courriel = DESTINATAIRE)
{
    return {{DESTINATAIRE_NOM, QStringLiteral("Martin")},
            {DESTINATAIRE_PRENOM, QStringLiteral("Éloïse")},
            {DESTINATAIRE_ADRESSEL1, QStringLiteral("12 rue de la Roquette")},
            {DESTINATAIRE_CODEPOSTAL, QStringLiteral("75011")},
            {DESTINATAIRE_COMMUNE, QStringLiteral("Paris")},
            {DESTINATAIRE_TEL_PRINCIPAL, QStringLiteral("06 12 34 56 78")},
            {DESTINATAIRE_EMAIL, courriel}};
}

QString texte(const QDomElement& parent, const QString& nom)
{
    return parent.firstChildElement(nom).text();
}

QList<QDomElement> enfants(const QDomElement& parent, const QString& nom)
{
    QList<QDomElement> liste;
    for (QDomElement e = parent.firstChildElement(nom); !e.isNull(); e = e.nextSiblingElement(nom))
        liste << e;
    return liste;
}

// "numero:reussi:idErreur" of each envelope element, then of its statuses.
QStringList resume(const QDomElement& liste)
{
    QStringList lignes;
    for (const QDomElement& enveloppe : enfants(liste, QStringLiteral("enveloppe"))) {
        QString ligne = texte(enveloppe, QStringLiteral("numero"));
        for (const QDomElement& statut : enfants(enveloppe, QStringLiteral("statut")))
            ligne += QLatin1Char(':') + texte(statut, QStringLiteral("reussi")) + QLatin1Char(':')
                     + texte(statut.firstChildElement(QStringLiteral("erreur")), QStringLiteral("idErreur"));
        lignes << ligne;
    }
    return lignes;
}

// Every file under a folder, relative, with the SHA-256 of its bytes.
QMap<QString, QByteArray> empreintesFichiers(const QString& dossier)
{
    QMap<QString, QByteArray> empreintes;
    QDirIterator it(dossier, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString fichier = it.next();
        empreintes.insert(QDir(dossier).relativeFilePath(fichier),
                          QCryptographicHash::hash(F::lire(fichier), QCryptographicHash::Sha256).toHex());
    }
    return empreintes;
}
} // namespace

class TestATrelOperateur : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;
    EnvironnementTls m_tls;
    std::unique_ptr<ServeurOperateurTest> m_serveur;
    BacASable m_bac;
    Profil m_expediteur;
    QDomDocument m_sortie;
    int m_runs = 0;

    QString chemin(const QString& relatif) const { return m_dossier->fichier(relatif); }

    // An input file in a folder of its own, with a letter and the signing
    // certificate beside it.
    QString entree(const Paires& parametres)
    {
        const QString lot = chemin(QStringLiteral("lot-%1").arg(++m_runs));
        F::ecrire(lot + QStringLiteral("/lettre.pdf"), F::lettre("lettre " + QByteArray::number(m_runs)));
        QFile::copy(PkiTest::chemin(QStringLiteral("utilisateurs/chiffre.pem")), lot + QStringLiteral("/certificat.pem"));
        F::ecrire(lot + QStringLiteral("/entree.xml"), F::xmlEntree(parametres));
        return lot + QStringLiteral("/entree.xml");
    }

    // One non-interactive run of a new automation; its answer is read back.
    int lancer(const QStringList& arguments)
    {
        const QString sortie = chemin(QStringLiteral("sorties/sortie-%1.xml").arg(++m_runs));
        QDir().mkpath(chemin(QStringLiteral("sorties")));
        const std::unique_ptr<CarteParametres> carte(
            ArgumentLigneCommande::creerArguments(QStringList(arguments) << "xml_sortie=" + sortie));
        ATrel automate;
        const int code = automate.traiter(*carte, false);
        m_sortie = QDomDocument();
        m_sortie.setContent(F::lire(sortie));
        return code;
    }

    QDomElement reponse() const { return m_sortie.documentElement().lastChildElement(QStringLiteral("reponse")); }
    QDomElement liste() const { return m_sortie.documentElement().firstChildElement(QStringLiteral("liste-enveloppes")); }
    QString idErreur() const { return texte(reponse().firstChildElement(QStringLiteral("erreur")), QStringLiteral("idErreur")); }

    QStringList envoi(const Paires& autres)
    {
        return {QStringLiteral("session_service=signer_et_envoyer"),
                QStringLiteral("xml_entree=")
                + entree(Paires{{ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {ENVELOPPE_COURRIER, "lettre.pdf"},
                                {SESSION_MOTDEPASSE, "secret"}}
                         + eloise() + autres)};
    }

    // A letter deposited straight into the post office: its files by name,
    // for a recipient's box (by e-mail) or for guests (empty e-mail).
    qint64 deposer(int niveau, const QString& courriel, const QList<QPair<QString, QByteArray>>& fichiers)
    {
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setPrenom(QStringLiteral("Éloïse"));
        destinataire.setCp(QStringLiteral("75011"));
        destinataire.setEmail(courriel);
        return RoleDepot::deposerDirectement(*m_bac.bureau, m_expediteur, ABONNE, niveau, destinataire, fichiers);
    }

    qint64 deposer(int niveau, const QString& courriel, const QByteArray& contenu = "%PDF-1.4 courrier")
    {
        return deposer(niveau, courriel, {{QStringLiteral("courrier.pdf"), contenu}});
    }

    // The letters deposited, without the copies the sender's box gets after
    // an acknowledgement or a refusal. A pickup's last frame (the letter
    // received) has no answer: the program may have ended before the sandbox
    // has read it, so its states are compared once that frame is in
    // (QTRY_COMPARE).
    QList<int> etatsBureau() const
    {
        QList<int> etats;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            if (lettre.numeroParent < 0)
                etats << lettre.etat;
        return etats;
    }

    int tramesRecues(qint32 type) const
    {
        return int(m_serveur->typesRecus().count(type));
    }

    static void reglerSysteme(const QString& cle, const QString& valeur)
    {
        if (valeur.isNull())
            ConfigurationQuorvane::deleteParametre(cle, CONFIGURATION_SYSTEME);
        else
            ConfigurationQuorvane::setParametre(cle, valeur, CONFIGURATION_SYSTEME);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dossier = std::make_unique<DossierDonneesTest>();
        QString erreur;
        QVERIFY2(m_tls.preparer(*m_dossier, &erreur), qPrintable(erreur));
        QVERIFY(PkiTest::installer(m_dossier->chemin()));
        EnvironnementTls::reglerDelaisSession(10);
        reglerSysteme(ClesConfiguration::ENVELOPPES_PATH_RELEVE, QStringLiteral("enveloppes"));
        // The face-to-face form's background, as installed beside the programs.
        QVERIFY(QDir().mkpath(chemin(QStringLiteral("rsc"))));
        QVERIFY(QFile::copy(qEnvironmentVariable("QUORVANE_BUILD_DIR") + QStringLiteral("/bin/rsc/face_a_face.jpg"),
                            chemin(QStringLiteral("rsc/face_a_face.jpg"))));
        m_expediteur.setNom(QStringLiteral("Dupont"));
        setReponsesXmlActives(true);
    }
    void cleanupTestCase()
    {
        setReponsesXmlActives(false);
        m_dossier.reset();
    }

    void init()
    {
        m_serveur = m_tls.demarrerBacASable(m_bac, comptes());
        QVERIFY(m_serveur);
        reglerSysteme(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QString());
        reglerSysteme(ClesConfiguration::RESEAU_TIMEOUT_RELEVE_SECONDES, QString());
        Trace::setActive(true);
    }
    void cleanup()
    {
        m_serveur.reset();
        m_bac = BacASable();
    }

    // --- Sending ---------------------------------------------------------------

    void signerEtEnvoyer_data()
    {
        QTest::addColumn<Paires>("authentification");
        QTest::addColumn<qint32>("trameAuthentification");
        QTest::newRow("fichier de certificat")
            << Paires{{CERTIFICAT_FICHIER, "certificat.pem"},
                      {CERTIFICAT_MOTDEPASSE, QString::fromLatin1(PkiTest::lire("utilisateurs/chiffre.motdepasse").trimmed())}}
            << qint32(117);
        QTest::newRow("code a usage unique") << Paires{{SESSION_CODE, "123456"}} << qint32(119);
        QTest::newRow("preuve fournie") << Paires{{ENVELOPPE_PREUVEORIGINE, "@preuve"}} << qint32(117);
    }
    // The letter reaches the recipient's box; the response carries its number.
    void signerEtEnvoyer()
    {
        QFETCH(Paires, authentification);
        QFETCH(qint32, trameAuthentification);
        for (auto& [parametre, valeur] : authentification) {
            if (valeur != QLatin1String("@preuve"))
                continue;
            // The caller's proof of origin: the letter's data to sign, signed
            // with the account's certificate, as one line of base64.
            const QString lettre = chemin(QStringLiteral("lot-%1/lettre.pdf").arg(m_runs + 1));
            F::ecrire(lettre, F::lettre("lettre " + QByteArray::number(m_runs + 1)));
            Document document(lettre, {}, MetaDonnees());
            const std::unique_ptr<QBuffer> donnees(document.toBuffer());
            X509* certificat = PkiTest::lireCertificat(QStringLiteral("utilisateurs/clair.pem"));
            EVP_PKEY* cle = PkiTest::lireCle(QStringLiteral("utilisateurs/clair.pem"));
            PKCS7* pkcs7 = OpenSSLFactory::signer(donnees.get(), certificat, cle);
            BIO* bio = BIO_new(BIO_s_mem());
            PEM_write_bio_PKCS7(bio, pkcs7);
            char* octets = nullptr;
            const long taille = BIO_get_mem_data(bio, &octets);
            valeur = QString::fromLatin1(octets, taille)
                         .remove(QStringLiteral("-----BEGIN PKCS7-----"))
                         .remove(QStringLiteral("-----END PKCS7-----"))
                         .remove(QLatin1Char('\n'));
            BIO_free(bio);
            PKCS7_free(pkcs7);
            X509_free(certificat);
            EVP_PKEY_free(cle);
            // That certificate is the account's own for this row.
            RoleAuthentification::Compte compte = comptes().at(0);
            QVERIFY(BacASable::lierCertificat(compte, PkiTest::chemin(QStringLiteral("utilisateurs/clair.pem"))));
            m_bac.authentification->ajouterCompte(compte);
        }
        QCOMPARE(lancer(envoi(authentification << qMakePair(SESSION_IDENTIFIANT, ABONNE))), 0);
        const QList<BureauPosteTest::Lettre> lettres = m_bac.bureau->lettres();
        QCOMPARE(lettres.size(), 1);
        QCOMPARE(lettres.first().boite, DESTINATAIRE);
        QCOMPARE(lettres.first().nature, 0);
        QCOMPARE(texte(reponse(), QStringLiteral("service")), QStringLiteral("signer_et_envoyer"));
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("oui"));
        QCOMPARE(texte(reponse(), QStringLiteral("numero")), QString::number(lettres.first().numero));
        QVERIFY(!reponse().firstChildElement(QStringLiteral("erreur")).hasChildNodes());
        QCOMPARE(tramesRecues(trameAuthentification), 1);
        // The login carries the password's 128-character digest.
        bool login = false;
        for (const TrameJournalisee& trame : m_serveur->journal())
            if (trame.type == 100)
                login = trame.champs.value(1) == QLatin1String("mot de passe: 128 octets");
        QVERIFY(login);
    }

    // Short credits with the overrun right: sent, 5001 and "reussi" "oui".
    void creditsInsuffisants()
    {
        QCOMPARE(lancer(envoi({{SESSION_IDENTIFIANT, DEPASSEMENT}, {SESSION_CODE, "123456"}})), 5001);
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("oui"));
        QCOMPARE(texte(reponse(), QStringLiteral("numero")), QString::number(m_bac.bureau->lettres().first().numero));
        const QDomElement erreur = reponse().firstChildElement(QStringLiteral("erreur"));
        QCOMPARE(texte(erreur, QStringLiteral("chaine")), QStringLiteral("SERVICE_DEPASSEMENT"));
        QVERIFY(texte(erreur, QStringLiteral("messageUtilisateur"))
                    .contains(QStringLiteral("Nombre d'envois disponibles : 0<br>Nombre d'envois requis : ")));
    }

    // Fixed deviation: a run that failed once its letter was prepared (short
    // credits without the overrun right) leaves nothing in the automation's
    // session that the next run of the same object would send or report.
    void echecPuisEnvoiSurLeMemeObjet()
    {
        const auto carte = [](const QStringList& arguments) {
            const std::unique_ptr<CarteParametres> c(ArgumentLigneCommande::creerArguments(arguments));
            return *c;
        };
        ATrel automate;
        const auto e = capturerException([&] {
            automate.traiter(carte(envoi({{SESSION_IDENTIFIANT, "sans-depassement@exemple.fr"}, {SESSION_CODE, "123456"}})),
                             true);
        });
        QVERIFY(e);
        QCOMPARE(e->getCode(), 10407);
        QVERIFY(m_bac.bureau->lettres().isEmpty());
        QCOMPARE(automate.traiter(carte(envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}})), true), 0);
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        QCOMPARE(tramesRecues(105), 1);
    }

    // The automation's letter is known by its input: the same input given
    // again after 5007 (the reply lost) deposits nothing more, and after a
    // success (answered to the caller) it is a letter sent again on purpose.
    void memeEntreeDeuxFois_data()
    {
        QTest::addColumn<bool>("reponsePerdue");
        QTest::addColumn<int>("codeAttendu");
        QTest::addColumn<int>("lettresAttendues");
        QTest::newRow("apres 5007") << true << int(CodeErreur::DEPOT_ISSUE_INCONNUE) << 1;
        QTest::newRow("apres un succes") << false << 0 << 2;
    }

    void memeEntreeDeuxFois()
    {
        QFETCH(bool, reponsePerdue);
        QFETCH(int, codeAttendu);
        QFETCH(int, lettresAttendues);
        if (reponsePerdue)
            m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        const QStringList arguments = envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}});
        QCOMPARE(lancer(arguments), codeAttendu);
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        QCOMPARE(lancer(arguments), codeAttendu);
        QCOMPARE(m_bac.bureau->lettres().size(), lettresAttendues);
        QCOMPARE(tramesRecues(105), lettresAttendues);
    }

    // Mended fault: a letter the operator took but answered with a whole
    // frame of another request's type (a relay mixing up its replies) was
    // recorded not deposited: with three tries it went again within the run
    // (answered a success), with one the run answered 10202 and the same
    // input given again deposited it a second time. The run answers 5007;
    // the same input again deposits nothing more.
    void reponseEtrangere_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("essais");
        QTest::newRow("201 du login, un essai") << 201 << qint32(410) << QStringLiteral("1");
        QTest::newRow("201 du login, trois essais") << 201 << qint32(410) << QStringLiteral("3");
        QTest::newRow("209 des localisations, trois essais") << 209 << qint32(410) << QStringLiteral("3");
        // The operator's refusal of another act (a signature: 204 with the
        // pickup's code) refuses no deposit.
        QTest::newRow("204 d'un acte de releve (10204), un essai") << 204 << qint32(10204) << QStringLiteral("1");
        QTest::newRow("204 d'un acte de releve (10204), trois essais") << 204 << qint32(10204) << QStringLiteral("3");
    }
    void reponseEtrangere()
    {
        QFETCH(int, type);
        QFETCH(qint32, code);
        QFETCH(QString, essais);
        reglerSysteme(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, essais);
        const auto retablir =
            qScopeGuard([] { reglerSysteme(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, QString()); });
        m_serveur->programmerReponse(105, ReponseProgrammee::remplaceeApresTraitement(
                                              TrameOperateur(type, ChargeOperateur::valeur<qint32>(code))));
        const QStringList arguments = envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}});
        // Each run's code and the letters the operator then holds, printed
        // whole when they differ.
        QStringList runs;
        for (int run = 0; run < 2; ++run) {
            const int issue = lancer(arguments);
            runs << QStringLiteral("%1:%2").arg(issue).arg(m_bac.bureau->lettres().size());
        }
        const QString attendu = QStringLiteral("%1:1").arg(int(CodeErreur::DEPOT_ISSUE_INCONNUE));
        QCOMPARE((QVariantList{runs.join(u','), tramesRecues(105), texte(reponse(), QStringLiteral("reussi"))}),
                 (QVariantList{attendu + u',' + attendu, 1, QStringLiteral("non")}));
    }

    void reponseNonEcrite_data()
    {
        QTest::addColumn<QString>("panne");
        QTest::newRow("dossier de sortie absent") << "absent";
        QTest::newRow("dossier de sortie en lecture seule") << "lecture seule";
        QTest::newRow("disque plein") << "plein";
    }
    // Mended fault: the letter's record was retired before its answer was
    // written, and a write that failed said nothing: the run returned 0 with
    // no answer, and the same input given again was deposited again. The
    // answer that cannot be written now ends the run with 303 and a line on
    // the standard error, and the record stays: the same input deposits
    // nothing and gets its answer, the letter's number.
    void reponseNonEcrite()
    {
        QFETCH(QString, panne);
        const QString dossier = chemin(QStringLiteral("sorties-") + QString(panne).replace(QLatin1Char(' '), QLatin1Char('-')));
        std::unique_ptr<SystemeFichiersPlein> plein;
        std::unique_ptr<DossierLectureSeule> lectureSeule;
        int erreurSysteme = ENOENT;
        if (panne == QLatin1String("plein")) {
            plein = std::make_unique<SystemeFichiersPlein>(dossier);
            if (!plein->estMonte())
                QSKIP(qPrintable(QStringLiteral("pas de disque plein reel : ") + plein->raison()));
            QVERIFY(plein->remplir());
            erreurSysteme = ENOSPC;
        } else if (panne == QLatin1String("lecture seule")) {
            lectureSeule = std::make_unique<DossierLectureSeule>(dossier);
            QVERIFY2(lectureSeule->estEnLectureSeule(), qPrintable(dossier));
            erreurSysteme = lectureSeule->erreurAttendue();
        }
        const QString sortie = dossier + QStringLiteral("/sortie.xml");
        const QStringList arguments = envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}});

        QByteArray erreurs;
        int code = -1;
        {
            const CaptureErreurStandard capture;
            const std::unique_ptr<CarteParametres> carte(
                ArgumentLigneCommande::creerArguments(QStringList(arguments) << "xml_sortie=" + sortie));
            ATrel automate;
            code = automate.traiter(*carte, false);
            erreurs = capture.lire();
        }
        QCOMPARE(code, int(CodeErreur::FICHIER_ECRIRE));
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        const qint64 numero = m_bac.bureau->lettres().first().numero;
        const QString ligne = QString::fromUtf8(erreurs);
        QVERIFY2(ligne.contains(QStringLiteral("erreur 303 : Impossible d'écrire dans le fichier : ") + sortie)
                     && ligne.contains(QString::fromLocal8Bit(std::strerror(erreurSysteme)))
                     && ligne.contains(QStringLiteral("La lettre n° ") + QString::number(numero) + QStringLiteral(" est déposée")),
                 erreurs.constData());
        QVERIFY(!QFileInfo::exists(sortie));
        plein.reset();
        lectureSeule.reset();

        // The same input again: nothing more at the operator, and the answer.
        QCOMPARE(lancer(arguments), 0);
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        QCOMPARE(tramesRecues(105), 1);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("oui"));
        QCOMPARE(texte(reponse(), QStringLiteral("numero")), QString::number(numero));
        // That answer written, the record has gone: the same input once more
        // is a letter sent again on purpose.
        QCOMPARE(lancer(arguments), 0);
        QCOMPARE(tramesRecues(105), 2);
    }

    // Mended fault: with the user's settings folder read-only, the run ended
    // with 303 whose message named the automation's own function, neither
    // the record of the deposits nor its folder. It names both in the words
    // of the deposit's check; nothing is deposited, and once the folder is
    // writable the same input goes, once.
    void registreNonInscriptible()
    {
        const QString dossier = QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath();
        const QStringList arguments = envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}});
        {
            const DossierLectureSeule lectureSeule(dossier);
            QVERIFY2(lectureSeule.estEnLectureSeule(), qPrintable(dossier));
            QCOMPARE(lancer(arguments), int(CodeErreur::FICHIER_ECRIRE));
        }
        QCOMPARE(m_bac.bureau->lettres().size(), 0);
        QCOMPARE(tramesRecues(105), 0);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("non"));
        const QDomElement erreur = reponse().firstChildElement(QStringLiteral("erreur"));
        QCOMPARE(texte(erreur, QStringLiteral("chaine")), QStringLiteral("FICHIER_ECRIRE"));
        // The message as the answer holds it (the code's text, then what it
        // names, apart).
        QString message = texte(erreur, QStringLiteral("messageUtilisateur"));
        message.remove(QStringLiteral("<b>")).replace(QStringLiteral("<br><br> "), QString());
        QVERIFY2(message.startsWith(QStringLiteral("Impossible d'écrire dans le fichier : registre des dépôts, dans le "
                                                   "dossier ")
                                    + QDir::toNativeSeparators(dossier)
                                    + QStringLiteral(" : ce dossier n'est pas accessible en écriture")),
                 qPrintable(texte(erreur, QStringLiteral("messageUtilisateur"))));
        // Mended: it ended with "Si le problème persiste, contactez le
        // support Quorvane en joignant le fichier traces.log…", a remedy
        // that is not the caller's, for a trace the same folder refused. It
        // ends with what it names.
        QVERIFY2(!texte(erreur, QStringLiteral("messageUtilisateur")).contains(QStringLiteral("Si le problème persiste"))
                     && texte(erreur, QStringLiteral("messageUtilisateur")).endsWith(QStringLiteral("</b>")),
                 qPrintable(texte(erreur, QStringLiteral("messageUtilisateur"))));

        QCOMPARE(lancer(arguments), 0);
        QCOMPARE(m_bac.bureau->lettres().size(), 1);
        QCOMPARE(tramesRecues(105), 1);
    }

    // Mended fault: a shared preparation the automation added was known by
    // its input, as a letter it sends itself: two added alike were one letter
    // (one dropped as the other's double, or taken as deposited once the
    // other was sent). Each is a letter of its own: both kept, both deposited.
    void preparationsPartageesJumelles()
    {
        const QString partage = chemin(QStringLiteral("partage-jumelles"));
        const QString xml = entree(Paires{{SESSION_IDENTIFIANT, ABONNE}, {ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"},
                                          {ENVELOPPE_COURRIER, "lettre.pdf"}}
                                   + eloise());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(lancer({"session_service=ajouter_preparation_partagee", "repertoire_preparations=" + partage,
                             "xml_entree=" + xml}),
                     0);
        QCOMPARE(QDir(partage + QStringLiteral("/preparations")).entryList(QDir::Files).size(), 2);

        auto session = std::make_unique<Session>();
        session->setAbonne(true);
        session->setUtilisateur(ABONNE, MotDePasseTest::SECRET.constData(), false);
        session->getPreparations()->vider();
        session->setEmplacementPartage(partage);
        session->synchroniserPreparationsPartagees();
        QCOMPARE(session->getPreparations()->rowCount(), 2);
        session->setSelection(nullptr);
        session->setMethodeSignature(-1);
        session->lancerSignatureEtEnvoi(QString(), nullptr);
        QVERIFY(session->wait(60000));
        QCOMPARE(m_bac.bureau->lettres().size(), 2);
        QCOMPARE(tramesRecues(105), 2);
        session->synchroniserPreparationsPartagees();
        QCOMPARE(session->getPreparations()->rowCount(), 0);
        session->reinitialiser();
    }

    void lettreInteroperableEtRetourPrepaye()
    {
        QCOMPARE(lancer(envoi({{SESSION_IDENTIFIANT, ABONNE}, {SESSION_CODE, "123456"}})
                        << "session_service=signer_et_envoyer_lettre_interoperable"),
                 0);
        QCOMPARE(m_bac.bureau->lettres().last().nature, 12);
        QCOMPARE(texte(reponse(), QStringLiteral("service")), QStringLiteral("signer_et_envoyer_lettre_interoperable"));

        const qint64 repondue = m_bac.bureau->lettres().last().numero;
        QCOMPARE(lancer(envoi({}) + QStringList{"session_service=envoyer_enveloppe_t_retour",
                                                "enveloppe_tidreleve=" + QString::number(repondue),
                                                "enveloppe_tcodevalidation=K7Q2"}),
                 0);
        const BureauPosteTest::Lettre retour = m_bac.bureau->lettres().last();
        QCOMPARE(retour.nature, 11);
        QCOMPARE(retour.idReleveT, repondue);
        QCOMPARE(retour.codeValidation, QStringLiteral("K7Q2"));
        QCOMPARE(texte(reponse(), QStringLiteral("numero")), QString::number(retour.numero));

        // A pickup id the operator does not know: its refusal code.
        QCOMPARE(lancer(envoi({}) + QStringList{"session_service=envoyer_enveloppe_t_retour", "enveloppe_tidreleve=42",
                                                "enveloppe_tcodevalidation=K7Q2"}),
                 10202);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("non"));
    }
    // --- Subscriber pickup -------------------------------------------------------

    void releveAbonne_data()
    {
        QTest::addColumn<int>("niveau");
        QTest::addColumn<QString>("service");
        QTest::addColumn<Paires>("signature");
        QTest::newRow("sans signature") << 10 << "relever_abonne" << Paires{};
        QTest::newRow("accuses signes par code") << 40 << "signer_lot_recommandes_abonne" << Paires{{SESSION_CODE, "424242"}};
        QTest::newRow("accuses signes par certificat")
            << 40 << "signer_lot_recommandes_abonne"
            << Paires{{CERTIFICAT_FICHIER, "certificat.pem"},
                      {CERTIFICAT_MOTDEPASSE, QString::fromLatin1(PkiTest::lire("utilisateurs/chiffre.motdepasse").trimmed())}};
    }
    // Three letters in batches of two, each extracted into the pickup folder's
    // sub-folder named by its number; registered ones acknowledged first.
    void releveAbonne()
    {
        QFETCH(int, niveau);
        QFETCH(QString, service);
        QFETCH(Paires, signature);
        reglerSysteme(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("2"));
        QList<qint64> numeros;
        for (int i = 0; i < 3; ++i)
            numeros << deposer(niveau, DESTINATAIRE,
                               {{QStringLiteral("courrier-%1.pdf").arg(i), "%PDF-1.4 courrier " + QByteArray::number(i)}});
        const QString xml = entree(Paires{{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                          {REPERTOIRE_RELEVE, "releves"}}
                                   + signature);
        const qsizetype traces = m_dossier->lireTraces().size();
        QCOMPARE(lancer({"session_service=" + service, "xml_entree=" + xml}), 0);

        const QString releves = QFileInfo(xml).absolutePath() + QStringLiteral("/releves/");
        QStringList attendu;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(F::lire(releves + QString::number(numeros[i]) + QStringLiteral("/courrier-%1.pdf").arg(i)),
                     "%PDF-1.4 courrier " + QByteArray::number(i));
            attendu << QString::number(numeros[i]) + QStringLiteral(":oui:");
        }
        QCOMPARE(resume(liste()), attendu);
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), (QList<int>{80, 80, 80}), ATTENTE_BUREAU);
        QCOMPARE(tramesRecues(101), 3);
        QCOMPARE(tramesRecues(106), niveau == 40 ? 3 : 0);
        const QByteArray suite = m_dossier->lireTraces().mid(traces);
        QVERIFY(suite.contains("nb localisations restantes = 3"));
        QVERIFY(suite.contains("nb localisations restantes = 1"));
        QVERIFY(!suite.contains("nb localisations restantes = 2"));
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("oui"));
        QCOMPARE(texte(reponse(), QStringLiteral("service")), service);
    }

    // A registered letter picked up without signing: a success, no extraction.
    void recommandeSansSignature()
    {
        const qint64 numero = deposer(40, DESTINATAIRE);
        const QString xml = entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                    {REPERTOIRE_RELEVE, "releves"}});
        QCOMPARE(lancer({"session_service=relever_abonne", "xml_entree=" + xml}), 0);
        QCOMPARE(resume(liste()), QStringList{QString::number(numero) + QStringLiteral(":oui:")});
        QVERIFY(!QFileInfo::exists(QFileInfo(xml).absolutePath() + QStringLiteral("/releves/") + QString::number(numero)));
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), QList<int>{60}, ATTENTE_BUREAU);
        QCOMPARE(tramesRecues(106), 0);
    }

    // Service 3 takes the one number asked for; an unknown one, or an empty
    // box, gives 5000 and "reussi" "non".
    void unSeulNumero()
    {
        const qint64 premier = deposer(40, DESTINATAIRE);
        const qint64 second = deposer(40, DESTINATAIRE);
        const Paires compte{{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"}, {SESSION_CODE, "424242"}};
        QCOMPARE(lancer({"session_service=signer_recommande_abonne", "enveloppe_numero=" + QString::number(second),
                         "xml_entree=" + entree(compte)}),
                 0);
        QCOMPARE(resume(liste()), QStringList{QString::number(second) + QStringLiteral(":oui:")});
        // The letter not asked for was never picked up: it still waits (70).
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), (QList<int>{70, 80}), ATTENTE_BUREAU);

        const qsizetype traces = m_dossier->lireTraces().size();
        QCOMPARE(lancer({"session_service=signer_recommande_abonne", "enveloppe_numero=999", "xml_entree=" + entree(compte)}),
                 5000);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("non"));
        QVERIFY(liste().isNull());
        QVERIFY(m_dossier->lireTraces().mid(traces).contains("ATrel::releverAbonne\trien à relever"));
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), (QList<int>{70, 80}), ATTENTE_BUREAU);
        Q_UNUSED(premier);

        QCOMPARE(lancer({"session_service=refuser_recommande_abonne", "enveloppe_numero=" + QString::number(premier),
                         "xml_entree=" + entree(compte)}),
                 0);
        QCOMPARE(lancer({"session_service=relever_abonne", "xml_entree=" + entree(compte)}), 5000);
        QCOMPARE(texte(reponse(), QStringLiteral("reussi")), QStringLiteral("non"));
    }

    // A deadline already passed: no pickup starts, 5005 counts what is left.
    void delaiEcoule()
    {
        for (int i = 0; i < 3; ++i)
            deposer(10, DESTINATAIRE);
        QCOMPARE(lancer({"session_service=relever_abonne",
                         "xml_entree=" + entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                                 {SESSION_TIMEOUT, "0"}})}),
                 5005);
        QVERIFY(!liste().isNull());
        QVERIFY(!liste().hasChildNodes());
        QCOMPARE(tramesRecues(101), 0);
        const QDomElement erreur = reponse().firstChildElement(QStringLiteral("erreur"));
        QCOMPARE(texte(erreur, QStringLiteral("chaine")), QStringLiteral("TIMEOUT_RELEVE"));
        QVERIFY2(texte(erreur, QStringLiteral("messageUtilisateur")).contains(QStringLiteral(": 3 courriers restent")),
                 qPrintable(texte(erreur, QStringLiteral("messageUtilisateur"))));
    }

    // Deliberate choice: a batch size below 1 counts as 10, so the
    // pickups start at once instead of idling to the deadline.
    void tailleDeLotNulle()
    {
        reglerSysteme(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("0"));
        const qint64 premier = deposer(10, DESTINATAIRE);
        const qint64 second = deposer(10, DESTINATAIRE);
        QCOMPARE(lancer({"session_service=relever_abonne",
                         "xml_entree=" + entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                                 {SESSION_TIMEOUT, "600"}, {REPERTOIRE_RELEVE, "releves"}})}),
                 0);
        QCOMPARE(resume(liste()), (QStringList{QString::number(premier) + ":oui:", QString::number(second) + ":oui:"}));
    }

    // Deliberate choice: a letter whose extraction fails leaves the list
    // with its failed status and its saved file; the others are extracted.
    // The pickup folder lies so deep that the refused letter's long name
    // passes what the system takes for a path (301), while the short names
    // and the saved envelopes fit. (Neither a link under the letter's own
    // name nor one in place of its folder fails it any more: the letter
    // takes a numbered name, or a numbered folder.)
    void extractionEnEchec()
    {
        reglerSysteme(ClesConfiguration::RESEAU_NB_THREADS_RELEVE, QStringLiteral("2"));
        const QString nomLong = QString(246, u'b') + QStringLiteral(".pdf");
        const qint64 premier = deposer(10, DESTINATAIRE, {{QStringLiteral("a.pdf"), "a"}});
        const qint64 refuse = deposer(10, DESTINATAIRE, {{nomLong, "b"}});
        const qint64 dernier = deposer(10, DESTINATAIRE, {{QStringLiteral("c.pdf"), "c"}});
        const Paires compte{{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"}};
        const QString xml = entree(compte);
        const QString lot = QFileInfo(xml).canonicalPath();
        // "<pickup folder>/<number>/<long name>" is one byte past the 4096 of a path.
        const qsizetype longueur = 4096 - 1 - QString::number(refuse).size() - 1 - nomLong.size();
        const qsizetype voulu = longueur - lot.size() - 1;
        QString relatif = QStringLiteral("releves");
        while (voulu - relatif.size() > 201)
            relatif += QLatin1Char('/') + QString(200, u'r');
        // The rest as one more name, or one more letter to the last.
        const qsizetype reste = voulu - relatif.size();
        relatif += reste >= 2 ? QLatin1Char('/') + QString(reste - 1, u'r') : QString(reste, u'r');
        QCOMPARE(lot.size() + 1 + relatif.size(), longueur);
        F::ecrire(xml, F::xmlEntree(compte + Paires{{REPERTOIRE_RELEVE, relatif}}));
        const QString releves = lot + QLatin1Char('/') + relatif + QLatin1Char('/');

        QCOMPARE(lancer({"session_service=relever_abonne", "xml_entree=" + xml}), 0);
        QCOMPARE(resume(liste()), (QStringList{QString::number(premier) + ":oui:", QString::number(refuse) + ":non:301",
                                               QString::number(dernier) + ":oui:"}));
        QCOMPARE(F::lire(releves + QString::number(dernier) + QStringLiteral("/c.pdf")), QByteArray("c"));
        QStringList gardes;
        QDirIterator it(releves + QStringLiteral("qvdocs_temp"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            gardes << it.next().section(QLatin1Char('/'), -1);
        QCOMPARE(gardes.size(), 1);
        QVERIFY(gardes.first().contains(QString::number(refuse)));
    }

    // Mended fault: the letter's folder planted as a link (the pickup
    // folder's sub-folder named by its number) sent the letter to the
    // link's target outside the pickup folder. The link stays as it was
    // and the letter takes the numbered folder "0<number>".
    void dossierDExtractionEnLien()
    {
        const qint64 numero = deposer(10, DESTINATAIRE, {{QStringLiteral("a.pdf"), "a"}});
        const QString xml = entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                    {REPERTOIRE_RELEVE, "releves"}});
        const QString releves = QFileInfo(xml).absolutePath() + QStringLiteral("/releves/");
        const QString dehors = chemin(QStringLiteral("dehors-%1").arg(numero));
        QVERIFY(QDir().mkpath(releves));
        QVERIFY(QDir().mkpath(dehors));
        QVERIFY(QFile::link(dehors, releves + QString::number(numero)));

        QCOMPARE(lancer({"session_service=relever_abonne", "xml_entree=" + xml}), 0);
        QCOMPARE(resume(liste()), QStringList{QString::number(numero) + QStringLiteral(":oui:")});
        QCOMPARE(F::lire(releves + QLatin1Char('0') + QString::number(numero) + QStringLiteral("/a.pdf")),
                 QByteArray("a"));
        QCOMPARE(QDir(dehors).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
        QVERIFY(QFileInfo(releves + QString::number(numero)).isSymLink());
    }

    // Fixed deviation: a location whose pickup could not start is reported
    // with its number and a failed status instead of vanishing.
    void lotNonDemarre()
    {
        const qint64 numero = deposer(10, DESTINATAIRE);
        const QString adresse = m_serveur->adresse();
        m_serveur->programmerReponse(
            111, ReponseProgrammee::envoyer(TrameOperateur(
                     209, RoleLocalisation::chargeLocalisations(
                              {{QStringLiteral("1234"), adresse},
                               {QString::number(numero), adresse, QStringLiteral("70"), BureauPosteTest::texteOpaque(numero)}}))));
        QCOMPARE(lancer({"session_service=relever_abonne",
                         "xml_entree=" + entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                                                 {REPERTOIRE_RELEVE, "releves"}})}),
                 0);
        QCOMPARE(resume(liste()), (QStringList{"1234:non:10204", QString::number(numero) + ":oui:"}));
    }

    // --- Guest pickup and refusals ----------------------------------------------

    void releveInvite_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("niveau");
        QTest::addColumn<Paires>("autres");
        QTest::addColumn<QString>("resultat");  // "@" stands for the letter's number
        QTest::newRow("releve") << "relever_invite" << 10 << Paires{} << "@:oui:";
        QTest::newRow("accuse signe") << "signer_recommande_invite" << 40 << Paires{{SESSION_CODE, "654321"}} << "@:oui:";
        QTest::newRow("numero inconnu") << "relever_invite" << 10 << Paires{{ENVELOPPE_NUMERO, "999999"}} << "0:non:212";
        QTest::newRow("identite refusee") << "relever_invite" << 10 << Paires{{DESTINATAIRE_NOM, "Durand"}} << "@:non:211";
        QTest::newRow("refus") << "refuser_recommande_invite" << 40 << Paires{} << "@:oui:";
    }
    void releveInvite()
    {
        QFETCH(QString, service);
        QFETCH(int, niveau);
        QFETCH(Paires, autres);
        QFETCH(QString, resultat);
        const qint64 numero = deposer(niveau, QString(), "%PDF-1.4 pour un invite");
        // The row's own values come last: they win.
        const QString xml = entree(eloise(QString())
                                   + Paires{{ENVELOPPE_NUMERO, QString::number(numero)}, {REPERTOIRE_RELEVE, "releves"}}
                                   + autres);
        QCOMPARE(lancer({"session_service=" + service, "xml_entree=" + xml}), 0);
        QCOMPARE(resume(liste()), QStringList{QString(resultat).replace(QLatin1Char('@'), QString::number(numero))});
        const QDomElement enveloppe = liste().firstChildElement(QStringLiteral("enveloppe"));
        const QString extrait = QFileInfo(xml).absolutePath() + QStringLiteral("/releves/") + QString::number(numero)
                                + QStringLiteral("/courrier.pdf");
        if (resultat.endsWith(QLatin1String("212"))) {
            QStringList forme;
            for (QDomElement e = enveloppe.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
                forme << e.tagName();
            for (QDomElement e = enveloppe.firstChildElement(QStringLiteral("statut")).firstChildElement(); !e.isNull();
                 e = e.nextSiblingElement())
                forme << e.tagName();
            QCOMPARE(forme, (QStringList{"numero", "destinataire", "emetteur", "statut", "date", "reussi", "erreur"}));
            QCOMPARE(texte(enveloppe.firstChildElement(QStringLiteral("statut")).firstChildElement(QStringLiteral("erreur")),
                           QStringLiteral("messageUtilisateur")),
                     QStringLiteral("Le numero d'enveloppe est incorrect."));
            QCOMPARE(texte(enveloppe.firstChildElement(QStringLiteral("statut")).firstChildElement(QStringLiteral("erreur")),
                           QStringLiteral("chaine")),
                     QStringLiteral("SC_LOCALISATIONS_ID_ERREUR"));
            QVERIFY(!enveloppe.firstChildElement(QStringLiteral("emetteur")).isNull());
            QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), QList<int>{niveau == 40 ? 60 : 70}, ATTENTE_BUREAU);
        } else if (resultat.endsWith(QLatin1String("211"))) {
            QCOMPARE(texte(enveloppe.firstChildElement(QStringLiteral("destinataire")), QStringLiteral("nom")),
                     Profil::ERREUR_COMPARAISON_CHAMP);
            QCOMPARE(texte(enveloppe.firstChildElement(QStringLiteral("statut")).firstChildElement(QStringLiteral("erreur")),
                           QStringLiteral("messageUtilisateur")),
                     QStringLiteral("Le profil destinataire saisi est incorrect."));
            QVERIFY(!QFileInfo::exists(extrait));
        } else if (service == QLatin1String("refuser_recommande_invite")) {
            QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), QList<int>{560}, ATTENTE_BUREAU);
            QVERIFY(!QFileInfo::exists(extrait));
        } else {
            QCOMPARE(F::lire(extrait), QByteArray("%PDF-1.4 pour un invite"));
            QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), QList<int>{80}, ATTENTE_BUREAU);
            QCOMPARE(tramesRecues(106), niveau == 40 ? 1 : 0);
        }
    }

    void refusAbonne()
    {
        const qint64 garde = deposer(40, DESTINATAIRE);
        const qint64 refuse = deposer(40, DESTINATAIRE);
        QCOMPARE(lancer({"session_service=refuser_recommande_abonne", "enveloppe_numero=" + QString::number(refuse),
                         "xml_entree=" + entree({{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"}})}),
                 0);
        QCOMPARE(resume(liste()), QStringList{QString::number(refuse) + QStringLiteral(":oui:")});
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), (QList<int>{70, 560}), ATTENTE_BUREAU);
        QCOMPARE(tramesRecues(113), 1);
        Q_UNUSED(garde);
    }

    void accuseSansReponse_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<qint32>("requete");
        QTest::addColumn<int>("etatFinal");
        QTest::addColumn<int>("nature");
        QTest::newRow("signature") << QStringLiteral("signer_recommande_abonne") << qint32(106)
                                   << int(BureauPosteTest::ETAT_RELEVEE)
                                   << int(BureauPosteTest::NATURE_ACCUSE_DE_RECEPTION);
        QTest::newRow("refus") << QStringLiteral("refuser_recommande_abonne") << qint32(113)
                               << int(BureauPosteTest::ETAT_NON_SIGNEE) << int(BureauPosteTest::NATURE_AVIS_DE_REFUS);
    }
    // Mended fault: the operator recorded the signature (or the refusal) and
    // the reply that handed the letter out was lost; the run answered the
    // failure, but the operator listed the letter no more, and the next run
    // of the same act answered 5000: the signed letter was lost to the
    // recipient. The run answers the failure and keeps the letter (its file,
    // never noted deleted); the operator lists it until a client holds it,
    // and the next run of the same act gets it in the state the act gave it
    // (the signed letter extracted, the refused one answered refused), with
    // one copy for the sender.
    void accuseSansReponse()
    {
        QFETCH(QString, service);
        QFETCH(qint32, requete);
        QFETCH(int, etatFinal);
        QFETCH(int, nature);
        const qint64 numero = deposer(40, DESTINATAIRE, {{QStringLiteral("courrier.pdf"), "%PDF-1.4 sans reponse"}});
        const Paires compte{{SESSION_IDENTIFIANT, DESTINATAIRE}, {SESSION_MOTDEPASSE, "secret"},
                            {SESSION_CODE, "424242"}, {REPERTOIRE_RELEVE, "releves"}};
        m_serveur->programmerReponse(requete, ReponseProgrammee::perdueApresTraitement());
        QCOMPARE(lancer({"session_service=" + service, "enveloppe_numero=" + QString::number(numero),
                         "xml_entree=" + entree(compte)}),
                 0);
        const QStringList premier = resume(liste());
        QTRY_COMPARE_WITH_TIMEOUT(etatsBureau(), QList<int>{etatFinal}, ATTENTE_BUREAU);

        // The next run, as a script does after a failure: the same act again.
        const QString xml = entree(compte);
        QCOMPARE(lancer({"session_service=" + service, "enveloppe_numero=" + QString::number(numero),
                         "xml_entree=" + xml}),
                 0);
        int copies = 0;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            copies += lettre.numeroParent == numero && lettre.nature == nature ? 1 : 0;
        const QString extrait = QFileInfo(xml).absolutePath() + QStringLiteral("/releves/") + QString::number(numero)
                                + QStringLiteral("/courrier.pdf");
        QCOMPARE((QVariantList{premier.value(0).startsWith(QString::number(numero) + QStringLiteral(":non:")),
                               resume(liste()), copies, tramesRecues(requete),
                               F::lire(extrait).isEmpty() ? QByteArray() : F::lire(extrait)}),
                 (QVariantList{true, QStringList{QString::number(numero) + QStringLiteral(":oui:")}, 1, 1,
                               requete == 106 ? QByteArray("%PDF-1.4 sans reponse") : QByteArray()}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_bac.bureau->lettre(numero)->remiseAConfirmer, ATTENTE_BUREAU);
    }

    // --- Registration --------------------------------------------------------------

    void inscription()
    {
        const QString xml = entree(Paires{{SESSION_IDENTIFIANT, ABONNE}, {SESSION_MOTDEPASSE, "secret"},
                                          {SESSION_CODE, "123456"}, {DESTINATAIRE_MOTDEPASSE, "Motdepasse1"},
                                          {REPERTOIRE_RELEVE, "fiches"}}
                                   + eloise(QStringLiteral("nouvelle@exemple.fr")));
        QCOMPARE(lancer({"session_service=inscrire_destinataire", "xml_entree=" + xml}), 0);
        const QDomElement racine = m_sortie.documentElement();
        QCOMPARE(texte(racine.firstChildElement(QStringLiteral("destinataire")), QStringLiteral("email")),
                 QStringLiteral("nouvelle@exemple.fr"));
        const QDomElement fiche = racine.firstChildElement(QStringLiteral("fiche_face_a_face"));
        const QString pdf = QFileInfo(xml).absolutePath() + QStringLiteral("/fiches/") + texte(fiche, QStringLiteral("nom"));
        QVERIFY(F::lire(pdf).startsWith("%PDF"));
        QCOMPARE(texte(fiche, QStringLiteral("taille")), QString::number(QFileInfo(pdf).size()));
        bool inscrite = false;
        for (const BureauPosteTest::Boite& boite : m_bac.bureau->boites())
            inscrite = inscrite || (boite.login == QLatin1String("nouvelle@exemple.fr") && boite.inscrit);
        QVERIFY(inscrite);
        QCOMPARE(texte(reponse(), QStringLiteral("service")), QStringLiteral("inscrire_destinataire"));
    }

    // --- Isolation from the logged-in user -------------------------------------------

    void isolation_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("reussit");
        QTest::addColumn<bool>("interactif");
        QTest::newRow("preparation reussie") << "ajouter_preparation_partagee" << true << false;
        QTest::newRow("preparation en echec") << "ajouter_preparation_partagee" << false << false;
        QTest::newRow("preparation, exception") << "ajouter_preparation_partagee" << false << true;
        QTest::newRow("envoi reussi") << "signer_et_envoyer" << true << false;
        QTest::newRow("envoi en echec") << "signer_et_envoyer" << false << false;
        QTest::newRow("envoi, exception") << "signer_et_envoyer" << false << true;
    }
    // Fixed deviation: with the program's user logged in, a run for another
    // login that switches tracing off leaves, once done and once its object is
    // gone, the subscriber settings file selected, every settings and store
    // file, the remembered password and the trace switch as they were.
    void isolation()
    {
        QFETCH(QString, service);
        QFETCH(bool, reussit);
        QFETCH(bool, interactif);

        // The program's user: a login of this test alone, since the credential
        // store is shared with the tests that run beside this one.
        const QString utilisateur = QStringLiteral("utilisateur.automatisation@exemple.fr");
        auto principale = std::make_unique<Session>();
        principale->setAbonne(true);
        principale->setUtilisateur(utilisateur, MotDePasseTest::SECRET.constData(), true);
        auto* contact = new Destinataire;
        contact->setNom(QStringLiteral("Carnet"));
        principale->getContacts()->ajouterContact(contact);
        try {
            principale->sauvegarder();
        } catch (ExceptionsQuorvane* e) {
            // No credential store reachable: the rest is checked all the same.
            QCOMPARE(e->getCode(), 5006);
            delete e;
        }
        const QString fichierAbonne = ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE);
        const QString dernier = ConfigurationQuorvane::getParametre(ClesConfiguration::UTILISATEUR_LAST_USER,
                                                                   CONFIGURATION_UTILISATEUR);
        // Every deposit is recorded, the automation's too: in the record of
        // the deposits of the user's settings folder, which the programs of
        // the user share whatever their login (the record's files aside).
        const QString dossierRegistre = QDir(m_dossier->home()).relativeFilePath(
            ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR));
        const QString registre = dossierRegistre + QLatin1Char('/') + RegistreDepots::NOM;
        const auto sansRegistre = [&dossierRegistre](QMap<QString, QByteArray> liste) {
            liste.removeIf([&dossierRegistre](const auto& entree) {
                return entree.key().startsWith(dossierRegistre + QStringLiteral("/depots"));
            });
            return liste;
        };
        const QMap<QString, QByteArray> tousAvant = empreintesFichiers(m_dossier->home());
        QMap<QString, QByteArray> fichiers = sansRegistre(tousAvant);
        QVERIFY(fichiers.keys().join(QLatin1Char(' ')).contains(QStringLiteral("contacts.dat")));
        QByteArray secret;
        const CoffreIdentifiants::Resultat coffre = CoffreIdentifiants::lire(utilisateur, secret);
        Trace::setActive(true);

        Paires parametres{{TRACES_ACTIVER, "non"}, {SESSION_IDENTIFIANT, DEPASSEMENT}, {SESSION_MOTDEPASSE, "secret"},
                          {ENVELOPPE_NIVEAUDESERVICE, "SIMPLE"}, {ENVELOPPE_COURRIER, "lettre.pdf"}};
        parametres += eloise();
        QStringList arguments{"session_service=" + service};
        if (service == QLatin1String("signer_et_envoyer"))
            parametres << qMakePair(SESSION_CODE, QString::fromLatin1(reussit ? "123456" : "000000"));
        else if (reussit)
            arguments << "repertoire_preparations=" + chemin(QStringLiteral("partage"));
        arguments << "xml_entree=" + entree(parametres);
        if (!interactif)
            arguments << "xml_sortie=" + chemin(QStringLiteral("sorties/isolation-%1.xml").arg(++m_runs));
        {
            const std::unique_ptr<CarteParametres> carte(ArgumentLigneCommande::creerArguments(arguments));
            ATrel automate;
            int code = -1;
            const auto e = capturerException([&] { code = automate.traiter(*carte, interactif); });
            QCOMPARE(bool(e), interactif);
            if (!interactif)
                QCOMPARE(code == 0 || code == 5001, reussit);
            QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), fichierAbonne);
            QCOMPARE(Trace::estActive(), true);
        }
        QCOMPARE(ConfigurationQuorvane::getChemin(CONFIGURATION_ABONNE), fichierAbonne);
        QCOMPARE(ConfigurationQuorvane::getParametre(ClesConfiguration::UTILISATEUR_LAST_USER, CONFIGURATION_UTILISATEUR),
                 dernier);
        const QMap<QString, QByteArray> tousApres = empreintesFichiers(m_dossier->home());
        // The deposit went through the record: written (the letter may be at
        // the operator, then its outcome), whatever earlier tests left there.
        if (service == QLatin1String("signer_et_envoyer") && reussit) {
            QVERIFY2(tousApres.contains(registre), qPrintable(tousApres.keys().join(QLatin1Char(' '))));
            const auto registreSeul = [&dossierRegistre](QMap<QString, QByteArray> liste) {
                liste.removeIf([&dossierRegistre](const auto& entree) {
                    return !entree.key().startsWith(dossierRegistre + QStringLiteral("/depots"));
                });
                return liste;
            };
            QVERIFY(registreSeul(tousApres) != registreSeul(tousAvant));
        }
        QCOMPARE(sansRegistre(tousApres), fichiers);
        QByteArray apres;
        QCOMPARE(CoffreIdentifiants::lire(utilisateur, apres), coffre);
        QCOMPARE(apres, secret);
        QCOMPARE(Trace::estActive(), true);
        if (service == QLatin1String("signer_et_envoyer"))
            QCOMPARE(m_bac.bureau->lettres().size(), reussit ? 1 : 0);
        principale.reset();
        CoffreIdentifiants::effacer(utilisateur);
    }
};


QTEST_GUILESS_MAIN(TestATrelOperateur)
#include "tst_ATrelOperateur.moc"
