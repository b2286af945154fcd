// Sign and send, registration and prepaid return, end to end (the pickups
// are tst_SessionDepotReleve's): the session against the sandbox operator on
// loopback (real TLS, real frames, real signatures of the test PKI).
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "ChargeOperateur.h"
#include "JournalOperateur.h"
#include "LettresSession.h"
#include "RetenueDepot.h"
#include "SessionDepotTest.h"

#include "exchange/Echange.h"
#include "exchange/Interruption.h"
#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/ModelProgressionTotale.h"
#include "exchange/Operation.h"
#include "exchange/RetenueListes.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <future>
#include <memory>

Q_DECLARE_METATYPE(ReponseProgrammee)

namespace
{
// The kernel's flags of the mapping that holds `adresse` (the "VmFlags:" line
// of /proc/self/smaps); empty when no mapping holds it.
QStringList drapeauxDuMappage(const void* adresse)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const quintptr cible = reinterpret_cast<quintptr>(adresse);
    bool dedans = false;
    for (const QByteArray& ligne : smaps.readAll().split('\n')) {
        const int tiret = ligne.indexOf('-');
        const int blanc = ligne.indexOf(' ');
        if (tiret > 0 && blanc > tiret) {
            bool ok1 = false, ok2 = false;
            const quintptr debut = ligne.left(tiret).toULongLong(&ok1, 16);
            const quintptr fin = ligne.mid(tiret + 1, blanc - tiret - 1).toULongLong(&ok2, 16);
            dedans = ok1 && ok2 && debut <= cible && cible < fin;
        } else if (dedans && ligne.startsWith("VmFlags:")) {
            return QString::fromLatin1(ligne.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return {};
}
} // namespace

class TestSessionDepot : public SessionDepotTest
{
    Q_OBJECT

    // Two letters, the sending started without a signing means, and the
    // operator holding its reply to the first (the run is then on it).
    void envoyerDeuxLettresRetenues(const RetenueDepot& retenue)
    {
        for (int i = 0; i < 2; ++i)
            preparer(*m_session);
        m_serveur->programmerReponse(105, retenue.reponse());
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        m_session->lancerSignatureEtEnvoi(QString(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(connexionsDeDepot(m_serveur->journal()).value(0).value(0), 105, 30000);
    }

    QList<int> etatsTransfert(Session& session) const
    {
        QList<int> etats;
        for (int i = 0; i < session.getPreparations()->rowCount(); ++i)
            etats << int(session.getPreparations()->getOperation(i)->getProgression());
        return etats;
    }

    // How many proofs of origin each preparation's envelope holds.
    QList<int> preuvesOrigine(Session& session) const
    {
        QList<int> nombres;
        for (int i = 0; i < session.getPreparations()->rowCount(); ++i) {
            const QList<Preuve*>* preuves = session.getPreparations()->getOperation(i)->getEnveloppe()->getPreuves();
            nombres << int(std::count_if(preuves->cbegin(), preuves->cend(),
                                         [](const Preuve* p) { return p->getType() == Preuve::ORIGINE; }));
        }
        return nombres;
    }

private Q_SLOTS:
    // Three preparations signed with a certificate file, or with the maker's
    // material from the settings: one discovery, then one connection carrying
    // the three deposits and the disconnect; numbers stored, credits deducted.
    void signerEtDeposerTrois_data()
    {
        QTest::addColumn<int>("methode");
        QTest::newRow("fichier de certificat") << int(SIGNATURE_CERTIFICAT_LOGICIEL);
        QTest::newRow("materiel de l'editeur") << int(SIGNATURE_INVALIDE);
    }
    void signerEtDeposerTrois()
    {
        QFETCH(int, methode);
        for (int i = 0; i < 3; ++i)
            preparer(*m_session);
        envoyer(*m_session, methode);

        QList<qint64> numeros;
        for (int i = 0; i < 3; ++i) {
            Enveloppe* enveloppe = m_session->getPreparations()->getOperation(i)->getEnveloppe();
            numeros << enveloppe->getNumero();
            QVERIFY(enveloppe->getPreuve(Preuve::ORIGINE)->getPkcs7() != nullptr);
        }
        const QList<BureauPosteTest::Lettre> lettres = m_bac.bureau->lettres();
        QCOMPARE(numeros, (QList<qint64>{lettres.at(0).numero, lettres.at(1).numero, lettres.at(2).numero}));
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -98, -98}));
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{{105, 105, 105, 110}}));
        QCOMPARE(m_session->getCreditsDisponibles(),
                 100 - 3 * m_session->getPreparations()->getOperation(0)->getEnveloppe()->getNombreCredits());
    }

    // The run signs the next row to send while the server answers the
    // current one: every row sent carries one proof of origin of its own,
    // made with its own names, and a row outside the selection none.
    void signatureDeLaLigneSuivante()
    {
        for (int i = 0; i < 4; ++i)
            preparer(*m_session);
        // The session takes the selection over.
        m_session->setSelection(new QList<int>{0, 2, 3});
        envoyer(*m_session, SIGNATURE_CERTIFICAT_LOGICIEL);
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -100, -98, -98}));
        QCOMPARE(preuvesOrigine(*m_session), (QList<int>{1, 0, 1, 1}));
        for (int ligne : {0, 2, 3}) {
            Enveloppe* enveloppe = m_session->getPreparations()->getOperation(ligne)->getEnveloppe();
            std::unique_ptr<QBuffer> noms(enveloppe->getDonneesASigner(Preuve::ORIGINE));
            noms->open(QIODevice::ReadOnly);
            QCOMPARE(OpenSSLFactory::extrairePKCS7Data(enveloppe->getPreuve(Preuve::ORIGINE)->getPkcs7()),
                     QCryptographicHash::hash(noms->readAll(), QCryptographicHash::Sha512));
        }
    }

    // A letter of many megabytes has its deposit payload in memory marked for
    // the system's large pages ("hg"), which spares a fault and a translation
    // miss per 4 KB page while it is written, digested, encrypted and wiped; a
    // small one stays in ordinary memory. The payload and its digest are
    // those of any other letter.
    void charge_grandeLettreEnGrandesPages_data()
    {
        QTest::addColumn<int>("kilooctets");
        QTest::addColumn<bool>("grandesPages");
        QTest::newRow("12 Mo") << 12 * 1024 << true;
        QTest::newRow("300 Ko") << 300 << false;
    }
    void charge_grandeLettreEnGrandesPages()
    {
        QFETCH(int, kilooctets);
        QFETCH(bool, grandesPages);
        if (!QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
            QSKIP("system without large pages");
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Martin"));
        destinataire.setEmail(DESTINATAIRE);
        const QByteArray contenu(qsizetype(kilooctets) * 1024, 'L');
        Operation* operation = m_session->ajouterPreparationDocument(
            Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataire, Fichier(QStringLiteral("grande.pdf"), contenu), {},
            MetaDonnees(), 0, InfosCourrierHybride(), -1, QDateTime(), Enveloppe::SIMPLE);
        std::unique_ptr<Echange> depot(m_session->creerDepot(*operation->getEnveloppe()));
        const QByteArray& charge = depot->getDonnees()->buffer();
        QVERIFY(charge.size() > contenu.size());
        QVERIFY(charge.contains(contenu));
        QCOMPARE(*depot->getHashCode(), QCryptographicHash::hash(charge, QCryptographicHash::Sha512));
        const QStringList drapeaux = drapeauxDuMappage(charge.constData() + charge.size() / 2);
        QVERIFY(!drapeaux.isEmpty());
        QCOMPARE(drapeaux.contains(QStringLiteral("hg")), grandesPages);
    }

    // "Transfert/Depot/Nbr_Essais" = N gives N - 1 attempts, never fewer than
    // one, all on the same connection.
    void nombreEssais_data()
    {
        QTest::addColumn<QString>("essais");
        QTest::addColumn<int>("envois");
        QTest::newRow("absent") << QString() << 1;
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2") << "2" << 1;
        QTest::newRow("3") << "3" << 2;
        QTest::newRow("pas un nombre") << "deux" << 1;
    }
    void nombreEssais()
    {
        QFETCH(QString, essais);
        QFETCH(int, envois);
        setEssais(essais);
        for (int i = 0; i < 5; ++i)
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QList<qint32> attendu(envois, 105);
        attendu << 110;
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{attendu}));
        QCOMPARE(m_session->getPreparations()->getOperation(0)->getErreur()->getCode(), 10202);
    }

    // The operator's own refusal of a deposit (204 with one of the causes a
    // deposit is refused for, or with no code) is the letter not deposited:
    // tried again on the same connection while attempts remain, then the row
    // fails with that code, a letter to send, in no doubt.
    void refusDuDepot_data()
    {
        QTest::addColumn<QByteArray>("charge");
        QTest::addColumn<int>("code");
        QTest::newRow("protocole de depot") << ChargeOperateur::valeur<qint32>(10202) << 10202;
        QTest::newRow("sans code") << QByteArray() << 10202;
        QTest::newRow("identifiants refuses") << ChargeOperateur::valeur<qint32>(405) << 405;
        QTest::newRow("credit insuffisant") << ChargeOperateur::valeur<qint32>(10406) << 10406;
        QTest::newRow("certificat revoque") << ChargeOperateur::valeur<qint32>(603) << 603;
        QTest::newRow("horodatage") << ChargeOperateur::valeur<qint32>(10505) << 10505;
        QTest::newRow("base de l'operateur") << ChargeOperateur::valeur<qint32>(10600) << 10600;
        QTest::newRow("code suivi d'un texte")
            << ChargeOperateur::valeur<qint32>(10401) + ChargeOperateur::valeur<QString>(QStringLiteral("bloqué"))
            << 10401;
    }
    void refusDuDepot()
    {
        QFETCH(QByteArray, charge);
        QFETCH(int, code);
        setEssais(QStringLiteral("3"));
        for (int i = 0; i < 2; ++i)
            m_serveur->programmerReponse(105, ReponseProgrammee::envoyer(charge.isNull() ? TrameOperateur(204)
                                                                                          : TrameOperateur(204, charge)));
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        Operation* refusee = m_session->getPreparations()->getOperation(0);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{{105, 105, 110}}));
        QCOMPARE((QVariantList{QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size()),
                               refusee->estAEnvoyer(), refusee->estIssueInconnue(),
                               refusee->getErreur() ? refusee->getErreur()->getCode() : 0}),
                 (QVariantList{QVariant::fromValue(QList<int>{-99}), 0, true, false, code}));
    }

    // A null certificate pass phrase (a key kept in clear) is taken as none:
    // the check and the sending go through.
    void passePhraseNulle()
    {
        preparer(*m_session);
        m_session->setMethodeSignature(SIGNATURE_CERTIFICAT_LOGICIEL);
        QVERIFY(m_session->lancerSignatureEtEnvoi(PkiTest::chemin(CERTIFICAT), nullptr));
        QVERIFY(m_session->wait(60000));
        QCOMPARE(etatsTransfert(*m_session), QList<int>{-98});
    }

    // A 410 or 412 to the second of four: the token is cleared and the run
    // ends; the last two preparations stay to send.
    void codeFauxArreteLEnvoi_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("code faux") << 410;
        QTest::newRow("session expiree") << 412;
    }
    void codeFauxArreteLEnvoi()
    {
        QFETCH(int, code);
        for (int i = 0; i < 4; ++i)
            preparer(*m_session);
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        QVERIFY(!m_session->getJeton().isEmpty());
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(77))));
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(code))));
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -99, -100, -100}));
        // The rows after the stop are as they were: no proof of origin on them.
        QCOMPARE(preuvesOrigine(*m_session), (QList<int>{1, 1, 0, 0}));
        QCOMPARE(m_session->getPreparations()->getOperation(1)->getErreur()->getCode(), code);
        QCOMPARE(m_session->getJeton(), QString());
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{{105, 105, 110}}));
    }

    // Deliberate deviation: after an I/O failure in the middle of a frame the
    // run reopens its connection, so one cut envelope does not fail the next.
    void coupureAuMilieuDUneEnveloppe_data()
    {
        QTest::addColumn<int>("panne");
        QTest::newRow("socket coupee dans la reponse") << int(PanneOperateur::CoupureDansCharge);
        QTest::newRow("taille invalide puis silence") << int(PanneOperateur::TailleInvalide);
    }
    void coupureAuMilieuDUneEnveloppe()
    {
        QFETCH(int, panne);
        for (int i = 0; i < 3; ++i)
            preparer(*m_session);
        m_serveur->programmerReponse(105,
            ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1))));
        m_serveur->programmerReponse(
            105, ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(2)), PanneOperateur(panne)));
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -99, -98}));
        QCOMPARE(m_session->getPreparations()->getOperation(1)->getErreur()->getCode(), 402);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()).size(), 2);
    }

    // Mended fault: a letter whose whole deposit frame reached the operator
    // and whose reply never came (the connection cut once the operator had
    // stored it, a reply held past the time-out, the same on a retry) was
    // failed and stayed a letter to send: the next sending deposited it
    // again, with nothing selected too. Its outcome is now unknown: it is no
    // letter to send, shows apart, and goes again only when chosen and
    // confirmed; the row that then succeeds has its old error cleared.
    void repliePerdueNonRenvoyee_data()
    {
        QTest::addColumn<ReponseProgrammee>("panne");
        QTest::addColumn<bool>("refusAvant");
        QTest::newRow("connexion coupee apres le depot") << ReponseProgrammee::perdueApresTraitement() << false;
        QTest::newRow("reponse retenue au-dela du delai") << ReponseProgrammee::retardee(60000) << false;
        QTest::newRow("reponse perdue au second essai") << ReponseProgrammee::perdueApresTraitement() << true;
    }
    void repliePerdueNonRenvoyee()
    {
        QFETCH(ReponseProgrammee, panne);
        QFETCH(bool, refusAvant);
        EnvironnementTls::reglerDelaisSession(3);
        const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(5); });
        if (refusAvant) {
            setEssais(QStringLiteral("3"));
            m_serveur->programmerReponse(105,
                ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
        }
        m_serveur->programmerReponse(105, panne);
        preparer(*m_session);
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        ModelListeOperation* preparations = m_session->getPreparations();
        Operation* incertaine = preparations->getOperation(0);
        const QVariantList apresPanne{QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size()),
                                      incertaine->estAEnvoyer(),
                                      preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data()};
        QCOMPARE(apresPanne, (QVariantList{QVariant::fromValue(QList<int>{-99, -98}), 2, false,
                                           ModelListeOperation::PROGRESSION_ISSUE_INCONNUE}));
        QVERIFY(incertaine->getErreur()
                && incertaine->getErreur()->getParametres()->last().startsWith(QStringLiteral("Issue inconnue")));

        // "Signer et envoyer" with nothing selected, then with the letter
        // chosen but without the user's word: the operator still holds it once.
        envoyer(*m_session, SIGNATURE_INVALIDE);
        m_session->setSelection(new QList<int>{0});
        QCOMPARE(m_session->calculerCreditsNecessaires(), 0);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(int(m_bac.bureau->lettres().size()), 2);
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-99, -98}));

        // Chosen and confirmed: it goes, once.
        incertaine->confirmerRenvoi();
        m_session->setSelection(new QList<int>{0});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(QVariantList({QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size()),
                               incertaine->estIssueInconnue(), incertaine->getErreur() != nullptr,
                               incertaine->estRenvoiConfirme()}),
                 QVariantList({QVariant::fromValue(QList<int>{-98, -98}), 3, false, false, false}));
    }

    // Mended fault: a deposit the operator took but answered with a whole
    // frame of another request's type (a relay mixing up its replies) was
    // recorded not deposited: with three tries the letter went again at
    // once (two deposits, the row shown sent); with one the row failed and
    // the next "Signer et envoyer" sent it again. Only the deposit's own
    // answers settle it: the letter is of unknown outcome (5007, its words
    // say why), deposited once, and not sent again without the user's word;
    // a payload that is no deposit's answer is not read as an error code.
    void reponseEtrangereNonRenvoyee_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("charge");
        QTest::addColumn<QString>("essais");
        const QByteArray code410 = ChargeOperateur::valeur<qint32>(410);
        QTest::newRow("201 du login, un essai") << 201 << code410 << QStringLiteral("1");
        QTest::newRow("201 du login, trois essais") << 201 << code410 << QStringLiteral("3");
        QTest::newRow("209 des localisations, trois essais")
            << 209 << ChargeOperateur::valeur<quint32>(0) << QStringLiteral("3");
        QTest::newRow("213 d'un refus, sans charge, un essai") << 213 << QByteArray() << QStringLiteral("1");
        QTest::newRow("207 occupe, trois essais") << 207 << QByteArray() << QStringLiteral("3");
        // The operator's refusal of another act (a signature of a letter
        // refused: 204 with the pickup's code), handed by a relay to this
        // deposit: no refusal of the deposit.
        QTest::newRow("204 d'un acte de releve (10204), trois essais")
            << 204 << ChargeOperateur::valeur<qint32>(10204) << QStringLiteral("3");
        QTest::newRow("204 d'un acte de releve (10204), un essai")
            << 204 << ChargeOperateur::valeur<qint32>(10204) << QStringLiteral("1");
        // The sandbox's refusal of a signature of a letter not picked up; a
        // code that names no cause of a deposit's refusal; a code cut short.
        QTest::newRow("204 d'une signature (10300), trois essais")
            << 204 << ChargeOperateur::valeur<qint32>(10300) << QStringLiteral("3");
        QTest::newRow("204 d'un code inconnu, trois essais")
            << 204 << ChargeOperateur::valeur<qint32>(77777) << QStringLiteral("3");
        QTest::newRow("204 au code coupe, un essai") << 204 << QByteArray::fromHex("2712") << QStringLiteral("1");
    }
    void reponseEtrangereNonRenvoyee()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, charge);
        QFETCH(QString, essais);
        setEssais(essais);
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        const QString jeton = m_session->getJeton();
        QVERIFY(!jeton.isEmpty());
        m_serveur->programmerReponse(105, ReponseProgrammee::remplaceeApresTraitement(
                                              charge.isNull() ? TrameOperateur(type) : TrameOperateur(type, charge)));
        preparer(*m_session);
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        ModelListeOperation* preparations = m_session->getPreparations();
        Operation* incertaine = preparations->getOperation(0);
        const ExceptionsQuorvane* erreur = incertaine->getErreur();
        const QString avis = QStringLiteral(
            "Issue inconnue : la réponse reçue pour cette lettre n'était pas celle de l'opérateur à son dépôt (une "
            "réponse à une autre demande) ; elle a peut-être été déposée. Elle n'est pas renvoyée sans confirmation ; "
            "vérifiez-la avant de l'envoyer à nouveau.");
        // Printed whole when they differ.
        const auto etats = [this]() {
            QStringList textes;
            for (const int etat : etatsTransfert(*m_session))
                textes << QString::number(etat);
            return textes.join(u',');
        };
        qInfo("etats %s, lettres chez l'operateur %d, a envoyer %d, erreur %d", qPrintable(etats()),
              int(m_bac.bureau->lettres().size()), int(incertaine->estAEnvoyer()), erreur ? erreur->getCode() : 0);
        QCOMPARE(QVariantList({etats(), int(m_bac.bureau->lettres().size()),
                               incertaine->estAEnvoyer(),
                               preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data(),
                               erreur ? erreur->getCode() : 0, erreur ? erreur->getParametres()->last() : QString(),
                               m_session->getJeton()}),
                 (QVariantList{QStringLiteral("-99,-98"), 2, false, ModelListeOperation::PROGRESSION_ISSUE_INCONNUE,
                               int(CodeErreur::DEPOT_ISSUE_INCONNUE), avis, jeton}));
        // The letter that followed went on a connection of its own.
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{{105}, {105, 110}}));

        // "Signer et envoyer" with nothing selected, then with the letter
        // chosen but without the user's word: the operator holds it once.
        envoyer(*m_session, SIGNATURE_INVALIDE);
        m_session->setSelection(new QList<int>{0});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(QVariantList({int(m_bac.bureau->lettres().size()), etats()}),
                 (QVariantList{2, QStringLiteral("-99,-98")}));

        // Chosen and confirmed: it goes, once.
        incertaine->confirmerRenvoi();
        m_session->setSelection(new QList<int>{0});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(QVariantList({etats(), int(m_bac.bureau->lettres().size()), incertaine->estIssueInconnue()}),
                 (QVariantList{QStringLiteral("-98,-98"), 3, false}));
    }

    // Mended fault: the mark of a letter whose reply was lost lived only as
    // long as the session. Saved and read again by the next login (from the
    // preparations file, or from its file of the shared folder), the letter
    // was a letter to send again, and the next sending with nothing selected
    // deposited it a second time. It stays of unknown outcome; chosen and
    // confirmed, it still goes, once.
    void issueInconnueApresReconnexion_data()
    {
        QTest::addColumn<bool>("partagee");
        QTest::newRow("fichier des preparations") << false;
        QTest::newRow("dossier des preparations partagees") << true;
    }
    void issueInconnueApresReconnexion()
    {
        QFETCH(bool, partagee);
        const QString partage = m_dossier->fichier(QStringLiteral("partage-%1").arg(++m_sessions));
        m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        preparer(*m_session);
        preparer(*m_session);
        if (partagee) {
            m_session->setEmplacementPartage(partage);
            m_session->synchroniserPreparationsPartagees();
            QCOMPARE(m_session->getPreparations()->rowCount(), 2);
            QVERIFY(m_session->getPreparations()->getOperation(0)->estPartagee());
        }
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-99, -98}));
        QVERIFY(m_session->getPreparations()->getOperation(0)->estIssueInconnue());
        QCOMPARE(int(m_bac.bureau->lettres().size()), 2);

        // Logged out, then in again on the same save folder. The file that
        // holds the letter ends with the mark of its row 0 (the sent letter
        // is not kept): "INCONNUE", one row, row 0; and with the letter's
        // identity: "IDENTITE", one letter, its 16 bytes.
        const QByteArray marque = QByteArray::fromHex("494e434f4e4e5545" "00000001" "00000000");
        const QByteArray identite = QByteArray::fromHex("4944454e54495445" "00000001")
                                    + m_session->getPreparations()->getOperation(0)->getEnveloppe()->getIdentite().octets();
        m_session->sauvegarder();
        QString fichier = m_session->getEmplacementSauvegarde() + QStringLiteral("/preparations.dat");
        if (partagee) {
            const QFileInfoList partages = QDir(m_session->getRepertoirePartage()).entryInfoList(QDir::Files);
            QCOMPARE(partages.size(), 1);
            fichier = partages.first().absoluteFilePath();
        }
        QFile lu(fichier);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        const QByteArray fin = lu.readAll().right(marque.size() + identite.size());
        QVERIFY2(fin == marque + identite || fin == identite + marque, fin.toHex().constData());
        lu.close();
        m_session.reset();
        m_session = sessionAbonne();
        if (partagee) {
            m_session->setEmplacementPartage(partage);
            m_session->synchroniserPreparationsPartagees();
        }
        ModelListeOperation* preparations = m_session->getPreparations();
        QCOMPARE(preparations->rowCount(), 1);
        Operation* relue = preparations->getOperation(0);
        QCOMPARE(QVariantList({relue->estPartagee(), relue->estIssueInconnue(), relue->estAEnvoyer(),
                               preparations->index(0, ModelListeOperation::COLONNE_PROGRESSION).data()}),
                 QVariantList({partagee, true, false, ModelListeOperation::PROGRESSION_ISSUE_INCONNUE}));
        QVERIFY(relue->getErreur()
                && relue->getErreur()->getParametres()->last().startsWith(QStringLiteral("Issue inconnue")));

        // "Signer et envoyer" with nothing selected: the operator still holds it once.
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(m_session->calculerCreditsNecessaires(), 0);
        QCOMPARE(int(m_bac.bureau->lettres().size()), 2);
        QCOMPARE(etatsTransfert(*m_session), QList<int>{-99});

        // Chosen and confirmed: it goes, once.
        relue->confirmerRenvoi();
        m_session->setSelection(new QList<int>{0});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(QVariantList({QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size()),
                               relue->estIssueInconnue()}),
                 QVariantList({QVariant::fromValue(QList<int>{-98}), 3, false}));
    }

    // A confirmation the run does not use (the letter was not selected) is
    // not kept for a later sending the user did not ask for.
    void confirmationNonSelectionneeOubliee()
    {
        m_serveur->programmerReponse(105, ReponseProgrammee::perdueApresTraitement());
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        Operation* incertaine = m_session->getPreparations()->getOperation(0);
        QVERIFY(incertaine->estIssueInconnue());
        incertaine->confirmerRenvoi();
        preparer(*m_session);
        m_session->setSelection(new QList<int>{1});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        m_session->setSelection(new QList<int>{0, 1});
        envoyer(*m_session, SIGNATURE_INVALIDE);
        QCOMPARE(QVariantList({QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size())}),
                 QVariantList({QVariant::fromValue(QList<int>{-99, -98}), 2}));
    }

    // Mended fault: a compose window's "Terminer" during a sending replaced
    // (and freed) the letter the sending thread was on. While the session
    // sends, every route that would free, replace or take out a preparation
    // is refused as a pass's hold is, and the sending ends as it would have.
    void preparationsRetenuesPendantEnvoi_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("remplacer la lettre en cours") << 0;
        QTest::newRow("remplacer la lettre suivante") << 1;
        QTest::newRow("supprimer la lettre suivante") << 2;
        QTest::newRow("vider la liste") << 3;
        QTest::newRow("fin de session") << 4;
        // The in-place change of "Terminer" (its documents cannot change):
        // the letter in flight would leave under its old identity, its new
        // content shown sent.
        QTest::newRow("modifier en place la lettre en cours") << 5;
    }
    void preparationsRetenuesPendantEnvoi()
    {
        QFETCH(int, route);
        RetenueDepot retenue;
        envoyerDeuxLettresRetenues(retenue);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session->isRunning());

        ModelListeOperation* preparations = m_session->getPreparations();
        const QString courrier = m_dossier->fichier(QStringLiteral("remplacante.pdf"));
        {
            QFile fichier(courrier);
            QVERIFY(fichier.open(QIODevice::WriteOnly));
            fichier.write("%PDF-1.4 remplacante");
        }
        Destinataire destinataire;
        destinataire.setNom(QStringLiteral("Durand"));
        destinataire.setEmail(DESTINATAIRE);
        const std::unique_ptr<ExceptionsQuorvane> refus = capturerException([&] {
            switch (route) {
            case 0:
            case 1:
                m_session->remplacerPreparation(preparations->getOperation(route), Enveloppe::SIMPLE, Enveloppe::LETTRE,
                                                destinataire, courrier, {}, MetaDonnees(), 0, InfosCourrierHybride(),
                                                -1, QDateTime(), Enveloppe::SIMPLE);
                break;
            case 2:
                m_session->supprimerPreparation(preparations->getOperation(1));
                break;
            case 3:
                preparations->vider();
                break;
            case 5:
                m_session->modifierPreparation(preparations->getOperation(0), [](Enveloppe& enveloppe) {
                    enveloppe.setNiveauService(Enveloppe::PRIORITAIRE);
                });
                break;
            default:
                m_session->reinitialiser();
                break;
            }
        });
        const int lignesPendant = preparations->rowCount();
        retenue.liberer();
        QVERIFY(m_session->wait(60000));
        QVERIFY(refus);
        QVERIFY(RetenueListes::estRefus(*refus));
        // The first reply is the script's, the second the operator's own.
        QCOMPARE(QVariantList({lignesPendant, QVariant::fromValue(etatsTransfert(*m_session)), int(m_bac.bureau->lettres().size())}),
                 QVariantList({2, QVariant::fromValue(QList<int>{-98, -98}), 1}));
        // The sending over, the list is free again.
        QVERIFY(!preparations->estRetenue());
        m_session->supprimerPreparation(preparations->getOperation(1));
        QCOMPARE(preparations->rowCount(), 1);
    }

    void credits_data()
    {
        QTest::addColumn<int>("droits");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("resultat");
        QTest::addColumn<int>("depots");
        QTest::newRow("depassement autorise") << 0x1 << 0 << false << 3;
        QTest::newRow("depassement refuse") << 0 << 10407 << false << 0;
    }
    void credits()
    {
        QFETCH(int, droits);
        QFETCH(int, code);
        QFETCH(bool, resultat);
        QFETCH(int, depots);
        m_bac.ouvrirCompte(compteExpediteur(1, droits));
        for (int i = 0; i < 3; ++i)
            preparer(*m_session);
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        bool lance = false;
        const auto erreur = capturerException([&]() { lance = m_session->lancerSignatureEtEnvoi(QString(), nullptr); });
        m_session->wait(60000);
        int recus = 0;
        for (const TrameJournalisee& trame : m_serveur->journal())
            recus += trame.type == 105;
        QCOMPARE(QVariantList({erreur ? erreur->getCode() : 0, lance, recus}), QVariantList({code, resultat, depots}));
    }

    // A pass and a sending exclude each other (mended: a sending started while
    // a pass held the lists, its thread reading the envelopes the pass was
    // writing). While a pass holds them, the sending is refused as the hold's
    // refusal, and nothing reaches the operator.
    void envoiPendantPasse()
    {
        preparer(*m_session);
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        std::unique_ptr<ExceptionsQuorvane> refus;
        {
            const RetenueListes retenue(*m_session);
            refus = capturerException([&] { m_session->lancerSignatureEtEnvoi(QString(), nullptr); });
        }
        QVERIFY(m_session->wait(60000));
        QVERIFY(refus);
        QVERIFY(RetenueListes::estRefus(*refus));
        QCOMPARE(etatsTransfert(*m_session), QList<int>{-100});
        QCOMPARE(connexionsDeDepot(m_serveur->journal()), QList<QList<qint32>>());
    }

    // The other way round: while the session sends (the operator holds its
    // reply to the first letter), a pass is refused with 409 and holds
    // nothing; the sending ends as it would have.
    void passePendantEnvoi()
    {
        RetenueDepot retenue;
        envoyerDeuxLettresRetenues(retenue);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session->isRunning());

        const std::unique_ptr<ExceptionsQuorvane> refus =
            capturerException([&] { const RetenueListes passe(*m_session); });
        // The sending holds the preparations itself; the refused pass holds
        // nothing, and once the sending is over neither list is held.
        const bool contactsRetenus = m_session->getContacts()->estRetenue();
        retenue.liberer();
        QVERIFY(m_session->wait(60000));
        QCOMPARE(refus ? refus->getCode() : 0, int(CodeErreur::SERVICE_OPERATION_EN_COURS));
        QVERIFY(!contactsRetenus);
        QVERIFY(!m_session->getPreparations()->estRetenue() && !m_session->getContacts()->estRetenue());
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -98}));
    }

    // A logout, or the program's stop, while the operator holds its reply to
    // the first letter: the run ends within a second, not at the read
    // time-out (it waited the whole time-out, 30 s in Trel), and sends no
    // other letter.
    void arretPendantLaReponse_data()
    {
        QTest::addColumn<bool>("programme");
        QTest::newRow("deconnexion") << false;
        QTest::newRow("arret du programme") << true;
    }
    void arretPendantLaReponse()
    {
        QFETCH(bool, programme);
        EnvironnementTls::reglerDelaisSession(60);
        const auto retablir = qScopeGuard([] {
            EnvironnementTls::reglerDelaisSession(5);
            Interruption::processus().reinitialiser();
        });
        for (int i = 0; i < 2; ++i)
            preparer(*m_session);
        m_serveur->programmerReponse(105, ReponseProgrammee::rien());
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        m_session->lancerSignatureEtEnvoi(QString(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(connexionsDeDepot(m_serveur->journal()).value(0).value(0), 105, 30000);
        QVERIFY(m_session->isRunning());
        QElapsedTimer chrono;
        chrono.start();
        if (programme)
            Interruption::arreterProcessus();
        else
            m_session->requestInterruption();
        const bool finie = m_session->wait(30000);
        const qint64 duree = chrono.elapsed();
        if (!finie)
            m_serveur.reset();
        QVERIFY(finie || m_session->wait(60000));
        // Within a second, measured from the stop, with what a machine at
        // load 30 may add; far below the session's 60 s time-out.
        QVERIFY2(finie && duree < 5000, qPrintable(QString::number(duree)));
        // The second letter never went out.
        int depots = 0;
        for (const QList<qint32>& connexion : connexionsDeDepot(m_serveur->journal()))
            depots += int(connexion.count(105));
        QCOMPARE(depots, 1);
        QCOMPARE(int(m_session->getPreparations()->getOperation(1)->getProgression()), -100);
    }

    // Mended fault: an operator that closed the kept connection right after
    // its reply (an idle time-out, a restart) had the next letter's frame
    // written into the closed connection; that letter was held of unknown
    // outcome and never sent. The run sees the close before it writes and
    // sends the letter on a new connection: each letter reaches the
    // operator once, and none is in doubt.
    void fermetureApresLaReponse_data()
    {
        QTest::addColumn<int>("fermeture");
        QTest::newRow("alerte de fermeture TLS") << int(PanneOperateur::FermetureApresReponse);
        QTest::newRow("socket fermee sans alerte") << int(PanneOperateur::CoupureApresReponse);
    }
    void fermetureApresLaReponse()
    {
        QFETCH(int, fermeture);
        for (int i = 0; i < 3; ++i)
            preparer(*m_session);
        m_serveur->programmerReponse(105, ReponseProgrammee::fermeeApresReponse(PanneOperateur(fermeture)));
        envoyer(*m_session, SIGNATURE_INVALIDE);
        // Each row: its state, whether its outcome is unknown, its number.
        QStringList lignes;
        QStringList attendues;
        const QList<BureauPosteTest::Lettre> deposees = m_bac.bureau->lettres();
        for (int i = 0; i < 3; ++i) {
            const Operation* operation = m_session->getPreparations()->getOperation(i);
            lignes << QStringLiteral("%1 %2 %3")
                          .arg(int(operation->getProgression()))
                          .arg(int(operation->estIssueInconnue()))
                          .arg(operation->getEnveloppe()->getNumero());
            attendues << QStringLiteral("-98 0 %1").arg(i < deposees.size() ? deposees.at(i).numero : -1);
        }
        QCOMPARE(lignes, attendues);
        QCOMPARE(deposees.size(), 3);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal()), (QList<QList<qint32>>{{105}, {105, 105, 110}}));
    }

    void motDePasseCertificat_data()
    {
        QTest::addColumn<int>("longueur");
        QTest::addColumn<int>("code");
        QTest::newRow("255 octets") << 255 << 0;
        QTest::newRow("256 octets") << 256 << 606;
    }
    void motDePasseCertificat()
    {
        QFETCH(int, longueur);
        QFETCH(int, code);
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        const QByteArray motDePasse(longueur, 'm');
        const auto erreur = capturerException(
            [&]() { m_session->signerEtEnvoyerPreparations(QString(), motDePasse.constData()); });
        QCOMPARE(erreur ? erreur->getCode() : 0, code);
    }

    void inscription()
    {
        m_session->demanderAuthentificationOTP(QStringLiteral("123456"), 0);
        Destinataire nouveau;
        nouveau.setNom(QStringLiteral("Durand"));
        nouveau.setPrenom(QStringLiteral("Paul"));
        nouveau.setEmail(QStringLiteral("paul@exemple.fr"));
        Fichier fiche(QStringLiteral("fiche.pdf"), QByteArray("%PDF-1.4 fiche"));
        std::unique_ptr<Destinataire> inscrit(
            m_session->demanderInscription(&nouveau, QStringLiteral("mdp"), &fiche, false, QDate(), {1, 2}));
        QVERIFY(inscrit->getIdAbonne() > 0);
        const auto refus = capturerException(
            [&]() { delete m_session->demanderInscription(&nouveau, QStringLiteral("mdp"), &fiche, false, QDate(), {1}); });
        QCOMPARE(refus ? refus->getCode() : 0, 1008);
        QCOMPARE(*refus->getParametres(), QStringList{QStringLiteral("Session::demanderInscription")});
    }

    // Natures 11, 10, 11: two prepaid returns, the nature 10 row untouched.
    void retoursPrepayes()
    {
        preparer(*m_session);
        envoyer(*m_session, SIGNATURE_INVALIDE);
        const qint64 aller = m_session->getPreparations()->getOperation(0)->getEnveloppe()->getNumero();
        m_session->getPreparations()->vider();
        preparer(*m_session, Enveloppe::SIMPLE, Enveloppe::LETTRE_T_RETOUR, EXPEDITEUR);
        preparer(*m_session, Enveloppe::SIMPLE, Enveloppe::LETTRE_T_ALLER);
        preparer(*m_session, Enveloppe::SIMPLE, Enveloppe::LETTRE_T_RETOUR, EXPEDITEUR);
        m_session->envoyerPrepaye(aller, QStringLiteral("CODE-1"));
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-98, -100, -98}));
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal(), 115), (QList<QList<qint32>>{{115, 110}, {115, 110}}));
    }

    // Deliberate deviation: every attempt's connection is closed (110), not
    // only the last one.
    void retourPrepayeRefuseFermeChaqueConnexion()
    {
        setEssais(QStringLiteral("4"));
        for (int i = 0; i < 5; ++i)
            m_serveur->programmerReponse(115,
                ReponseProgrammee::envoyer(TrameOperateur(204, ChargeOperateur::valeur<qint32>(10202))));
        preparer(*m_session, Enveloppe::SIMPLE, Enveloppe::LETTRE_T_RETOUR, EXPEDITEUR);
        m_session->envoyerPrepaye(1, QStringLiteral("CODE"));
        QCOMPARE(etatsTransfert(*m_session), (QList<int>{-99}));
        QCOMPARE(m_session->getPreparations()->getOperation(0)->getErreur()->getCode(), 10202);
        QTRY_COMPARE(connexionsDeDepot(m_serveur->journal(), 115),
                     (QList<QList<qint32>>{{115, 110}, {115, 110}, {115, 110}}));
    }
};

QTEST_GUILESS_MAIN(TestSessionDepot)
#include "tst_SessionDepot.moc"
