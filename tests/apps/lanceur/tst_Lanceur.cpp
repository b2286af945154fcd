// ZomekLanceur run as the real program in a child process: real registration
// files, real clients (our recording client, scripts, 32-bit headers, links to
// the launcher), its standard error and exit code. The test variant of the
// program stands in where no real file can fail (root reads every file).
#include "tst_CoeurLanceur.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

namespace
{
// First line of every failure on standard error, before the box text.
const QString TITRE = QStringLiteral("Lanceur Zomek - Quorvane\n");
// The common opening of every failure text, the same text texteEchec_data starts from.
const QString PHRASE = QStringLiteral("Impossible de lancer Zomek.\nVeuillez réparer ou réinstaller les clients Quorvane.");

// The system texts of the launcher's own table, as the README lists them.
QString texteSysteme(int code)
{
    // Codes the launcher has no text for return an empty string, so the expected box ends right
    // after " : ".
    switch (code) {
    case 2: return QStringLiteral("Fichier introuvable.\n");
    case 3: return QStringLiteral("Chemin introuvable : un élément du chemin n'est pas un dossier ou n'existe pas.\n");
    case 5: return QStringLiteral("Accès refusé.\n");
    case 8: return QStringLiteral("Mémoire insuffisante pour mener l'opération à bien.\n");
    case 13: return QStringLiteral("Données invalides.\n");
    case 87: return QStringLiteral("Paramètre invalide.\n");
    case 122: return QStringLiteral("La zone prévue pour le résultat est trop petite.\n");
    case 193: return QStringLiteral("Ce fichier n'est pas un programme 64 bits que ce système peut exécuter.\n");
    case 206: return QStringLiteral("Nom de fichier ou commande trop long.\n");
    case 234: return QStringLiteral("Les données dépassent la place prévue pour les recevoir.\n");
    case 1059: return QStringLiteral("Dépendance circulaire : le programme se désigne lui-même.\n");
    default: return QString();
    }
}

// What standard error must hold: the box's title, then its text.
QByteArray boiteAttendue(int code, const QString& chemin)
{
    // Builds the whole expected box. For code 31 and path /x the result ends "Programme :
    // /x\n\nErreur Windows 31 : \n": the newline is added only because the table's texts already
    // end in one.
    QString texte = TITRE + PHRASE;
    if (!chemin.isEmpty())
        texte += QStringLiteral("\n\nProgramme : ") + chemin;
    texte += QStringLiteral("\n\nErreur Windows %1 : ").arg(code) + texteSysteme(code);
    if (!texte.endsWith(u'\n'))
        texte += u'\n';
    return texte.toUtf8();
}

// A 32-bit ELF program's header (i386 executable), byte for byte.
QByteArray entete32Bits()
{
    // 52 bytes: an ELF header with no program behind it. The launcher is expected to refuse it
    // with 193 before anything runs.
    return QByteArray::fromHex("7f454c46010101000000000000000000" // ident: ELF, 32-bit, little-endian
                               "02000300010000000000000034000000" // executable, i386, version 1, ph at 52
                               "00000000000000003400200000002800" // header size 52
                               "00000000");
}

// A 64-bit relocatable object (x86-64): an ELF, but no program.
QByteArray objet64Bits()
{
    // 64 bytes of the right class but of the relocatable type, so it too must be refused with 193.
    return QByteArray::fromHex("7f454c46020101000000000000000000" // ident: ELF, 64-bit, little-endian
                               "01003e00010000000000000000000000" // relocatable, x86-64, version 1
                               "00000000000000000000000000000000"
                               "00000000400000000000400000000000"); // header size 64
}

// termine is false when the child did not end normally within the time limit. sortie and erreurs
// are read after it ends or is killed.
struct Resultat
{
    bool termine = false;
    int sortie = -1;
    QByteArray erreurs;
};

// The parsed form of the recording client's record. Fields stay at their defaults when the record
// is missing.
struct Journal
{
    qint64 pid = 0;
    QString dossier;
    QStringList arguments;
    QString variable;
    QMap<int, QString> descripteurs;
};

// "-" is the client's mark for an empty string, since the hex of an empty string would leave the
// field blank.
QString deHex(const QByteArray& hex)
{
    return hex == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(hex));
}

// Splits each line on spaces. Hex values hold no space, so field 1 (or 2 for descriptors) is the
// whole value. Unknown and empty lines are skipped; a missing file gives an empty Journal, so
// comparisons fail without a crash.
Journal lireJournal(const QString& chemin)
{
    Journal journal;
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::ReadOnly))
        return journal;
    for (const QByteArray& ligne : fichier.readAll().split('\n')) {
        const QList<QByteArray> champs = ligne.split(' ');
        if (champs.value(0) == "pid")
            journal.pid = champs.value(1).toLongLong();
        else if (champs.value(0) == "dossier")
            journal.dossier = deHex(champs.value(1));
        else if (champs.value(0) == "argument")
            journal.arguments << deHex(champs.value(1));
        else if (champs.value(0) == "variable")
            journal.variable = champs.value(1) == "absente" ? QStringLiteral("(absente)") : deHex(champs.value(1));
        else if (champs.value(0) == "descripteur")
            journal.descripteurs.insert(champs.value(1).toInt(), deHex(champs.value(2)));
    }
    return journal;
}

// True only when the open, a complete write and the permission change all succeed. Opening
// WriteOnly truncates an existing file.
bool ecrire(const QString& chemin, const QByteArray& octets, QFile::Permissions droits)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::WriteOnly) && fichier.write(octets) == octets.size() && fichier.setPermissions(droits);
}

// Read, write and execute for the owner; read and execute for group and others.
const QFile::Permissions EXECUTABLE = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
// The largest registration file that the launcher reads (1 MiB).
constexpr qsizetype TAILLE_MAX_ENREGISTREMENT = qsizetype(1) << 20;

// Read and write for the owner, read only for group and others: no execute bit anywhere.
const QFile::Permissions LISIBLE = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
} // namespace

// Runs the real launcher binaries as child processes. m_commun holds fixtures made once, m_essai
// is remade for every row, and the placeholders in row data are resolved against both.
class TestLanceur : public QObject
{
    Q_OBJECT

    QTemporaryDir m_commun;
    // Recreated by init for every row, so the registration, the journal and the "courant" folder
    // never carry over from one row to the next.
    std::unique_ptr<QTemporaryDir> m_essai;

    // The launcher, its test variant and the recording client sit in the same folder as this test
    // binary.
    static QString binaire(const QString& nom) { return QCoreApplication::applicationDirPath() + u'/' + nom; }
    QString client() const { return binaire(QStringLiteral("client-temoin")); }
    QString commun(const QString& nom) const { return m_commun.filePath(nom); }
    QString essai(const QString& nom) const { return m_essai->filePath(nom); }
    QString lanceurCopie() const { return commun(QStringLiteral("lanceur/ZomekLanceur")); }

    // Rows name the client and the two folders as @CLIENT@, @COMMUN@ and @ESSAI@, since the real
    // paths exist only at run time.
    QString remplacer(QString texte) const
    {
        return texte.replace(QStringLiteral("@CLIENT@"), client())
            .replace(QStringLiteral("@COMMUN@"), m_commun.path())
            .replace(QStringLiteral("@ESSAI@"), m_essai->path());
    }

    QByteArray remplacer(const QByteArray& octets) const
    {
        QByteArray resultat = octets;
        return resultat.replace("@CLIENT@", client().toUtf8())
            .replace("@COMMUN@", m_commun.path().toUtf8())
            .replace("@ESSAI@", m_essai->path().toUtf8());
    }

    // Written to the app-paths.ini file that environnement points the launcher at, with no execute
    // permission.
    void enregistrer(const QByteArray& contenu)
    {
        QVERIFY(ecrire(essai(QStringLiteral("app-paths.ini")), remplacer(contenu), LISIBLE));
    }

    // Starts from the test's own environment and removes the fault and wait variables, so values
    // set outside cannot change a row. The launcher is pointed at this row's registration, and the
    // client at its journal and at a variable it must inherit.
    QProcessEnvironment environnement(const QString& panne = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_APP_PATHS"), essai(QStringLiteral("app-paths.ini")));
        env.insert(QStringLiteral("QUORVANE_TEMOIN_JOURNAL"), essai(QStringLiteral("journal")));
        env.insert(QStringLiteral("QUORVANE_TEMOIN_VARIABLE"), QStringLiteral("héritée"));
        env.remove(QStringLiteral("QUORVANE_LANCEUR_PANNE"));
        env.remove(QStringLiteral("QUORVANE_TEMOIN_ATTENTE"));
        if (!panne.isEmpty())
            env.insert(QStringLiteral("QUORVANE_LANCEUR_PANNE"), panne);
        return env;
    }

    // The child always starts in essai/courant, so relative arguments and the recorded folder can
    // be checked against it.
    Resultat lancer(const QString& programme, const QStringList& arguments, const QProcessEnvironment& env) const
    {
        QProcess processus;
        processus.setProcessEnvironment(env);
        processus.setWorkingDirectory(essai(QStringLiteral("courant")));
        processus.start(programme, arguments);
        Resultat r;
        // A timeout or a crash leaves termine false; the child is then killed and reaped before
        // its status and stderr are read.
        r.termine = processus.waitForFinished(30000) && processus.exitStatus() == QProcess::NormalExit;
        if (!r.termine) {
            processus.kill();
            processus.waitForFinished();
        }
        r.sortie = processus.exitCode();
        r.erreurs = processus.readAllStandardError();
        return r;
    }

private Q_SLOTS:
    // Builds the shared fixtures once. Any failed step stops the whole class, since the later rows
    // depend on them.
    void initTestCase()
    {
        QVERIFY(m_commun.isValid());
        QVERIFY(QDir(m_commun.path()).mkpath(QStringLiteral("lanceur")));
        // A copy of the launcher, so that a hard link to it can sit on the same file system.
        QVERIFY(QFile::copy(binaire(QStringLiteral("ZomekLanceur")), lanceurCopie()));
        QVERIFY(QFile::setPermissions(lanceurCopie(), EXECUTABLE));
        // ::link returns 0 on success; the hard link must share a file system with the copy, which
        // is why the copy sits in m_commun.
        QVERIFY(::link(QFile::encodeName(lanceurCopie()).constData(),
                       QFile::encodeName(commun(QStringLiteral("lanceur/lien-dur"))).constData()) == 0);
        // The symbolic link sits outside the lanceur folder, so only following it leads to the
        // copy.
        QVERIFY(QFile::link(lanceurCopie(), commun(QStringLiteral("lien-symbolique"))));

        // A real client copied with no execute bit, which the launcher is expected to refuse with
        // 5.
        QVERIFY(QFile::copy(client(), commun(QStringLiteral("sans-execution"))));
        QVERIFY(QFile::setPermissions(commun(QStringLiteral("sans-execution")), LISIBLE));
        QVERIFY(ecrire(commun(QStringLiteral("client32")), entete32Bits(), EXECUTABLE));
        QVERIFY(ecrire(commun(QStringLiteral("objet64")), objet64Bits(), EXECUTABLE));
        // The script, the text file and the empty file are all executable, yet none is a 64-bit
        // program: each is expected to be refused with 193.
        QVERIFY(ecrire(commun(QStringLiteral("script")), "#!/bin/sh\nexit 0\n", EXECUTABLE));
        QVERIFY(ecrire(commun(QStringLiteral("texte")), "Zomek\n", EXECUTABLE));
        QVERIFY(ecrire(commun(QStringLiteral("vide")), QByteArray(), EXECUTABLE));
        QVERIFY(ecrire(commun(QStringLiteral("fichier")), "un fichier, pas un dossier\n", LISIBLE));
        // A folder and a FIFO named like registrations, for the rows that expect 5.
        QVERIFY(QDir(m_commun.path()).mkpath(QStringLiteral("dossier.ini")));
        QVERIFY(::mkfifo(QFile::encodeName(commun(QStringLiteral("fifo.ini"))).constData(), 0600) == 0);
        // A registration of exactly the size allowed (read, then judged by its
        // client: not a 64-bit program), and one a byte longer (refused unread).
        QByteArray plafond = "[Zomek.exe]\nDefault=" + QFile::encodeName(commun(QStringLiteral("client32"))) + "\n";
        // Worked number: the header line plus ';', the run of 'x' and the final '\n' come to
        // exactly 1 << 20 = 1048576 bytes; the 2 subtracted are the ';' and the '\n'.
        plafond += ';' + QByteArray(TAILLE_MAX_ENREGISTREMENT - plafond.size() - 2, 'x') + '\n';
        QCOMPARE(plafond.size(), TAILLE_MAX_ENREGISTREMENT);
        QVERIFY(ecrire(commun(QStringLiteral("plafond.ini")), plafond, LISIBLE));
        // The same content with one more byte, 1048577, which is expected to give 234.
        QVERIFY(ecrire(commun(QStringLiteral("au-dela.ini")), plafond + '\n', LISIBLE));
    }

    // Runs before each row, so every row starts with an empty essai holding only "courant".
    void init()
    {
        m_essai = std::make_unique<QTemporaryDir>();
        QVERIFY(m_essai->isValid());
        QVERIFY(QDir(m_essai->path()).mkpath(QStringLiteral("courant")));
    }

    // Deletes this row's folder and everything the launcher or the client left in it.
    void cleanup() { m_essai.reset(); }

    // Every row of the failure table, each from a real registration file and a
    // real client; "essai" rows use the test variant's failure at one step.
    void echecs_data()
    {
        // enregistrement is the registration content (empty: none written), fichierEnregistrement
        // overrides its path, panne sets the test variant's fault, longueurLigne forces a
        // command-line length (0: no argument), and chemin is the program line expected in the
        // box.
        QTest::addColumn<QByteArray>("enregistrement");
        QTest::addColumn<QString>("fichierEnregistrement");
        QTest::addColumn<QString>("lanceur");
        QTest::addColumn<QString>("panne");
        QTest::addColumn<int>("longueurLigne");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("sortie");
        QTest::addColumn<QString>("chemin");

        const QByteArray client = "[Zomek.exe]\nDefault=@CLIENT@\n";
        const QString normal = QStringLiteral("ZomekLanceur");
        const QString variante = QStringLiteral("ZomekLanceur-essai");
        // Shorthand that names a row; each row then takes its eight values.
        const auto ligne = [](const char* nom) -> QTestData& { return QTest::newRow(nom); };

        // The registration path points at a file that was never created.
        ligne("sans fichier d'enregistrement") << QByteArray() << QStringLiteral("@ESSAI@/absent.ini") << normal
                                               << QString() << 0 << 2 << 2 << QString();
        ligne("sans section Zomek.exe") << QByteArray("[Autre.exe]\nDefault=@CLIENT@\n") << QString() << normal
                                        << QString() << 0 << 2 << 2 << QString();
        ligne("sans valeur par défaut") << QByteArray("[Zomek.exe]\nType=REG_SZ\n") << QString() << normal
                                        << QString() << 0 << 2 << 2 << QString();
        ligne("enregistrement qui est un dossier") << QByteArray() << QStringLiteral("@COMMUN@/dossier.ini") << normal
                                                   << QString() << 0 << 5 << 5 << QString();
        // Mended: the registration is opened without waiting and read only
        // when it is a regular file of a bounded size (a FIFO held the
        // launcher for ever, /dev/zero ran it out of memory).
        ligne("enregistrement qui est une FIFO") << QByteArray() << QStringLiteral("@COMMUN@/fifo.ini") << normal
                                                 << QString() << 0 << 5 << 5 << QString();
        ligne("enregistrement qui est /dev/zero") << QByteArray() << QStringLiteral("/dev/zero") << normal
                                                  << QString() << 0 << 5 << 5 << QString();
        ligne("enregistrement de la taille permise") << QByteArray() << QStringLiteral("@COMMUN@/plafond.ini")
                                                     << normal << QString() << 0 << 193 << 193
                                                     << QStringLiteral("@COMMUN@/client32");
        ligne("enregistrement trop grand") << QByteArray() << QStringLiteral("@COMMUN@/au-dela.ini") << normal
                                           << QString() << 0 << 234 << 234 << QString();
        ligne("enregistrement illisible (essai)") << client << QString() << variante
                                                  << QStringLiteral("enregistrement:EACCES") << 0 << 5 << 5 << QString();
        ligne("lecture de la valeur en panne (essai)") << client << QString() << variante
                                                       << QStringLiteral("lecture:ENOMEM") << 0 << 8 << 8 << QString();
        // "/" plus 32767 'a' is 32768 units; with the NUL that is 32769 units, 65538 bytes, two
        // more than allowed.
        ligne("valeur de plus de 65536 octets")
            << "[Zomek.exe]\nDefault=/" + QByteArray(32767, 'a') + "\n" << QString() << normal << QString() << 0
            << 234 << 234 << QString();
        // 32767 units and the NUL fill the 65536 bytes exactly: read, then too long a command.
        ligne("valeur de 65536 octets") << "[Zomek.exe]\nDefault=/" + QByteArray(32766, 'a') + "\n" << QString()
                                        << normal << QString() << 0 << 206 << 206
                                        << QStringLiteral("/") + QString(32766, u'a');
        // An empty Default gives 13, with no program line in the box.
        ligne("valeur vide") << QByteArray("[Zomek.exe]\nDefault=\n") << QString() << normal << QString() << 0 << 13
                             << 13 << QString();
        ligne("chaîne extensible") << QByteArray("[Zomek.exe]\nDefault=@CLIENT@\nType=REG_EXPAND_SZ\n") << QString()
                                   << normal << QString() << 0 << 13 << 13 << QString();
        // The explicit size 36 keeps the zero byte and "-suite" after it, which a plain C string
        // would drop.
        ligne("NUL dans la valeur") << QByteArray("[Zomek.exe]\nDefault=@CLIENT@\0-suite\n", 36) << QString() << normal
                                    << QString() << 0 << 13 << 13 << QString();
        // 0xFF never appears in UTF-8, so the value is expected to be refused with 13.
        ligne("valeur qui n'est pas de l'UTF-8") << QByteArray("[Zomek.exe]\nDefault=/opt/Zomek\xff\n") << QString()
                                                 << normal << QString() << 0 << 13 << 13 << QString();
        // The value keeps its quotes in the box's program line.
        ligne("chemin entre guillemets") << QByteArray("[Zomek.exe]\nDefault=\"@CLIENT@\"\n") << QString() << normal
                                         << QString() << 0 << 87 << 87 << QStringLiteral("\"@CLIENT@\"");
        ligne("chemin relatif") << QByteArray("[Zomek.exe]\nDefault=Zomek\n") << QString() << normal << QString() << 0
                                << 87 << 87 << QStringLiteral("Zomek");
        // A Windows drive path is not absolute on this system, so it is refused like a relative
        // one.
        ligne("chemin Windows") << QByteArray("[Zomek.exe]\nDefault=C:\\Quorvane\\Zomek.exe\n") << QString() << normal
                                << QString() << 0 << 87 << 87 << QStringLiteral("C:\\Quorvane\\Zomek.exe");
        // The launcher's own argument brings its command line to 32767 units, which echecs builds
        // from longueurLigne.
        ligne("ligne de commande de 32767 unités") << client << QString() << normal << QString() << 32767 << 206
                                                   << 206 << QStringLiteral("@CLIENT@");
        ligne("client absent") << QByteArray("[Zomek.exe]\nDefault=@ESSAI@/Zomek\n") << QString() << normal
                               << QString() << 0 << 2 << 2 << QStringLiteral("@ESSAI@/Zomek");
        ligne("chemin à travers un fichier") << QByteArray("[Zomek.exe]\nDefault=@COMMUN@/fichier/Zomek\n")
                                             << QString() << normal << QString() << 0 << 3 << 3
                                             << QStringLiteral("@COMMUN@/fichier/Zomek");
        // A single 300-character name under the row's folder, expected to give 206 rather than 2.
        ligne("nom trop long") << "[Zomek.exe]\nDefault=@ESSAI@/" + QByteArray(300, 'z') + "\n" << QString()
                               << normal << QString() << 0 << 206 << 206
                               << QStringLiteral("@ESSAI@/") + QString(300, u'z');
        // The test variant reads panne as "step:error" and fails at that step with that error; the
        // following rows use the same form.
        ligne("ouverture du client en panne (essai)") << client << QString() << variante
                                                      << QStringLiteral("ouverture:EACCES") << 0 << 5 << 5
                                                      << QStringLiteral("@CLIENT@");
        ligne("chemin du lanceur, tampon plein (essai)") << client << QString() << variante
                                                         << QStringLiteral("chemin-lanceur:plein") << 0 << 122 << 122
                                                         << QStringLiteral("@CLIENT@");
        ligne("chemin du lanceur illisible (essai)") << client << QString() << variante
                                                     << QStringLiteral("chemin-lanceur:EACCES") << 0 << 5 << 5
                                                     << QStringLiteral("@CLIENT@");
        ligne("identification en panne (essai)") << client << QString() << variante
                                                 << QStringLiteral("identification:ENOMEM") << 0 << 8 << 8
                                                 << QStringLiteral("@CLIENT@");
        // The launcher's copy is what runs in the next three rows.
        ligne("le lanceur lui-même") << QByteArray("[Zomek.exe]\nDefault=@COMMUN@/lanceur/ZomekLanceur\n")
                                     << QString() << QStringLiteral("@COMMUN@/lanceur/ZomekLanceur") << QString() << 0
                                     << 1059 << 255 << QStringLiteral("@COMMUN@/lanceur/ZomekLanceur");
        // The hard link is the same file under another name, so it is expected to give 1059, with
        // exit status 255 because 1059 does not fit in 8 bits.
        ligne("lien dur vers le lanceur") << QByteArray("[Zomek.exe]\nDefault=@COMMUN@/lanceur/lien-dur\n")
                                          << QString() << QStringLiteral("@COMMUN@/lanceur/ZomekLanceur") << QString()
                                          << 0 << 1059 << 255 << QStringLiteral("@COMMUN@/lanceur/lien-dur");
        // The symbolic link's target is the running launcher, so it gives 1059 as well, and the
        // box names the link as registered.
        ligne("lien symbolique vers le lanceur") << QByteArray("[Zomek.exe]\nDefault=@COMMUN@/lien-symbolique\n")
                                                 << QString() << QStringLiteral("@COMMUN@/lanceur/ZomekLanceur")
                                                 << QString() << 0 << 1059 << 255
                                                 << QStringLiteral("@COMMUN@/lien-symbolique");
        ligne("client illisible (essai)") << client << QString() << variante << QStringLiteral("format:EACCES") << 0
                                          << 5 << 5 << QStringLiteral("@CLIENT@");
        // One row per non-program fixture; addRow formats the row name from the file name.
        for (const char* fichier : {"client32", "objet64", "script", "texte", "vide"}) {
            const QString chemin = QStringLiteral("@COMMUN@/") + QLatin1String(fichier);
            QTest::addRow("pas un programme 64 bits : %s", fichier)
                << "[Zomek.exe]\nDefault=" + chemin.toUtf8() + "\n" << QString() << normal << QString() << 0 << 193
                << 193 << chemin;
        }
        // The file has no execute bit, so the expected code is 5, not 193.
        ligne("client sans droit d'exécution") << QByteArray("[Zomek.exe]\nDefault=@COMMUN@/sans-execution\n")
                                               << QString() << normal << QString() << 0 << 5 << 5
                                               << QStringLiteral("@COMMUN@/sans-execution");
        // A code for which the table has no text: the line ends after the code.
        ligne("création refusée (essai)") << client << QString() << variante << QStringLiteral("creation:ETXTBSY")
                                          << 0 << 31 << 31 << QStringLiteral("@CLIENT@");
        // The test variant's "exception" fault is expected to surface as 8.
        ligne("autre exception (essai)") << client << QString() << variante << QStringLiteral("exception:oui") << 0
                                         << 8 << 8 << QStringLiteral("@CLIENT@");
    }

    // Each row checks that the launcher ended normally, that stderr matches the box byte for byte
    // and that the exit status matches, and that the client wrote no journal.
    void echecs()
    {
        QFETCH(QByteArray, enregistrement);
        QFETCH(QString, fichierEnregistrement);
        QFETCH(QString, lanceur);
        QFETCH(QString, panne);
        QFETCH(int, longueurLigne);
        QFETCH(int, code);
        QFETCH(int, sortie);
        QFETCH(QString, chemin);

        // Rows with empty content write no app-paths.ini. They either point QUORVANE_APP_PATHS
        // elsewhere or test its absence.
        if (!enregistrement.isEmpty())
            enregistrer(enregistrement);
        QProcessEnvironment env = environnement(panne);
        if (!fichierEnregistrement.isEmpty())
            env.insert(QStringLiteral("QUORVANE_APP_PATHS"), remplacer(fichierEnregistrement));
        QStringList arguments;
        if (longueurLigne > 0)
            arguments << QString(longueurLigne - int(client().size()) - 3, u'a');
        // A value with '/' is a placeholder path to the copied launcher; a bare name is a program
        // beside the test.
        const QString programme = lanceur.contains(u'/') ? remplacer(lanceur) : binaire(lanceur);

        const Resultat r = lancer(programme, arguments, env);
        QVERIFY(r.termine);
        QCOMPARE(r.erreurs, boiteAttendue(code, remplacer(chemin)));
        QCOMPARE(r.sortie, sortie);
        // The journal appears only if the client started, so its absence shows that each failure
        // stopped the launcher before the client ran.
        QVERIFY2(!QFile::exists(essai(QStringLiteral("journal"))), "the client must not have started");
    }

    // Arguments are bytes here; one that is no UTF-8 cannot go on a Windows
    // command line and is refused, naming the program.
    void argumentQuiNestPasDeLUtf8()
    {
        // QProcess takes QString arguments, so the shell makes the invalid one: printf emits 'a',
        // the byte 0377 and 'b'. exec replaces the shell with the launcher, which sh -c passes in
        // as $0.
        enregistrer("[Zomek.exe]\nDefault=@CLIENT@\n");
        const Resultat r = lancer(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'a\\377b')\""),
                                   binaire(QStringLiteral("ZomekLanceur"))},
                                  environnement());
        QVERIFY(r.termine);
        // The box names the client from the registration, so the registration is read before the
        // argument is refused.
        QCOMPARE(r.erreurs, boiteAttendue(87, client()));
        QCOMPARE(r.sortie, 87);
    }

    void demarrage_data()
    {
        QTest::addColumn<QStringList>("arguments");

        // No arguments at all: the client must receive only its own path.
        QTest::newRow("sans argument") << QStringList();
        QTest::newRow("blancs et guillemets")
            << QStringList{QStringLiteral("un deux"), QStringLiteral("dit \"oui\""), QString(), QStringLiteral("fin\\"),
                           QStringLiteral("a b\\"), QStringLiteral("a\\\"b"), QStringLiteral("\\\\serveur\\partage"),
                           QStringLiteral("tab\tulation"), QStringLiteral("accentué ü 中 \U0001F600"),
                           QStringLiteral("--xml_entree=C:\\a b\\c.xml")};
        // The command line stops one unit short of the limit.
        QTest::newRow("ligne de commande de 32766 unités") << QStringList{QStringLiteral("@LONG@")};
    }

    // The client starts with the launcher's arguments, folder and environment,
    // and with none of its descriptors; the launcher ends with 0 and says nothing.
    void demarrage()
    {
        QFETCH(QStringList, arguments);
        // The client path is known only at run time, so the sentinel becomes one argument of 32766
        // - path length - 3 units, leaving the whole line at 32766.
        if (arguments == QStringList{QStringLiteral("@LONG@")})
            arguments = {QString(32766 - int(client().size()) - 3, u'x')};
        // An explicit Type=REG_SZ must be accepted like a registration with no type line.
        enregistrer("[Zomek.exe]\nDefault=@CLIENT@\nType=REG_SZ\n");

        // The launcher itself holds two more descriptors, one of them its standard error's pipe.
        const Resultat r = lancer(QStringLiteral("/bin/sh"),
                                  QStringList{QStringLiteral("-c"), QStringLiteral("exec 7</dev/null 8>&2; exec \"$0\" \"$@\""),
                                              binaire(QStringLiteral("ZomekLanceur"))}
                                      + arguments,
                                  environnement());
        QVERIFY(r.termine);
        // Success prints nothing: any stderr output fails the row.
        QCOMPARE(r.erreurs, QByteArray());
        QCOMPARE(r.sortie, 0);

        // The launcher may end before the client has run; the client writes its record whole and
        // renames it into place, so once the file exists it is complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(essai(QStringLiteral("journal"))), 20000);
        const Journal journal = lireJournal(essai(QStringLiteral("journal")));
        // argv[0] is the registered client path, followed by the launcher's arguments unchanged.
        QCOMPARE(journal.arguments, QStringList{client()} + arguments);
        QCOMPARE(journal.dossier, essai(QStringLiteral("courant")));
        QCOMPARE(journal.variable, QStringLiteral("héritée"));
        const QString nulle = QStringLiteral("/dev/null");
        // Only 0, 1 and 2, all on /dev/null: neither 7, 8 nor the stderr pipe reaches the client.
        QCOMPARE(journal.descripteurs, (QMap<int, QString>{{0, nulle}, {1, nulle}, {2, nulle}}));
    }

    // In recus, "@" stands for the launcher's working folder, resolved at run time.
    void argumentsRelatifs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("recus"); // @: the launcher's working folder
        QTest::newRow("fichier relatif") << QStringList{QStringLiteral("lot de juin.pdf")}
                                         << QStringList{QStringLiteral("@/lot de juin.pdf")};
        QTest::newRow("lot relatif") << QStringList{QStringLiteral("vandril;lots/lot.csv")}
                                     << QStringList{QStringLiteral("vandril;@/lots/lot.csv")};
        // A relative folder is resolved as well; the marker after it goes on unchanged.
        QTest::newRow("dossier relatif, puis le marqueur")
            << QStringList{QStringLiteral("lots"), QStringLiteral("proxifie")}
            << QStringList{QStringLiteral("@/lots"), QStringLiteral("proxifie")};
        // A name that matches no file and an absolute path both go on exactly as given.
        QTest::newRow("absent, absolu") << QStringList{QStringLiteral("absent.pdf"), QStringLiteral("/tmp")}
                                        << QStringList{QStringLiteral("absent.pdf"), QStringLiteral("/tmp")};
    }

    // Zomek works in its program's folder: a path relative to the launcher's
    // folder reaches it absolute (mended: it went on as typed); what names
    // nothing there goes on as received.
    void argumentsRelatifs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, recus);
        enregistrer("[Zomek.exe]\nDefault=@CLIENT@\n");
        // The expected paths use the canonical form of the folder, with symbolic links resolved,
        // so they match whatever spelling that folder reaches the client in.
        const QString courant = QFileInfo(essai(QStringLiteral("courant"))).canonicalFilePath();
        QVERIFY(ecrire(courant + QStringLiteral("/lot de juin.pdf"), "%PDF", LISIBLE));
        QVERIFY(QDir(courant).mkpath(QStringLiteral("lots")));
        QVERIFY(ecrire(courant + QStringLiteral("/lots/lot.csv"), "Nom;Document_1\n", LISIBLE));

        const Resultat r = lancer(binaire(QStringLiteral("ZomekLanceur")), arguments, environnement());
        QVERIFY(r.termine);
        QCOMPARE(r.erreurs, QByteArray());
        QCOMPARE(r.sortie, 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(essai(QStringLiteral("journal"))), 20000);
        QStringList attendus{client()};
        for (QString recu : recus)
            attendus << recu.replace(u'@', courant);
        QCOMPARE(lireJournal(essai(QStringLiteral("journal"))).arguments, attendus);
    }

    // The launcher must end with 0 while the client it started keeps running.
    void lanceurRendLaMainPendantQueLeClientTourne()
    {
        enregistrer("[Zomek.exe]\nDefault=@CLIENT@\n");
        QProcessEnvironment env = environnement();
        const QString liberation = essai(QStringLiteral("liberation"));
        // The client waits until this file exists, for a minute at most.
        env.insert(QStringLiteral("QUORVANE_TEMOIN_ATTENTE"), liberation);

        const Resultat r = lancer(binaire(QStringLiteral("ZomekLanceur")), {QStringLiteral("a")}, env);
        QVERIFY(r.termine);
        QCOMPARE(r.sortie, 0);

        // The launcher has ended; the client it started still runs and waits.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(essai(QStringLiteral("journal"))), 20000);
        const Journal journal = lireJournal(essai(QStringLiteral("journal")));
        QVERIFY(journal.pid > 0);
        // Signal 0 sends nothing; a return of 0 only shows the recorded process still exists.
        QCOMPARE(::kill(pid_t(journal.pid), 0), 0);
        // No "journal.fin" yet, so the client has not been released.
        QVERIFY(!QFile::exists(essai(QStringLiteral("journal.fin"))));

        // Creating the release file lets the client end, and "journal.fin" then shows it saw the
        // file.
        QVERIFY(ecrire(liberation, QByteArray(), LISIBLE));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(essai(QStringLiteral("journal.fin"))), 20000);
    }

    // The launcher loads no library of the suite: readelf lists what it needs.
    void aucuneBibliothequeDeLaSuite()
    {
        // readelf -d prints the dynamic section. Each "(NEEDED)" line ends with the library name
        // in brackets, taken from after '[' with the final ']' dropped.
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binaire(QStringLiteral("ZomekLanceur"))});
        QVERIFY(readelf.waitForFinished(20000));
        QCOMPARE(readelf.exitCode(), 0);
        QStringList bibliotheques;
        for (const QByteArray& ligne : readelf.readAllStandardOutput().split('\n'))
            if (ligne.contains("(NEEDED)"))
                bibliotheques << QString::fromUtf8(ligne.mid(ligne.indexOf('[') + 1).chopped(1));
        // libc must be found, so that a change in readelf's output cannot leave the list empty and
        // pass the loop below with nothing checked.
        QVERIFY(bibliotheques.contains(QStringLiteral("libc.so.6")));
        for (const QString& bibliotheque : bibliotheques)
            QVERIFY2(!bibliotheque.contains(QStringLiteral("Qt"), Qt::CaseInsensitive)
                         && !bibliotheque.contains(QStringLiteral("metier")) && !bibliotheque.contains(QStringLiteral("ssl"))
                         && !bibliotheque.contains(QStringLiteral("keychain")),
                     qPrintable(bibliotheque));
    }
};

// QCoreApplication must exist before applicationDirPath is used. The status is the sum of both
// classes' qExec results, so it is 0 only when both pass.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    TestLanceur lanceur;
    const int echecsLanceur = QTest::qExec(&lanceur, argc, argv);
    return echecsLanceur + testerCoeurLanceur(argc, argv);
}

#include "tst_Lanceur.moc"
