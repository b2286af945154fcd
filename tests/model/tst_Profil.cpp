// Profile data, setters with their limits and the stream form.
#include "DossierDonneesTest.h"
#include "FluxTest.h"

#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QTest>

#include <memory>

namespace {

// Bytes of a default Profil; viderRendLesDefauts expects the same bytes after vider().
const QByteArray IMAGE_NEUVE = QByteArray::fromHex(
    "ffffffff 00000001"
    "ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff"
    "ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff"
    "00000000 00"
    "ffffffff ffffffff"
    "00000000 ffffffff ff"
    "ffffffff"
    "00000000");

// The profile that remplir() builds, item by item.
const QByteArray IMAGE_REMPLIE = QByteArray::fromHex(
    "0000002a"                                                  // idAbonne 42
    "00000002"                                                  // type particulier
    "0000000c 0044007500720061006e0064"                         // nom Durand
    "00000014 00410043004d0045002000260020004300690065"         // entreprise ACME & Cie
    "00000004 00440047"                                         // fonction DG
    "00000006 004c00e90061"                                     // prenom Léa
    "0000000e 0031002000720075006500200041"                     // adresseL1 1 rue A
    "0000000a 004200e2007400200042"                             // adresseL2 Bât B
    "00000008 004c0079006f006e"                                 // commune Lyon
    "0000000a 00360039003000300031"                             // cp 69001
    "00000014 0030003600300030003000300030003000300030"         // telSecondaire
    "00000014 0030003100300032003000330030003400300035"         // telPrincipal
    "00000010 006c0065006100400078002e00660072"                 // email lea@x.fr
    "00000014 0030003400390039003900390039003900390039"         // fax
    "00000002"                                                  // civilite Mme
    "01"                                                        // normalisee
    "0000000c 0050006f0075007200200058"                         // complementNom Pour X
    "0000000a 00450073006300200032"                             // complementAdresse Esc 2
    "00255a9d 00000000 ff"                                      // 17-05-1990 local
    "0000000c 004600720061006e00630065"                         // pays France
    "00000012");                                                // options 0x12

// A payload buffer that runs out of memory after `reste` more bytes.
class BufferEpuise : public QBuffer
{
public:
    // m_reste is the byte budget left, and each accepted write takes its size from it.
    explicit BufferEpuise(qint64 reste) : m_reste(reste) {}

protected:
    qint64 writeData(const char* donnees, qint64 taille) override
    {
        // A write larger than the remaining budget throws std::bad_alloc before anything is
        // stored, so writes are all-or-nothing. For example, with 28 bytes left, a 29-byte write
        // throws while a 28-byte write passes.
        if (taille > m_reste)
            throw std::bad_alloc();
        m_reste -= taille;
        return QBuffer::writeData(donnees, taille);
    }

private:
    qint64 m_reste;
};

void remplir(Profil& p)
{
    // The arguments of setValeurs are not in record order: commune and cp come before the address
    // lines, telPrincipal comes before telSecondaire, and login "lea" comes last even though the
    // record never carries it. Every value is within its setter's limit, so no trace is written.
    p.setValeurs(42, Profil::PARTICULIER, "Durand", "Léa", "Lyon", "69001", "1 rue A", "Bât B", "DG", "ACME & Cie",
                 "lea@x.fr", "0102030405", "0600000000", "0499999999", Profil::MADAME,
                 QDateTime::fromString("17-05-1990", "dd-MM-yyyy"), "France", 0x12, true, "Pour X", "Esc 2", "lea");
}

using Setter = void (Profil::*)(const QString&);
using Getter = const QString& (Profil::*)() const;

// A setter and getter pair for one text field, so setters() can set and read a field chosen by
// name.
struct Champ {
    Setter setter;
    Getter getter;
};

const QMap<QString, Champ>& champs()
{
    // The text fields whose setters cut to a limit and trace the cut; each key matches a row name
    // in setters_data.
    static const QMap<QString, Champ> table = {
        {"nom", {&Profil::setNom, &Profil::getNom}},
        {"prenom", {&Profil::setPrenom, &Profil::getPrenom}},
        {"entreprise", {&Profil::setEntreprise, &Profil::getEntreprise}},
        {"fonction", {&Profil::setFonction, &Profil::getFonction}},
        {"email", {&Profil::setEmail, &Profil::getEmail}},
        {"pays", {&Profil::setPays, &Profil::getPays}},
        {"adresseL1", {&Profil::setAdresseL1, &Profil::getAdresseL1}},
        {"adresseL2", {&Profil::setAdresseL2, &Profil::getAdresseL2}},
        {"commune", {&Profil::setCommune, &Profil::getCommune}},
        {"complementNom", {&Profil::setAdresseComplementNom, &Profil::getAdresseComplementNom}},
        {"complementAdresse", {&Profil::setAdresseComplementAdresse, &Profil::getAdresseComplementAdresse}},
        {"telPrincipal", {&Profil::setTelPrincipal, &Profil::getTelPrincipal}},
        {"telSecondaire", {&Profil::setTelSecondaire, &Profil::getTelSecondaire}},
        {"fax", {&Profil::setFax, &Profil::getFax}},
        {"cp", {&Profil::setCp, &Profil::getCp}},
    };
    return table;
}

} // namespace

using FluxTest::ecrire;
using FluxTest::lire;
using FluxTest::lireEnErreur;
using FluxTest::parametresLecture;

class TestProfil : public QObject
{
    Q_OBJECT

    std::unique_ptr<DossierDonneesTest> m_dossier;

    // Reads the data folder's trace file again on each call, so it includes every trace written up
    // to that point.
    QByteArray traces() const { return m_dossier->lireTraces(); }

private Q_SLOTS:
    void init() { m_dossier = std::make_unique<DossierDonneesTest>(); }
    void cleanup() { m_dossier.reset(); }

    void valeursParDefaut()
    {
        Profil p;
        // A new profile has idAbonne -1, type 1, civilite 0, no options, is not normalised and has
        // an invalid birth date.
        QCOMPARE(p.getIdAbonne(), -1);
        QCOMPARE(p.getType(), 1);
        QCOMPARE(p.getCivilite(), 0);
        QCOMPARE(p.getOptions(), 0);
        QVERIFY(!p.estNormalisee());
        QVERIFY(!p.getDateNaissance().isValid());
        QVERIFY(p.getNom().isEmpty());
    }

    void imageNeuve()
    {
        Profil p;
        QCOMPARE(ecrire(p).toHex(' '), IMAGE_NEUVE.toHex(' '));
    }

    void imageRemplie()
    {
        Profil p;
        remplir(p);
        QCOMPARE(ecrire(p).toHex(' '), IMAGE_REMPLIE.toHex(' '));

        Profil lu;
        lire(IMAGE_REMPLIE, lu);
        QCOMPARE(lu.getIdAbonne(), 42);
        QCOMPARE(lu.getType(), 2);
        QCOMPARE(lu.getNom(), QStringLiteral("Durand"));
        QCOMPARE(lu.getPrenom(), QStringLiteral("Léa"));
        QCOMPARE(lu.getTelPrincipal(), QStringLiteral("0102030405"));
        QCOMPARE(lu.getTelSecondaire(), QStringLiteral("0600000000"));
        QCOMPARE(lu.getEmail(), QStringLiteral("lea@x.fr"));
        QCOMPARE(lu.getFax(), QStringLiteral("0499999999"));
        QCOMPARE(lu.getCivilite(), 2);
        QVERIFY(lu.estNormalisee());
        QCOMPARE(lu.getDateNaissance().date(), QDate(1990, 5, 17));
        QCOMPARE(lu.getPays(), QStringLiteral("France"));
        QCOMPARE(lu.getOptions(), 0x12);
        // The login is not part of the record.
        QVERIFY(lu.getLogin().isEmpty());
        QVERIFY(lu.estIdentique(p));
        QCOMPARE(ecrire(lu), IMAGE_REMPLIE);
    }

    void versionFixeeA12()
    {
        Profil p;
        QByteArray octets;
        QDataStream ecriture(&octets, QIODevice::WriteOnly);
        ecriture.setVersion(QDataStream::Qt_6_4);
        ecriture << p;
        // Writing forces version 12 on a stream set to Qt_6_4, and reading forces 12 on a stream
        // set to Qt_5_0, so both directions use one layout whatever the caller chose.
        QCOMPARE(ecriture.version(), 12);

        QDataStream lecture(octets);
        lecture.setVersion(QDataStream::Qt_5_0);
        lecture >> p;
        QCOMPARE(lecture.version(), 12);
    }

    // An over-long postal code (an imported row's) is quoted escaped in the
    // trace, as received names are: it cannot break the line (a mended fault).
    void setCpTraceEchappee()
    {
        Profil p;
        p.setCp(QStringLiteral("44000\n2026 FAUSSE LIGNE\u202e\x1b[31m"));
        QVERIFY2(traces().contains("Profil::setCp(\"44000\\n2026 FAUSSE LIGNE\\u202E\\u001B[31m\")- le code postal"),
                 traces().right(300).constData());
        QVERIFY(!traces().contains("\n2026 FAUSSE LIGNE"));
    }

    void setters_data()
    {
        QTest::addColumn<QString>("champ");
        QTest::addColumn<int>("limite");
        QTest::addColumn<QString>("trace");
        QTest::newRow("nom") << "nom" << 100 << "Profil::setNom - le nom depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("prenom") << "prenom" << 100
                                << "Profil::setPrenom - le prenom depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("entreprise") << "entreprise" << 100
                                    << "Profil::setEntreprise - l'entreprise depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("fonction") << "fonction" << 100
                                  << "Profil::setFonction - la fonction depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("email") << "email" << 100
                               << "Profil::setEmail - l'email depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("pays") << "pays" << 100 << "Profil::setPays - le pays depasse la taille limite du champ ( max=100 ) !";
        QTest::newRow("adresseL1") << "adresseL1" << 38
                                   << "Profil::setAdresseL1 - l'adresse L1 depasse la taille limite du champ ( max=38 ) !";
        QTest::newRow("adresseL2") << "adresseL2" << 38
                                   << "Profil::setAdresseL2 - l'adresse L2 depasse la taille limite du champ ( max=38 ) !";
        QTest::newRow("commune") << "commune" << 38
                                 << "Profil::setCommune - la commune depasse la taille limite du champ ( max=38 ) !";
        QTest::newRow("complementNom")
            << "complementNom" << 38
            << "Profil::setAdresseComplementNom - le complement de nom depasse la taille limite du champ ( max=38 ) !";
        QTest::newRow("complementAdresse") << "complementAdresse" << 38
                                           << "Profil::setAdresseComplementAdresse - le complement d'adresse depasse "
                                              "la taille limite du champ ( max=38 ) !";
        QTest::newRow("telPrincipal")
            << "telPrincipal" << 25
            << "Profil::setTelPrincipal - le numero de telephone depasse la taille limite du champ ( max=25 ) !";
        QTest::newRow("telSecondaire")
            << "telSecondaire" << 25
            << "Profil::setTelSecondaire - le numero de telephone depasse la taille limite du champ ( max=25 ) !";
        QTest::newRow("fax") << "fax" << 25
                             << "Profil::setFax - le numero de fax depasse la taille limite du champ ( max=25 ) !";
        QTest::newRow("cp") << "cp" << 20
                            << "Profil::setCp(\"123456789012345678901\")- le code postal depasse la taille limite du "
                               "champ ( max=20 ) !";
    }

    void setters()
    {
        QFETCH(QString, champ);
        QFETCH(int, limite);
        QFETCH(QString, trace);
        const Champ c = champs().value(champ);
        // The 21-character pattern repeated to 105 characters and cut to limit + 1. For cp (limit
        // 20) this is "123456789012345678901", exactly the value quoted in the cp trace.
        const QString texte = QStringLiteral("123456789012345678901").repeated(5).left(limite + 1);

        Profil p;
        (p.*c.setter)(texte.left(limite));
        QCOMPARE((p.*c.getter)(), texte.left(limite));
        QVERIFY(!traces().contains("depasse la taille limite"));

        (p.*c.setter)(texte);
        QCOMPARE((p.*c.getter)(), texte.left(limite));
        QVERIFY2(traces().contains(trace.toUtf8() + "\r\n"), traces().right(300).constData());
    }

    void setValeursPasseParLesLimites()
    {
        Profil p;
        // setValeurs goes through the same limits: nom 101 becomes 100, cp 21 becomes 20 and
        // complementNom 39 becomes 38, each traced. Pays 60 is kept because its setter's limit is
        // 100.
        p.setValeurs(1, 1, QString(101, 'n'), "", "", QString(21, '7'), "", "", "", "", "", "", "", "", 0, QDateTime(),
                     QString(60, 'p'), 0, false, QString(39, 'c'), "", "x");
        QCOMPARE(p.getNom().length(), 100);
        QCOMPARE(p.getCp().length(), 20);
        QCOMPARE(p.getPays().length(), 60);
        QCOMPARE(p.getAdresseComplementNom().length(), 38);
        QCOMPARE(p.getLogin(), QStringLiteral("x"));
        QVERIFY(traces().contains("Profil::setNom - "));
        QVERIFY(traces().contains("Profil::setCp(\"777777777777777777777\")"));
        QVERIFY(traces().contains("Profil::setAdresseComplementNom - "));
        QVERIFY(!traces().contains("Profil::setPays - "));
    }

    // The writer cuts the profile itself, not only the bytes it writes.
    void ecritureCoupeLeProfil()
    {
        Profil p;
        p.setPays(QString(60, QLatin1Char('p')));
        QCOMPARE(p.getPays().length(), 60);
        QVERIFY(!traces().contains("Profil::setPays"));

        // Writing cuts pays from 60 to 38 in the object itself as well as in the bytes, without
        // tracing, so reading the bytes back also gives 38.
        const QByteArray octets = ecrire(p);
        QCOMPARE(p.getPays(), QString(38, QLatin1Char('p')));
        QVERIFY(!traces().contains("depasse"));

        Profil lu;
        lire(octets, lu);
        QCOMPARE(lu.getPays(), QString(38, QLatin1Char('p')));
    }

    void lectureCoupeSansTrace()
    {
        QByteArray octets;
        {
            QDataStream flux(&octets, QIODevice::WriteOnly);
            flux.setVersion(12);
            // Header integers, then a 150-character nom.
            flux << qint32(1) << qint32(1) << QString(150, 'n');
            // The eleven texts after nom, in record order from entreprise to fax, each 50
            // characters long.
            for (int i = 0; i < 11; ++i)
                flux << QString(50, 'x');
            // Then civilite, normalisee, a 45-character complementNom, complementAdresse, the
            // birth date, a 99-character pays and options.
            flux << qint32(0) << false << QString(45, 'c') << QString() << QDateTime() << QString(99, 'p')
                 << qint32(0);
        }
        Profil p;
        lire(octets, p);
        // The reader cuts each text to its own limit without tracing: nom to 100, adresseL1 and
        // complementNom to 38, cp to 20, the phone to 25 and pays to 38. Email keeps 50 because
        // its limit is 100.
        QCOMPARE(p.getNom().length(), 100);
        QCOMPARE(p.getAdresseL1().length(), 38);
        QCOMPARE(p.getCp().length(), 20);
        QCOMPARE(p.getTelPrincipal().length(), 25);
        QCOMPARE(p.getEmail().length(), 50);
        QCOMPARE(p.getAdresseComplementNom().length(), 38);
        QCOMPARE(p.getPays().length(), 38);
        QVERIFY(!traces().contains("depasse"));
    }

    void estIdentique_data()
    {
        QTest::addColumn<QString>("difference");
        QTest::addColumn<bool>("identique");
        // estIdentique ignores idAbonne, login, pays, birth date, normalisee and options. It
        // compares names case-sensitively and treats a null text as equal to an empty one.
        QTest::newRow("rien") << "" << true;
        QTest::newRow("idAbonne") << "idAbonne" << true;
        QTest::newRow("login") << "login" << true;
        QTest::newRow("pays") << "pays" << true;
        QTest::newRow("naissance") << "naissance" << true;
        QTest::newRow("normalisee") << "normalisee" << true;
        QTest::newRow("options") << "options" << true;
        QTest::newRow("casse du nom") << "casse" << false;
        QTest::newRow("type") << "type" << false;
        QTest::newRow("civilite") << "civilite" << false;
        QTest::newRow("complement adresse") << "complementAdresse" << false;
        QTest::newRow("fax") << "fax" << false;
        QTest::newRow("nul et vide") << "nul" << true;
    }

    void estIdentique()
    {
        QFETCH(QString, difference);
        QFETCH(bool, identique);
        Profil a;
        remplir(a);
        Profil b;
        b.copier(a);
        // Rewrites b from a with every value unchanged except login and normalisee, which come
        // from the arguments.
        auto recopier = [&](const QString& login, bool normalisee) {
            b.setValeurs(a.getIdAbonne(), a.getType(), a.getNom(), a.getPrenom(), a.getCommune(), a.getCp(),
                         a.getAdresseL1(), a.getAdresseL2(), a.getFonction(), a.getEntreprise(), a.getEmail(),
                         a.getTelPrincipal(), a.getTelSecondaire(), a.getFax(), a.getCivilite(), a.getDateNaissance(),
                         a.getPays(), a.getOptions(), normalisee, a.getAdresseComplementNom(),
                         a.getAdresseComplementAdresse(), login);
        };
        if (difference == "idAbonne")
            b.setIdAbonne(7);
        else if (difference == "login")
            recopier("autre", a.estNormalisee());
        else if (difference == "normalisee")
            recopier(a.getLogin(), !a.estNormalisee());
        else if (difference == "options")
            b.setPapierForce(false);
        else if (difference == "pays")
            b.setPays("Belgique");
        else if (difference == "naissance")
            b.setDateNaissance("01-01-2000");
        else if (difference == "casse")
            b.setNom("DUrand");
        else if (difference == "type")
            b.setType(1);
        else if (difference == "civilite")
            b.setCivilite(1);
        else if (difference == "complementAdresse")
            b.setAdresseComplementAdresse("Esc 3");
        else if (difference == "fax")
            b.setFax("");
        else if (difference == "nul") {
            // A null fonction on one side against an empty one on the other must still compare
            // equal.
            a.setFonction(QString());
            b.setFonction(QString(""));
        }
        QCOMPARE(a.estIdentique(b), identique);
    }

    void optionsDuProfil()
    {
        Profil p;
        // Accepting registered mail sets 0x2 and forcing paper sets 0x10, so together they give
        // 0x12. Each setter clears only its own bit: clearing 0x10 leaves 0x2.
        p.setAccepteRecommande(true);
        QCOMPARE(p.getOptions(), 0x2);
        p.setPapierForce(true);
        QCOMPARE(p.getOptions(), 0x12);
        QVERIFY(p.isPapierForce());
        p.setPapierForce(false);
        QCOMPARE(p.getOptions(), 0x2);
        QVERIFY(p.isAccepteRecommande());
        p.setAccepteRecommande(false);
        QCOMPARE(p.getOptions(), 0);
    }

    void dateNaissance_data()
    {
        QTest::addColumn<QString>("texte");
        QTest::addColumn<QDate>("date");
        // setDateNaissance accepts only dd-MM-yyyy with a real date. 31 February, slashes, a
        // two-digit year and empty text all give an invalid date.
        QTest::newRow("valide") << "17-05-1990" << QDate(1990, 5, 17);
        QTest::newRow("31 fevrier") << "31-02-2020" << QDate();
        QTest::newRow("barres") << "17/05/1990" << QDate();
        QTest::newRow("annee courte") << "17-05-90" << QDate();
        QTest::newRow("vide") << "" << QDate();
    }

    void dateNaissance()
    {
        QFETCH(QString, texte);
        QFETCH(QDate, date);
        Profil p;
        p.setDateNaissance(texte);
        QCOMPARE(p.getDateNaissance().isValid(), date.isValid());
        QCOMPARE(p.getDateNaissance().date(), date);
    }

    void viderRendLesDefauts()
    {
        Profil p;
        remplir(p);
        // vider() clears login and birth date along with the rest, so the profile writes exactly
        // the default image.
        p.vider();
        QVERIFY(!p.getDateNaissance().isValid());
        QVERIFY(p.getLogin().isEmpty());
        QCOMPARE(ecrire(p).toHex(' '), IMAGE_NEUVE.toHex(' '));
    }

    void copierPrendLeLogin()
    {
        Profil a;
        remplir(a);
        Profil b;
        // copier() takes login as well, even though login is never written to the stream.
        b.copier(a);
        QCOMPARE(b.getLogin(), QStringLiteral("lea"));
        QCOMPARE(ecrire(b), IMAGE_REMPLIE);
    }

    // Deliberate deviation: a writer that runs out of memory reports the
    // position and size of the destination only, never its content (a
    // payload may already hold a password digest or a token).
    void manqueMemoireALEcriture()
    {
        // A 40-byte budget, of which "jeton-secret" uses 12, leaves 28 bytes, far fewer than the
        // profile's record needs, so the write fails partway through.
        BufferEpuise buffer(40);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        buffer.write("jeton-secret");
        QDataStream flux(&buffer);
        Profil p;
        remplir(p);
        std::unique_ptr<ExceptionsQuorvane> erreur;
        try {
            flux << p;
        } catch (ExceptionsQuorvane* e) {
            erreur.reset(e);
        }
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 200);
        // Exactly two parameters: the message and a "device: " description. Neither the earlier
        // content nor the profile's values reach the trace, and the buffer is closed while keeping
        // what it already held.
        QCOMPARE(erreur->getParametres()->size(), 2);
        QCOMPARE(erreur->getParametres()->at(0),
                 QStringLiteral("Erreur de serialisation : Profil operator << - memoire systeme insuffisante"));
        QVERIFY(erreur->getParametres()->at(1).startsWith(QStringLiteral("device: ")));
        QVERIFY(!buffer.isOpen());
        QVERIFY(buffer.data().startsWith("jeton-secret"));
        QVERIFY(!traces().contains("jeton-secret"));
        QVERIFY(!traces().contains("Durand"));
    }

    void fluxTronqueApresDixItems()
    {
        // Items 1 to 10: two integers and eight texts.
        int taille = 8;
        QDataStream mesure(IMAGE_REMPLIE);
        // Skips idAbonne and type, 4 bytes each, which the initial taille of 8 already counts.
        mesure.skipRawData(8);
        for (int i = 0; i < 8; ++i) {
            QString texte;
            mesure >> texte;
            // Each text costs a 4-byte length plus 2 bytes per UTF-16 character; for example, a
            // six-character name adds 4 + 12 = 16.
            taille += 4 + texte.size() * 2;
        }
        // The cut falls right after cp, the eighth text, so the read fails on the text that
        // follows.
        const QByteArray octets = IMAGE_REMPLIE.left(taille);
        QBuffer buffer;
        Profil p;
        const auto erreur = lireEnErreur(buffer, octets, p);
        QVERIFY(erreur);
        QCOMPARE(erreur->getCode(), 202);
        QCOMPARE(*erreur->getParametres(), parametresLecture(QStringLiteral("Erreur de deserialisation : Profil operator >> "), octets));
        QVERIFY(!buffer.isOpen());
        // No rollback: what was read stays.
        QCOMPARE(p.getCp(), QStringLiteral("69001"));
        QCOMPARE(p.getType(), 2);
    }
};

QTEST_GUILESS_MAIN(TestProfil)
#include "tst_Profil.moc"
